#!/usr/bin/env python3
"""Drive tev386 and its peers in an 80x24 pseudo-terminal, without a human,
the same way for every program.

Modes (each prints one JSON object per run on stdout):
  open     PEERS FILE RUNS    spawn each peer on FILE in turn, wait until the
                              screen is drawn (no output for QUIET s), quit.
                              t_drawn = last byte of the first screen - spawn.
                              The pseudo-peer "floor" (`sed q` in the same pty)
                              gives the cost of spawning in a pty at all.
  openmem  PEERS FILE RUNS    spawn each peer on FILE in turn, wait until the
                              screen is drawn, read the resident memory of
                              the editor (and of any children) from /proc,
                              quit: rss_kib, and rss / file size.
  typing   PEERS FILE RUNS [KEYS]
                              spawn each peer on FILE in turn with its own
                              autosave as it comes (vim's swap file on), type
                              KEYS (620) keys at the top of the file, an Enter
                              after every 40, each once the last one's update
                              has settled; time each key to the first and the
                              last byte of its update: median, p99 and max.
  termcost PEER FILE RUNS     spawn on FILE, wait until drawn, send the peer's
                              page-down key 50 times, move 10 columns right,
                              then type 100 characters mid-line (96 printable
                              and 4 Enter), waiting for output to settle after
                              each key; then move the cursor down to the
                              window's bottom and 20 lines further (each a
                              one-line scroll); count the bytes written for
                              each key and time each key to the first and the
                              last byte of its screen update.
  longline PEER RUNS          time a key typed at the start and at the end of
                              a 10 MB line, at the start of a 1 MB line and on
                              a short line (files made in BP_WORK).

The driver answers the usual terminal queries (DA1, DA2, CPR, OSC 10/11) like
a plain xterm would, so no editor stalls waiting for a reply.  Only processes
this driver spawned are ever signalled, by pid.
"""
import fcntl
import json
import os
import pty
import re
import select
import signal
import statistics
import struct
import sys
import termios
import time

ROWS, COLS = 24, 80
WORK = os.environ.get("BP_WORK", "/tmp/bp-pty")
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
TEV386 = os.environ.get("TEV386", os.path.join(REPO, "build", "tev386"))

# peer -> spawn argv (FILE appended), page-down key, key to move right, key to
# move down, insert prefix and suffix, key to append at the line's end (from
# the normal state), quit keys (unmodified), quit keys (modified buffer)
TEV_PEER = dict(argv=[TEV386], page=b"\x1b[6~", right=b"\x1b[C", down=b"\x1b[B", ins=b"",
                esc=b"", end=b"\x1b[F", quit=b"\x0bE", quitmod=b"\x0bEn",
                env={"TEV_LIBRARY": os.path.join(REPO, "lib")})
PEERS = {
    "tev": TEV_PEER,
    "vim": dict(argv=["vim", "-u", "NONE", "-i", "NONE", "-n"], page=b"\x06", right=b"l",
                down=b"j", ins=b"i", esc=b"\x1b", end=b"A", quit=b":q!\r", quitmod=b":q!\r"),
    "nano": dict(argv=["nano", "-I"], page=b"\x16", right=b"\x1b[C", down=b"\x1b[B", ins=b"",
                 esc=b"", end=b"\x1b[F", quit=b"\x18", quitmod=b"\x18n"),
    "emacs": dict(argv=["emacs", "-nw", "-Q", "--eval",
                        "(setq large-file-warning-threshold nil)"],
                  page=b"\x16", right=b"\x1b[C", down=b"\x1b[B", ins=b"", esc=b"", end=b"\x05",
                  quit=b"\x18\x03", quitmod=b"\x1bxkill-emacs\r"),
    "mg": dict(argv=["mg", "-n"], page=b"\x16", right=b"\x1b[C", down=b"\x1b[B", ins=b"",
               esc=b"", end=b"\x05", quit=b"\x18\x03", quitmod=b"\x18\x03nyes\r"),
    "kak": dict(argv=["kak", "-n"], page=b"\x06", right=b"l", down=b"j", ins=b"i", esc=b"\x1b",
                end=b"gl", quit=b":q!\r", quitmod=b":q!\r"),
}
# another tev386 (say, a build of an older commit) measured beside this one,
# as "tev-before" (TEV386_BEFORE) or "tev-base" (TEV386_BASE)
for var, name in (("TEV386_BEFORE", "tev-before"), ("TEV386_BASE", "tev-base")):
    if os.environ.get(var):
        PEERS[name] = dict(TEV_PEER, argv=[os.environ[var]])

