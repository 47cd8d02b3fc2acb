#!/usr/bin/env python3
"""One long line through the rule-based TTS: `fala --server 3` reading a
single line of N bytes (sentences, no line break) and writing its WAV to a
pipe. For each size: the time from the start of fala to the first sample on
the pipe (the header's 44 bytes excluded), and fala's peak resident memory
(VmHWM) after it has run for --run seconds (or when it ends, if sooner).
The settings are the shipped ones (no per-user Tirvan.ini), the voice the
installed mbrola br4.

  bench/longline/longline.py [--fala build/bin/fala] [--run 3] [SIZE ...]

SIZE in bytes, with an optional k or M (default: 10k 100k 1M 10M).
With --espeak the same text is also given to `espeak-ng -v mb-br4 --stdout`
for the first-sound figure (its memory is that of espeak-ng and mbrola).
"""
import argparse
import os
import select
import subprocess
import sys
import tempfile
import time

SENTENCE = "Bom dia, tudo bem? O jogo começa agora com as peças no lugar. "


def size_of(text):
    scale = {"k": 1000, "M": 1000 * 1000}.get(text[-1], 1)
    return int(text.rstrip("kM")) * scale


def peak_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(command, text_file, env, skip, run_seconds):
    """Seconds to the first byte after `skip` bytes, peak KiB, bytes read."""
    with open(text_file, "rb") as stdin:
        start = time.monotonic()
        proc = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=env)
    first = None
    got = 0
    peak = 0
    deadline = start + run_seconds
    fd = proc.stdout.fileno()
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        peak = max(peak, peak_kib(proc.pid))
        if not ready:
            if proc.poll() is not None:
                break
            continue
        chunk = os.read(fd, 1 << 16)
        if not chunk:
            break
        got += len(chunk)
        if first is None and got > skip:
            first = time.monotonic() - start
    peak = max(peak, peak_kib(proc.pid))
    proc.kill()
    proc.wait()
    return first, peak, got


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--fala", default=os.path.join(here, "..", "..", "build", "bin", "fala"))
    parser.add_argument("--run", type=float, default=3.0)
    parser.add_argument("--espeak", action="store_true")
    parser.add_argument("sizes", nargs="*", default=["10k", "100k", "1M", "10M"])
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        config = os.path.join(scratch, "config")
        os.makedirs(os.path.join(config, "Tirvan"))
        env = dict(os.environ, XDG_CONFIG_HOME=config)
        env.pop("TIRVAN_DRIVE_C", None)
        print(f"{'bytes':>10} {'first sound ms':>15} {'peak MiB':>9} {'sound s read':>13}"
              + ("  espeak-ng mb-br4 first ms" if args.espeak else ""))
        for size_text in args.sizes:
            size = size_of(size_text)
            text = os.path.join(scratch, "line.txt")
            with open(text, "w") as f:
                f.write((SENTENCE * (size // len(SENTENCE) + 1))[:size] + "\n")
            first, peak, got = measure([args.fala, "--server", "3", "--wav", "/dev/stdout"],
                                       text, env, 44, args.run)
            row = (f"{size:>10} {first * 1000 if first is not None else float('nan'):>15.1f}"
                   f" {peak / 1024:>9.1f} {max(got - 44, 0) / 32000:>13.1f}")
            if args.espeak:
                efirst, _, _ = measure(["espeak-ng", "-v", "mb-br4", "--stdout"], text, env, 44,
                                       args.run)
                row += f"  {efirst * 1000 if efirst is not None else float('nan'):>26.1f}"
            print(row, flush=True)


if __name__ == "__main__":
    sys.exit(main())
