#!/usr/bin/python3
"""Rule-based TTS laboratory: our MBROLA lines beside espeak-ng -v mb-br4's.

  lab.py FALA OUTDIR [--compare FIGURES.json] [--english LIST]

The sample is fixed and kept out of tuning: every k-th plain sentence of
fortunes-br (statements, yes/no questions and other questions), pairs of
consecutive statements for the breaks between sentences, and every word of
the fortunes file for the stressed e/o. `fala --mbrola` gives our lines,
`espeak-ng -v mb-br4 --pho` espeak-ng's (the same br4 phoneme names), and
`espeak-ng -v pt-br -x` the stress and vowel quality of each word. It prints:

  - stressed e/o: open/closed agreement with espeak-ng pt-br over the words
    whose stressed vowel is an unaccented e or o (and the stress agrees);
  - coda s before a voiced consonant: share voiced, inside and across
    words, ours and mb-br4's (a z joined to the consonant by a diphone of
    br4 or by a short y bridge; a z that mbrola must join by silence is
    counted apart);
  - mbrola's "unknown" diphones (each replaced by silence) on the sentences;
  - phoneme error rate against mb-br4 on the sentences, and on the English
    and computing list (--english, one word a line), with our fillers for
    missing diphones counted as phonemes and left out;
  - pitch: per-sentence span p95 - p5 of the targets (median), the last
    target against the sentence's median for yes/no questions and
    statements;
  - pace: speech without pauses, ours / mb-br4;
  - breaks between sentences (ms), pauses inside a phrase without
    punctuation;
  - spectral distance (bench/voice's mel-cepstral distortion after DTW,
    11025 Hz 8-bit) of our lines through mbrola br4 against mb-br4.

The figures go to OUTDIR/figures.json; --compare prints an earlier run's
figures next to them.
"""
import argparse
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "voice"))
import lab as voicelab  # noqa: E402  (the voice lab's spectral measure)

FORTUNES = "/usr/share/games/fortunes/brasil"  # Debian package fortunes-br
BR4 = "/usr/share/mbrola/br4/br4"
STATEMENTS = 80
QUESTIONS = 30
PAIRS = 20
QUESTION_WORDS = {"quem", "qual", "quais", "quando", "onde", "como", "quanto", "quanta", "quantos",
                  "quantas", "porque", "por", "que", "o", "para", "aonde", "donde", "cadê"}
VOICED = {"b", "d", "g", "v", "z", "j", "m", "n", "l", "lh", "nh", "r", "rr"}
CODA_S = {"s", "s2", "z"}
# ms: a y this short between z and a consonant is a bridge, no vowel (ours
# is 5 ms; espeak-ng mb-br4's shortest y in the sample is 9 ms, a vowel).
BRIDGE = 8

# ---------------------------------------------------------------- the sample


def sentences():
    return [s for s in voicelab.plain_sentences(4, 20) if s[-1] in ".!?"]


def every(items, count, offset=True):
    step = max(1, len(items) // count)
    start = step // 2 if offset else 0
    return [items[i] for i in range(start, len(items), step)][:count]


def sample():
    found = sentences()
    statements = [s for s in found if s.endswith(".")]
    questions = [s for s in found if s.endswith("?")]
    yesno = [q for q in questions if q.split()[0].lower().strip(",") not in QUESTION_WORDS]
    items = [("st", s) for s in every(statements, STATEMENTS)]
    items += [("yn", s) for s in every(yesno, QUESTIONS)]
    items += [("wh", s) for s in every([q for q in questions if q not in yesno], 10)]
    pairs = [(statements[i], statements[i + 1]) for i in range(1, len(statements) - 1, 2)]
    items += [("pair", a + " " + b) for a, b in every(pairs, PAIRS)]
    return items


def fortune_words():
    with open(FORTUNES, encoding="utf-8") as f:
        text = f.read().lower()
    return sorted(set(w for w in re.findall(r"[a-zà-ÿ]+", text) if len(w) >= 2))


# ------------------------------------------------------------------ the lines


def run(cmd, env=None, stdin=None):
    r = subprocess.run(cmd, env=env, input=stdin, capture_output=True)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}: {r.stderr.decode(errors='replace')}")
    return r.stdout.decode("utf-8", errors="replace")


