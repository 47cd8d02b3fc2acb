#!/usr/bin/env python3
"""Side-by-side measurements of the project and its peers (espeak-ng, MBROLA).

Every figure is the median of five runs; the project's run and the peer's run
alternate, so both see the same machine. Prints a table of ratios (peer /
project for costs: above 1 means the project is cheaper).

    bench/compare/compare.py [--build BUILD] [--quick] [--skip-idle]
"""
import argparse
import json
import os
import random
import re
import resource
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WORDLIST = "/usr/share/dict/brazilian"
BR4 = "/usr/share/mbrola/br4/br4"
SEED = 20261218
RUNS = 5

SENTENCES = [
    "O jogo termina quando todas as peças estão em ordem.",
    "Mova a peça para cima, para baixo, para a esquerda ou para a direita.",
    "Você ganhou com quarenta e dois movimentos em três minutos.",
    "Bom dia, tudo bem com você?",
    "A última peça fica no canto de baixo, à direita, com o buraco.",
    "Pressione a barra de espaço para ouvir o tabuleiro.",
    "O sintetizador fala português do Brasil com uma voz de difones.",
    "Quem não tem cão caça com gato.",
    "A casa amarela fica na esquina da rua principal.",
    "Os pássaros cantam cedo quando o sol nasce sobre a serra.",
    "Hoje é sexta-feira e amanhã não há aula.",
    "Ele comprou pães, queijo e açúcar no mercado.",
]


def env_clean(extra=None):
    env = dict(os.environ)
    for k in ("DISPLAY", "WAYLAND_DISPLAY", "TIRVAN_DRIVE_C"):
        env.pop(k, None)
    env["XDG_CONFIG_HOME"] = tempfile.mkdtemp(prefix="tirvan-compare-cfg-")
    env["SDL_AUDIODRIVER"] = "dummy"
    if extra:
        env.update(extra)
    return env


