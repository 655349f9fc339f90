"""Whole-program terminal harness: runs the real tev386 in a pseudo-terminal,
reads its output through a small terminal emulator of our own, and waits on
screen, file and process conditions with deadlines (never on sleeps).

Only the processes started here are ever signalled, by their pid.
"""
import codecs
import errno
import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import termios
import time
import unicodedata

DEADLINE = 15.0  # seconds any single condition may take

# ---- keys as a terminal sends them ------------------------------------------

UP, DOWN, RIGHT, LEFT = b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D"
HOME, END = b"\x1b[H", b"\x1b[F"
PGUP, PGDN = b"\x1b[5~", b"\x1b[6~"
INS, DEL = b"\x1b[2~", b"\x1b[3~"
CR, TAB, BS, ESC = b"\r", b"\t", b"\x7f", b"\x1b"


def ctrl(c):
    """The byte a terminal sends for Ctrl and a letter (or @[\\]^_)."""
    return bytes([ord(c.upper()) & 0x1F])


def keys(notation):
    """Caret notation of key strings: "^X^S" -> b"\\x18\\x13"; "^^" is a caret."""
    out, i = bytearray(), 0
    while i < len(notation):
        if notation[i] == "^" and i + 1 < len(notation):
            out += b"^" if notation[i + 1] == "^" else ctrl(notation[i + 1])
            i += 2
        else:
            out += notation[i].encode("latin-1")
            i += 1
    return bytes(out)


# ---- the terminal emulator ---------------------------------------------------

# ANSI colour number -> PC colour number (the tty layer maps the other way).
PC_OF_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


class Cell:
    __slots__ = ("ch", "fg", "bg", "bold", "rev")

    def __init__(self, ch=" ", fg=-1, bg=-1, bold=False, rev=False):
        self.ch, self.fg, self.bg, self.bold, self.rev = ch, fg, bg, bold, rev

    def copy(self):
        return Cell(self.ch, self.fg, self.bg, self.bold, self.rev)


