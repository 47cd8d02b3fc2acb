"""Speech Dispatcher output modules driven as the server drives them
(commands on standard input, server audio in 705 events): sd_tirvan's two
voices and espeak-ng's own module, the same messages for each.

Rows: request → first sound (SPEAK of one word written to the first 705
event with a sample above −30 dB), cancel → silence (STOP to 703 STOP during
a long text, no audio after it; and at a real server's audio: a private
speech-dispatcher playing into a PulseAudio null sink, its monitor recorded), idle wake-ups per second after the last
message (context switches of every thread), and CPU per second of speech
sent for a paragraph: the on-CPU nanoseconds (schedstat) of every thread of
the module and of its child processes while it speaks, each run a fresh
module started and warmed alike, with the wake-ups (context switches) of
those threads over the same period.
"""
import os
import select
import shutil
import statistics
import struct
import subprocess
import tempfile
import time

PARAGRAPH = ("O jogo começa com as peças fora do lugar. Cada peça tem um número, "
             "e o espaço vazio fica no canto. Mova as peças com as setas até que "
             "fiquem em ordem; a cada jogada ouvimos a peça que se moveu. Quando "
             "terminar, o jogo avisa e conta o tempo que você levou.")
LONG = " ".join([PARAGRAPH] * 6)


class Module:
    def __init__(self, argv, settings, env):
        self.p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env)
        self.buf = b""
        self.send("INIT\n")
        self.until(lambda l: l.startswith(b"299 ") or l.startswith(b"399 "), 30)
        self.send("AUDIO\naudio_output_method=server\n.\n")
        self.until(lambda l: l.startswith(b"203 "), 10)
        self.send("SET\n" + "".join(s + "\n" for s in settings) + ".\n")
        self.until(lambda l: l == b"203 OK SETTINGS RECEIVED", 10)

    def send(self, text):
        self.p.stdin.write(text.encode())
        self.p.stdin.flush()
        return time.monotonic()

    def lines(self, limit, tick=None):
        """Lines as they come, with their arrival time. tick, if given, is
        called at least every 50 ms while waiting."""
        end = time.monotonic() + limit
        fd = self.p.stdout.fileno()
        while time.monotonic() < end:
            while b"\n" in self.buf:
                line, self.buf = self.buf.split(b"\n", 1)
                yield time.monotonic(), line
            wait = max(0.0, end - time.monotonic())
            if tick is not None:
                tick()
                wait = min(wait, 0.05)
            r, _, _ = select.select([fd], [], [], wait)
            if not r and tick is not None and time.monotonic() < end:
                continue
            if not r:
                return
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                return
            self.buf += chunk

    def until(self, pred, limit):
        for t, line in self.lines(limit):
            if pred(line):
                return t
        return None

    def speak(self, text, limit=60, tick=None):
        """Speaks text to its end: (time sent, first loud sound time, end time,
        seconds of sound)."""
        sent = self.send("SPEAK\n" + text + "\n.\n")
        first, seconds, rate, count = None, 0.0, 0, 0
        for t, line in self.lines(limit, tick):
            if line.startswith(b"705-sample_rate="):
                rate = int(line.split(b"=")[1])
            elif line.startswith(b"705-num_samples="):
                count = int(line.split(b"=")[1])
            elif line.startswith(b"705-AUDIO"):
                if rate:
                    seconds += count / rate
                if first is None and any(abs(s) > 1036 for s in unescape(line[10:])):
                    first = t
            elif line in (b"702 END", b"703 STOP"):
                return sent, first, t, seconds
        return sent, first, None, seconds

    def cancel_after(self, text, delay):
        """STOP delay seconds after the first audio: (STOP → 703 STOP,
        seconds of sound sent beyond real time when STOP was sent)."""
        self.send("SPEAK\n" + text + "\n.\n")
        first, seconds, rate, count = None, 0.0, 0, 0

        def take(t, line):
            nonlocal first, seconds, rate, count
            if line.startswith(b"705-sample_rate="):
                rate = int(line.split(b"=")[1])
            elif line.startswith(b"705-num_samples="):
                count = int(line.split(b"=")[1])
            elif line.startswith(b"705-AUDIO"):
                first = first or t
                seconds += count / rate if rate else 0.0
            return first is not None

        for t, line in self.lines(30):
            if take(t, line) or line in (b"703 STOP", b"702 END"):
                break
        if first is None:
            return None, None
        for t, line in self.lines(max(0.0, first + delay - time.monotonic())):
            take(t, line)
        for t, line in self.lines(0.001):  # what came meanwhile
            take(t, line)
        asked = self.send("STOP\n")
        ahead = seconds - (asked - first)
        stopped = self.until(lambda l: l in (b"703 STOP", b"702 END"), 30)
        return (None, None) if stopped is None else (stopped - asked, ahead)

    def close(self):
        try:
            self.send("QUIT\n")
            self.p.wait(5)
        except Exception:
            self.p.kill()
            self.p.wait()


