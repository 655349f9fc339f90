"""The editor's hold on the terminal: resizing, leaving it as it was found on
quitting, and a hangup or termination autosaving what was not saved."""
import os
import signal
import sys
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termlib as T
from termlib import numbered, open_file, status_line, status_rows, wait_status


def assert_restored(t):
    s = t.screen
    assert not s.alt, "the alternate screen was not left"
    assert s.cursor_visible, "the cursor was left hidden"
    assert s.cursor_shape == 0, "the cursor left in shape %d" % s.cursor_shape
    assert not s.modes & {1000, 1002, 1003, 1006}, "mouse reporting left on: %s" % s.modes
    now = t.modes_now()
    assert now == t.modes_before, "terminal modes changed: %s, were %s" % (now, t.modes_before)


def quit_restores_terminal(work):
    with open_file(work, "q.txt", "quiet\n") as t:
        lflag = t.modes_now()[3]
        assert not lflag & (termios.ICANON | termios.ECHO | termios.ISIG), "raw mode while running"
        t.send(T.keys("^KE"))
        assert t.wait_exit() == 0, "exit status %s" % t.status
        assert_restored(t)


def quit_modified_asks(work):
    path = os.path.join(work, "m.txt")
    with open_file(work, "m.txt", "before\n") as t:
        t.send("x")
        wait_status(t, "m.txt", lambda st: st[1:3] == "**", "the modified indicator")
        t.send(T.keys("^KE"))
        t.wait_text("Buffer m.txt not saved. Save it? (y/n)")
        t.send("n")
        assert t.wait_exit() == 0, "exit status %s" % t.status
        assert_restored(t)
        assert T.read(path) == b"before\n", "the answer was no"


def fatal_signal_autosaves(work, sig):
    path = os.path.join(work, "h.txt")
    with open_file(work, "h.txt", "alpha\nbeta\n") as t:
        top, _ = t.screen.find("alpha")
        t.send("changed ")
        t.wait_row(top, "^changed alpha")
        wait_status(t, "h.txt", lambda st: st[1:3] == "**", "the modified indicator")
        t.signal(sig)
        assert t.wait_exit() == 255, "exit status %s" % t.status
        auto = os.path.join(work, "#h.txt#")
        assert os.path.exists(auto), "no autosave file; files: %s" % sorted(os.listdir(work))
        assert T.read(auto) == b"changed alpha\nbeta\n", "autosave holds %r" % T.read(auto)
        assert T.read(path) == b"alpha\nbeta\n", "the visited file is left alone"
        assert_restored(t)


def sighup_autosaves(work):
    fatal_signal_autosaves(work, signal.SIGHUP)


def sigterm_autosaves(work):
    fatal_signal_autosaves(work, signal.SIGTERM)


def resize_windows_adapt(work):
    with open_file(work, "r.txt", numbered(200)) as t:
        s = t.screen
        top, _ = s.find("line 001")

        def layout(rows, cols):
            # the status line just above the message line, as wide as the
            # terminal, and every row above it showing the next line
            def ok():
                st = status_rows(s)
                if st != [rows - 2] or len(s.line(st[0]).rstrip()) != cols:
                    return False
                return all(s.line(top + i).rstrip() == "line %03d" % (i + 1)
                           for i in range(st[0] - top))
            return ok

        t.wait(layout(24, 80), "the first layout")
        for rows, cols in ((40, 100), (10, 50), (24, 80)):
            t.resize(rows, cols)
            t.wait(layout(rows, cols), "the window fitted to %dx%d" % (rows, cols))
        # taller than a PC screen ever was: the editor must keep going
        t.resize(150, 90)
        t.wait(lambda: len(status_rows(s)) == 1 and s.line(top).rstrip() == "line 001",
               "a status line on the tall screen")
        r = status_rows(s)[0]
        assert all(s.line(top + i).rstrip() == "line %03d" % (i + 1) for i in range(r - top)), s.dump()
        t.resize(24, 80)
        t.wait(layout(24, 80), "the window fitted to 24x80 again")
        t.send(T.keys("^KE"))
        assert t.wait_exit() == 0, "exit status %s" % t.status


def resize_during_prompt(work):
    # a prompt outlives a resize that leaves room for one window only: the
    # keys after it still go to the answer, and Enter ends it
    path = os.path.join(work, "a.c")
    with open_file(work, "a.c", "int main(int argc, char **argv);\n") as t:
        s = t.screen
        t.send(T.keys("^W2"))
        t.wait(lambda: len(status_rows(s)) == 2, "two windows")
        t.send(T.keys("^KF") + b"arg")
        t.wait_row(s.rows - 1, "^Search forward: arg *$")
        t.resize(15, 60)
        t.wait(lambda: status_rows(s) == [13], "one window on the 15-row screen")
        t.send("v")
        t.wait_row(14, "^Search forward: argv *$")
        t.send("\r")
        t.wait(lambda: "Search forward" not in s.line(14) and s.r == s.find("int main")[0],
               "the prompt ended, the cursor in the text")
        st = status_line(t, "a.c")
        assert st[1:3] != "**", "a.c modified: " + st
        t.send(T.keys("^KE"))
        assert t.wait_exit() == 0, "exit status %s" % t.status
        assert T.read(path) == b"int main(int argc, char **argv);\n", T.read(path)


CASES = {f.__name__: f for f in (quit_restores_terminal, quit_modified_asks, sighup_autosaves,
                                 sigterm_autosaves, resize_windows_adapt,
                                 resize_during_prompt)}

if __name__ == "__main__":
    T.run(CASES)