QUERIES = [
    (re.compile(rb"\x1b\[0?c"), b"\x1b[?1;2c"),                 # DA1
    (re.compile(rb"\x1b\[>0?c"), b"\x1b[>0;136;0c"),            # DA2
    (re.compile(rb"\x1b\[6n"), b"\x1b[1;2R"),                   # CPR
    (re.compile(rb"\x1b\]11;\?(\x07|\x1b\\)"), b"\x1b]11;rgb:0000/0000/0000\x1b\\"),
    (re.compile(rb"\x1b\]10;\?(\x07|\x1b\\)"), b"\x1b]10;rgb:ffff/ffff/ffff\x1b\\"),
]


def peer_env(peer):
    home = os.path.join(WORK, "home-" + peer)
    os.makedirs(home, exist_ok=True)
    run = os.path.join(WORK, "run")
    os.makedirs(run, mode=0o700, exist_ok=True)
    env = {"HOME": home, "TERM": "xterm-256color", "LANG": "C.UTF-8",
           "LC_ALL": "C.UTF-8", "PATH": "/usr/local/bin:/usr/bin:/bin",
           "XDG_RUNTIME_DIR": run, "XDG_CONFIG_HOME": os.path.join(home, ".config")}
    env.update(PEERS.get(peer, {}).get("env", {}))
    return env


class Session:
    def __init__(self, argv, env, cwd=WORK):
        self.t0 = time.monotonic()
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
                os.chdir(cwd)
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.pidfd = os.pidfd_open(pid)
        self.buf = bytearray()       # everything the program wrote
        self.scan = 0                # query-scan position
        self.first = None            # time of the first byte after a mark
        self.last = None             # time of the last byte
        self.exited = None
        self.status = None
        self.queries = []

    def _read(self, timeout):
        r, _, _ = select.select([self.fd, self.pidfd], [], [], timeout)
        got = 0
        if self.fd in r:
            try:
                d = os.read(self.fd, 65536)
            except OSError:
                d = b""
            if d:
                now = time.monotonic()
                self.buf += d
                self.last = now
                if self.first is None:
                    self.first = now
                got = len(d)
                self._answer()
        if self.pidfd in r and self.exited is None and not got:
            p, st = os.waitpid(self.pid, os.WNOHANG)
            if p:
                self.exited = time.monotonic()
                self.status = st
        return got

    def _answer(self):
        base = max(0, self.scan - 16)
        tail = bytes(self.buf[base:])
        for rx, reply in QUERIES:
            for m in rx.finditer(tail):
                if base + m.end() <= self.scan:
                    continue          # already answered
                self.queries.append(m.group(0).decode("latin1"))
                os.write(self.fd, reply)
        self.scan = len(self.buf)

    def send(self, b):
        self.first = None
        os.write(self.fd, b)
        return time.monotonic()

    def wait_quiet(self, quiet, maxwait, need_output=False):
        """Return when no byte arrived for `quiet` s (after the first byte if
        need_output); gives up after maxwait s."""
        start = time.monotonic()
        n0 = len(self.buf)
        while True:
            now = time.monotonic()
            if now - start > maxwait or self.exited is not None:
                return False
            ref = self.last if (self.last and self.last > start) else start
            waiting = need_output and len(self.buf) == n0
            if now - ref >= quiet and not waiting:
                return True
            self._read(min(0.01, max(0.001, quiet - (now - ref))))

    def wait_exit(self, maxwait):
        start = time.monotonic()
        while self.exited is None and time.monotonic() - start < maxwait:
            self._read(0.005)
        return self.exited

    def kill(self):
        if self.exited is None:
            try:
                os.kill(self.pid, signal.SIGKILL)   # our own child, by pid
            except ProcessLookupError:
                pass
            self.wait_exit(5)
        try:
            os.close(self.fd)
        except OSError:
            pass
        os.close(self.pidfd)


def floor_run(i):
    """pty floor: spawn `sed q` in the same pty setup, feed it one line at
    once, time spawn-to-exit (fork+exec+pty+tiny program)."""
    s = Session(["sed", "q"], peer_env("floor"))
    s.send(b"x\r")
    te = s.wait_exit(10)
    rec = dict(test="open", peer="floor", run=i, t_drawn=round(te - s.t0, 4) if te else None)
    s.kill()
    print(json.dumps(rec), flush=True)