def unescape(data):
    out = bytearray()
    i = 0
    while i < len(data):
        b = data[i]
        if b == 0x7D and i + 1 < len(data):
            i += 1
            b = data[i] ^ 0x20
        out.append(b)
        i += 1
    n = len(out) // 2
    return [int.from_bytes(out[2 * k:2 * k + 2], "little", signed=True) for k in range(n)]


def children(pid):
    found = []
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/children") as f:
                found += [int(c) for c in f.read().split()]
    except FileNotFoundError:
        pass
    return found + [g for c in found for g in children(c)]


def tasks(pid):
    """Every thread of the process and of its descendants:
    {(pid, tid): (on-CPU nanoseconds, context switches)}."""
    found = {}
    for p in [pid] + children(pid):
        try:
            tids = os.listdir(f"/proc/{p}/task")
        except FileNotFoundError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{p}/task/{tid}/schedstat") as f:
                    ns = int(f.read().split()[0])
                n = 0
                with open(f"/proc/{p}/task/{tid}/status") as f:
                    for line in f:
                        if "ctxt_switches" in line:
                            n += int(line.split()[1])
                found[(p, int(tid))] = (ns, n)
            except (FileNotFoundError, ProcessLookupError):
                pass
    return found


def switches(pid):
    n = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if "ctxt_switches" in line:
                        n += int(line.split()[1])
        except FileNotFoundError:
            pass
    return n


def speech_cost(argv, settings, env):
    """One fresh module, warmed: CPU nanoseconds and context switches of all
    its threads and children while it speaks the paragraph three times, the
    seconds of speech sent, and how many threads ended meanwhile (each
    counted as last seen, at most 50 ms before it ended)."""
    m = Module(argv, settings, env)
    m.speak("bom dia.")
    time.sleep(0.3)
    before = tasks(m.p.pid)
    seen = dict(before)
    _, _, _, seconds = m.speak(" ".join([PARAGRAPH] * 3), limit=300,
                               tick=lambda: seen.update(tasks(m.p.pid)))
    after = tasks(m.p.pid)
    m.close()
    seen.update(after)
    zero = (0, 0)
    ns = sum(v[0] - before.get(k, zero)[0] for k, v in seen.items())
    switched = sum(v[1] - before.get(k, zero)[1] for k, v in seen.items())
    return ns, switched, seconds, sum(1 for k in seen if k not in after)


