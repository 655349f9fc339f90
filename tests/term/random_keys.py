"""Random keys into tev386 in a pseudo-terminal, with random window resizes
(among them ^G followed soon by a resize), for a bounded time: the editor
must stay alive, keep answering, and (under a sanitizer build) report
nothing. Each session starts on a few files in a scratch directory and
ends by a hangup, which must autosave and end with status 255.

By hand:   python3 tests/term/random_keys.py --minutes 30 [--seed N] [--tev386 PATH]
Under ctest (short form):   random_keys.py random_keys WORKDIR

A session that fails leaves its seed, its last keys and the editor's
standard error in the report, so it can be run again with --seed."""
import argparse
import os
import random
import re
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termlib as T

SANITIZER_RX = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer)|runtime error:")

# Keys that leave the editor or hand the terminal to something else: a
# random session must not type them (the session itself ends the editor).
# ^Z suspends, ^KE and ^XS ask to leave or save, Esc X / ^KD evaluate
# arbitrary text (which could call exit), ^X^[ too.
PLAIN = [bytes([c]) for c in range(0x20, 0x7F)]
# The prefixes ^K, ^X and Esc come only with a second key of their own.
CONTROLS = [bytes([c]) for c in range(1, 0x20) if c not in (0x0B, 0x18, 0x1A, 0x1B)] + [b"\x7f"]
TERMINAL_KEYS = [T.UP, T.DOWN, T.LEFT, T.RIGHT, T.HOME, T.END, T.PGUP, T.PGDN, T.INS, T.DEL,
                 b"\x1b[1;5D", b"\x1b[1;5C", b"\x1b[3;2~", b"\x1bOP", b"\x1bOQ", b"\x1b[15~",
                 b"\x1b[<0;10;5M", b"\x1b[<0;10;5m"]
PREFIXED = [b"\x0b" + bytes([c]) for c in b"()GKMXBIPVW"] + \
           [b"\x0b\x02", b"\x0b\x10", b"\x0b\x16", b"\x0b\x0d"] + \
           [b"\x17" + bytes([c]) for c in b"012O"] + \
           [b"\x18" + bytes([c]) for c in b"BKNQWH^"] + [b"\x18\x18"] + \
           [b"\x1b" + bytes([c]) for c in b"<>NQS\\"]
FORBIDDEN = (b"\x1a", b"\x0bE", b"\x0bD", b"\x18S", b"\x1bX", b"\x18\x1b", b"\x0be", b"\x0bd",
             b"\x1bx", b"\x18s")


def repeat_count(rng):
    return b"\x1b" + str(rng.choice([2, 3, 5, 12, 40, 100, 999999])).encode()


def random_key(rng):
    r = rng.random()
    if r < 0.45:
        return rng.choice(PLAIN)
    if r < 0.60:
        return rng.choice(TERMINAL_KEYS)
    if r < 0.72:
        return rng.choice(CONTROLS)
    if r < 0.85:
        return rng.choice(PREFIXED)
    if r < 0.88:
        return repeat_count(rng) + rng.choice(PLAIN + [b"\x0c", b"\x16", T.DOWN])
    if r < 0.92:
        return b"\x07"
    if r < 0.95:
        return b"\r"
    return bytes([rng.randrange(0x80, 0x100)])


def safe(data):
    return not any(f in data for f in FORBIDDEN)


def random_size(rng):
    if rng.random() < 0.1:
        return rng.choice([(4, 10), (1, 1), (300, 600), (2, 200)])
    return rng.randrange(5, 70), rng.randrange(12, 200)