def parse_pho(text):
    """(name, duration, [(position, hz)...]) of each phoneme line."""
    out = []
    for line in text.splitlines():
        line = line.strip()
        if not line or line[0] in ";#":
            continue
        f = line.split()
        try:
            dur = float(f[1]) if len(f) > 1 else 0.0
            pts = [(float(f[i]), float(f[i + 1])) for i in range(2, len(f) - 1, 2)]
        except ValueError:
            continue
        out.append((f[0], dur, pts))
    return out


def speech_phones(pho, diphones=None):
    """Phoneme names without pauses. With the voice's diphones, the fillers
    (a y of 50 ms or less without a pitch target, standing where the voice
    lacks the diphone between its neighbours) are left out too: a y of
    exactly 50 ms or of BRIDGE ms or less, without a pitch target, where
    the voice lacks the diphone of its two neighbours."""
    seq = [(n, d, pts) for n, d, pts in pho if n != "_"]
    if diphones is None:
        return [n for n, _, _ in seq]
    out = []
    for i, (n, d, pts) in enumerate(seq):
        if (n == "y" and (d == 50 or d <= BRIDGE) and not pts and 0 < i < len(seq) - 1
                and f"{seq[i - 1][0]}-{seq[i + 1][0]}".lower() not in diphones):
            continue
        out.append(n)
    return out


def targets(pho):
    return [hz for _, _, pts in pho for _, hz in pts]


def edit_distance(a, b):
    d = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        prev, d[0] = d[0], i
        for j in range(1, len(b) + 1):
            cur = d[j]
            d[j] = min(d[j] + 1, d[j - 1] + 1, prev + (a[i - 1] != b[j - 1]))
            prev = cur
    return d[len(b)]



def coda_s(pho, diphones):
    """(voiced, z with a gap, all) coda s before a voiced consonant. A coda
    s is s, s2 or z followed by one of VOICED, with short pauses (fillers)
    looked through and a y of BRIDGE ms or less taken as a bridge; a real
    pause ends the pair. Voiced: a z joined to the consonant by a diphone
    br4 has (z-y of the bridge, or z-C); a z before a consonant br4 has no
    diphone for is spoken with silence in between (mbrola's _-_) and is
    counted as a gap, not as voiced."""
    seq = [(n, d) for n, d, _ in pho if not (n == "_" and d <= 50)]
    voiced = gap = total = 0
    for i, (a, _) in enumerate(seq[:-1]):
        if a not in CODA_S:
            continue
        b, bridged = seq[i + 1][0], False
        if b == "y" and seq[i + 1][1] <= BRIDGE and i + 2 < len(seq):
            b, bridged = seq[i + 2][0], True
        if b not in VOICED:
            continue
        total += 1
        if a == "z":
            if bridged or f"z-{b}" in diphones:
                voiced += 1
            else:
                gap += 1
    return voiced, gap, total


def coda_s_times(pho):
    """(start ms, duration ms) of each coda s before a voiced consonant, as
    coda_s finds them, in the utterance's own timing."""
    t, timed = 0.0, []
    for n, d, _ in pho:
        timed.append((n, d, t))
        t += d
    seq = [x for x in timed if not (x[0] == "_" and x[1] <= 50)]
    out = []
    for i, (a, d, start) in enumerate(seq[:-1]):
        if a not in CODA_S:
            continue
        b = seq[i + 1][0]
        if b == "y" and seq[i + 1][1] <= BRIDGE and i + 2 < len(seq):
            b = seq[i + 2][0]
        if b in VOICED:
            out.append((start, d))
    return out