def measure(argv, settings, env, idle_seconds, runs):
    m = Module(argv, settings, env)
    m.speak("bom dia.")  # warm
    firsts = []
    for _ in range(runs):
        sent, first, _, _ = m.speak("teste")
        if first is not None:
            firsts.append(1000 * (first - sent))
        time.sleep(0.2)
    cancels, aheads = [], []
    for delay in (0.0, 0.05, 0.3, 1.0, 0.0)[:runs]:
        c, ahead = m.cancel_after(LONG, delay)
        if c is not None:
            cancels.append(1000 * c)
            aheads.append(1000 * ahead)
        time.sleep(0.3)
    m.speak("bom dia.")
    time.sleep(0.5)
    w0 = switches(m.p.pid)
    time.sleep(idle_seconds)
    wakeups = (switches(m.p.pid) - w0) / idle_seconds
    m.close()
    return {
        "first": statistics.median(firsts) if firsts else float("nan"),
        "cancel": statistics.median(cancels) if cancels else float("nan"),
        "ahead": max(aheads) if aheads else float("nan"),
        "wakeups": wakeups,
    }


def heard_after_cancel(module, voice, delays=(1.0, 1.7, 2.3)):
    """spd-say speaks a long text through a private speech-dispatcher that
    plays into a private PulseAudio null sink, and cancels it after each
    delay; the monitor's recording gives the sound's length. Returns, per
    delay, that length less the delay: cancel → silence less request →
    first sound, each through one spd-say. None without the programs."""
    programs = ("pulseaudio", "parec", "spd-say", "speech-dispatcher")
    if not all(shutil.which(p) for p in programs):
        return None
    root = tempfile.mkdtemp(prefix="tirvan-server-")
    for sub in ("conf/modules", "modules", "home", "run", "log", "pulse"):
        os.makedirs(os.path.join(root, sub))
    sock = os.path.join(root, "pulse/native")
    penv = dict(os.environ, HOME=f"{root}/pulse", XDG_RUNTIME_DIR=f"{root}/pulse",
                XDG_CONFIG_HOME=f"{root}/pulse")
    pulse = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
         "--load=module-null-sink sink_name=tirvan_null",
         f"--load=module-native-protocol-unix auth-anonymous=1 socket={sock}"],
        env=penv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = dict(os.environ, HOME=f"{root}/home", XDG_RUNTIME_DIR=f"{root}/run",
               XDG_CONFIG_HOME=f"{root}/home", PULSE_SERVER="unix:" + sock)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SPEECHD_ADDRESS"):
        env.pop(name, None)
    name, binary, conf = module
    with open(f"{root}/conf/speechd.conf", "w") as f:
        f.write(f'AudioOutputMethod "pulse"\nAddModule "{name}" "{os.path.basename(binary)}" '
                f'"{name}.conf"\nDefaultModule {name}\nDefaultLanguage "pt-BR"\n')
    if conf:
        shutil.copy(conf, f"{root}/conf/modules/{name}.conf")
    else:
        open(f"{root}/conf/modules/{name}.conf", "w").close()
    os.symlink(binary, os.path.join(root, "modules", os.path.basename(binary)))
    server_socket = f"{root}/run/speechd.sock"
    server = None
    heard = []
    try:
        for _ in range(100):
            if os.path.exists(sock):
                break
            time.sleep(0.05)
        server = subprocess.Popen(
            ["speech-dispatcher", "-s", "-t", "0", "-C", f"{root}/conf", "-m", f"{root}/modules",
             "-c", "unix_socket", "-S", server_socket, "-L", f"{root}/log"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(server_socket):
                break
            time.sleep(0.05)
        client = dict(env, SPEECHD_ADDRESS="unix_socket:" + server_socket)
        say = ["spd-say", "-o", name, "-l", "pt-BR"] + (["-y", voice] if voice else [])
        subprocess.run(say + ["-w", "bom dia."], env=client, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        rate = 8000
        for delay in delays:
            record = subprocess.Popen(
                ["parec", "-s", "unix:" + sock, "-d", "tirvan_null.monitor", "--raw",
                 "--format=s16le", "--channels=1", f"--rate={rate}", "--latency-msec=10"],
                env=penv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            time.sleep(0.5)
            asked = time.monotonic()
            speaker = subprocess.Popen(say + ["-w", LONG], env=client,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(delay)
            cancelled = time.monotonic()
            subprocess.run(["spd-say", "-S"], env=client, timeout=10)
            speaker.wait(30)
            time.sleep(1.0)
            record.terminate()
            data = record.stdout.read()
            record.wait()
            samples = struct.unpack(f"<{len(data) // 2}h", data[:len(data) // 2 * 2])
            window = rate // 100
            loud = [i for i in range(0, len(samples) - window, window)
                    if max(abs(v) for v in samples[i:i + window]) > 300]
            if loud:
                length = (loud[-1] + window - loud[0]) / rate
                heard.append(length - (cancelled - asked))
    finally:
        for p in (server, pulse):
            if p is not None:
                p.kill()
                p.wait()
        shutil.rmtree(root, ignore_errors=True)
    return heard


def spread(values, form):
    return (f"{form.format(statistics.median(values))} "
            f"({form.format(min(values))}–{form.format(max(values))})")


def rows(table, bindir, quick, env):
    home = tempfile.mkdtemp(prefix="tirvan-modules-")
    env = dict(env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
    ours = os.path.join(bindir, "sd_tirvan")
    peer = "/usr/lib/speech-dispatcher-modules/sd_espeak-ng"
    runs, idle = (3, 3) if quick else (5, 10)
    modules = {}
    if os.path.exists(ours):
        for voice in ("tirvan-difones", "tirvan-mbrola"):
            modules[voice] = ([ours, os.path.join(home, "tirvan.conf")],
                              [f"synthesis_voice={voice}", "language=pt-BR"])
    if os.path.exists(peer):
        modules["espeak-ng module"] = ([peer, "/etc/speech-dispatcher/modules/espeak-ng.conf"],
                                       ["language=pt-BR", "synthesis_voice=NULL"])
    results = {name: measure(argv, settings, env, idle, runs)
               for name, (argv, settings) in modules.items()}
    for name, r in results.items():
        argv, settings = modules[name]
        voice = next((v.split("=", 1)[1] for v in settings
                      if v.startswith("synthesis_voice=") and v != "synthesis_voice=NULL"), "")
        served = ("espeak-ng", argv[0], argv[1]) if name == "espeak-ng module" else ("tirvan", argv[0], None)
        r["heard"] = heard_after_cancel(served, voice)
    # The runs of the three modules take turns, so that a change in the
    # machine's load falls on each alike.
    costs = {name: [] for name in modules}
    for _ in range(runs):
        for name, (argv, settings) in modules.items():
            costs[name].append(speech_cost(argv, settings, env))
    for name, r in results.items():
        cpu = [100.0 * ns / 1e9 / seconds for ns, _, seconds, _ in costs[name]]
        woken = [switched / seconds for _, switched, seconds, _ in costs[name]]
        r.update(cpu=statistics.median(cpu), cpu_runs=cpu, woken=statistics.median(woken),
                 woken_runs=woken, seconds=statistics.median(c[2] for c in costs[name]),
                 ended=sum(c[3] for c in costs[name]))
        table.note(f"speech module {name}: request → first sound, cancel → 703 STOP (median), "
                   "most sound sent ahead of real time at a STOP",
                   f"{r['first']:.1f} ms, {r['cancel']:.1f} ms, {r['ahead']:.0f} ms")
        if r["heard"]:
            table.note(f"speech module {name}: at a speech-dispatcher's audio, cancel → silence "
                       "less request → first sound (cancel 1.0, 1.7, 2.3 s into a long text)",
                       ", ".join(f"{1000 * h:+.0f} ms" for h in r["heard"]))
        table.note(f"speech module {name}: idle after speech", f"{r['wakeups']:.1f} wake-ups/s")
        ended = f", {r['ended']} threads ended while speaking" if r["ended"] else ""
        table.note(f"speech module {name}: CPU and wake-ups per second of speech "
                   f"(median (min–max) of {runs} fresh modules)",
                   f"{spread(cpu, '{:.4f}')} % of a core, {spread(woken, '{:.1f}')} wake-ups "
                   f"({r['seconds']:.1f} s of speech{ended})")
    return results
