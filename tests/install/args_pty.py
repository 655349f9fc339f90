#!/usr/bin/env python3
"""Runs one command line of tev386 in a pseudo-terminal of its own, so that
a start of the editor would show as drawing on it.

  args_pty.py quits PATTERN PROGRAM ARG...
      the program ends by itself with status 0, its output holds PATTERN
      and no escape sequence: nothing was drawn
  args_pty.py draws PROGRAM ARG...
      the editor starts: an escape sequence appears (then it is killed)
"""
import os
import pty
import select
import signal
import sys
import time

DEADLINE = 20.0


def run(argv):
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    out = b""
    end = time.monotonic() + DEADLINE
    try:
        while time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], 0.1)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # the child closed the terminal
                break
            if not chunk:
                break
            out += chunk
            if b"\x1b" in out:  # drawing: enough for either mode
                break
    finally:
        status = reap(pid, end if b"\x1b" not in out else 0)
        os.close(fd)
    return out, status


# The exit status once the program has ended by itself before the deadline;
# None when it had to be killed.
def reap(pid, end):
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
        if time.monotonic() >= end:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return None
        time.sleep(0.01)


def main():
    mode = sys.argv[1]
    if mode == "quits":
        pattern, argv = sys.argv[2].encode(), sys.argv[3:]
        out, status = run(argv)
        sys.stdout.write(out.decode("latin-1"))
        if status is None or not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            sys.exit("did not end by itself with status 0: %r" % (status,))
        if b"\x1b" in out:
            sys.exit("drew on the terminal")
        if pattern not in out:
            sys.exit("missing: %s" % pattern.decode())
    elif mode == "draws":
        out, status = run(sys.argv[2:])
        if b"\x1b" not in out:
            sys.stdout.write(out.decode("latin-1"))
            sys.exit("the editor did not start")
    else:
        sys.exit("unknown mode " + mode)


main()
