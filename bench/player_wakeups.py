#!/usr/bin/env python3
"""How often the player wakes, playing and paused: tickplay -d silent -l 0 on a pseudo-terminal,
its threads' context switches (each one a sleep that ended) and CPU time counted from /proc over
a window of each state, and the bytes it writes to the terminal meanwhile.

  bench/player_wakeups.py build/tickplay [SECONDS] [MORE OPTIONS ...]

With STRACE=1 in the environment, strace -c -f over each window writes the system calls to
/tmp/tickplay-strace-playing.txt and /tmp/tickplay-strace-paused.txt (the counts of context
switches then include strace's own).
"""
import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import termios
import time

player = sys.argv[1]
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5
master, slave = pty.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
process = subprocess.Popen([player, "-d", "silent", "-l", "0", *sys.argv[3:]], stdin=slave, stdout=slave,
                           stderr=slave, env=dict(os.environ, TERM="xterm"), start_new_session=True,
                           preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))


def drain(wait):
    """Reads the terminal for `wait` seconds; the bytes read."""
    end = time.monotonic() + wait
    count = 0
    while time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], max(0, end - time.monotonic()))
        if ready:
            count += len(os.read(master, 65536))
    return count


def switches():
    total = 0
    for task in os.listdir("/proc/%d/task" % process.pid):
        with open("/proc/%d/task/%s/status" % (process.pid, task)) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def cpu_seconds():
    with open("/proc/%d/stat" % process.pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


drain(1.5)
for state in ("playing", "paused"):
    if state == "paused":
        os.write(master, b"p")
        drain(1.0)
    tracer = None
    if os.environ.get("STRACE"):
        tracer = subprocess.Popen(["strace", "-c", "-f", "-p", str(process.pid),
                                   "-o", "/tmp/tickplay-strace-%s.txt" % state], stderr=subprocess.DEVNULL)
        drain(0.5)
    s0, c0, t0 = switches(), cpu_seconds(), time.monotonic()
    written = drain(seconds)
    s1, c1, t1 = switches(), cpu_seconds(), time.monotonic()
    if tracer:
        tracer.send_signal(2)
        tracer.wait()
    print("%-8s %6.1f wake-ups/s  %5.2f %% CPU  %6.0f bytes/s to the terminal" %
          (state, (s1 - s0) / (t1 - t0), 100 * (c1 - c0) / (t1 - t0), written / (t1 - t0)))
os.write(master, b"q")
process.wait(10)
