"""The autosave of typing: written from a snapshot by a child of the editor
while the editor goes on reading keys, and renamed into place whole."""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termlib as T
from termlib import open_file, wait_status

MAX_HITS = 300
ATTEMPTS = 5   # autosaves to try catching the writer of; it may end first


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def state(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            st = f.read()
        return st[st.rfind(")") + 2]
    except OSError:
        return None


def catch_writer(t, auto, before):
    """The writer child stopped while it runs, or None once the autosave
    file has changed without one being seen (the writer was quicker)."""
    end = time.monotonic() + T.DEADLINE
    while time.monotonic() < end:
        for kid in children(t.proc.pid):
            try:
                os.kill(kid, signal.SIGSTOP)
            except ProcessLookupError:
                continue
            return kid
        if (T.read(auto) if os.path.exists(auto) else None) != before:
            return None
        t._pump(0)
    t.fail("no autosave after %d hits" % (MAX_HITS + 1))


def wait_stopped(t, pid):
    t.wait(lambda: state(pid) in ("T", "t", None), "the writer stopped")
    if state(pid) is None:
        t.fail("the writer ended before it could be held")


def gone(pid):
    return state(pid) in (None, "Z")


def type_past_max_hits(work, t, auto):
    """Types until an autosave's writer is caught and held: (writer, what was
    typed, the autosave file before)."""
    typed = ""
    for attempt in range(ATTEMPTS):
        before = T.read(auto) if os.path.exists(auto) else None
        # an Enter after every 39 letters keeps the typing on screen
        keys = "".join("\r" if (len(typed) + i) % 40 == 39 else chr(97 + (len(typed) + i) % 26)
                       for i in range(MAX_HITS + 1))
        typed += keys
        t.send(keys)
        writer = catch_writer(t, auto, before)
        if writer is not None:
            wait_stopped(t, writer)
            return writer, typed.replace("\r", "\n"), before
    t.fail("every writer ended before it could be held")


def held_autosave(work, ending):
    """While the writer is held the editor shows keys and the last good
    autosave stays; then ending(t, writer, snapshot, newest) finishes."""
    name = "big.txt"
    body = T.numbered(300000, "line %06d")
    auto = os.path.join(work, "#%s#" % name)
    with open_file(work, name, body) as t:
        writer = None
        try:
            writer, typed, before = type_past_max_hits(work, t, auto)
            t.send("XYZ")
            t.wait_text("XYZline 000001")
            wait_status(t, name, lambda st: st[1:3] == "**", "the modified indicator")
            assert (T.read(auto) if os.path.exists(auto) else None) == before, "replaced before it was whole"
            ending(t, writer, (typed + body).encode("latin-1"), (typed + "XYZ" + body).encode("latin-1"), auto)
            t.wait(lambda: gone(writer), "the writer ended")
            writer = None
        finally:
            if writer is not None:
                os.kill(writer, signal.SIGCONT)   # it ends by itself once written
        leftovers = [e for e in os.listdir(work) if ".tev" in e and e != ".tev-stderr"]
        assert not leftovers, "left beside it: %s" % leftovers


def autosave_while_typing(work):
    def ending(t, writer, snapshot, newest, auto):
        os.kill(writer, signal.SIGCONT)
        t.wait_file(auto, lambda b: b == snapshot, "the whole snapshot in " + auto)
        t.send(T.keys("^KE"))
        t.wait_text("Buffer big.txt not saved. Save it? (y/n)")
        t.send("n")
        assert t.wait_exit() == 0, "exit status %s" % t.status
        assert T.read(auto) == snapshot, "the autosave after the exit"
    held_autosave(work, ending)


# The fatal exit lets the writer finish before it autosaves what came after:
# an older snapshot never lands over the newer text.
def hangup_waits_for_autosave(work):
    def ending(t, writer, snapshot, newest, auto):
        t.signal(signal.SIGHUP)
        os.kill(writer, signal.SIGCONT)
        assert t.wait_exit() == 255, "exit status %s" % t.status
        t.wait(lambda: gone(writer), "the writer ended")
        assert T.read(auto) == newest, "the autosave after the hangup holds %r..." % T.read(auto)[:60]
    held_autosave(work, ending)


CASES = {f.__name__: f for f in (autosave_while_typing, hangup_waits_for_autosave)}

if __name__ == "__main__":
    T.run(CASES)