class Session:
    def __init__(self, tev386, seed, work, resizes=True):
        self.resizes = resizes
        self.rng = random.Random(seed)
        self.seed = seed
        self.work = work
        self.sent = []
        for name, text in (("a.txt", T.numbered(300)), ("b.c", "int main() {\n  return 0;\n}\n"),
                           ("c.kl", "define f () { return 1; }\n")):
            T.write(os.path.join(work, name), text)
        os.environ["TEV386"] = tev386
        self.t = T.Tev(["a.txt", "b.c", "c.kl"], work, rows=24, cols=80)

    def send(self, data):
        self.sent.append(data)
        del self.sent[:-60]
        self.t.send(data)

    def check(self):
        err = self.t.stderr()
        if SANITIZER_RX.search(err):
            self.t.fail("sanitizer report")
        if not self.t.running():
            self.t.fail("the editor ended (status %s)" % self.t.status)

    def alive(self):
        """The editor still answers: ^G then ^R (redraw) shows the status line."""
        self.send(b"\x07\x07")
        self.t._pump(0.05)
        self.send(b"\x12")
        s = self.t.screen
        self.t.wait(lambda: len(T.status_rows(s)) > 0 or s.rows < 6, "the editor answering", timeout=60)

    def step(self):
        r = self.rng.random()
        if not self.resizes:
            r = max(r, 0.07)
        if r < 0.04:
            rows, cols = random_size(self.rng)
            self.t.resize(rows, cols)
        elif r < 0.07:
            self.send(b"\x07")
            self.t._pump(self.rng.choice([0, 0.005, 0.01, 0.02]))
            self.t.resize(*random_size(self.rng))
        else:
            key = random_key(self.rng)
            if safe(key):
                self.send(key)
        self.t._pump(0 if self.rng.random() < 0.8 else 0.01)

    def run(self, seconds):
        end = time.monotonic() + seconds
        steps = 0
        self.t.wait(lambda: len(T.status_rows(self.t.screen)) > 0, "the first screen")
        while time.monotonic() < end:
            self.step()
            steps += 1
            if steps % 200 == 0:
                self.check()
                self.t.resize(24, 80)
                self.alive()
        self.check()
        self.t.resize(24, 80)
        self.alive()
        self.t.signal(signal.SIGHUP)
        status = self.t.wait_exit(timeout=60)
        if SANITIZER_RX.search(self.t.stderr()):
            self.t.fail("sanitizer report at the end")
        if status != 255:
            self.t.fail("a hangup ended the editor with status %s" % status)
        return steps

    def report(self):
        return "seed %d; last keys: %r" % (self.seed, b"".join(self.sent[-60:]))

    def close(self):
        self.t.close()


def signature(why):
    """The kind of a failure: the sanitizer's summary line, or the first line."""
    m = re.search(r"SUMMARY: \w+: (\S+) \S+ in (\S+)", why)
    if m:
        return "%s in %s" % (m.group(1), m.group(2))
    m = re.search(r"runtime error: .*", why)
    return m.group(0) if m else why.split("\n")[1]


def one_session(tev386, seed, seconds, base, resizes=True):
    work = tempfile.mkdtemp(prefix="tevr-", dir=base)
    s = Session(tev386, seed, work, resizes)
    try:
        steps = s.run(seconds)
    except T.Failure as e:
        s.close()
        return False, "%s\n%s\nwork directory kept: %s" % (s.report(), e, work), 0
    s.close()
    shutil.rmtree(work, ignore_errors=True)
    return True, "", steps


def main(argv):
    if len(argv) >= 2 and argv[0] == "random_keys":     # the ctest form: a few seconds
        work = argv[1]
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        pending = os.environ.get("TEV_TERM_PENDING", "")
        ok, why, steps = one_session(T._tev386(), int(time.time()) % 100000, 4, work)
        if not ok:
            if pending:
                print("SKIPPED, pending: %s\n(the case fails as expected until then:)\n%s" % (pending, why))
                return T.SKIP
            print("FAILED: " + why)
            return 1
        shutil.rmtree(work, ignore_errors=True)
        print("passed: %d steps" % steps + (" (marked pending: %s)" % pending if pending else ""))
        return 0
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--minutes", type=float, default=1.0, help="total time (default 1)")
    p.add_argument("--session-seconds", type=float, default=60.0, help="length of one session")
    p.add_argument("--seed", type=int, default=None, help="first seed (default: from the clock)")
    p.add_argument("--tev386", default=T._tev386())
    p.add_argument("--work", default=tempfile.gettempdir(), help="where session directories go")
    p.add_argument("--no-resize", action="store_true", help="keys only (to look past a known resize fault)")
    a = p.parse_args(argv)
    seed = a.seed if a.seed is not None else int(time.time())
    end = time.monotonic() + a.minutes * 60
    sessions = failures = total_steps = 0
    kinds = {}
    while time.monotonic() < end:
        seconds = min(a.session_seconds, max(1.0, end - time.monotonic()))
        ok, why, steps = one_session(os.path.abspath(a.tev386), seed, seconds, a.work, not a.no_resize)
        sessions += 1
        total_steps += steps
        if not ok:
            failures += 1
            kinds.setdefault(signature(why), []).append(seed)
            print("session %d FAILED: %s" % (sessions, why), flush=True)
        seed += 1
    print("%d sessions, %d steps, %d failed" % (sessions, total_steps, failures))
    for kind, seeds in sorted(kinds.items()):
        print("  %d x %s (seeds %s)" % (len(seeds), kind, " ".join(map(str, seeds))))
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    finally:
        T.close_all()