def open_one(peer, path, i, quiet):
    P = PEERS[peer]
    s = Session(P["argv"] + [path], peer_env(peer))
    ok = s.wait_quiet(quiet, 60, need_output=True)
    t_drawn = s.last - s.t0 if s.last else None
    nbytes = len(s.buf)
    s.send(P["quit"])
    te = s.wait_exit(10)
    rec = dict(test="open", peer=peer, run=i, file=os.path.basename(path), drawn_ok=ok,
               t_drawn=round(t_drawn, 4) if t_drawn else None, screen_bytes=nbytes,
               quit_clean=te is not None, queries=s.queries)
    s.kill()
    print(json.dumps(rec), flush=True)


def open_mode(peers, path, runs, quiet=0.5):
    # peers take turns within a round, so a drift of the machine hits them alike
    for i in range(runs):
        for peer in peers:
            if peer == "floor":
                floor_run(i)
            else:
                open_one(peer, path, i, quiet)


def proc_tree(pid):
    kids = {}
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                with open(f"/proc/{p}/stat") as f:
                    st = f.read()
                ppid = int(st[st.rfind(")") + 2:].split()[1])
                kids.setdefault(ppid, []).append(int(p))
            except (OSError, ValueError):
                pass
    out, todo = [], [pid]
    while todo:
        q = todo.pop()
        out.append(q)
        todo += kids.get(q, [])
    return out


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                k, _, v = line.partition(":")
                if k == "VmRSS":
                    return int(v.split()[0])
    except OSError:
        pass
    return 0


def openmem_mode(peers, path, runs, quiet=2.0):
    size = os.path.getsize(path)
    for i in range(runs):
        for peer in peers:
            P = PEERS[peer]
            s = Session(P["argv"] + [path], peer_env(peer))
            ok = s.wait_quiet(quiet, 300, need_output=True)
            t_drawn = s.last - s.t0 if s.last else None
            kib = sum(rss_kib(p) for p in proc_tree(s.pid))
            s.send(P["quit"])
            te = s.wait_exit(20)
            rec = dict(test="openmem", peer=peer, run=i, file=os.path.basename(path),
                       file_bytes=size, drawn_ok=ok, rss_kib=kib,
                       rss_ratio=round(kib * 1024 / size, 3),
                       t_drawn=round(t_drawn, 3) if t_drawn else None,
                       quit_clean=te is not None)
            s.kill()
            print(json.dumps(rec), flush=True)


# 100 keystrokes: 96 printable characters and 4 Enter, so that no line
# grows past 80 columns (the file's lines are at most 54 wide)
TEXT = b"the quick brown fox jump\r" * 4
# BP_TEXT=utf8: the same count of characters, of 2, 3 and 4 bytes among
# them (wide ones too), each sent whole as a terminal sends it
TEXT_UTF8 = "th\u00e9 qu\u00efck \u20acrown f\u00f6x \u4e2d\U0001F600p\r".encode() * 4


def med(xs):
    return statistics.median(xs) if xs else None


def chars_of(text):
    return [ch.encode() for ch in text.decode()]


