// The page around the game (platform/web): its rows of text, the live
// region, keys and mouse for the program, Web Audio, the player's choices.
'use strict';
var quelta = (function () {
  const $ = (id) => document.getElementById(id);
  const store = {
    get(key, fallback) {
      try {
        const v = localStorage.getItem('quelta.' + key);
        return v === null ? fallback : v;
      } catch (e) {
        return fallback;
      }
    },
    set(key, value) {
      try {
        localStorage.setItem('quelta.' + key, String(value));
      } catch (e) {}
    },
  };

  const q = {
    events: [],
    waiter: null,
    mode: store.get('modo', 'voz') === 'leitor' ? 'leitor' : 'voz',
    speed: Math.max(0, Math.min(5, parseInt(store.get('velocidade', '0'), 10) || 0)),
    letters: Math.max(0, Math.min(256, parseInt(store.get('letra', '0'), 10) || 0)),
    ctx: null,
    waitingForSound: false,
    streams: new Map(),
    image: null,
    ended: false,
    // Read by the tests and the benchmark.
    stats: { loadAt: performance.now(), firstLineAt: 0, firstKeyAt: 0, firstSoundAt: 0,
             samples: 0, lines: [], exitCode: null, runningAt: 0 },
  };

  function push(e) {
    if (q.ended) return;
    q.events.push(e);
    if (q.waiter) q.waiter();
  }

  q.wait = (ms) => new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      q.waiter = null;
      resolve();
    };
    const timer = setTimeout(done, Math.max(0, ms));
    q.waiter = done;
  });

  // ---- the screen --------------------------------------------------------
  const colour = (c) => 'rgb(' + (c & 255) + ',' + ((c >> 8) & 255) + ',' + ((c >> 16) & 255) + ')';
  q.title = (t) => { document.title = t || 'Jogo Quelta'; };
  q.message = (t) => { $('aviso').textContent = t; };
  q.cellSize = (w, h) => {
    q.cell = { w, h };
    $('tela').style.setProperty('--cell-h', h + 'px');
  };
  q.row = (r, text, runs) => {
    const tela = $('tela');
    while (tela.children.length <= r) tela.appendChild(document.createElement('div'));
    const div = tela.children[r];
    const parts = [];
    let at = 0;
    for (let i = 0; i + 3 < runs.length; i += 4) {
      const span = document.createElement('span');
      span.textContent = text.slice(at, at + runs[i]);
      span.style.color = colour(runs[i + 1]);
      span.style.backgroundColor = colour(runs[i + 2]);
      if (runs[i + 3]) span.className = 'cursor';
      parts.push(span);
      at += runs[i];
    }
    div.replaceChildren(...parts);
    div.dataset.columns = String(at);
  };
  q.announce = (text) => {
    const log = $('falas');
    const p = document.createElement('p');
    p.textContent = text;
    log.appendChild(p);
    while (log.children.length > 40) log.removeChild(log.firstChild);
    if (!q.stats.firstLineAt) q.stats.firstLineAt = performance.now();
    q.stats.lines.push(text);
  };
  q.rowText = (r) => {
    const div = $('tela').children[r];
    return div ? div.textContent : '';
  };

  // ---- sound -------------------------------------------------------------
  // 0 held (no key yet), 1 playing, 2 silent (the screen reader speaks).
  q.soundState = () => {
    if (q.mode === 'leitor') return 2;
    if (q.ctx && q.ctx.state === 'running') return 1;
    // A browser that cannot sound a second after the key (no Web Audio, no
    // output device) lets the game go on silently rather than wait.
    if (q.stats.firstKeyAt && performance.now() - q.stats.firstKeyAt > 1000) return 2;
    return 0;
  };
  q.soundWaiting = (waiting) => { q.waitingForSound = waiting; };
  q.audioRate = () => (q.ctx && q.ctx.state === 'running' ? q.ctx.sampleRate : 0);
  q.audioAhead = (id) => {
    const s = q.streams.get(id);
    return s && q.ctx ? Math.max(0, s.next - q.ctx.currentTime) : 0;
  };
  q.audioPlay = (id, samples) => {
    if (!q.ctx || samples.length === 0) return;
    let s = q.streams.get(id);
    if (!s) q.streams.set(id, (s = { next: 0, sources: new Set() }));
    const buffer = q.ctx.createBuffer(1, samples.length, q.ctx.sampleRate);
    buffer.copyToChannel(samples, 0);
    const source = q.ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(q.ctx.destination);
    const at = Math.max(s.next, q.ctx.currentTime + 0.005);
    source.start(at);
    s.next = at + buffer.duration;
    s.sources.add(source);
    source.onended = () => s.sources.delete(source);
    if (!q.stats.firstSoundAt) q.stats.firstSoundAt = performance.now();
    q.stats.samples += samples.length;
  };
  q.audioStop = (id) => {
    const s = q.streams.get(id);
    if (!s) return;
    for (const source of s.sources) source.stop();
    q.streams.delete(id);
  };
  q.soundImage = (bytes, loop) => {
    q.stopSound();
    if (q.soundState() !== 1) return;
    q.ctx.decodeAudioData(bytes.buffer).then((buffer) => {
      const source = q.ctx.createBufferSource();
      source.buffer = buffer;
      source.loop = loop;
      source.connect(q.ctx.destination);
      source.start();
      q.image = source;
    }, () => {});
  };
  q.stopSound = () => {
    if (q.image) q.image.stop();
    q.image = null;
  };
  q.beep = () => {
    if (q.soundState() !== 1) return;
    const o = q.ctx.createOscillator();
    const g = q.ctx.createGain();
    g.gain.value = 0.3;
    o.frequency.value = 880;
    o.connect(g).connect(q.ctx.destination);
    o.start();
    o.stop(q.ctx.currentTime + 0.15);
  };
  function startSound() {
    if (!window.AudioContext) return;
    if (q.ctx) {
      q.ctx.resume().catch(() => {});
      return;
    }
    q.ctx = new AudioContext({ latencyHint: 'interactive' });
    const running = () => {
      if (q.ctx.state === 'running' && !q.stats.runningAt) q.stats.runningAt = performance.now();
      if (q.waiter) q.waiter();
    };
    q.ctx.onstatechange = running;
    q.ctx.resume().then(running, () => {});
  }
  function silenceAll() {
    for (const id of [...q.streams.keys()]) q.audioStop(id);
    q.stopSound();
  }

  // ---- modes and choices ---------------------------------------------------
  function showMode() {
    $('modo').textContent = q.mode === 'leitor'
      ? 'Modo: leitor de tela (F2 volta à voz do jogo)'
      : 'Modo: voz do jogo (F2 passa ao leitor de tela)';
    // With the game's own voice the reader would speak over it: the lines
    // are still there to read and braille, but not spoken as they come.
    $('falas').setAttribute('aria-live', q.mode === 'leitor' ? 'polite' : 'off');
  }
  q.toggleMode = () => {
    q.mode = q.mode === 'leitor' ? 'voz' : 'leitor';
    store.set('modo', q.mode);
    if (q.mode === 'leitor') silenceAll();
    showMode();
    q.message(q.mode === 'leitor'
      ? 'Leitor de tela: a voz do jogo se cala e o seu leitor lê as falas.'
      : 'Voz do jogo.');
    if (q.waiter) q.waiter();
  };

  // ---- keys and mouse ------------------------------------------------------
  function onKey(e, down) {
    if (q.ended) return;
    if (e.key === 'F2') {
      if (down && !e.repeat) q.toggleMode();
      e.preventDefault();
      return;
    }
    if (e.key === 'Tab' || e.metaKey) return;  // the page's own
    if (!e.ctrlKey) e.preventDefault();
    // The key that lets the browser sound (a modifier alone does not)
    // starts the sound the game was waiting to make; it answers nothing.
    const modifier = /^(Shift|Control|Alt|Meta|AltGraph|CapsLock)$/.test(e.key);
    if (down && !modifier && !(q.ctx && q.ctx.state === 'running')) {
      if (!q.stats.firstKeyAt) q.stats.firstKeyAt = performance.now();
      startSound();
      if (q.waitingForSound && q.soundState() === 0) return;
    }
    push({ type: down ? 1 : 2, code: e.code, key: e.key, ctrl: e.ctrlKey, alt: e.altKey,
           repeat: e.repeat });
  }
  function cellOf(e) {
    const tela = $('tela');
    const rows = [...tela.children];
    const r = rows.findIndex((d) => {
      const b = d.getBoundingClientRect();
      return e.clientY >= b.top && e.clientY < b.bottom;
    });
    if (r < 0) return null;
    const b = rows[r].getBoundingClientRect();
    const columns = parseInt(rows[r].dataset.columns || '1', 10);
    const c = Math.floor((e.clientX - b.left) / (b.width / Math.max(columns, 1)));
    return { row: r, column: Math.max(0, Math.min(columns - 1, c)) };
  }

  q.start = () => {
    const jogo = $('jogo');
    jogo.addEventListener('keydown', (e) => onKey(e, true));
    jogo.addEventListener('keyup', (e) => onKey(e, false));
    jogo.addEventListener('mousedown', (e) => {
      jogo.focus();
      const at = cellOf(e);
      if (at) push({ type: 3, button: e.button, column: at.column, row: at.row });
    });
    jogo.addEventListener('mouseup', () => push({ type: 4 }));
    jogo.addEventListener('contextmenu', (e) => e.preventDefault());  // the right button is the game's
    jogo.addEventListener('wheel', (e) => {
      e.preventDefault();
      const at = cellOf(e) || { row: 0, column: 0 };
      if (e.deltaY) push({ type: 5, delta: e.deltaY < 0 ? 1 : -1, column: at.column, row: at.row });
    }, { passive: false });
    jogo.addEventListener('focus', () => push({ type: 6 }));
    jogo.addEventListener('blur', () => push({ type: 7 }));
    $('modo').addEventListener('click', () => { q.toggleMode(); jogo.focus(); });
    // The on-screen keys (a phone without a keyboard): each press is the
    // key's down and up; the focus stays on the button.
    for (const b of document.querySelectorAll('#teclas button')) {
      b.addEventListener('click', () => {
        for (const down of [true, false]) {
          onKey({ key: b.dataset.key, code: b.dataset.code, repeat: false, ctrlKey: false,
                  altKey: false, metaKey: false, preventDefault() {} }, down);
        }
      });
    }
    // A choice kept (under its field's id) for the next game, said when changed.
    const keptChoice = (id, value, label) => {
      const field = $(id);
      field.value = String(value);
      field.addEventListener('change', () => {
        store.set(id, field.value);
        q.message(label + ' ' + (field.value === '0' ? 'padrão' : field.value) +
                  ': vale na próxima partida.');
      });
    };
    keptChoice('velocidade', q.speed, 'Velocidade');
    keptChoice('letra', q.letters, 'Tamanho da letra');
    $('de-novo').addEventListener('click', () => location.reload());
    // A click on the page outside its controls gives the game the focus
    // back, so its keys do not go astray.
    document.addEventListener('click', (e) => {
      if (!q.ended && !e.target.closest('button, select, label, a, input, #falas')) jogo.focus();
    });
    showMode();
    jogo.focus();
  };

  q.end = (code) => {
    q.ended = true;
    q.stats.exitCode = code;
    q.message(code === 0 ? 'Fim do jogo.' : 'O jogo terminou com um erro.');
    const again = $('de-novo');
    again.hidden = false;
    again.focus();
  };

  // The data set's settings file with the player's choices: the speech
  // speed, the letters' height (the console's magnified font). The first
  // value of a key in its section counts.
  q.settings = (text) => {
    const lines = text.split('\n');
    const put = (section, key, value) => {
      const at = lines.findIndex((l) => l.trim().toUpperCase() === '[' + section + ']');
      if (at < 0) lines.push('[' + section + ']', key + '=' + value);
      else lines.splice(at + 1, 0, key + '=' + value);
    };
    if (q.speed) put('TRADUTOR', 'VELOCIDADE', q.speed);
    if (q.letters) put('VIDEO', 'ALTURALETRA', q.letters);
    return lines.join('\n');
  };

  // The program's exit unwinds through the page's promises as an
  // ExitStatus; the end itself is reported by q.end.
  window.addEventListener('unhandledrejection', (e) => {
    if (e.reason && e.reason.name === 'ExitStatus') e.preventDefault();
  });
  window.addEventListener('error', (e) => {
    if (e.error && e.error.name === 'ExitStatus') e.preventDefault();
  });
  document.addEventListener('DOMContentLoaded', q.start);
  return q;
})();
