#!/usr/bin/env python3
"""The espeak-ng engine (server kind 4) on long texts: `fala --server 4
--wav /dev/stdout` against `espeak-ng -v roa/pt-BR --stdout`, the same text
(N bytes of Portuguese sentences, one sentence a line) on standard input
and the WAV on a pipe that is read as fast as it comes. For each size and
side: seconds from the start of the process to the first 64 KiB of sound
after the WAV header (fala's WAV writer hands sound on in 64 KiB pieces, so
both sides are timed at the same amount), and the peak resident memory
(VmHWM) after --run seconds (or at the end if sooner). Memory that stays
flat as the text grows is the point.

  bench/espeak_stream/espeak_stream.py [--fala build/bin/fala] [--run 4] [--one-line] [SIZE ...]

SIZE in bytes with an optional k or M (default: 16k 256k 1M).
"""
import argparse
import os
import sys
import tempfile

# The size parser and the measurement of one run: those of the rule TTS's
# long-line benchmark.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "longline"))
from longline import measure, size_of  # noqa: E402

SENTENCE = "Bom dia, tudo bem? O jogo começa agora com as peças no lugar.\n"
SKIP = 44 + 65535  # the header and all but the last byte of the first 64 KiB


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fala", default="build/bin/fala")
    parser.add_argument("--run", type=float, default=4.0)
    parser.add_argument("--one-line", action="store_true",
                        help="the sentences on one line (fala speaks it in pieces of up to 16 KB)")
    parser.add_argument("sizes", nargs="*", default=["16k", "256k", "1M"])
    args = parser.parse_args()
    env = dict(os.environ)
    env["XDG_CONFIG_HOME"] = tempfile.mkdtemp()  # the shipped settings
    print("| text | side | first 64 KiB of sound (ms) | peak memory (MiB) | sound read in the run (s) |")
    print("|---|---|---|---|---|")
    for size in args.sizes:
        n = size_of(size)
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            sentence = SENTENCE.replace("\n", " ") if args.one_line else SENTENCE
            text = (sentence * (n // len(sentence) + 1))[:n]
            f.write(text)
            name = f.name
        sides = [("fala --server 4", [args.fala, "--server", "4", "--wav", "/dev/stdout"]),
                 ("espeak-ng", ["espeak-ng", "-v", "roa/pt-BR", "--stdout"])]
        for side, command in sides:
            first, peak, got = measure(command, name, env, SKIP, args.run)
            got = max(0, got - 44)
            first_ms = f"{first * 1000:.0f}" if first is not None else "-"
            print(f"| {size} | {side} | {first_ms} | {peak / 1024:.1f} | {got / 44100:.1f} |")
        os.unlink(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