class Screen:
    """Enough of an xterm for what a full-screen program sends: cursor
    addressing, SGR colours, erasing, insert/delete of cells and lines, scroll
    regions, the alternate screen, cursor visibility and shape, mouse modes.
    Sequences it does not know are kept in `unknown`."""

    def __init__(self, rows, cols):
        self.rows, self.cols = rows, cols
        self.main = self._blank_grid()
        self.alt_grid = self._blank_grid()
        self.grid = self.main
        self.alt = False
        self.r = self.c = 0
        self.wrap_pending = False
        self.saved = (0, 0)
        self.top, self.bot = 0, rows - 1
        self.pen = Cell()
        self.cursor_visible = True
        self.cursor_shape = 0
        self.modes = set()      # private modes set with CSI ? n h
        self.bells = 0
        self.c1 = 0             # C1 control characters received (U+0080-U+009F)
        self.osc = []           # OSC strings received
        self.unknown = []
        self.replies = []       # answers owed to the program (DA, CPR)
        self._dec = codecs.getincrementaldecoder("utf-8")("replace")
        self._state = "ground"
        self._seq = ""

    def _blank_grid(self):
        return [[Cell() for _ in range(self.cols)] for _ in range(self.rows)]

    def _blank(self):
        return Cell(" ", self.pen.fg, self.pen.bg)

    # -- reading the screen --
    def line(self, r):
        return "".join(cell.ch for cell in self.grid[r])

    def lines(self):
        return [self.line(r) for r in range(self.rows)]

    def find(self, text):
        """(row, column) of the first occurrence of text, or None."""
        for r in range(self.rows):
            c = self.line(r).find(text)
            if c >= 0:
                return r, c
        return None

    def pc_attr(self, r, c):
        """The cell's colours as a PC attribute byte (background * 16 + foreground),
        the default colours read as light grey on black."""
        cell = self.grid[r][c]
        fg = 7 if cell.fg < 0 else cell.fg
        bg = 0 if cell.bg < 0 else cell.bg
        if cell.rev:
            fg, bg = bg, fg
        pc = lambda n: PC_OF_ANSI[n & 7] | (n & 8)
        return pc(bg) << 4 | pc(fg)

    def dump(self):
        body = "\n".join("%2d|%s|" % (r, self.line(r)) for r in range(self.rows))
        state = "cursor (%d,%d) %s, alt screen %s" % (
            self.r, self.c, "shown" if self.cursor_visible else "hidden",
            "on" if self.alt else "off")
        return body + "\n" + state

    # -- resizing, as a terminal window does: keep what fits --
    def resize(self, rows, cols):
        def fit(grid):
            g = [row[:cols] + [Cell() for _ in range(cols - len(row))] for row in grid[:rows]]
            return g + [[Cell() for _ in range(cols)] for _ in range(rows - len(g))]
        self.main, self.alt_grid = fit(self.main), fit(self.alt_grid)
        self.grid = self.alt_grid if self.alt else self.main
        self.rows, self.cols = rows, cols
        self.top, self.bot = 0, rows - 1
        self.r, self.c = min(self.r, rows - 1), min(self.c, cols - 1)
        self.wrap_pending = False

    # -- feeding bytes --
    def feed(self, data):
        for ch in self._dec.decode(data):
            self._char(ch)

    def _char(self, ch):
        st = self._state
        if st == "ground":
            if ch == "\x1b":
                self._state, self._seq = "esc", ""
            elif ch < " " or ch == "\x7f":
                self._control(ch)
            elif "\x80" <= ch <= "\x9f":
                self.c1 += 1    # a control function on many terminals, never a glyph
            else:
                self._print(ch)
        elif st == "esc":
            if ch == "[":
                self._state, self._seq = "csi", ""
            elif ch == "]":
                self._state, self._seq = "osc", ""
            elif ch in "PX^_":
                self._state, self._seq = "str", ""
            elif ch in "()*+#% ":
                self._state = "esc1"   # one more byte: charset or the like
            else:
                self._state = "ground"
                self._esc(ch)
        elif st == "esc1":
            self._state = "ground"
        elif st == "csi":
            if "\x40" <= ch <= "\x7e":
                self._state = "ground"
                self._csi(self._seq, ch)
            elif ch == "\x1b":
                self._state, self._seq = "esc", ""
            else:
                self._seq += ch
        elif st in ("osc", "str"):
            if ch == "\x07" or (ch == "\\" and self._seq.endswith("\x1b")):
                text = self._seq.rstrip("\x1b")
                if st == "osc":
                    self.osc.append(text)
                self._state = "ground"
            else:
                self._seq += ch

    def _control(self, ch):
        if ch == "\r":
            self.c, self.wrap_pending = 0, False
        elif ch in "\n\x0b\x0c":
            self._index()
        elif ch == "\b":
            self.c, self.wrap_pending = max(0, self.c - 1), False
        elif ch == "\t":
            self.c = min(self.cols - 1, (self.c // 8 + 1) * 8)
        elif ch == "\x07":
            self.bells += 1
        elif ch in "\x0e\x0f\x00":
            pass
        else:
            self.unknown.append(repr(ch))

    def _print(self, ch):
        # as xterm: a combining mark joins the cell before, a wide character
        # takes two cells (the second holds "")
        if unicodedata.category(ch) in ("Mn", "Me", "Cf") and ch != "\u00ad":
            c = self.c - 1 if not self.wrap_pending else self.c
            if c >= 0:
                cell = self.grid[self.r][c] if self.grid[self.r][c].ch != "" or c == 0 else self.grid[self.r][c - 1]
                cell.ch += ch
            return
        wide = unicodedata.east_asian_width(ch) in ("W", "F")
        if self.wrap_pending or (wide and self.c == self.cols - 1):
            self.c = 0
            self._index()
            self.wrap_pending = False
        self._unsplit(self.r, self.c)
        cell = self.pen.copy()
        cell.ch = ch
        self.grid[self.r][self.c] = cell
        if wide:
            tail = self.pen.copy()
            tail.ch = ""
            self._unsplit(self.r, self.c + 1)
            self.grid[self.r][self.c + 1] = tail
            self.c += 1
        if self.c == self.cols - 1:
            self.wrap_pending = True
        else:
            self.c += 1

    def _unsplit(self, r, c):
        """Writing over half of a wide character blanks its other half."""
        row = self.grid[r]
        if row[c].ch == "" and c > 0:
            row[c - 1].ch = " "
        if c + 1 < self.cols and row[c + 1].ch == "" and row[c].ch != "":
            row[c + 1].ch = " "

    def _index(self):
        if self.r == self.bot:
            self._scroll_up(1)
        elif self.r < self.rows - 1:
            self.r += 1

    def _scroll_up(self, n, top=None):
        top = self.top if top is None else top
        for _ in range(n):
            del self.grid[top]
            self.grid.insert(self.bot, [self._blank() for _ in range(self.cols)])

    def _scroll_down(self, n, top=None):
        top = self.top if top is None else top
        for _ in range(n):
            del self.grid[self.bot]
            self.grid.insert(top, [self._blank() for _ in range(self.cols)])

    def _esc(self, ch):
        if ch == "7":
            self.saved = (self.r, self.c)
        elif ch == "8":
            self.r, self.c = self.saved
        elif ch == "D":
            self._index()
        elif ch == "E":
            self.c = 0
            self._index()
        elif ch == "M":
            if self.r == self.top:
                self._scroll_down(1)
            elif self.r > 0:
                self.r -= 1
        elif ch == "c":
            self.__init__(self.rows, self.cols)
        elif ch in "=>\\":
            pass
        else:
            self.unknown.append("ESC " + ch)

    def _set_alt(self, on):
        if on == self.alt:
            return
        if on:
            self.saved = (self.r, self.c)
            self.alt_grid = self._blank_grid()
            self.grid = self.alt_grid
        else:
            self.grid = self.main
            self.r, self.c = self.saved
        self.alt = on

    def _sgr(self, params):
        ps = [int(p) if p.isdigit() else 0 for p in params.split(";")] if params else [0]
        i = 0
        while i < len(ps):
            p = ps[i]
            if p == 0:
                self.pen = Cell()
            elif p == 1:
                self.pen.bold = True
            elif p == 22:
                self.pen.bold = False
            elif p == 7:
                self.pen.rev = True
            elif p == 27:
                self.pen.rev = False
            elif 30 <= p <= 37:
                self.pen.fg = p - 30
            elif 40 <= p <= 47:
                self.pen.bg = p - 40
            elif 90 <= p <= 97:
                self.pen.fg = p - 90 + 8
            elif 100 <= p <= 107:
                self.pen.bg = p - 100 + 8
            elif p == 39:
                self.pen.fg = -1
            elif p == 49:
                self.pen.bg = -1
            elif p in (38, 48) and i + 2 < len(ps) and ps[i + 1] == 5:
                if p == 38:
                    self.pen.fg = ps[i + 2]
                else:
                    self.pen.bg = ps[i + 2]
                i += 2
            elif p in (2, 3, 4, 5, 23, 24, 25):
                pass
            else:
                self.unknown.append("SGR %d" % p)
            i += 1

    def _csi(self, seq, final):
        private = seq[:1] if seq[:1] in "?<>=" else ""
        inter = ""
        body = seq[len(private):]
        while body and not (body[-1].isdigit() or body[-1] == ";"):
            inter = body[-1] + inter
            body = body[:-1]
        args = [int(a) if a.isdigit() else 0 for a in body.split(";")] if body else []

        def arg(i, default=1):
            return args[i] if len(args) > i and args[i] else default

        self.wrap_pending = False if final not in "mhlqnc" else self.wrap_pending
        if private == "?" and final in "hl":
            for m in args:
                on = final == "h"
                if m in (1049, 1047, 47):
                    self._set_alt(on)
                elif m == 25:
                    self.cursor_visible = on
                if on:
                    self.modes.add(m)
                else:
                    self.modes.discard(m)
            return
        if private or (inter and not (inter == " " and final == "q")):
            if final == "c":
                self.replies.append(b"\x1b[>0;136;0c")
            else:
                self.unknown.append("CSI %r %s" % (seq, final))
            return
        if final in "Hf":
            self.r = min(arg(0), self.rows) - 1
            self.c = min(arg(1), self.cols) - 1
        elif final == "A":
            self.r = max(self.top if self.r >= self.top else 0, self.r - arg(0))
        elif final == "B":
            self.r = min(self.bot if self.r <= self.bot else self.rows - 1, self.r + arg(0))
        elif final == "C":
            self.c = min(self.cols - 1, self.c + arg(0))
        elif final == "D":
            self.c = max(0, self.c - arg(0))
        elif final == "G":
            self.c = min(arg(0), self.cols) - 1
        elif final == "d":
            self.r = min(arg(0), self.rows) - 1
        elif final == "J":
            mode = arg(0, 0)
            rows = {0: range(self.r + 1, self.rows), 1: range(0, self.r),
                    2: range(self.rows), 3: range(self.rows)}.get(mode, ())
            for r in rows:
                self.grid[r] = [self._blank() for _ in range(self.cols)]
            if mode == 0:
                self._erase(self.r, self.c, self.cols)
            elif mode == 1:
                self._erase(self.r, 0, self.c + 1)
        elif final == "K":
            mode = arg(0, 0)
            a, b = {0: (self.c, self.cols), 1: (0, self.c + 1), 2: (0, self.cols)}.get(mode, (0, 0))
            self._erase(self.r, a, b)
        elif final == "X":
            self._erase(self.r, self.c, min(self.cols, self.c + arg(0)))
        elif final == "@":
            row = self.grid[self.r]
            for _ in range(min(arg(0), self.cols - self.c)):
                row.insert(self.c, self._blank())
                row.pop()
        elif final == "P":
            row = self.grid[self.r]
            for _ in range(min(arg(0), self.cols - self.c)):
                del row[self.c]
                row.append(self._blank())
        elif final == "L":
            if self.top <= self.r <= self.bot:
                self._scroll_down(min(arg(0), self.bot - self.r + 1), self.r)
        elif final == "M":
            if self.top <= self.r <= self.bot:
                self._scroll_up(min(arg(0), self.bot - self.r + 1), self.r)
        elif final == "S":
            self._scroll_up(arg(0))
        elif final == "T":
            self._scroll_down(arg(0))
        elif final == "r":
            top, bot = arg(0) - 1, min(arg(1, self.rows), self.rows) - 1
            if top < bot:
                self.top, self.bot = top, bot
                self.r, self.c = 0, 0
        elif final == "m":
            self._sgr(body)
        elif final == "q":
            self.cursor_shape = arg(0, 0)
        elif final == "s":
            self.saved = (self.r, self.c)
        elif final == "u":
            self.r, self.c = self.saved
        elif final == "n" and arg(0) == 6:
            self.replies.append(("\x1b[%d;%dR" % (self.r + 1, self.c + 1)).encode())
        elif final == "c":
            self.replies.append(b"\x1b[?1;2c")
        elif final in "ht":
            pass
        else:
            self.unknown.append("CSI %r %s" % (seq, final))

    def _erase(self, r, a, b):
        for c in range(a, b):
            self.grid[r][c] = self._blank()


# ---- what the editor's screen holds ----------------------------------------------

# A status line opens with eight indicator cells: scrolled, modified or
# read-only (twice), mark, changed on disk, spot, line ends, undo.
STATUS_RX = re.compile(r"^[-<]([-*%])\1[-m][-d][-s][-BL][-+]")
STATUS_ATTR = 0x70   # "status": black on light grey
TEXT_ATTR = 0x07     # object 0: light grey on black


def status_rows(screen):
    return [r for r in range(screen.rows)
            if STATUS_RX.match(screen.line(r)) and screen.pc_attr(r, 0) == STATUS_ATTR]


def numbered(n, fmt="line %03d"):
    """A text of n numbered lines."""
    return "".join((fmt % i) + "\n" for i in range(1, n + 1))


# ---- the editor in a pseudo-terminal -------------------------------------------

class Failure(Exception):
    pass


def _tev386():
    path = os.environ.get("TEV386")
    if not path:
        here = os.path.dirname(os.path.abspath(__file__))
        path = os.path.join(here, "..", "..", "build", "tev386")
    return os.path.abspath(path)


def _library():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.environ.get("TEV_TERM_LIBRARY") or os.path.abspath(os.path.join(here, "..", "..", "lib"))


_LIVE = []   # sessions not yet closed, for the exit-time clean-up


class Tev:
    """tev386 running in a pseudo-terminal of rows x cols.

    The harness keeps the slave side open as well, so that the terminal
    modes can be read before and after the program (stty as before)."""

    def __init__(self, args, cwd, rows=24, cols=80, env=None, user=None):
        self.screen = Screen(rows, cols)
        self.raw = bytearray()     # every byte the program wrote
        self.status = None
        self.cwd = cwd
        self.master, self.slave = os.openpty()
        self._winsize(self.slave, rows, cols)
        self.modes_before = termios.tcgetattr(self.slave)
        self.err_path = os.path.join(cwd, ".tev-stderr")
        err = open(self.err_path, "wb")
        e = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": cwd, "TERM": "xterm-256color",
             "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TEV_LIBRARY": _library()}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):   # from ./check
            if name in os.environ:
                e[name] = os.environ[name]
        e.update(env or {})
        slave = self.slave
        uid = gid = None
        if user is not None:
            import pwd
            pw = pwd.getpwnam(user)
            uid, gid = pw.pw_uid, pw.pw_gid

        def child_setup():
            # a session of its own with the pty as its controlling terminal
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if uid is not None:
                os.setgroups([])
                os.setgid(gid)
                os.setuid(uid)

        self.proc = subprocess.Popen([_tev386()] + list(args), cwd=cwd, env=e, stdin=slave,
                                     stdout=slave, stderr=err, start_new_session=True,
                                     preexec_fn=child_setup, close_fds=True)
        err.close()
        self.pidfd = os.pidfd_open(self.proc.pid)
        _LIVE.append(self)

    @staticmethod
    def _winsize(fd, rows, cols):
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    # -- input and output --
    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        os.write(self.master, data)

    def _pump(self, timeout):
        """Read what the program wrote within timeout; returns bytes read."""
        fds = [self.master] + ([self.pidfd] if self.status is None else [])
        r, _, _ = select.select(fds, [], [], max(0.0, timeout))
        got = 0
        if self.master in r:
            try:
                data = os.read(self.master, 65536)
            except OSError as e:
                if e.errno != errno.EIO:
                    raise
                data = b""
            if data:
                got = len(data)
                self.raw += data
                self.screen.feed(data)
                for reply in self.screen.replies:
                    os.write(self.master, reply)
                self.screen.replies.clear()
        if self.pidfd in r and not got:
            self._reap()
        return got

    def _reap(self):
        if self.status is None and self.proc.poll() is not None:
            self.status = self.proc.returncode

    def running(self):
        self._reap()
        return self.status is None

    def stderr(self):
        try:
            with open(self.err_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    # -- waiting on conditions --
    def wait(self, cond, what, timeout=DEADLINE):
        """Read output until cond() holds; Failure with the screen after timeout
        or when the program is gone and cond still does not hold."""
        end = time.monotonic() + timeout
        while True:
            if cond():
                return
            left = end - time.monotonic()
            if left <= 0:
                self.fail("timed out waiting for " + what)
            if not self._pump(min(left, 0.5)) and self.status is not None:
                while self._pump(0):
                    pass
                if cond():
                    return
                self.fail("program ended (status %s) before %s" % (self.status, what))

    def wait_text(self, text, timeout=DEADLINE):
        self.wait(lambda: self.screen.find(text) is not None, repr(text) + " on the screen", timeout)
        return self.screen.find(text)

    def wait_row(self, r, pattern, what=None):
        rx = re.compile(pattern)
        self.wait(lambda: r < self.screen.rows and rx.search(self.screen.line(r)),
                  what or "row %d to match %r" % (r, pattern))

    def wait_cursor(self, r, c, what=None):
        s = self.screen
        self.wait(lambda: (s.r, s.c) == (r, c) and s.cursor_visible,
                  what or "the cursor shown at (%d,%d)" % (r, c))

    def wait_file(self, path, cond, what):
        """Files change without output: poll the file between short waits on the pty."""
        def check():
            try:
                with open(path, "rb") as f:
                    return cond(f.read())
            except OSError:
                return False
        end = time.monotonic() + DEADLINE
        while not check():
            if time.monotonic() > end:
                self.fail("timed out waiting for " + what)
            self._pump(0.05)

    def wait_exit(self, timeout=DEADLINE):
        end = time.monotonic() + timeout
        while self.running():
            if time.monotonic() > end:
                self.fail("the program did not exit")
            self._pump(end - time.monotonic())
        while self._pump(0):
            pass
        return self.status

    # -- the terminal --
    def resize(self, rows, cols):
        """Resize the pty as a terminal window does: TIOCSWINSZ on the
        terminal, which sends SIGWINCH to its foreground process group."""
        self.screen.resize(rows, cols)
        self._winsize(self.master, rows, cols)

    def modes_now(self):
        return termios.tcgetattr(self.slave)

    def signal(self, sig):
        if self.running():
            os.kill(self.proc.pid, sig)

    def fail(self, why):
        raise Failure("%s\n--- screen\n%s\n--- stderr\n%s" % (why, self.screen.dump(), self.stderr()))

    def close(self):
        if self.running():
            try:
                os.kill(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
            self._reap()
        for fd in (self.master, self.slave, self.pidfd):
            try:
                os.close(fd)
            except OSError:
                pass
        if self in _LIVE:
            _LIVE.remove(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def close_all():
    for t in list(_LIVE):
        t.close()


def open_file(work, name, text, create=True, **kw):
    """Start tev386 on a file and wait for its first complete screen:
    the first line shown and a status line naming the buffer."""
    if create:
        write(os.path.join(work, name), text)
    t = Tev([name], work, **kw)
    if isinstance(text, bytes):
        text = text.decode("latin-1")
    first = re.match(r"[ -~]*", text).group(0)   # the first line up to any control byte
    t.wait(lambda: t.screen.find(first) is not None and
           any(" %s " % name in t.screen.line(r) for r in status_rows(t.screen)),
           "the first line and the status line of " + name)
    return t


def status_line(t, name):
    rows = [r for r in status_rows(t.screen) if " %s " % name in t.screen.line(r)]
    return t.screen.line(rows[0]) if rows else ""


def wait_status(t, name, cond, what):
    t.wait(lambda: cond(status_line(t, name)), what)



# ---- running a case ----------------------------------------------------------

SKIP = 77   # the ctest skip code


def run(cases):
    """Entry point of a case file: `python3 FILE CASE WORKDIR`.

    When TEV_TERM_PENDING holds a reason, the case is known not to pass yet:
    a failure is then reported as a skip with that reason, a pass as a pass
    with a note that the case can be switched on."""
    name, work = sys.argv[1], sys.argv[2]
    pending = os.environ.get("TEV_TERM_PENDING", "")
    if name not in cases:
        sys.exit("no case %r; cases: %s" % (name, " ".join(sorted(cases))))
    if not os.access(_tev386(), os.X_OK):
        print("SKIPPED: no tev386 at %s" % _tev386())
        sys.exit(SKIP)
    # Prompts show the whole path on one 80-column row: a checkout deep in
    # the file system gets a short private directory instead.
    private = None
    if len(os.path.realpath(work)) > 24:
        import tempfile
        private = work = tempfile.mkdtemp(prefix="tevt-", dir="/tmp")
    os.makedirs(work, exist_ok=True)
    for entry in os.listdir(work):
        p = os.path.join(work, entry)
        if os.path.isdir(p):
            import shutil
            shutil.rmtree(p)
        else:
            os.unlink(p)
    os.chmod(work, 0o755)
    try:
        cases[name](work)
    except (Failure, AssertionError) as e:
        close_all()
        if pending:
            print("SKIPPED, pending: %s\n(the case fails as expected until then:)\n%s" % (pending, e))
            sys.exit(SKIP)
        print("FAILED: %s" % e)
        sys.exit(1)
    finally:
        close_all()
        if private:
            import shutil
            shutil.rmtree(private, ignore_errors=True)
    if pending:
        print("PASSED although marked pending (%s): take it off the pending list" % pending)
    else:
        print("passed")


def write(path, text, mode=None):
    with open(path, "wb") as f:
        f.write(text if isinstance(text, bytes) else text.encode("latin-1"))
    if mode is not None:
        os.chmod(path, mode)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()
