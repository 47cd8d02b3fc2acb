#!/usr/bin/env python3
"""Wake-ups and CPU of quelta idle on the board, in a terminal (tmux).

    bench/idle/idle.py [--build BUILD] [--seconds N] [--quelta PATH] [NAME=value ...]

Starts quelta in a private tmux server without a graphical display, answers
the first question with "n", waits for the board ("jogadas") and for the
board to be read aloud, then counts for N seconds (default 30) the context
switches of every thread (/proc/<pid>/task/*/status: voluntary and not) and
the CPU time (/proc/<pid>/stat). NAME=value pairs go into quelta's
environment (TIRVAN_AUDIO=null, SDL_AUDIODRIVER=dummy ...). Prints one line
per thread and the totals per second.
"""
import argparse
import os
import shlex
import subprocess
import sys
import tempfile
import time


def screen(sock):
    return subprocess.run(["tmux", "-S", sock, "capture-pane", "-p"],
                          capture_output=True, text=True).stdout


def wait_until(cond, limit):
    end = time.time() + limit
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.05)
    return False


def threads(pid):
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        out[tid] = (name, int(fields["voluntary_ctxt_switches"]),
                    int(fields["nonvoluntary_ctxt_switches"]))
    return out


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--quelta")
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("env", nargs="*")
    args = ap.parse_args()
    quelta = os.path.abspath(args.quelta or os.path.join(args.build, "bin", "quelta"))
    work = tempfile.mkdtemp(prefix="tirvan-idle-")
    sock = os.path.join(work, "tmux")
    env = " ".join(shlex.quote(e) for e in [f"XDG_CONFIG_HOME={work}"] + args.env)
    pidfile = os.path.join(work, "pid")
    command = f"echo $$ > {pidfile}; exec env -u DISPLAY -u WAYLAND_DISPLAY {env} {shlex.quote(quelta)} 2>{work}/stderr"
    subprocess.run(["tmux", "-S", sock, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "30",
                    "sh", "-c", command], check=True)
    try:
        if not wait_until(lambda: os.path.exists(pidfile) and os.path.getsize(pidfile) > 0, 10):
            sys.exit("quelta did not start")
        pid = int(open(pidfile).read())
        time.sleep(1.0)
        subprocess.run(["tmux", "-S", sock, "send-keys", "n"], check=True)
        if not wait_until(lambda: "jogadas" in screen(sock), 20):
            sys.exit("no board on the screen")
        time.sleep(8.0)  # the board is read aloud after two idle seconds
        t0, c0, before = time.time(), cpu_seconds(pid), threads(pid)
        time.sleep(args.seconds)
        t1, c1, after = time.time(), cpu_seconds(pid), threads(pid)
        span = t1 - t0
        total = 0
        for tid, (name, vol, invol) in sorted(after.items()):
            _, vol0, invol0 = before.get(tid, (name, 0, 0))
            n = (vol - vol0) + (invol - invol0)
            total += n
            print(f"thread {tid:>8} {name:<16} {n / span:8.1f} wake-ups/s")
        print(f"quelta idle on the board for {span:.1f} s: {total / span:.1f} wake-ups/s, "
              f"{100 * (c1 - c0) / span:.3f} % of a core")
    finally:
        subprocess.run(["tmux", "-S", sock, "kill-server"], stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