def periodicity(x, rate):
    """Peak of the normalized autocorrelation over the lags of a 70-400 Hz
    voice: near 1 for a voiced sound, low for a voiceless fricative."""
    x = x - x.mean()
    ac = np.correlate(x, x, "full")[len(x) - 1:]
    return float(ac[rate // 400:rate // 70].max() / ac[0]) if ac[0] > 0 else 0.0


def read_wav16(path):
    import wave
    with wave.open(path) as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(float), w.getframerate()


def voiced_in_sound(pho, wav, lead=0.0):
    """(voiced, all) coda s before a voiced consonant whose middle half, in
    20 ms windows, has a median periodicity of at least 0.4 (br4's z: 0.45
    to 0.7; its s and s2: 0.15 to 0.3). lead: ms of sound before the first
    line."""
    x, rate = read_wav16(wav)
    voiced = total = 0
    for start, d in coda_s_times(pho):
        a = int((lead + start + d / 4) * rate / 1000)
        b = int((lead + start + d * 3 / 4) * rate / 1000)
        n = rate // 50
        ps = [periodicity(x[i:i + n], rate) for i in range(a, max(a + 1, b - n), rate // 200)
              if i + n <= len(x)]
        if not ps:
            continue
        total += 1
        voiced += float(np.median(ps)) >= 0.4
    return voiced, total


def diphone_set(data):
    """The voice's diphones, lower case "a-b", from the data's portug.dfn."""
    out = set()
    with open(os.path.join(data, "portug.dfn"), encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if line and line[0] not in "!*;":
                out.add(line.lower())
    return out


def inner_pauses(pho):
    """Pauses between two speech phonemes that the text does not explain:
    fillers (our lines mark punctuation pauses with a comment before them,
    so only the _ 50 fillers count) of at least 30 ms."""
    n = 0
    for i in range(1, len(pho) - 1):
        if pho[i][0] == "_" and pho[i - 1][0] != "_" and pho[i + 1][0] != "_" and pho[i][1] >= 30:
            n += 1
    return n


def break_between(pho):
    """Total silence of the longest run of pauses inside the utterance."""
    best, run_ms, inside = 0.0, 0.0, False
    for n, d, _ in pho:
        if n == "_":
            if inside:
                run_ms += d
        else:
            if inside:
                best = max(best, run_ms)
            inside, run_ms = True, 0.0
    return best


def edge_pauses(pho):
    lead = 0.0
    for n, d, _ in pho:
        if n != "_":
            break
        lead += d
    trail = 0.0
    for n, d, _ in reversed(pho):
        if n != "_":
            break
        trail += d
    return lead, trail


# ------------------------------------------------------------------- e and o


def espeak_stressed_vowel(x):
    """The vowel after espeak-ng's primary stress mark: e E o O a i u, or
    '' when the mark is missing or the vowel is nasal."""
    at = x.find("'")
    if at < 0:
        return ""
    for k in range(at + 1, len(x)):
        c = x[k]
        if c in "aeEiIoOuU&@":
            if k + 1 < len(x) and x[k + 1] == "~":
                return ""
            if c in "eE" and x[k + 1:k + 3] == "IN":
                return ""  # em: nasal
            if c in "oO" and x[k + 1:k + 3] == "UN":
                return ""
            return c
    return ""


def our_stressed_vowel(phones):
    """'e' 'E' 'o' 'O' for our stressed e/ee/o/oo, else ''."""
    for p in phones.split():
        if p.startswith(">"):
            return {"e": "e", "ee": "E", "o": "o", "oo": "O"}.get(p[1:], "-")
    return ""


def tts_words(tool, data, words):
    out = run([tool, data], stdin="\n".join(words).encode() + b"\n")
    return [line.split("\t", 1)[1] if "\t" in line else "" for line in out.splitlines()]


def espeak_x(words):
    chunks = [words[i::8] for i in range(8)]

    def one(chunk):
        text = "\n".join(w + "." for w in chunk) + "\n"
        return run(["espeak-ng", "-v", "pt-br", "-q", "-x"], stdin=text.encode()).splitlines()

    with ThreadPoolExecutor(8) as pool:
        parts = list(pool.map(one, chunks))
    out = [""] * len(words)
    for i, part in enumerate(parts):
        for j, line in enumerate(part):
            if i + 8 * j < len(words):
                out[i + 8 * j] = line.strip()
    return out


def e_o_agreement(tool, data, words, listing):
    ours = tts_words(tool, data, words)
    theirs = espeak_x(words)
    agree = total = 0
    bad = []
    for w, mine, x in zip(words, ours, theirs):
        if re.search("[éêóô]", w):
            continue
        e = espeak_stressed_vowel(x)
        m = our_stressed_vowel(mine)
        if e not in ("e", "E", "o", "O") or m not in ("e", "E", "o", "O"):
            continue
        if e.lower() != m.lower():
            continue  # a different vowel: stress or spelling, not quality
        total += 1
        if e == m:
            agree += 1
        else:
            bad.append(f"{w}\tours {m}\tespeak {e}\t{x}")
    with open(listing, "w") as f:
        f.write("\n".join(bad) + "\n")
    return agree, total


# --------------------------------------------------------------------- runs


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("fala")
    p.add_argument("outdir")
    p.add_argument("--tts-words", help="bench/tts_text's tts_words, for the e/o figure")
    p.add_argument("--data", help="the ilvartts data folder, for --tts-words")
    p.add_argument("--english", help="English and computing words, one a line")
    p.add_argument("--compare", help="figures.json of an earlier run")
    args = p.parse_args()
    out = args.outdir
    os.makedirs(os.path.join(out, "items"), exist_ok=True)
    home = os.path.join(out, "config")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, XDG_CONFIG_HOME=home)
    items = sample()
    english = []
    if args.english:
        with open(args.english, encoding="utf-8") as f:
            english = [w.strip() for w in f if w.strip() and not w.startswith("#")]

    def lines(n, kind, text):
        base = os.path.join(out, "items", f"{kind}{n:03d}")
        ours = run([args.fala, "--mbrola", text], env=env)
        theirs = run(["espeak-ng", "-v", "mb-br4", "-q", "--pho", text])
        with open(base + ".txt", "w") as f:
            f.write(text + "\n")
        with open(base + "-ours.pho", "w") as f:
            f.write(ours)
        with open(base + "-br4.pho", "w") as f:
            f.write(theirs)
        return base, parse_pho(ours), parse_pho(theirs)

    with ThreadPoolExecutor(8) as pool:
        done = list(pool.map(lambda a: lines(*a), [(n, k, t) for n, (k, t) in enumerate(items)]))
        words = list(pool.map(lambda a: lines(*a), [(n, "en", w) for n, w in enumerate(english)]))

    fig = {}
    diphones = diphone_set(args.data) if args.data else set()
    # Phoneme error: fillers counted as phonemes (as the lab first did), and
    # left out (only with --data, which gives the voice's diphones).
    def per(rows, dip=None):
        err = ref = 0
        for _, ours, theirs in rows:
            a, b = speech_phones(ours, dip), speech_phones(theirs)
            err += edit_distance(a, b)
            ref += len(b)
        return 100.0 * err / max(ref, 1)

    sent = [d for (k, _), d in zip(items, done) if k != "pair"]
    fig["phoneme error sentences %"] = per(sent)
    if diphones:
        fig["phoneme error sentences, fillers left out %"] = per(sent, diphones)
    if words:
        fig["phoneme error English list %"] = per(words)
        if diphones:
            fig["phoneme error English list, fillers left out %"] = per(words, diphones)
        with open(os.path.join(out, "english.txt"), "w") as f:
            for w, (_, ours, theirs) in zip(english, words):
                a, b = speech_phones(ours), speech_phones(theirs)
                f.write(f"{edit_distance(a, b)}\t{w}\tours {' '.join(a)}\tbr4 {' '.join(b)}\n")
    # Coda s, on the sentences.
    if diphones:
        for side, k in (("ours", 1), ("mb-br4", 2)):
            v = g = t = 0
            for d in sent:
                a, b, c = coda_s(d[k], diphones)
                v, g, t = v + a, g + b, t + c
            fig[f"coda s voiced before voiced C {side} %"] = 100.0 * v / max(t, 1)
            fig[f"coda s z with a silent gap before voiced C {side} %"] = 100.0 * g / max(t, 1)
            fig[f"coda s before voiced C {side} cases"] = t
    # Pitch.
    for side, k in (("ours", 1), ("mb-br4", 2)):
        spans, inner, yn, st = [], [], [], []
        for (kind, _), d in zip(items, done):
            if kind == "pair":
                continue
            hz = targets(d[k])
            if len(hz) < 3:
                continue
            spans.append(np.percentile(hz, 95) - np.percentile(hz, 5))
            if len(hz) > 6:
                inner.append(np.percentile(hz[1:-3], 95) - np.percentile(hz[1:-3], 5))
            end = hz[-1] - np.median(hz)
            if kind == "yn":
                yn.append(end)
            elif kind == "st":
                st.append(end)
        fig[f"pitch span p95-p5 median Hz {side}"] = float(np.median(spans))
        fig[f"pitch span between the ends median Hz {side}"] = float(np.median(inner))
        fig[f"yes/no question end - median Hz {side}"] = float(np.median(yn))
        fig[f"yes/no questions ending >= 40 Hz above {side}"] = f"{sum(e >= 40 for e in yn)}/{len(yn)}"
        fig[f"statement end - median Hz {side}"] = float(np.median(st))
        fig[f"statements ending >= 30 Hz below {side}"] = f"{sum(e <= -30 for e in st)}/{len(st)}"
    # Pace and pauses.
    for side, k in (("ours", 1), ("mb-br4", 2)):
        fig[f"speech without pauses s {side}"] = sum(
            d for row in sent for n, d, _ in row[k] if n != "_") / 1000.0
        pairs = [d for (kind, _), d in zip(items, done) if kind == "pair"]
        fig[f"break between sentences median ms {side}"] = float(
            np.median([break_between(d[k]) for d in pairs]))
        lead = [edge_pauses(d[k]) for d in sent]
        fig[f"pause at utterance start median ms {side}"] = float(np.median([a for a, _ in lead]))
        fig[f"pause at utterance end median ms {side}"] = float(np.median([b for _, b in lead]))
        plain = [d for (kind, t), d in zip(items, done) if kind != "pair" and not re.search("[,;:]", t)]
        fig[f"pauses inside phrases without punctuation {side}"] = sum(inner_pauses(d[k]) for d in plain)
    fig["pace ours / mb-br4"] = fig["speech without pauses s ours"] / fig["speech without pauses s mb-br4"]

    # Spectral distance: our lines through mbrola br4 against mb-br4.
    def unknown(pho, wav):
        r = subprocess.run(["mbrola", "-e", BR4, pho, wav], capture_output=True)
        if r.returncode != 0:
            raise RuntimeError(f"mbrola {pho}: {r.stderr.decode(errors='replace')}")
        return r.stderr.decode(errors="replace").count("unknown")

    def mcd(d):
        base = d[0]
        gaps[base] = (unknown(base + "-ours.pho", base + "-ours16.wav"),
                      unknown(base + "-br4.pho", base + "-br4x.wav"))
        os.remove(base + "-br4x.wav")
        run(["espeak-ng", "-v", "mb-br4", "-w", base + "-br4raw.wav", "-f", base + ".txt"])
        sound[base] = (voiced_in_sound(d[1], base + "-ours16.wav"),
                       voiced_in_sound(d[2], base + "-br4raw.wav"))
        for src, dst in ((base + "-ours16.wav", base + "-ours.wav"), (base + "-br4raw.wav", base + "-br4.wav")):
            run(["sox", src, "-D", "-r", str(voicelab.RATE), "-b", "8", "-e", "unsigned-integer", dst])
            os.remove(src)
        return voicelab.mcd_dtw(voicelab.cepstra(voicelab.read_wav8(base + "-ours.wav")),
                                voicelab.cepstra(voicelab.read_wav8(base + "-br4.wav")))

    gaps, sound = {}, {}
    with ThreadPoolExecutor(8) as pool:
        dist = list(pool.map(mcd, sent))
    fig["spectral distance to mb-br4 dB (MCD, sentences)"] = float(np.nanmean(dist))
    for side, k in (("ours", 0), ("mb-br4", 1)):
        v = sum(x[k][0] for x in sound.values())
        t = sum(x[k][1] for x in sound.values())
        fig[f"coda s before voiced C periodic in the sound {side} %"] = 100.0 * v / max(t, 1)
    fig["mbrola unknown diphones (silences), sentences, ours"] = sum(a for a, _ in gaps.values())
    fig["mbrola unknown diphones (silences), sentences, mb-br4"] = sum(b for _, b in gaps.values())

    if args.tts_words and args.data:
        a, t = e_o_agreement(args.tts_words, args.data, fortune_words(), os.path.join(out, "e-o.txt"))
        fig["stressed e/o agreement with pt-br %"] = 100.0 * a / max(t, 1)
        fig["stressed e/o words"] = t

    with open(os.path.join(out, "figures.json"), "w") as f:
        json.dump(fig, f, indent=1)
    old = json.load(open(args.compare)) if args.compare else None
    counts = {k: sum(1 for kk, _ in items if kk == k) for k in ("st", "yn", "wh", "pair")}
    print(f"sample: {counts} from {FORTUNES}, {len(english)} English words; files in {out}/items")
    for key, value in fig.items():
        v = f"{value:.2f}" if isinstance(value, float) else str(value)
        if old is not None and key in old:
            o = old[key]
            o = f"{o:.2f}" if isinstance(o, float) else str(o)
            print(f"{key:52s} {o:>10s} -> {v}")
        else:
            print(f"{key:52s} {v}")


if __name__ == "__main__":
    main()
