#!/usr/bin/python3
"""Voice laboratory: the default diphone voice against MBROLA br4.

  lab.py FALA SHARE OUTDIR [--compare FIGURES.json]

For a fixed sample (60 sentences from fortunes-br as words only, 40 common
words, 20 statements and 20 questions as written, three marks alone) it
writes fala's output at the five speeds and espeak-ng -v mb-br4's rendering
of the same text (11025 Hz, 8-bit) side by side in OUTDIR/items, and prints:

  - the first 5 and last 10 ms of every shipped recording;
  - the silence between words, and how long a spoken mark lasts, at each
    speed;
  - the pitch span over the words of each sentence, and where statements
    and questions end against where they start (first and last tenth of
    the voiced frames), for fala and br4;
  - steps per second over the whole output (also where the speed shortens
    the sound as it plays);

  - speech-only duration of the sentences against mb-br4 at each speed;
  - the level of the first 20 ms of every unit that begins with a stop,
    relative to the unit's peak;
  - the level of the last 10 ms of every utterance (up to the end of its
    last unit), and of every unit that stands before a pause;
  - clipped runs per thousand units played;
  - steps at joins per thousand joins;
  - mel-cepstral distortion after dynamic time warping, fala against br4.

Which unit was played where is found by playing the same text once more on a
copy of the database whose samples name their unit (a trace). The figures go
to OUTDIR/figures.json; --compare prints an earlier run's figures next to
them.
"""
import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np

RATE = 11025
FORTUNES = "/usr/share/games/fortunes/brasil"  # Debian package fortunes-br
SENTENCES = 60
WORDS = """casa bonita água tempo dia noite pessoa cidade trabalho escola amigo coisa
mundo vida homem mulher criança porta janela livro rua pão mãe pai irmão cabeça
mão olho coração pedra gato cachorro sol lua terra fogo verde grande pequeno
obrigado""".split()
STOPS = "PTKBDG"
SPEEDS = [1, 2, 3, 4, 5]

# ---------------------------------------------------------------- the sample


def plain_sentences(fewest, most):
    """The fortunes file's plain sentences of fewest to most words, in order:
    letters, spaces and sentence punctuation only, a capital first."""
    with open(FORTUNES, encoding="utf-8") as f:
        fortunes = f.read().split("\n%\n")
    plain = re.compile(r"^[A-Za-zÀ-ÿ ,;:.!?]+$")
    found = []
    for fortune in fortunes:
        text = " ".join(fortune.split())
        for s in re.split(r"(?<=[.!?])\s+", text):
            if fewest <= len(s.split()) <= most and plain.match(s) and s[0].isupper():
                found.append(s)
    return found


def pick_sentences():
    """Every k-th plain sentence of 5 to 16 words."""
    found = plain_sentences(5, 16)
    if len(found) < SENTENCES:
        sys.exit(f"only {len(found)} plain sentences in {FORTUNES}")
    step = len(found) // SENTENCES
    return [found[i * step] for i in range(SENTENCES)]