def termcost(peer, path, runs, pages=50):
    P = PEERS[peer]
    text = TEXT_UTF8 if os.environ.get("BP_TEXT") == "utf8" else TEXT
    for i in range(runs):
        s = Session(P["argv"] + [path], peer_env(peer))
        s.wait_quiet(1.0, 60, need_output=True)
        start_bytes = len(s.buf)
        per_page, page_lat = [], []
        for _ in range(pages):
            n0 = len(s.buf)
            ts = s.send(P["page"])
            s.wait_quiet(0.15, 3)
            per_page.append(len(s.buf) - n0)
            if s.first is not None:
                page_lat.append((s.first - ts, s.last - ts))
        for _ in range(10):
            s.send(P["right"])
            s.wait_quiet(0.08, 3)
        n0 = len(s.buf)
        if P["ins"]:
            s.send(P["ins"])
            s.wait_quiet(0.15, 3)
        ins_bytes = len(s.buf) - n0
        per_char, char_lat = [], []
        keys = chars_of(text)
        for c in keys:
            n0 = len(s.buf)
            ts = s.send(c)
            s.wait_quiet(0.08, 3)
            per_char.append(len(s.buf) - n0)
            if s.first is not None and c != b"\r":
                char_lat.append((s.first - ts, s.last - ts))
        n0 = len(s.buf)
        s.wait_quiet(0.5, 3)
        per_char[-1] += len(s.buf) - n0
        if P["esc"]:
            s.send(P["esc"])
            s.wait_quiet(0.3, 3)
        for _ in range(ROWS + 2):      # to the window's bottom line
            s.send(P["down"])
            s.wait_quiet(0.08, 3)
        per_down = []
        for _ in range(20):            # each a one-line scroll
            n0 = len(s.buf)
            s.send(P["down"])
            s.wait_quiet(0.08, 3)
            per_down.append(len(s.buf) - n0)
        with open(os.path.join(WORK, f"termcost-{peer}-{i}.raw"), "wb") as f:
            f.write(s.buf)        # the raw stream, for inspection
        s.send(P["quitmod"])
        te = s.wait_exit(5)
        printable = [b for c, b in zip(keys, per_char) if c != b"\r"]
        ms = lambda x: round(x * 1000, 2) if x is not None else None
        rec = dict(test="termcost", peer=peer, run=i, file=os.path.basename(path),
                   startup_bytes=start_bytes,
                   page_mean=sum(per_page) / pages, page_median=med(per_page),
                   page_min=min(per_page), page_max=max(per_page),
                   ins_key_bytes=ins_bytes,
                   text=os.environ.get("BP_TEXT", "ascii"),
                   char_mean=sum(per_char) / len(keys), char_median=med(per_char),
                   printable_mean=sum(printable) / len(printable),
                   printable_median=med(printable),
                   enter_mean=sum(b for c, b in zip(keys, per_char) if c == b"\r") / 4,
                   scroll_mean=sum(per_down) / len(per_down), scroll_median=med(per_down),
                   key_first_ms=ms(med([a for a, _ in char_lat])),
                   key_last_ms=ms(med([b for _, b in char_lat])),
                   page_first_ms=ms(med([a for a, _ in page_lat])),
                   page_last_ms=ms(med([b for _, b in page_lat])),
                   per_page=per_page, per_char=per_char, per_down=per_down, quit_clean=te is not None,
                   queries=sorted(set(s.queries)))
        s.kill()
        print(json.dumps(rec), flush=True)


# file name -> (line length, where the keys are typed)
LONG_CASES = [("short", 40, "start"), ("line1m", 1 << 20, "start"),
              ("line10m", 10 << 20, "start"), ("line10m", 10 << 20, "end")]