def run_measured(argv, env=None, stdin_data=None, cwd=None):
    """Runs a command; returns (wall s, cpu s of it and its children, peak RSS KiB)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    proc = subprocess.run(argv, input=stdin_data, env=env, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if proc.returncode != 0:
        raise RuntimeError(f"{argv[0]} failed ({proc.returncode}): {proc.stderr.decode(errors='replace')[:400]}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, after.ru_maxrss


def peak_rss(argv, env=None, stdin_data=None):
    """Peak RSS in KiB of one run, read by /usr/bin/time (children's maxima mix)."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, input=stdin_data, env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return int(out.stderr.decode().strip().splitlines()[-1])


def alternate(a, b, runs=RUNS):
    """Calls a() and b() in turn runs times; the medians of what they return."""
    ra, rb = [], []
    for _ in range(runs):
        ra.append(a())
        rb.append(b())
    return statistics.median(ra), statistics.median(rb)


def wav_seconds(path):
    with wave.open(path) as w:
        return w.getnframes() / float(w.getframerate())


def first_loud_sample_time(argv, env, stdin_data=None, via_file=None, file_bits=16, threshold=0.02,
                           limit=20.0):
    """Seconds from start until the first sample above threshold (of full scale)
    reaches standard output (a WAV stream) or, with via_file, the SDL disk
    audio file, whose samples are file_bits wide (16 signed or 8 unsigned, as
    the device was opened)."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE if stdin_data else subprocess.DEVNULL,
                            stdout=subprocess.PIPE if via_file is None else subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    if stdin_data:
        proc.stdin.write(stdin_data)
        proc.stdin.close()
    found = None
    try:
        if via_file is None:
            data = b""
            header_done = False
            fmt_bits = 16
            while time.perf_counter() - t0 < limit:
                r, _, _ = select.select([proc.stdout], [], [], 0.5)
                if not r:
                    continue
                chunk = os.read(proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                data += chunk
                if not header_done and len(data) >= 44:
                    fmt_bits = int.from_bytes(data[34:36], "little")
                    data = data[44:]
                    header_done = True
                if header_done and first_loud(data, fmt_bits, threshold):
                    found = time.perf_counter() - t0
                    break
        else:
            # SDL's disk driver writes the device's raw samples: read as the
            # width they have (8-bit silence, 0x80 bytes, is loud as 16-bit).
            while time.perf_counter() - t0 < limit:
                try:
                    with open(via_file, "rb") as f:
                        data = f.read()
                except FileNotFoundError:
                    data = b""
                if first_loud(data, file_bits, threshold):
                    found = time.perf_counter() - t0
                    break
                time.sleep(0.001)
    finally:
        proc.kill()
        proc.wait()
    return found


def first_loud(data, bits, threshold):
    if bits == 8:
        return first_loud_u8(data, threshold)
    n = len(data) // 2
    lim = int(threshold * 32768)
    for i in range(n):
        v = int.from_bytes(data[2 * i:2 * i + 2], "little", signed=True)
        if abs(v) > lim:
            return True
    return False


def first_loud_u8(data, threshold):
    lim = int(threshold * 128)
    return any(abs(b - 128) > lim for b in data)


class Table:
    def __init__(self):
        self.rows = []

    def add(self, what, ours, peer, unit, ratio_note="peer/ours"):
        ratio = (peer / ours) if ours and peer else float("nan")
        self.rows.append((what, ours, peer, unit, ratio, ratio_note))
        print(f"  {what}: ours {ours:.4g} {unit}, peer {peer:.4g} {unit}, {ratio_note} {ratio:.3g}",
              flush=True)

    def note(self, what, value):
        self.rows.append((what, value, None, "", None, ""))
        print(f"  {what}: {value}", flush=True)

    def show(self):
        print("\n| measure | project | peer | ratio |")
        print("|---|---|---|---|")
        for what, ours, peer, unit, ratio, note in self.rows:
            if peer is None:
                print(f"| {what} | {ours} | | |")
            else:
                print(f"| {what} | {ours:.4g} {unit} | {peer:.4g} {unit} | {ratio:.3g} ({note}) |")


def sample_words(n):
    with open(WORDLIST, encoding="utf-8") as f:
        words = [w.strip() for w in f if w.strip() and not w.startswith("#")]
    rnd = random.Random(SEED)
    return rnd.sample(words, min(n, len(words)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--quick", action="store_true", help="fewer words and a 10 s idle measure")
    ap.add_argument("--skip-idle", action="store_true")
    args = ap.parse_args()
    bindir = os.path.join(args.build, "bin")
    fala = os.path.join(bindir, "fala")
    quelta = os.path.join(bindir, "quelta")
    for tool in ("espeak-ng", "mbrola", "tmux"):
        if not shutil.which(tool):
            sys.exit(f"compare: {tool} is not installed (scripts/install-deps.sh test)")
    if not os.path.exists(fala):
        sys.exit(f"compare: {fala} not built")

    work = tempfile.mkdtemp(prefix="tirvan-compare-")
    words = sample_words(500 if args.quick else 2000)
    words_text = ("\n".join(words) + "\n").encode()
    sentences_text = ("\n".join(SENTENCES) + "\n").encode()
    table = Table()
    env = env_clean()
    print(f"sample: {len(words)} words of {WORDLIST} (seed {SEED}), {len(SENTENCES)} sentences; "
          f"medians of {RUNS}, alternating", flush=True)

    # In-process translation and synthesis (Google Benchmark binary).
    bench = os.path.join(bindir, "compare_bench")
    if os.path.exists(bench):
        wl = os.path.join(work, "words.txt")
        with open(wl, "wb") as f:
            f.write(words_text)
        audio = {}
        def bench_one(name):
            out = subprocess.run([bench, f"--benchmark_filter=^{name}$", "--benchmark_format=json"],
                                 env=dict(env, TIRVAN_COMPARE_WORDS=wl), capture_output=True, check=True)
            b = json.loads(out.stdout)["benchmarks"][0]
            if "audio_s" in b:
                audio[name] = b["audio_s"]
            return b["cpu_time"] / {"ns": 1e9, "us": 1e6, "ms": 1e3, "s": 1.0}[b["time_unit"]]
        for ours, peer, label, unit in (
                ("BM_OursTextToPhonemes", "BM_EspeakTextToPhonemes",
                 "translation in process, CPU per pass over the word list (TextToPhonemes vs espeak_TextToPhonemes)",
                 "s"),
                ("BM_OursSynthesis", "BM_EspeakSynthesis",
                 "synthesis in process, CPU per pass over the same sentences (diphone voice vs espeak_Synth pt-br)",
                 "s"),
                ("BM_OursRuleTts", "BM_EspeakPho",
                 "rule-based TTS text to MBROLA lines vs espeak-ng mb-br4 .pho (in process, word list)", "s")):
            try:
                a, b = alternate(lambda: bench_one(ours), lambda: bench_one(peer))
                table.add(label, a, b, unit)
            except (subprocess.CalledProcessError, IndexError, KeyError, ValueError):
                table.note(label, "not available in this build")
        if "BM_OursSynthesis" in audio and "BM_EspeakSynthesis" in audio:
            table.note("  sound of one pass over the sentences (ours, espeak-ng pt-br)",
                       f"{audio['BM_OursSynthesis']:.2f} s, {audio['BM_EspeakSynthesis']:.2f} s")
        if "BM_EspeakPho" in audio:
            table.note("  sound espeak-ng mb-br4 made beside its .pho lines, one pass", f"{audio['BM_EspeakPho']:.2f} s")
    else:
        table.note("in-process benchmarks", f"{bench} not built (Google Benchmark missing)")

    # Per process: phonemes of the word list, a line of phonemes a word on
    # both sides, no sound made (espeak-ng -q -x would synthesize it all).
    espeak_phonemes = os.path.join(bindir, "espeak_phonemes")
    if os.path.exists(espeak_phonemes):
        a, b = alternate(lambda: run_measured([fala, "--phonemes"], env, words_text)[0],
                         lambda: run_measured([espeak_phonemes, "pt-br"], env, words_text)[0])
        table.add("translation per process (fala --phonemes vs espeak_phonemes: espeak_TextToPhonemes)",
                  a, b, "s")
    else:
        table.note("translation per process", f"{espeak_phonemes} not built (libespeak-ng-dev missing)")
    a, b = alternate(lambda: run_measured([fala, "--mbrola"], env, words_text)[0],
                     lambda: run_measured(["espeak-ng", "-v", "mb-br4", "-q", "--pho"], env, words_text)[0])
    table.add("rule-based TTS MBROLA lines per process (fala --mbrola vs espeak-ng -v mb-br4 -q --pho)",
              a, b, "s")

    # Synthesis per process: CPU seconds (children counted) to speak the same
    # sentences into a WAV file; each voice's own length of sound is noted,
    # since the voices speak the text at different speeds.
    ours_wav = os.path.join(work, "fala.wav")
    peer_wav = os.path.join(work, "espeak.wav")
    mb_wav = os.path.join(work, "mb.wav")
    def fala_cpu():
        return run_measured([fala, "--wav", ours_wav], env, sentences_text)[1]
    def espeak_cpu(voice, out):
        return lambda: run_measured(["espeak-ng", "-v", voice, "-w", out], env, sentences_text)[1]
    a, b = alternate(fala_cpu, espeak_cpu("pt-br", peer_wav))
    table.add("synthesis of the sentences, CPU per text (fala --wav vs espeak-ng -v pt-br -w)", a, b, "s")
    table.note("  sound of the sentences (fala, espeak-ng pt-br)",
               f"{wav_seconds(ours_wav):.2f} s, {wav_seconds(peer_wav):.2f} s")
    if os.path.exists(BR4):
        a, b = alternate(fala_cpu, espeak_cpu("mb-br4", mb_wav))
        table.add("synthesis of the sentences, CPU per text (fala --wav vs espeak-ng -v mb-br4 -w, "
                  "with its mbrola child)", a, b, "s")
        pho = os.path.join(work, "s.pho")
        subprocess.run(["espeak-ng", "-v", "mb-br4", "-q", "--pho", "--phonout=" + pho],
                       input=sentences_text, env=env, check=True)
        mbo = os.path.join(work, "mbrola.wav")
        cpus = [run_measured(["mbrola", "-e", BR4, pho, mbo], env)[1] for _ in range(RUNS)]
        table.note("  of which the sound half: mbrola alone on espeak-ng's .pho of the sentences (CPU)",
                   f"{statistics.median(cpus):.4g} s for {wav_seconds(mbo):.2f} s of sound")
        # The rule-based TTS through the same mbrola (server kind 3).
        tts_wav = os.path.join(work, "tts.wav")
        probe = subprocess.run([fala, "--server", "3", "--wav", tts_wav, "casa"], env=env,
                               capture_output=True)
        if probe.returncode == 0:
            def tts_cpu():
                return run_measured([fala, "--server", "3", "--wav", tts_wav], env, sentences_text)[1]
            a, b = alternate(tts_cpu, espeak_cpu("mb-br4", mb_wav))
            table.add("rule-based TTS, CPU per text (fala --server 3 --wav vs espeak-ng -v mb-br4 -w, "
                      "both with mbrola)", a, b, "s")
            table.note("  sound of the sentences (rule-based TTS, espeak-ng mb-br4)",
                       f"{wav_seconds(tts_wav):.2f} s, {wav_seconds(mb_wav):.2f} s")
        else:
            table.note("rule-based TTS per process", "fala --server 3 not available in this build")

    # Start-up to the first non-silent sample of one word.
    def fala_first():
        return first_loud_sample_time([fala, "--wav", "/dev/stdout", "casa"], env)
    def espeak_first():
        return first_loud_sample_time(["espeak-ng", "-v", "pt-br", "--stdout", "casa"], env)
    a, b = alternate(fala_first, espeak_first)
    if a and b:
        table.add("start to first sample, one word (fala --wav /dev/stdout vs espeak-ng --stdout)", a, b, "s")

    libs = subprocess.run(["sh", "-c", f"LD_DEBUG=libs {fala} --phonemes casa 2>&1 >/dev/null | "
                           "grep -c 'calling init'"], env=env, capture_output=True, text=True).stdout.strip()
    table.note("shared objects initialised by fala --phonemes", libs)
    av = subprocess.run(["sh", "-c", f"LD_DEBUG=libs {fala} --phonemes casa 2>&1 >/dev/null | "
                         "grep 'calling init' | grep -Ec 'SDL|asound|pulse|X11|wayland'"],
                        env=env, capture_output=True, text=True).stdout.strip()
    table.note("audio or video libraries among them", av)
    if shutil.which("strace"):
        trace = os.path.join(work, "strace.txt")
        subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=openat,open,readlink,readlinkat",
                        fala, "--wav", os.path.join(work, "casa.wav"), "casa"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(trace, errors="replace") as f:
            calls = f.read().splitlines()
        table.note("fala --wav casa: opens of Tirvan.ini, reads of /proc/self/exe",
                   f"{sum('Tirvan.ini' in c and 'open' in c for c in calls)}, "
                   f"{sum('/proc/self/exe' in c for c in calls)}")

    # Peak memory.
    table.add("peak RSS speaking the sentences (fala --wav vs espeak-ng -w)",
              peak_rss([fala, "--wav", ours_wav], env, sentences_text) / 1024.0,
              peak_rss(["espeak-ng", "-v", "pt-br", "-w", peer_wav], env, sentences_text) / 1024.0, "MiB")

    if os.path.exists(quelta):
        term_first = [quelta_first_sound_terminal(quelta, work) for _ in range(RUNS)]
        table.note("quelta start to first sound sample, terminal (tmux, SDL dummy sound device)",
                   median_ms(term_first))
        if shutil.which("Xvfb"):
            with Xvfb() as display:
                win_first = [quelta_first_sound_window(quelta, display, work) for _ in range(RUNS)]
            table.note("quelta start to first sound sample, Xvfb window (SDL dummy sound device)",
                       median_ms(win_first))

    if not args.skip_idle and os.path.exists(quelta):
        seconds = 10 if args.quick else 60
        for label, extra in (("no sound device", {"SDL_AUDIODRIVER": "none-such"}),
                             ("SDL dummy sound device", {"SDL_AUDIODRIVER": "dummy"})):
            r = idle_terminal(quelta, env_clean(extra), seconds, work)
            table.note(f"quelta idle on the board, terminal, {label}",
                       f"{r['cpu_pct']:.3f} % of a core, {r['wakeups']:.1f} wake-ups/s, peak RSS {r['rss']:.1f} MiB")
        if shutil.which("pulseaudio"):
            with PulseServer() as server:
                r = idle_terminal(quelta, env_clean({"SDL_AUDIODRIVER": "pulseaudio", "PULSE_SERVER": server}),
                                  seconds, work)
            table.note("quelta idle on the board, terminal, PulseAudio (private server, null sink)",
                       f"{r['cpu_pct']:.3f} % of a core, {r['wakeups']:.1f} wake-ups/s, peak RSS {r['rss']:.1f} MiB")
        if shutil.which("Xvfb"):
            r = idle_window(quelta, seconds, work)
            if r:
                table.note("quelta idle on the board, Xvfb window, SDL dummy sound device",
                           f"{r['cpu_pct']:.3f} % of a core, {r['wakeups']:.1f} wake-ups/s, peak RSS {r['rss']:.1f} MiB")

    # Speech Dispatcher output modules (bench/compare/modules.py).
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import modules
    modules.rows(table, bindir, args.quick, env)

    table.show()
    shutil.rmtree(work, ignore_errors=True)


def proc_counters(pid):
    """CPU seconds of pid (its ended threads included) and the context
    switches of each of its threads now, by thread id."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks
    switches = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            n = 0
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        n += int(line.split()[1])
            switches[tid] = n
        except FileNotFoundError:
            pass
    return cpu, switches


def vm_hwm(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def measure_idle(pid, seconds, step=0.1):
    """CPU and wake-ups per second over the next seconds. Threads come and
    go (a sound device closes when quiet), so the switches are summed per
    thread between samples a tenth of a second apart: a thread that ends
    loses at most its last tenth."""
    c0, last = proc_counters(pid)
    woken = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(min(step, max(end - time.monotonic(), 0)))
        _, now = proc_counters(pid)
        woken += sum(n - last.get(tid, 0) for tid, n in now.items())
        last = now
    c1, _ = proc_counters(pid)
    return {"cpu_pct": 100.0 * (c1 - c0) / seconds, "wakeups": woken / seconds, "rss": vm_hwm(pid)}


def idle_terminal(quelta, env, seconds, work):
    # A socket of its own each time: a server just killed may still hold the last.
    sock = tempfile.mktemp(prefix="tmux-idle-", dir=work)
    envs = " ".join(f"{k}={sh_quote(v)}" for k, v in env.items()
                    if k in ("XDG_CONFIG_HOME", "SDL_AUDIODRIVER", "TIRVAN_DRIVE_C", "TIRVAN_AUDIO", "TIRVAN_WINDOW",
                             "PULSE_SERVER"))
    subprocess.run(["tmux", "-S", sock, "new-session", "-d", "-x", "80", "-y", "30",
                    f"env -u DISPLAY -u WAYLAND_DISPLAY {envs} {sh_quote(quelta)}"], check=True)
    try:
        pid = wait_pid(quelta)
        time.sleep(1.0)
        subprocess.run(["tmux", "-S", sock, "send-keys", "n"], check=True)
        wait_until(lambda: "jogadas" in subprocess.run(["tmux", "-S", sock, "capture-pane", "-p"],
                                                      capture_output=True, text=True).stdout, 20)
        time.sleep(8.0)  # the board is read aloud after two idle seconds
        return measure_idle(pid, seconds)
    finally:
        subprocess.run(["tmux", "-S", sock, "kill-server"], stderr=subprocess.DEVNULL)


class PulseServer:
    """A private PulseAudio server with one null sink; entered, it gives the
    PULSE_SERVER value of its socket."""
    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="tirvan-pulse-")
        socket = os.path.join(self.dir, "native")
        env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=self.dir, XDG_CONFIG_HOME=self.dir)
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--load=module-null-sink sink_name=tirvan_null",
             f"--load=module-native-protocol-unix auth-anonymous=1 socket={socket}"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(lambda: os.path.exists(socket), 10):
            self.proc.kill()
            raise RuntimeError("pulseaudio did not start")
        return "unix:" + socket

    def __exit__(self, *exc):
        self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class Xvfb:
    """An X server on a free display, ready when entered."""
    def __enter__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([r], [], [], 10)
            chunk = os.read(r, 16) if ready else b""
            if not chunk:
                self.proc.kill()
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(r)
        return ":" + number.decode().strip()

    def __exit__(self, *exc):
        self.proc.kill()
        self.proc.wait()


