"""Speech Dispatcher output modules driven as the server drives them
(commands on standard input, server audio in 705 events): sd_tirvan's two
voices and espeak-ng's own module, the same messages for each.

Rows: request → first sound (SPEAK of one word written to the first 705
event with a sample above −30 dB), cancel → silence (STOP to 703 STOP during
a long text, no audio after it), idle wake-ups per second after the last
message (context switches of every thread), and CPU (the module and its
children) per second of speech sent for a paragraph.
"""
import os
import select
import statistics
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

    def lines(self, limit):
        """Lines as they come, with their arrival time; an AUDIO line as
        (b"705-AUDIO", samples)."""
        end = time.monotonic() + limit
        fd = self.p.stdout.fileno()
        while time.monotonic() < end:
            while b"\n" in self.buf:
                line, self.buf = self.buf.split(b"\n", 1)
                yield time.monotonic(), line
            r, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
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

    def speak(self, text, limit=60):
        """Speaks text to its end: (time sent, first loud sound time, end time,
        seconds of sound)."""
        sent = self.send("SPEAK\n" + text + "\n.\n")
        first, seconds, rate = None, 0.0, 0
        for t, line in self.lines(limit):
            if line.startswith(b"705-sample_rate="):
                rate = int(line.split(b"=")[1])
            elif line.startswith(b"705-AUDIO"):
                samples = unescape(line[10:])
                if rate:
                    seconds += len(samples) / rate
                if first is None and any(abs(s) > 1036 for s in samples):
                    first = t
            elif line in (b"702 END", b"703 STOP"):
                return sent, first, t, seconds
        return sent, first, None, seconds

    def cancel_after(self, text, delay):
        self.send("SPEAK\n" + text + "\n.\n")
        self.until(lambda l: l.startswith(b"705-AUDIO"), 30)
        time.sleep(delay)
        asked = self.send("STOP\n")
        stopped = self.until(lambda l: l in (b"703 STOP", b"702 END"), 30)
        return None if stopped is None else stopped - asked

    def cpu(self):
        return sum(cpu_of(pid) for pid in [self.p.pid] + children(self.p.pid))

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


def cpu_of(pid):
    """CPU seconds of a process, ended threads included (clock ticks)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except FileNotFoundError:
        return 0.0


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


def measure(argv, settings, env, idle_seconds, runs):
    m = Module(argv, settings, env)
    m.speak("bom dia.")  # warm
    firsts = []
    for _ in range(runs):
        sent, first, _, _ = m.speak("teste")
        if first is not None:
            firsts.append(1000 * (first - sent))
        time.sleep(0.2)
    cancels = []
    for delay in (0.0, 0.05, 0.3, 1.0, 0.0)[:runs]:
        c = m.cancel_after(LONG, delay)
        if c is not None:
            cancels.append(1000 * c)
        time.sleep(0.3)
    c0 = m.cpu()
    _, _, _, seconds = m.speak(" ".join([PARAGRAPH] * 3), limit=300)
    cpu = m.cpu() - c0
    time.sleep(0.5)
    w0 = switches(m.p.pid)
    time.sleep(idle_seconds)
    wakeups = (switches(m.p.pid) - w0) / idle_seconds
    m.close()
    return {
        "first": statistics.median(firsts) if firsts else float("nan"),
        "cancel": statistics.median(cancels) if cancels else float("nan"),
        "wakeups": wakeups,
        "cpu": 100.0 * cpu / seconds if seconds else float("nan"),
        "seconds": seconds,
    }


def rows(table, bindir, quick, env):
    home = tempfile.mkdtemp(prefix="tirvan-modules-")
    env = dict(env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
    ours = os.path.join(bindir, "sd_tirvan")
    peer = "/usr/lib/speech-dispatcher-modules/sd_espeak-ng"
    runs, idle = (3, 3) if quick else (5, 10)
    results = {}
    if os.path.exists(ours):
        for voice in ("tirvan-difones", "tirvan-mbrola"):
            results[voice] = measure([ours, os.path.join(home, "tirvan.conf")],
                                     [f"synthesis_voice={voice}", "language=pt-BR"], env, idle, runs)
    if os.path.exists(peer):
        results["espeak-ng module"] = measure([peer, "/etc/speech-dispatcher/modules/espeak-ng.conf"],
                                              ["language=pt-BR", "synthesis_voice=NULL"], env, idle, runs)
    for name, r in results.items():
        table.note(f"speech module {name}: request → first sound, cancel → 703 STOP (median)",
                   f"{r['first']:.1f} ms, {r['cancel']:.1f} ms")
        table.note(f"speech module {name}: idle after speech, CPU per second of speech",
                   f"{r['wakeups']:.1f} wake-ups/s, {r['cpu']:.2f} % of a core "
                   f"({r['seconds']:.1f} s of speech)")
    return results