def long_file(name, length):
    # not a text file's name: no wrap mode, as none of the peers wraps
    path = os.path.join(WORK, name + ".dat")
    if not os.path.exists(path) or os.path.getsize(path) != length + 1:
        unit = b"abcdefghi "
        with open(path, "wb") as f:
            f.write((unit * (length // len(unit) + 1))[:length] + b"\n")
    return path


def key_times(s, keys, quiet):
    """Type keys one by one; the time from each to the first and the last byte
    of its update."""
    lat = []
    for c in keys:
        ts = s.send(bytes([c]))
        s.wait_quiet(quiet, 30)
        if s.first is not None:
            lat.append((s.first - ts, s.last - ts))
    return lat


def longline(peer, runs, keys=b"xyzxyzxyzxyzxyzxyzxy"):
    P = PEERS[peer]
    for i in range(runs):
        for name, length, where in LONG_CASES:
            s = Session(P["argv"] + [long_file(name, length)], peer_env(peer))
            s.wait_quiet(1.0, 120, need_output=True)
            if where == "end":
                s.send(P["end"])
                s.wait_quiet(1.0, 30)
            elif P["ins"]:
                s.send(P["ins"])
                s.wait_quiet(0.3, 30)
            # quiet long enough for the slowest update seen (about 50 ms)
            lat = key_times(s, keys, 0.25)
            if P["esc"]:
                s.send(P["esc"])
                s.wait_quiet(0.3, 30)
            s.send(P["quitmod"])
            te = s.wait_exit(10)
            ms = lambda x: round(x * 1000, 3) if x is not None else None
            print(json.dumps(dict(test="longline", peer=peer, run=i, case=name + "-" + where,
                                  key_first_ms=ms(med([a for a, _ in lat])),
                                  key_last_ms=ms(med([b for _, b in lat])),
                                  keys=len(lat), quit_clean=te is not None)), flush=True)
            s.kill()


def p99(xs):
    ys = sorted(xs)
    return ys[min(len(ys) - 1, int(0.99 * len(ys)))] if ys else None


# What each peer leaves beside the file while it runs: autosave, swap and
# lock files. A stale one would make the next run ask about it.
def remove_leftovers(path):
    d, name = os.path.split(path)
    for left in ("#%s#" % name, ".%s.swp" % name, ".#%s" % name, "%s~" % name):
        try:
            os.unlink(os.path.join(d, left))
        except FileNotFoundError:
            pass


def typing_one(peer, path, i, keys):
    P = PEERS[peer]
    argv = [a for a in P["argv"] if not (peer == "vim" and a == "-n")]   # with its swap file
    remove_leftovers(path)
    s = Session(argv + [path], peer_env(peer), cwd=os.path.dirname(path))
    ok = s.wait_quiet(2.0, 300, need_output=True)
    if P["ins"]:
        s.send(P["ins"])
        s.wait_quiet(0.15, 3)
    first, last, lost = [], [], 0
    for k in range(keys):
        c = b"\r" if k % 41 == 40 else bytes([97 + k % 26])
        ts = s.send(c)
        if not s.wait_quiet(0.03, 5, need_output=True) or s.first is None:
            lost += 1
            continue
        first.append(s.first - ts)
        last.append(s.last - ts)
    if P["esc"]:
        s.send(P["esc"])
        s.wait_quiet(0.3, 3)
    s.send(P["quitmod"])
    te = s.wait_exit(30)
    s.kill()
    remove_leftovers(path)
    ms = lambda x: round(x * 1000, 3) if x is not None else None
    slow = sorted(range(len(last)), key=lambda j: -last[j])[:5]
    rec = dict(test="typing", peer=peer, run=i, file=os.path.basename(path), drawn_ok=ok,
               keys=keys, timed=len(last), lost=lost,
               last_median_ms=ms(med(last)), last_p99_ms=ms(p99(last)),
               last_max_ms=ms(max(last) if last else None),
               first_median_ms=ms(med(first)), first_max_ms=ms(max(first) if first else None),
               slowest=[(j + 1, ms(last[j])) for j in slow],
               last_ms=[ms(x) for x in last], quit_clean=te is not None)
    print(json.dumps(rec), flush=True)


def typing_mode(peers, path, runs, keys=620):
    for i in range(runs):
        for peer in peers:
            typing_one(peer, path, i, keys)


def send_big(s, data, chunk=4096):
    """Writes data while reading what the program sends (a paste far larger
    than the pty's buffer); returns when all of it is written."""
    flags = fcntl.fcntl(s.fd, fcntl.F_GETFL)
    fcntl.fcntl(s.fd, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    done = 0
    try:
        while done < len(data):
            r, w, _ = select.select([s.fd], [s.fd], [], 1.0)
            if s.fd in r:
                s._read(0)
            if s.fd in w:
                try:
                    done += os.write(s.fd, data[done:done + chunk])
                except BlockingIOError:
                    pass
    finally:
        fcntl.fcntl(s.fd, fcntl.F_SETFL, flags)


def paste(peer, megabytes, runs):
    """A bracketed paste of a text file of this size into an empty buffer:
    the time from its first byte to the last byte of the screen update after
    it (quiet for 1 s)."""
    P = PEERS[peer]
    with open(os.path.join(WORK, "tenk.txt"), "rb") as f:
        lines = f.read()
    body = (lines * (megabytes * (1 << 20) // len(lines) + 1))[:megabytes << 20]
    body = body[:body.rfind(b"\n") + 1].replace(b"\n", b"\r")
    for i in range(runs):
        target = os.path.join(WORK, "pasted.txt")
        if os.path.exists(target):
            os.remove(target)
        s = Session(P["argv"] + [target], peer_env(peer))
        s.wait_quiet(1.0, 60, need_output=True)
        t0 = time.monotonic()
        send_big(s, b"\x1b[200~" + body + b"\x1b[201~")
        t_sent = time.monotonic()
        s.wait_quiet(1.0, 600)
        rec = dict(test="paste", peer=peer, run=i, bytes=len(body),
                   sent_s=round(t_sent - t0, 3), done_s=round((s.last or t_sent) - t0, 3))
        s.send(P["quitmod"])
        s.wait_exit(10)
        s.kill()
        print(json.dumps(rec), flush=True)


if __name__ == "__main__":
    os.makedirs(WORK, exist_ok=True)
    mode, peer = sys.argv[1], sys.argv[2]
    if mode == "open":
        open_mode(peer.split(","), sys.argv[3], int(sys.argv[4]))
    elif mode == "openmem":
        openmem_mode(peer.split(","), sys.argv[3], int(sys.argv[4]))
    elif mode == "typing":
        typing_mode(peer.split(","), sys.argv[3], int(sys.argv[4]),
                    int(sys.argv[5]) if len(sys.argv) > 5 else 620)
    elif mode == "termcost":
        termcost(peer, sys.argv[3], int(sys.argv[4]))
    elif mode == "paste":
        paste(peer, int(sys.argv[3]), int(sys.argv[4]))
    elif mode == "longline":
        longline(peer, int(sys.argv[3]))
    else:
        sys.exit("unknown mode")