# quelta is started through this stub: it writes CLOCK_MONOTONIC (ms) to a
# file, then becomes quelta, so the time counted includes exec and loading.
STAMP_EXEC = ("import os, sys, time\n"
              "open(sys.argv[1], 'w').write(repr(time.monotonic() * 1000))\n"
              "os.execv(sys.argv[2], sys.argv[2:])\n")


def first_sound_ms(stamp, trace, limit=20.0):
    """ms from the stamp to the line TIRVAN_TRACE_AUDIO=1 printed, or None."""
    t0 = time.time()
    while time.time() - t0 < limit:
        try:
            with open(trace) as f:
                m = re.search(r"first sound monotonic_ms=([0-9.]+)", f.read())
            if m:
                with open(stamp) as f:
                    return float(m.group(1)) - float(f.read())
        except (FileNotFoundError, ValueError):
            pass
        time.sleep(0.01)
    return None


def median_ms(values):
    got = [v for v in values if v is not None]
    if not got:
        return "not measured (no trace line)"
    return f"{statistics.median(got):.1f} ms (median of {len(got)}; min {min(got):.1f}, max {max(got):.1f})"


def quelta_first_sound_terminal(quelta, work):
    stamp, trace = os.path.join(work, "stamp"), os.path.join(work, "trace")
    for p in (stamp, trace):
        if os.path.exists(p):
            os.remove(p)
    sock = tempfile.mktemp(prefix="tmux-first-", dir=work)
    env = env_clean({"SDL_AUDIODRIVER": "dummy", "TIRVAN_TRACE_AUDIO": "1"})
    envs = " ".join(f"{k}={sh_quote(env[k])}" for k in ("XDG_CONFIG_HOME", "SDL_AUDIODRIVER", "TIRVAN_TRACE_AUDIO"))
    cmd = (f"env -u DISPLAY -u WAYLAND_DISPLAY {envs} {sh_quote(sys.executable)} -c {sh_quote(STAMP_EXEC)} "
           f"{sh_quote(stamp)} {sh_quote(quelta)} 2>{sh_quote(trace)}")
    subprocess.run(["tmux", "-S", sock, "new-session", "-d", "-x", "80", "-y", "30", cmd], check=True)
    try:
        return first_sound_ms(stamp, trace)
    finally:
        subprocess.run(["tmux", "-S", sock, "kill-server"], stderr=subprocess.DEVNULL)


