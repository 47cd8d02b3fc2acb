// The game's page in headless Chromium: the first question in the live
// region, sound after the first key, the board solved with the arrow keys,
// the win, and Escape ending the game.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch } from './harness.mjs';

const site = process.env.QUELTA_SITE;
if (!site) throw new Error('QUELTA_SITE must name the built page folder');

let server, chromium;
before(async () => {
  server = await serve(site);
  chromium = await launch();
});
after(async () => {
  await chromium?.close();
  await server?.close();
});

async function until(page, fn, arg, what, timeout = 10000) {
  try {
    await page.waitForFunction(fn, { timeout, polling: 20 }, arg);
  } catch (e) {
    const state = await page.evaluate(() => ({ lines: quelta.stats.lines.slice(-8),
                                               screen: document.getElementById('tela').innerText }));
    throw new Error(`${what}: not within ${timeout} ms\n${JSON.stringify(state, null, 1)}`);
  }
}

async function openGame(prepare) {
  const page = await chromium.browser.newPage();
  if (prepare) await page.evaluateOnNewDocument(prepare);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error' && !/favicon/.test(m.text())) errors.push(m.text()); });
  await page.goto(server.url);
  await until(page, (t) => quelta.stats.lines.includes(t), 'Deseja Instruções (s/n) ?',
              'the first question in the live region');
  return { page, errors };
}

// The board as drawn: nine cells, the hole a space, from rows 10, 12, 14.
async function board(page) {
  const rows = await page.evaluate(() => [9, 11, 13].map((r) => quelta.rowText(r)));
  return rows.map((r) => {
    const m = /\| (.) \| (.) \| (.) \|/.exec(r);
    assert.ok(m, `a board row: "${r}"`);
    return m.slice(1).join('');
  }).join('');
}

// The arrow keys that solve the board (breadth-first over the states): an
// arrow moves the hole's neighbour on the other side into the hole.
function solve(start, goal = '12345678 ') {
  const from = new Map([[start, null]]);
  const open = [start];
  for (let i = 0; i < open.length && !from.has(goal); ++i) {
    const s = open[i];
    const hole = s.indexOf(' ');
    const r = Math.floor(hole / 3), c = hole % 3;
    for (const [key, tr, tc] of [['ArrowUp', r + 1, c], ['ArrowDown', r - 1, c],
                                 ['ArrowLeft', r, c + 1], ['ArrowRight', r, c - 1]]) {
      if (tr < 0 || tr > 2 || tc < 0 || tc > 2) continue;
      const t = [...s];
      [t[hole], t[tr * 3 + tc]] = [t[tr * 3 + tc], t[hole]];
      const next = t.join('');
      if (from.has(next)) continue;
      from.set(next, [s, key]);
      open.push(next);
    }
  }
  const keys = [];
  for (let s = goal; s !== start; s = from.get(s)[0]) keys.push(from.get(s)[1]);
  return keys.reverse();
}

async function answerNo(page) {
  await page.keyboard.press('n');
  await until(page, () => /\+-----------\+/.test(quelta.rowText(14)) &&
                          /Número de jogadas: 0/.test(document.getElementById('tela').innerText),
              null, 'the board after the answer');
}

