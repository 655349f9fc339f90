"""Long commands that must stay stoppable: a repeated command stops on ^G,
and a hangup or terminate during a repeat, a long script (interactive or in
batch mode) or the key wait of a batch run autosaves every modified buffer
and ends with status 255; a save under way completes first."""
import os
import re
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termlib as T
from termlib import open_file, wait_status

HZ = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])   # utime + stime


def wait_busy(t, what):
    """The command runs: the editor has spent a third of a second of CPU on it."""
    start = cpu_ticks(t.proc.pid)
    t.wait(lambda: cpu_ticks(t.proc.pid) - start >= HZ // 3, what)


def start_repeat(work, name):
    t = open_file(work, name, "tail\n")
    t.send(T.ESC + b"999999999x")
    wait_busy(t, "the repeat running")
    return t


def stopped_by_abort(t, name):
    """The repeat stopped on the abort and the editor takes keys again."""
    t.wait_text("Quit!")
    # the abort's report discards keys typed while it is shown: type
    # again until one arrives after it
    for _ in range(20):
        t.send("Z")
        try:
            t.wait_text("xZ", timeout=1)
            break
        except T.Failure:
            pass
    t.wait_row(1, r"^\$?x+Z+tail", "the editor taking keys again")
    t.send(T.keys("^KE"))
    t.wait_text("Buffer %s not saved" % name)
    t.send("n")
    assert t.wait_exit() == 0, "exit status %s" % t.status


def repeat_stops_on_abort_key(work):
    with start_repeat(work, "q.txt") as t:
        t.send(T.ctrl("g"))
        stopped_by_abort(t, "q.txt")


def repeat_abort_behind_type_ahead(work):
    """The abort typed behind more keys than the key queue holds, and keys
    after it."""
    with start_repeat(work, "k.txt") as t:
        t.send((T.DOWN + b"a") * 40 + T.ctrl("g") + b"bcd")
        stopped_by_abort(t, "k.txt")


def repeat_signal_autosaves(work, sig, type_ahead=b""):
    with start_repeat(work, "r.txt") as t:
        if type_ahead:
            t.send(type_ahead)
            wait_busy(t, "the repeat going on past the keys typed")
        t.signal(sig)
        assert t.wait_exit() == 255, "exit status %s" % t.status
        auto = T.read(os.path.join(work, "#r.txt#"))
        assert re.match(rb"^x+tail\n$", auto), "autosave holds %r" % auto[:80]
        assert T.read(os.path.join(work, "r.txt")) == b"tail\n", "the visited file is left alone"


def repeat_sigterm_autosaves(work):
    repeat_signal_autosaves(work, signal.SIGTERM)


def repeat_sighup_autosaves(work):
    repeat_signal_autosaves(work, signal.SIGHUP)


def repeat_sighup_behind_type_ahead(work):
    """More keys typed meanwhile than the key queue holds."""
    repeat_signal_autosaves(work, signal.SIGHUP, T.DOWN * 40)


def script_sighup_autosaves(work):
    """A script that never ends, typed at the evaluation prompt."""
    with open_file(work, "s.txt", "text\n") as t:
        t.send("edited ")
        wait_status(t, "s.txt", lambda st: st[1:3] == "**", "the modified indicator")
        t.send(T.ESC + b"X")
        t.wait(lambda: t.screen.line(t.screen.rows - 1).strip() != "", "the evaluation prompt")
        t.send(b"forever { }\r")
        wait_busy(t, "the script running")
        t.signal(signal.SIGHUP)
        assert t.wait_exit() == 255, "exit status %s" % t.status
        assert T.read(os.path.join(work, "#s.txt#")) == b"edited text\n"


# ---- batch mode ------------------------------------------------------------------

class Batch:
    """tev386 -script SCRIPT in work; standard error (which is also where a
    batch run reads its keys) is one end of a socket pair held here, so the
    run can be made to wait for keys that never come."""

    def __init__(self, work, script):
        self.work = work
        T.write(os.path.join(work, "run.kl"), script)
        self.mine, theirs = socket.socketpair()
        env = {"PATH": "/usr/bin:/bin", "HOME": work, "TEV_LIBRARY": T._library()}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        self.proc = subprocess.Popen([T._tev386(), "-script", "run.kl"], cwd=work, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=theirs, start_new_session=True)
        theirs.close()
        self.err = b""

    def wait_output(self, text):
        end = time.monotonic() + T.DEADLINE
        self.mine.settimeout(0.5)
        while text.encode() not in self.err:
            if time.monotonic() > end or self.proc.poll() is not None:
                raise T.Failure("no %r from the batch run; it wrote %r" % (text, self.err))
            try:
                self.err += self.mine.recv(4096)
            except socket.timeout:
                pass

    def finish(self, sig):
        self.proc.send_signal(sig)
        try:
            status = self.proc.wait(T.DEADLINE)
        except subprocess.TimeoutExpired:
            raise T.Failure("the batch run ignored signal %d; it wrote %r" % (sig, self.err))
        return status

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.mine.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


EDIT_THEN = '() = find_file ("b.txt"); insert ("edited "); setbuf ("other"); message ("ready"); %s\n'


def batch_signal_autosaves(work, sig, then):
    T.write(os.path.join(work, "b.txt"), "text\n")
    with Batch(work, EDIT_THEN % then) as b:
        b.wait_output("ready")
        status = b.finish(sig)
        assert status == 255, "exit status %s; it wrote %r" % (status, b.err)
        auto = os.path.join(work, "#b.txt#")
        assert os.path.exists(auto), "no autosave; files: %s" % sorted(os.listdir(work))
        assert T.read(auto) == b"edited text\n", "autosave holds %r" % T.read(auto)
        assert T.read(os.path.join(work, "b.txt")) == b"text\n"


def batch_script_sigterm(work):
    batch_signal_autosaves(work, signal.SIGTERM, "forever { }")


def batch_script_sighup(work):
    batch_signal_autosaves(work, signal.SIGHUP, "forever { }")


def batch_key_wait_sigterm(work):
    batch_signal_autosaves(work, signal.SIGTERM, "() = getkey ();")


SAVING = r'''
() = find_file ("big.txt");
variable i = 0;
forever {
   i++;
   eob (); insert (Sprintf ("save %d\n", i, 1));
   () = write_buffer ("big.txt");
   if (i == 1) message ("saved");
}
'''


def batch_save_completes(work):
    """Signalled while it saves over and over, the run still leaves one whole
    version of the file: the base text and every "save N" line up to some N."""
    base = "".join("%07d some text to make the saves take a while\n" % i for i in range(200000))
    T.write(os.path.join(work, "big.txt"), base)
    with Batch(work, SAVING) as b:
        b.wait_output("saved")
        status = b.finish(signal.SIGTERM)
        assert status == 255, "exit status %s; it wrote %r" % (status, b.err[-300:])
    text = T.read(os.path.join(work, "big.txt")).decode()
    assert text.startswith(base), "the base text was damaged"
    tail = text[len(base):].splitlines(True)
    assert tail and all(line == "save %d\n" % (k + 1) for k, line in enumerate(tail)), \
        "the saved file ends %r" % text[-80:]
    leftovers = [f for f in os.listdir(work) if f.startswith(".big.txt")]
    assert not leftovers, "an interrupted save left %s" % leftovers


CASES = {f.__name__: f for f in (repeat_stops_on_abort_key, repeat_abort_behind_type_ahead,
                                 repeat_sigterm_autosaves,
                                 repeat_sighup_autosaves, repeat_sighup_behind_type_ahead,
                                 script_sighup_autosaves,
                                 batch_script_sigterm, batch_script_sighup, batch_key_wait_sigterm,
                                 batch_save_completes)}

if __name__ == "__main__":
    T.run(CASES)
