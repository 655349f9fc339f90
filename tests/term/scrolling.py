"""Vertical scrolling in a real terminal: the lines the editor moves with the
terminal's own line scrolls must leave the terminal showing exactly what a
full redraw shows, after every step, at 80x24 and 200x60 and with two
windows; and a scroll must cost far less than resending the rows."""
import fcntl
import os
import signal
import struct
import sys
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termlib as T
from termlib import open_file, status_rows

# What the tty writes when it takes the terminal again (on SIGCONT): the
# start of the full redraw that serves as the reference.
RETAKE = b"\x1b[?1049h\x1b[?1000h\x1b[?1006h"


def text(n):
    """Numbered lines of different lengths (up to 70 cells), some indented."""
    words = "alpha beta gamma delta cursor window screen region".split()
    out = []
    for i in range(1, n + 1):
        body = " ".join(words[(i * k) % len(words)] for k in range(1, 2 + i % 9))
        out.append(("    " * (i % 3)) + ("%03d " % i) + body)
    return "".join(l[:70] + "\n" for l in out)


def bytes_read(t):
    with open("/proc/%d/io" % t.proc.pid) as f:
        return int(next(l for l in f if l.startswith("rchar:")).split()[1])


def idle(t, reads=None):
    """The editor waits for a key and has read every byte sent to it (reads:
    how many bytes it must have read by now in all; a byte on its way through
    the pty is in no queue that can be asked)."""
    try:
        if reads is not None and bytes_read(t) < reads:
            return False
        with open("/proc/%d/wchan" % t.proc.pid) as f:
            wchan = f.read()
        with open("/proc/%d/stat" % t.proc.pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    unread = struct.unpack("i", fcntl.ioctl(t.slave, termios.FIONREAD, b"\0\0\0\0"))[0]
    return state == "S" and unread == 0 and ("poll" in wchan or "select" in wchan)


def image(s):
    cells = [[(s.grid[r][c].ch, s.pc_attr(r, c)) for c in range(s.cols)] for r in range(s.rows)]
    return cells, (s.r, s.c)


def same(before, after):
    """A redraw drops a message: the message line counts only when blank before."""
    (cb, cur_b), (ca, cur_a) = before, after
    last = len(cb) - 1
    message = any(ch != " " for ch, _ in cb[last])
    return cur_b == cur_a and cb[:last] == ca[:last] and (message or cb[last] == ca[last])


def differences(a, b):
    (ca, cur_a), (cb, cur_b) = a, b
    rows = ["row %d: %r\n   redraw %r" % (r, "".join(ch for ch, _ in ca[r]), "".join(ch for ch, _ in cb[r]))
            for r in range(len(ca)) if ca[r] != cb[r]]
    if cur_a != cur_b:
        rows.append("cursor %s, after the redraw %s" % (cur_a, cur_b))
    return "\n".join(rows)


class Checker:
    """Compares the terminal, as the updates left it, with a full redraw.

    A second emulator reads the same output; at a check the editor is left
    idle, a SIGCONT makes it take the terminal again and redraw everything,
    and the screen just before that redraw must equal the screen after it."""

    def __init__(self, t):
        self.t, self.fed = t, 0
        self.mirror = T.Screen(t.screen.rows, t.screen.cols)
        t.wait(lambda: idle(t), "the editor idle at the start")
        self.reads = bytes_read(t)   # what it has read, and is to read
        self.checks = 0

    def send(self, keys):
        self.t.send(keys)
        self.reads += len(keys)

    def check(self, what):
        t = self.t
        t.wait(lambda: idle(t, self.reads), "the editor idle after " + what)
        start = len(t.raw)
        t.signal(signal.SIGCONT)
        self.reads += 1               # the signal's byte through the self-pipe
        t.wait(lambda: RETAKE in t.raw[start:], "the redraw after " + what)
        mark = t.raw.index(RETAKE, start)
        self.mirror.feed(bytes(t.raw[self.fed:mark]))
        before = image(self.mirror)
        self.fed = mark

        def redrawn():
            if not (idle(t, self.reads) and b"\x1b[2J" in t.raw[mark + len(RETAKE) + 8:]):
                return False
            self.mirror.feed(bytes(t.raw[self.fed:]))
            self.fed = len(t.raw)
            return same(before, image(self.mirror))
        try:
            t.wait(redrawn, "the redraw after %s to show the same screen" % what)
        except T.Failure:
            raise T.Failure("after %s the terminal differs from a redraw:\n%s" %
                            (what, differences(before, image(self.mirror))))
        self.checks += 1

    def keys(self, what, *steps):
        """Each step's keys, then a check (a tuple of keys is sent as one step)."""
        for i, k in enumerate(steps):
            self.send(k)
            self.check("%s, step %d" % (what, i + 1))


def run_steps(c, page):
    """Scrolls of every kind in the current window (page rows) of a tall buffer;
    the terminal must have scrolled lines both ways."""
    n0 = len(c.t.raw)
    c.keys("down to the bottom and past it", T.DOWN * (page - 1), T.DOWN, T.DOWN, T.DOWN * 3)
    c.keys("Enter mid-window, twice in one step", T.UP * 5 + T.CR, T.CR + T.CR, b"xy" + T.CR)
    c.keys("joining lines", T.HOME + T.BS, T.BS, T.keys("^L"), T.keys("^L^L"))
    c.keys("Enter on the window's last line", T.DOWN * page + T.END + T.CR, T.CR)
    c.keys("pages", T.PGDN, T.PGDN, T.PGUP, T.PGUP + T.PGUP)
    c.keys("up past the top", T.UP * 2, T.UP, T.UP * 4)
    c.keys("several scrolls before one check", T.DOWN * (page + 4) + T.CR + T.UP * (page + 6))
    # lines taken out near the end: blank rows come in at the window's bottom
    c.keys("the buffer's end", b"\x1b>" + T.UP * 4, T.keys("^L^L"), T.keys("^L^L^L^L"), T.CR * 3)
    c.keys("the buffer's start", b"\x1b<")
    sent = bytes(c.t.raw[n0:])
    assert b"\x1b[M" in sent and b"\x1b[L" in sent, "no line was deleted or inserted on the terminal"


def one_window(work, rows, cols):
    with open_file(work, "s.txt", text(400), rows=rows, cols=cols) as t:
        c = Checker(t)
        c.check("the first screen")
        top, _ = t.screen.find("001 ")
        run_steps(c, status_rows(t.screen)[0] - top)


def scroll_80x24(work):
    one_window(work, 24, 80)


def scroll_200x60(work):
    one_window(work, 60, 200)


def scroll_two_windows(work):
    # Each window scrolls in a region that is not the whole screen, and the
    # other one shows the same buffer, so its rows change with the edits.
    with open_file(work, "w.txt", text(400)) as t:
        c = Checker(t)
        top, _ = t.screen.find("001 ")
        c.keys("split", T.keys("^W2"))
        st = status_rows(t.screen)
        assert len(st) == 2, t.screen.dump()
        run_steps(c, st[0] - top)
        c.keys("the other window", T.keys("^WO"))
        run_steps(c, st[1] - st[0] - 1)


def scroll_bytes(work):
    # 70-cell lines: resending the rows below an Enter costs over 1000 bytes
    with open_file(work, "b.txt", text(400)) as t:
        c = Checker(t)
        bottom = status_rows(t.screen)[0] - 1
        top, _ = t.screen.find("001 ")
        c.send(T.DOWN * 8)
        t.wait_cursor(top + 8, 0)
        c.check("the cursor mid-window")
        costs = []
        for _ in range(5):
            n0 = len(t.raw)
            c.send(T.CR)
            c.check("Enter")
            costs.append(t.raw.index(RETAKE, n0) - n0)
        assert sorted(costs)[2] < 200, "bytes per Enter mid-window %s: the rows were resent" % costs
        c.send(T.DOWN * (bottom - t.screen.r))
        c.check("the cursor on the window's last line")
        costs = []
        for _ in range(5):
            n0 = len(t.raw)
            c.send(T.DOWN)
            c.check("a one-line scroll")
            costs.append(t.raw.index(RETAKE, n0) - n0)
        assert sorted(costs)[2] < 150, "bytes per one-line scroll %s: the rows were resent" % costs


CASES = {f.__name__: f for f in (scroll_80x24, scroll_200x60, scroll_two_windows, scroll_bytes)}

if __name__ == "__main__":
    T.run(CASES)