def pick_punctuated(count):
    """Plain sentences ending in '.' and in '?', as written (every k-th)."""
    found = {".": [], "?": []}
    for s in plain_sentences(4, 14):
        if s[-1] in found:
            found[s[-1]].append(s)
    out = []
    for mark, label in ((".", "p"), ("?", "q")):
        step = max(1, len(found[mark]) // count)
        out += [(f"{label}{i:02d}", t) for i, t in enumerate(found[mark][::step][:count])]
    return out


def words_only(text):
    """The words of a text: fala speaks punctuation marks by name."""
    return " ".join(re.sub(r"[^A-Za-zÀ-ÿ ]", " ", text).split())


# ------------------------------------------------------------------ the files


def read_wav8(path):
    with open(path, "rb") as f:
        b = f.read()
    if b[:4] != b"RIFF" or b[8:12] != b"WAVE":
        raise ValueError(path)
    pos, fmt = 12, None
    while pos + 8 <= len(b):
        cid, size = b[pos:pos + 4], struct.unpack("<I", b[pos + 4:pos + 8])[0]
        body = b[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif cid == b"data":
            if fmt is None or fmt[1] != 1 or fmt[2] != RATE or fmt[5] != 8:
                raise ValueError(f"{path}: not 8-bit mono {RATE} Hz")
            return np.frombuffer(body, dtype=np.uint8).copy()
        pos += 8 + size + (size & 1)
    raise ValueError(path)


def read_database(folder):
    ind = open(os.path.join(folder, "DIFONES2.IND"), "rb").read()
    dif = np.frombuffer(open(os.path.join(folder, "DIFONES2.DIF"), "rb").read(), np.uint8)
    units = []
    for at in range(0, len(ind) - 14, 15):
        n = ind[at]
        name = ind[at + 1:at + 1 + n].decode("latin-1")
        length, position = struct.unpack("<HI", ind[at + 9:at + 15])
        units.append((name, length, position))
    return units, dif


def ini_with(text, tradutor=None, difones=None, synth=None):
    """The shipped settings with a speed, perhaps another diphone folder and
    other values of [SINTETIZADOR] keys (synth: {KEY: value})."""
    out = []
    synth = {k.upper(): v for k, v in (synth or {}).items()}
    for line in text.splitlines():
        if difones and line.upper().startswith("DIRDIFONES="):
            line = "DIRDIFONES=" + difones
        key = line.split("=", 1)[0].strip().upper()
        if "=" in line and key in synth:
            continue
        out.append(line)
        if tradutor and line.strip().upper() == "[TRADUTOR]":
            out.append(tradutor)
        if line.strip().upper() == "[SINTETIZADOR]":
            out += [f"{k}={v}" for k, v in synth.items()]
    return "\r\n".join(out) + "\r\n"


def shortened(ini, speed):
    """Whether the shipped settings shorten the sound at this speed."""
    return re.search(rf"^CORTAFALA{speed}=[^Nn\r\n]", ini, re.M | re.I) is not None


# Trace database: every unit starts with 0 and two digits (1..100) naming it,
# the rest of it is 255; silence stays 128.
def make_trace(share, units, dif, folder):
    src = os.path.join(share, "zemlar", "som", "difones")
    os.makedirs(folder, exist_ok=True)
    for name in ("DIFONES2.IND", "regras.rgr", "portug.exc"):
        shutil.copy(os.path.join(src, name), folder)
    trace = np.full(len(dif), 255, np.uint8)
    for i, (_, length, position) in enumerate(units):
        trace[position:position + length] = 255
        trace[position] = 0
        trace[position + 1] = 1 + i // 100
        trace[position + 2] = 1 + i % 100
    trace.tofile(os.path.join(folder, "DIFONES2.DIF"))


def pieces_of(trace, units):
    """(unit index, start, played length) of every unit in a traced output."""
    out = []
    starts = np.flatnonzero(trace == 0)
    for k, s in enumerate(starts):
        if s + 2 >= len(trace):
            continue
        i = (int(trace[s + 1]) - 1) * 100 + int(trace[s + 2]) - 1
        end = s + 3
        limit = starts[k + 1] if k + 1 < len(starts) else len(trace)
        while end < limit and trace[end] == 255:
            end += 1
        n = end - s
        if 0 <= i < len(units) and n <= units[i][1]:
            out.append((i, int(s), int(n)))
    return out


# ------------------------------------------------------------------ measuring


def centred(x):
    return (x.astype(np.float64) - 128.0) / 128.0


def db(v):
    return 20 * np.log10(max(v, 1e-6))


def rms(x):
    return float(np.sqrt(np.mean(x * x))) if len(x) else 0.0


def frame_rms(x, frame=110):
    n = len(x) // frame
    return np.sqrt(np.mean(x[:n * frame].reshape(n, frame) ** 2, axis=1))


def speech_seconds(x):
    """10 ms frames within 40 dB of the loudest."""
    f = frame_rms(centred(x))
    if not len(f) or f.max() == 0:
        return 0.0
    return float(np.sum(f > f.max() * 0.01)) * 0.01


def peak_window_rms(x, window=110):
    if len(x) < window:
        return rms(x)
    c = np.cumsum(np.concatenate([[0.0], x * x]))
    return float(np.sqrt(np.max(c[window:] - c[:-window]) / window))


def onset_levels(units, dif):
    """First 20 ms against the unit's loudest 10 ms, in dB, by stop kind."""
    levels = {"voiceless": [], "voiced": []}
    worst = {"voiceless": [], "voiced": []}
    for name, length, position in units:
        if len(name) < 2 or name[1] not in STOPS:
            continue
        x = centred(dif[position:position + length])
        level = db(rms(x[:220])) - db(peak_window_rms(x))
        kind = "voiceless" if name[1] in "PTK" else "voiced"
        levels[kind].append(level)
        worst[kind].append((level, name))
    return levels, {k: sorted(v, reverse=True)[:5] for k, v in worst.items()}


def end_level(x, end):
    """The last 10 ms before `end` (where the last unit ends), in dBFS."""
    return db(rms(centred(x[max(0, end - 110):end])))


def clipped_runs(x):
    """Runs of two or more samples at 0 or 255."""
    runs = 0
    for v in (0, 255):
        at = (x == v).astype(np.int8)
        d = np.diff(np.concatenate([[0], at, [0]]))
        starts, ends = np.flatnonzero(d == 1), np.flatnonzero(d == -1)
        runs += int(np.sum(ends - starts >= 2))
    return runs


def is_step(x, j):
    """A jump at sample j that the signal around it does not explain."""
    if j < 10 or j + 10 > len(x):
        return False
    y = x.astype(np.float64)
    jump = abs(y[j] - y[j - 1])
    around = np.abs(np.diff(np.concatenate([y[j - 9:j], y[j:j + 9]])))
    around = np.delete(around, 8)  # the jump itself
    return jump >= 12 and jump >= 3 * max(np.mean(around), 1.0)


def f0_track(x):
    """F0 in Hz of every voiced 10 ms frame (0 where unvoiced): normalised
    autocorrelation over 30 ms, 70..400 Hz."""
    y = centred(x)
    win, hop = 331, 110
    lo, hi = RATE // 400, RATE // 70
    n = max(0, (len(y) - win - hi) // hop)
    if n == 0:
        return np.zeros(0)
    level = frame_rms(y).max() if len(y) >= 110 else 0
    out = np.zeros(n)
    for k in range(n):
        a = y[k * hop:k * hop + win + hi]
        f = a[:win]
        e0 = np.dot(f, f)
        if e0 <= 0 or np.sqrt(e0 / win) < level * 0.05:
            continue
        r = np.array([np.dot(f, a[l:l + win]) / np.sqrt(e0 * np.dot(a[l:l + win], a[l:l + win]) + 1e-12)
                      for l in range(lo, hi + 1)])
        best = int(np.argmax(r))
        if r[best] < 0.6:
            continue
        lag = best + lo
        if 0 < best < len(r) - 1:
            den = r[best - 1] - 2 * r[best] + r[best + 1]
            if den < 0:
                lag += 0.5 * (r[best - 1] - r[best + 1]) / den
        out[k] = RATE / lag
    return out


def pitch_figures(f0):
    """(span p90-p10, start, end) over the voiced frames, in Hz; start and
    end are the medians of the first and last tenth (about a syllable or
    two of a sentence)."""
    v = f0[f0 > 0]
    if len(v) < 10:
        return None
    tenth = max(2, len(v) // 10)
    return (float(np.percentile(v, 90) - np.percentile(v, 10)), float(np.median(v[:tenth])),
            float(np.median(v[-tenth:])))


def edge_levels(folder):
    """(name, first 5 ms dBFS, last 10 ms dBFS) of every recording under folder."""
    out = []
    for root, _, files in os.walk(folder):
        for name in sorted(files):
            if not name.lower().endswith(".wav"):
                continue
            x = read_wav8(os.path.join(root, name))
            out.append((os.path.relpath(os.path.join(root, name), folder),
                        db(rms(centred(x[:55]))), db(rms(centred(x[-110:])))))
    return out


# Mel cepstra: 25 ms frames every 10 ms, 24 bands 60..5000 Hz, c1..c12.
def mel_filters(nfft=512, bands=24, lo=60.0, hi=5000.0):
    mel = lambda f: 2595 * np.log10(1 + f / 700)
    inv = lambda m: 700 * (10 ** (m / 2595) - 1)
    edges = inv(np.linspace(mel(lo), mel(hi), bands + 2))
    bins = np.fft.rfftfreq(nfft, 1 / RATE)
    fb = np.zeros((bands, len(bins)))
    for b in range(bands):
        l, c, r = edges[b:b + 3]
        fb[b] = np.clip(np.minimum((bins - l) / (c - l), (r - bins) / (r - c)), 0, None)
    return fb


FILTERS = mel_filters()
DCT = np.cos(np.pi / 24 * (np.arange(24)[None, :] + 0.5) * np.arange(13)[:, None]) * np.sqrt(2 / 24)


def cepstra(x):
    x = centred(x)
    frame, hop = 276, 110
    n = 1 + (len(x) - frame) // hop if len(x) >= frame else 0
    if n <= 0:
        return np.zeros((0, 12))
    idx = np.arange(frame)[None, :] + hop * np.arange(n)[:, None]
    frames = x[idx] * np.hamming(frame)
    energy = np.sqrt(np.mean(frames ** 2, axis=1))
    keep = energy > energy.max() * 0.01
    power = np.abs(np.fft.rfft(frames, 512)) ** 2
    logmel = 0.5 * np.log(FILTERS @ power.T + 1e-8).T  # log amplitude
    c = logmel @ DCT.T
    return c[keep, 1:13]


def mcd_dtw(a, b):
    """Mean distortion (dB) along the best path; every frame of `a` is
    matched to one of `b`, which advances by 0, 1 or 2 frames per step."""
    if len(a) == 0 or len(b) == 0:
        return float("nan")
    if len(b) > 2 * len(a) - 1:
        a, b = b, a
    d = np.sqrt(2 * np.sum((a[:, None, :] - b[None, :, :]) ** 2, axis=2)) * 10 / np.log(10)
    cost = np.full(len(b), np.inf)
    cost[0] = d[0, 0]
    for i in range(1, len(a)):
        prev = cost
        best = prev.copy()
        best[1:] = np.minimum(best[1:], prev[:-1])
        best[2:] = np.minimum(best[2:], prev[:-2])
        cost = d[i] + best
    return float(cost[-1] / len(a))


# --------------------------------------------------------------------- runs


def run(cmd, env=None):
    r = subprocess.run(cmd, env=env, capture_output=True)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}: {r.stderr.decode(errors='replace')}")


def render(args, items):
    out = args.outdir
    share = os.path.abspath(args.share)
    shipped = open(os.path.join(share, "windows", "Tirvan.ini"), encoding="cp1252").read()
    units, dif = read_database(os.path.join(share, "zemlar", "som", "difones"))
    make_trace(share, units, dif, os.path.join(out, "trace"))
    envs = {}
    kinds = {}
    for speed in SPEEDS:
        # The trace plays every unit where the synthesizer put it: no melody,
        # no shortening. Where the speed shortens the sound, "uncut" is the
        # synthesizer's output before that, for the joins.
        kinds[speed] = [("fala", None, {}),
                        ("trace", os.path.join(out, "trace"), {"ENTOACAO": "Nao", f"CORTAFALA{speed}": "Nao"})]
        if shortened(shipped, speed):
            kinds[speed].append(("uncut", None, {f"CORTAFALA{speed}": "Nao"}))
        # The voice without its melody (unshortened, like the trace).
        kinds[speed].append(("plain", None, {"ENTOACAO": "Nao", f"CORTAFALA{speed}": "Nao"}))
        for kind, difones, synth in kinds[speed]:
            home = os.path.join(out, "config", f"{kind}{speed}")
            os.makedirs(os.path.join(home, "Tirvan"), exist_ok=True)
            with open(os.path.join(home, "Tirvan", "Tirvan.ini"), "w", encoding="cp1252") as f:
                # The database of `share`, also where fala has another one.
                f.write(ini_with(shipped, f"VELOCIDADE={speed}",
                                 difones or os.path.join(share, "zemlar", "som", "difones"), synth))
            envs[kind, speed] = dict(os.environ, XDG_CONFIG_HOME=home)
    os.makedirs(os.path.join(out, "items"), exist_ok=True)
    jobs = []
    for n, (label, text) in enumerate(items):
        base = os.path.join(out, "items", f"{n:03d}-{label}")
        with open(base + ".txt", "w", encoding="utf-8") as f:
            f.write(text + "\n")
        for speed in SPEEDS:
            for kind, _, _ in kinds[speed]:
                jobs.append(([args.fala, "--wav", f"{base}-{kind}{speed}.wav", text], envs[kind, speed]))
        jobs.append(("br4", text, base))

    def job(j):
        if j[0] == "br4" and len(j) == 3:
            _, text, base = j
            run(["espeak-ng", "-v", "mb-br4", "-w", base + "-br4raw.wav", text])
            run(["sox", base + "-br4raw.wav", "-D", "-r", str(RATE), "-b", "8", "-e", "unsigned-integer",
                 base + "-br4.wav"])
            os.remove(base + "-br4raw.wav")
        else:
            run(j[0], j[1])

    with ThreadPoolExecutor(8) as pool:
        list(pool.map(job, jobs))
    return units, dif


def measure(args, items, units, dif):
    fig = {}
    sent = [n for n, (label, _) in enumerate(items) if label.startswith("s")]
    word = [n for n, (label, _) in enumerate(items) if label.startswith("w")]
    path = lambda n, kind: os.path.join(args.outdir, "items", f"{n:03d}-{items[n][0]}-{kind}.wav")
    # Speed.
    br4 = sum(speech_seconds(read_wav8(path(n, "br4"))) for n in sent)
    fig["br4 speech s"] = br4
    for speed in SPEEDS:
        s = sum(speech_seconds(read_wav8(path(n, f"fala{speed}"))) for n in sent)
        fig[f"speed {speed} speech s"] = s
        fig[f"speed {speed} / br4"] = s / br4
        fig[f"speed {speed} total s"] = sum(len(read_wav8(path(n, f"fala{speed}"))) for n in sent) / RATE
    fig["speed 1 / speed 5"] = fig["speed 1 speech s"] / fig["speed 5 speech s"]
    fig["total speed 1 / speed 5"] = fig["speed 1 total s"] / fig["speed 5 total s"]
    # Stop onsets in the database.
    levels, worst = onset_levels(units, dif)
    for kind in ("voiceless", "voiced"):
        v = np.array(levels[kind])
        fig[f"{kind} stop units"] = len(v)
        fig[f"{kind} onset median dB"] = float(np.median(v))
        fig[f"{kind} onset worst dB"] = float(v.max())
        fig[f"{kind} onsets above -30 dB"] = int(np.sum(v > -30))
        fig[f"{kind} worst units"] = [f"{name} {lvl:.1f}" for lvl, name in worst[kind]]
    # Ends, clipping, joins: every speed; the default speed 3 is the headline.
    for speed in SPEEDS:
        ends, pre, clips, units_played, peak = [], [], 0, 0, 0.0
        joins = {"unit-unit": [0, 0], "into silence": [0, 0], "out of silence": [0, 0]}
        clip_files = 0
        uncut = os.path.exists(path(sent[0], f"uncut{speed}"))
        whole_steps, whole_seconds, real_ends = 0, 0.0, []
        for n in sent + word:
            x = read_wav8(path(n, f"fala{speed}"))
            y = x.astype(np.float64)
            jumps = np.flatnonzero(np.abs(np.diff(y)) >= 12) + 1
            whole_steps += sum(is_step(x, int(j)) for j in jumps)
            whole_seconds += len(x) / RATE
            real_ends.append(end_level(x, len(x)))
            if uncut:
                x = read_wav8(path(n, f"uncut{speed}"))
            t = read_wav8(path(n, f"trace{speed}"))
            if len(t) != len(x):
                raise RuntimeError(f"trace and sound differ in length: {path(n, 'fala' + str(speed))}")
            ps = pieces_of(t, units)
            ends.append(end_level(x, ps[-1][1] + ps[-1][2] if ps else len(x)))
            c = clipped_runs(x)
            clips += c
            clip_files += c > 0
            peak = max(peak, float(np.max(np.abs(centred(x)))))
            units_played += len(ps)
            for k, (_, s, m) in enumerate(ps):
                e = s + m
                nxt = ps[k + 1][1] if k + 1 < len(ps) else None
                if nxt == e:
                    joins["unit-unit"][0] += 1
                    joins["unit-unit"][1] += is_step(x, e)
                else:
                    if e >= len(x) or np.all(x[e:e + 100] == 128):
                        pre.append(db(rms(centred(x[max(s, e - 110):e]))))
                    joins["into silence"][0] += 1
                    joins["into silence"][1] += is_step(np.concatenate([x, np.full(10, 128, np.uint8)]), e)
                prev_end = ps[k - 1][1] + ps[k - 1][2] if k else None
                if prev_end != s:
                    joins["out of silence"][0] += 1
                    joins["out of silence"][1] += is_step(np.concatenate([np.full(10, 128, np.uint8), x]), s + 10)
        tag = f"speed {speed}"
        fig[f"{tag} joins measured before the shortening"] = "yes" if uncut else "no"
        fig[f"{tag} steps per second (whole output)"] = whole_steps / max(whole_seconds, 1e-9)
        fig[f"{tag} output last 10 ms worst dBFS"] = float(max(real_ends))
        ends = np.array(ends)
        pre = np.array(pre)
        fig[f"{tag} utterance ends above -40 dBFS"] = int(np.sum(ends > -40))
        fig[f"{tag} utterance ends above -30 dBFS"] = int(np.sum(ends > -30))
        fig[f"{tag} utterance end median dBFS"] = float(np.median(ends))
        fig[f"{tag} utterance end worst dBFS"] = float(ends.max())
        fig[f"{tag} pre-pause ends"] = len(pre)
        fig[f"{tag} pre-pause ends above -40 dBFS"] = int(np.sum(pre > -40))
        fig[f"{tag} pre-pause end median dBFS"] = float(np.median(pre))
        fig[f"{tag} units played"] = units_played
        fig[f"{tag} clipped runs"] = clips
        fig[f"{tag} files with clipped runs"] = clip_files
        fig[f"{tag} clipped runs per 1000 units"] = 1000 * clips / max(units_played, 1)
        fig[f"{tag} peak dBFS"] = db(peak)
        for kind, (count, steps) in joins.items():
            fig[f"{tag} joins {kind}"] = count
            fig[f"{tag} steps {kind} per 1000"] = 1000 * steps / max(count, 1)
    # The shipped recordings: how they start and end.
    som = os.path.join(os.path.abspath(args.share), "zemlar", "som")
    rec = [r for r in edge_levels(som) if not r[0].startswith("difones")]
    fig["recordings"] = len(rec)
    fig["recordings first 5 ms above -40 dBFS"] = int(sum(r[1] > -40 for r in rec))
    fig["recordings last 10 ms above -40 dBFS"] = int(sum(r[2] > -40 for r in rec))
    fig["recordings last 10 ms above -30 dBFS"] = int(sum(r[2] > -30 for r in rec))
    fig["recordings worst first 5 ms"] = [f"{n} {v:.1f}" for n, v, _ in sorted(rec, key=lambda r: -r[1])[:3]]
    fig["recordings worst last 10 ms"] = [f"{n} {v:.1f}" for n, _, v in sorted(rec, key=lambda r: -r[2])[:3]]
    # Silence between words, and the spoken mark at the end of a punctuated
    # sentence (what follows the last unit).
    punct = [n for n, (label, _) in enumerate(items) if label[0] in "pq"]
    for speed in SPEEDS:
        gaps, marks = [], []
        for n in sent:
            ps = pieces_of(read_wav8(path(n, f"trace{speed}")), units)
            gaps += [b[1] - (a[1] + a[2]) for a, b in zip(ps, ps[1:])]
        for n in (n for n, (label, _) in enumerate(items) if label[0] == "m"):
            marks.append(speech_seconds(read_wav8(path(n, f"fala{speed}"))) * 1000)
        gaps = np.array(gaps)
        word_gaps = gaps[(gaps > 0) & (gaps < 2000)]
        fig[f"speed {speed} inter-word silence median ms"] = float(np.median(word_gaps) / RATE * 1000) if len(word_gaps) else 0.0
        fig[f"speed {speed} joins without silence %"] = float(100 * np.mean(gaps == 0)) if len(gaps) else 0.0
        fig[f"speed {speed} mark name speech ms"] = float(np.median(marks)) if marks else 0.0
    # Melody: span over the words of each sentence, and where punctuated
    # sentences start and end.
    def words_part(n, speed=3):
        x = read_wav8(path(n, f"fala{speed}"))
        ps = pieces_of(read_wav8(path(n, f"trace{speed}")), units)
        return x[ps[0][1]:ps[-1][1] + ps[-1][2]] if ps else x
    with ThreadPoolExecutor(8) as pool:
        spans = list(pool.map(lambda n: pitch_figures(f0_track(words_part(n))), sent))
        spans_br4 = list(pool.map(lambda n: pitch_figures(f0_track(read_wav8(path(n, "br4")))), sent))
        ends = list(pool.map(lambda n: pitch_figures(f0_track(words_part(n))), punct))
        ends_br4 = list(pool.map(lambda n: pitch_figures(f0_track(read_wav8(path(n, "br4")))), punct))
    fig["pitch span median Hz"] = float(np.median([p[0] for p in spans if p]))
    fig["br4 pitch span median Hz"] = float(np.median([p[0] for p in spans_br4 if p]))
    for side, got in (("", ends), ("br4 ", ends_br4)):
        for mark, label in ((".", "p"), ("?", "q")):
            pick = [g for n, g in zip(punct, got) if g and items[n][0][0] == label]
            fig[f"{side}'{mark}' sentences"] = len(pick)
            fig[f"{side}'{mark}' ending higher than start"] = int(sum(g[2] > g[1] for g in pick))
            fig[f"{side}'{mark}' end - start median Hz"] = float(np.median([g[2] - g[1] for g in pick])) if pick else 0.0
    # Spectral distance at the default speed.
    with ThreadPoolExecutor(8) as pool:
        mcd = list(pool.map(lambda n: mcd_dtw(cepstra(read_wav8(path(n, "fala3"))),
                                               cepstra(read_wav8(path(n, "br4")))), sent + word))
    fig["MCD sentences dB"] = float(np.nanmean(mcd[:len(sent)]))
    fig["MCD words dB"] = float(np.nanmean(mcd[len(sent):]))
    fig["MCD all dB"] = float(np.nanmean(mcd))
    # The same without the melody, and its joins.
    with ThreadPoolExecutor(8) as pool:
        mcd = list(pool.map(lambda n: mcd_dtw(cepstra(read_wav8(path(n, "plain3"))),
                                               cepstra(read_wav8(path(n, "br4")))), sent + word))
    fig["MCD all dB, melody off"] = float(np.nanmean(mcd))
    count = steps = 0
    for n in sent + word:
        x = read_wav8(path(n, "plain3"))
        ps = pieces_of(read_wav8(path(n, "trace3")), units)
        for k, (_, s, m) in enumerate(ps[:-1]):
            if ps[k + 1][1] == s + m:
                count += 1
                steps += is_step(x, s + m)
    fig["steps unit-unit per 1000 at speed 3, melody off"] = 1000 * steps / max(count, 1)
    for speed in SPEEDS:
        count = steps = 0
        for n in sent + word:
            x = read_wav8(path(n, f"plain{speed}"))
            ps = pieces_of(read_wav8(path(n, f"trace{speed}")), units)
            for k, (_, s, m) in enumerate(ps[:-1]):
                if ps[k + 1][1] == s + m:
                    count += 1
                    steps += is_step(x, s + m)
        fig[f"speed {speed} steps unit-unit per 1000, melody off"] = 1000 * steps / max(count, 1)
    return fig


def fmt(v):
    if isinstance(v, float):
        return f"{v:.3f}" if abs(v) < 10 else f"{v:.1f}"
    if isinstance(v, list):
        return ", ".join(v)
    return str(v)


def show(fig, old):
    """General figures one a line; per-speed figures as a table."""
    per_speed = re.compile(r"^speed (\d) (.*)$")
    rows = {}
    for key, value in fig.items():
        m = per_speed.match(key)
        if m and "/ speed 5" not in key:
            rows.setdefault(m.group(2), {})[int(m.group(1))] = key
            continue
        line = f"{key:44s} {fmt(value)}"
        if old is not None and key in old:
            line = f"{key:44s} {fmt(old[key]):>9s} -> {fmt(value)}"
        print(line)
    print(f"{'at speed':44s} " + " ".join(f"{s:>17d}" for s in SPEEDS))
    for name, keys in rows.items():
        cells = []
        for s in SPEEDS:
            key = keys.get(s)
            cell = fmt(fig[key]) if key else ""
            if old is not None and key in old:
                cell = f"{fmt(old[key])}->{cell}"
            cells.append(f"{cell:>17s}")
        print(f"{name:44s} " + " ".join(cells))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("fala")
    p.add_argument("share")
    p.add_argument("outdir")
    p.add_argument("--compare", help="figures.json of an earlier run")
    args = p.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    items = [(f"s{i:02d}", words_only(s)) for i, s in enumerate(pick_sentences())]
    items += [(f"w{i:02d}", w) for i, w in enumerate(WORDS)]
    items += pick_punctuated(20)
    items += [("m0", "?"), ("m1", "!"), ("m2", ";")]
    items += [("x-casa-bonita", "casa bonita")]
    units, dif = render(args, items)
    fig = measure(args, [it for it in items if not it[0].startswith("x")], units, dif)
    with open(os.path.join(args.outdir, "figures.json"), "w") as f:
        json.dump(fig, f, indent=1)
    old = json.load(open(args.compare)) if args.compare else None
    print(f"sample: {SENTENCES} sentences of {FORTUNES}, {len(WORDS)} words; files in {args.outdir}/items")
    show(fig, old)


if __name__ == "__main__":
    main()