test('the first key starts the sound, the arrows solve the board, the win is shown', async () => {
  const { page, errors } = await openGame();
  const app = await page.$eval('#jogo', (e) => [e.getAttribute('role'), e.getAttribute('aria-label'),
                                                document.activeElement === e]);
  assert.equal(app[0], 'application');
  assert.match(app[1], /Jogo Quelta/);
  assert.ok(app[2], 'the game area has the focus');
  assert.match(await page.$eval('#falas', (e) => e.textContent), /Deseja Instruções \(s\/n\) \?/);
  assert.equal(await page.evaluate(() => quelta.stats.samples), 0, 'no sound before a key');

  // The first key lets the browser sound: the held question plays.
  await page.keyboard.press('x');
  await until(page, () => quelta.stats.samples > 0, null, 'samples reaching Web Audio');
  const s = await page.evaluate(() => quelta.stats);
  assert.ok(s.firstSoundAt - s.firstKeyAt < 2000, `first sound ${s.firstSoundAt - s.firstKeyAt} ms after the key`);
  assert.doesNotMatch(await page.evaluate(() => quelta.rowText(3)), /\? n/, 'the first key answered nothing');

  await answerNo(page);
  let cells = await board(page);
  const keys = solve(cells);
  const drawn = () => page.evaluate(() => [9, 11, 13].map((r) => quelta.rowText(r)).join(''));
  for (const key of keys) {
    const before = await drawn();
    await page.keyboard.press(key);
    await until(page, (b) => [9, 11, 13].map((r) => quelta.rowText(r)).join('') !== b, before,
                `the board after ${key}`);
  }
  cells = await board(page);
  assert.equal(cells, '12345678 ');
  await until(page, () => document.getElementById('tela').innerText.includes('Parabéns, você conseguiu.'),
              null, 'the win text', 20000);
  await until(page, () => quelta.stats.lines.includes('Parabéns, você conseguiu.'), null,
              'the win text in the live region');
  // The time and the moves are said and shown after the win's music.
  await until(page, (n) => new RegExp(`Número de jogadas: ${n}\\b`).test(quelta.rowText(19)),
              keys.length, 'the count of moves', 30000);
  // The game takes one more key once the win is said (one pressed while
  // it speaks only cuts the speech short), then ends.
  for (let i = 0; i < 10 && (await page.evaluate(() => quelta.stats.exitCode)) === null; ++i) {
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => quelta.stats.exitCode !== null, { timeout: 3000 }).catch(() => {});
  }
  assert.equal(await page.evaluate(() => quelta.stats.exitCode), 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test('Escape ends the game and gives the focus back to the page', async () => {
  const { page, errors } = await openGame();
  await page.keyboard.press('x');
  await answerNo(page);
  await page.keyboard.press('Escape');
  await until(page, () => quelta.stats.exitCode !== null, null, 'the end of the game', 15000);
  const end = await page.evaluate(() => ({ code: quelta.stats.exitCode, focus: document.activeElement.id,
                                           notice: document.getElementById('aviso').textContent }));
  assert.deepEqual(end, { code: 0, focus: 'de-novo', notice: 'Fim do jogo.' });
  // Keys after the end reach nothing.
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => quelta.events.length), 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test('F2 hands the lines to the screen reader, silences the game, and the choice stays', async () => {
  const { page, errors } = await openGame();
  await page.keyboard.press('F2');
  const mode = () => page.evaluate(() => ({
    notice: document.getElementById('aviso').textContent,
    live: document.getElementById('falas').getAttribute('aria-live'),
    stored: localStorage.getItem('quelta.modo') }));
  assert.deepEqual(await mode(), { notice: 'Leitor de tela: a voz do jogo se cala e o seu leitor lê as falas.',
                                   live: 'polite', stored: 'leitor' });
  // Nothing is held for a key: the first one answers the question.
  await answerNo(page);
  assert.equal(await page.evaluate(() => quelta.stats.samples), 0, 'the game made no sound');
  await until(page, () => quelta.stats.lines.includes('Número de jogadas: 0'), null,
              'the board lines in the live region');

  // The speed and the letters' size the player chose reach the settings
  // the game reads; the magnified font magnifies the page's text.
  await page.select('#velocidade', '5');
  await page.select('#letra', '64');
  await page.reload();
  await until(page, () => quelta.stats.lines.length > 0, null, 'the page again');
  const again = await page.evaluate(() => ({
    button: document.getElementById('modo').textContent,
    live: document.getElementById('falas').getAttribute('aria-live'),
    ini: Module.FS.readFile('/share/tirvan/windows/Tirvan.ini', { encoding: 'utf8' }),
    cell: document.getElementById('tela').style.getPropertyValue('--cell-h'),
    row: document.querySelector('#tela > div').getBoundingClientRect().height }));
  assert.match(again.button, /leitor de tela/);
  assert.equal(again.live, 'polite');
  assert.match(again.ini, /\[TRADUTOR\]\r?\nVELOCIDADE=5\r?\n/);
  assert.match(again.ini, /\[VIDEO\]\r?\nALTURALETRA=64/);
  assert.equal(again.cell, '64px');
  assert.equal(again.row, 64);

  await page.keyboard.press('F2');
  assert.deepEqual(await mode(), { notice: 'Voz do jogo.', live: 'off', stored: 'voz' });
  await page.evaluate(() => localStorage.clear());
  assert.deepEqual(errors, []);
  await page.close();
});

test('the mouse: the wheel slides a tile, a right click ends the game', async () => {
  const { page, errors } = await openGame();
  await page.keyboard.press('x');
  await answerNo(page);
  const board0 = await board(page);
  const hole = board0.indexOf(' ');
  // Up slides the tile below the hole up (or, from the last row, signals
  // the edge); down slides the one above.
  const direction = hole < 6 ? -100 : 100;
  // The middle of the board's middle row, brought into view.
  const box = await page.$eval('#tela > div:nth-child(12)', (e) => {
    e.scrollIntoView({ block: 'center' });
    const b = e.getBoundingClientRect();
    return [b.x + b.width / 2, b.y + b.height / 2];
  });
  await page.mouse.move(box[0], box[1]);
  await page.mouse.wheel({ deltaY: direction });
  await until(page, (before) => {
    const rows = [9, 11, 13].map((r) => /\| (.) \| (.) \| (.) \|/.exec(quelta.rowText(r)).slice(1).join(''));
    return rows.join('') !== before;
  }, board0, 'the board after the wheel');
  const moved = await board(page);
  const expected = [...board0];
  const from = direction < 0 ? hole + 3 : hole - 3;
  [expected[hole], expected[from]] = [expected[from], expected[hole]];
  assert.equal(moved, expected.join(''));

  await page.mouse.click(box[0], box[1], { button: 'right' });
  await until(page, () => quelta.stats.exitCode !== null, null, 'the end of the game', 15000);
  assert.equal(await page.evaluate(() => quelta.stats.exitCode), 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test('without Web Audio the game goes on silently after the first key', async () => {
  const { page, errors } = await openGame(() => { delete window.AudioContext; });
  await page.keyboard.press('x');
  await page.waitForFunction(() => quelta.soundState() === 2, { timeout: 5000 });
  await answerNo(page);
  assert.equal(await page.evaluate(() => quelta.stats.samples), 0);
  await page.keyboard.press('Escape');
  await until(page, () => quelta.stats.exitCode === 0, null, 'the end of the game', 15000);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the on-screen keys start the sound, answer and move a tile', async () => {
  const { page, errors } = await openGame();
  const press = (label) => page.$$eval('#teclas button', (bs, l) => bs.find((b) => b.textContent === l).click(), label);
  await page.click('#teclas button');  // a real click: the first one lets the page sound
  await until(page, () => quelta.stats.samples > 0, null, 'samples after the first button');
  await press('N');
  await until(page, () => /Número de jogadas: 0/.test(quelta.rowText(19)), null, 'the board');
  const before = await board(page);
  const hole = before.indexOf(' ');
  await press(hole < 6 ? 'Cima' : 'Baixo');
  await until(page, (b) => [9, 11, 13].map((r) => /\| (.) \| (.) \| (.) \|/.exec(quelta.rowText(r)).slice(1).join('')).join('') !== b,
              before, 'the board after the button');
  await press('Sair');
  await until(page, () => quelta.stats.exitCode === 0, null, 'the end of the game', 15000);
  assert.deepEqual(errors, []);
  await page.close();
});