def quelta_first_sound_window(quelta, display, work):
    stamp, trace = os.path.join(work, "stamp"), os.path.join(work, "trace")
    for p in (stamp, trace):
        if os.path.exists(p):
            os.remove(p)
    env = env_clean({"DISPLAY": display, "SDL_AUDIODRIVER": "dummy", "TIRVAN_TRACE_AUDIO": "1"})
    with open(trace, "w") as err:
        proc = subprocess.Popen([sys.executable, "-c", STAMP_EXEC, stamp, quelta], env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    try:
        return first_sound_ms(stamp, trace)
    finally:
        proc.kill()
        proc.wait()


def idle_window(quelta, seconds, work):
    with Xvfb() as display:
        env = env_clean({"DISPLAY": display, "SDL_AUDIODRIVER": "dummy"})
        proc = subprocess.Popen([quelta], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(2.0)
            subprocess.run(["xdotool", "search", "--sync", "--name", "quelta", "windowfocus", "key", "n"],
                           env=env, timeout=20, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(8.0)  # the board is read aloud after two idle seconds
            return measure_idle(proc.pid, seconds)
        finally:
            proc.kill()
            proc.wait()


def wait_pid(exe):
    def find():
        out = subprocess.run(["pgrep", "-n", "-f", exe], capture_output=True, text=True).stdout.split()
        return int(out[0]) if out else None
    pid = None
    wait_until(lambda: find() is not None, 10)
    pid = find()
    if pid is None:
        raise RuntimeError("quelta did not start")
    return pid


def wait_until(cond, limit):
    t0 = time.time()
    while time.time() - t0 < limit:
        if cond():
            return True
        time.sleep(0.05)
    return False


def sh_quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


if __name__ == "__main__":
    main()
