"""The start-up script and the file commands, end to end: the help line and
the "*help*" text, "+N file", the mode name in the status line, the
completions listing, and writing to a new name from the keyboard."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termlib as T
from termlib import open_file, status_line, status_rows


def help_line_and_help_text(work):
    with open_file(work, "notes.txt", "my notes\n") as t:
        s = t.screen
        t.wait_row(0, r"\^K\^W save .*\^KE quit .*\^XH help", "the help line on the first screen")
        t.send(T.keys("^XH"))
        t.wait(lambda: status_line(t, "*help*") != "", "a window showing *help*")
        t.wait_text("Getting out: ^KE leaves the editor")
        for _ in range(8):           # pages down in the help window: the default keys
            if s.find("kbd_quit") is not None:
                break
            before = s.lines()
            t.send(T.keys("^D"))
            t.wait(lambda: s.lines() != before, "the help window paged down")
        t.wait_text("kbd_quit")


def plus_line_goes_to_the_line(work):
    T.write(os.path.join(work, "lines.txt"), "".join("line %d\n" % i for i in range(1, 11)))
    with T.Tev(["+4", "lines.txt"], work) as t:
        t.wait_text("line 1")
        t.wait(lambda: status_line(t, "lines.txt") != "", "the status line of lines.txt")
        r, _ = t.screen.find("line 4")
        t.wait_cursor(r, 0, "the cursor on line 4")


def mode_name_in_the_status_line(work):
    cases = [("prog.c", "int x;\n", "(C"), ("Makefile", "all:\n", "(Makefile"),
             ("readme.txt", "text\n", "(Text"), ("boot.kl", "% x\n", "(Kiln")]
    for name, text, mode in cases:
        with open_file(work, name, text) as t:
            t.wait(lambda: mode in status_line(t, name), "%s in the status line of %s" % (mode, name))


def ambiguous_tab_lists_the_candidates(work):
    for n in ("alpha1.txt", "alpha2.txt", "alps.txt"):
        T.write(os.path.join(work, n), n + "\n")
    with open_file(work, "notes.txt", "my notes\n") as t:
        s = t.screen
        t.send(T.keys("^KG") + b"al" + T.TAB)
        start = os.path.realpath(work) + "/"
        t.wait_row(s.rows - 1, "^Find file: " + re.escape(start + "alp") + " *$", "completed to the common prefix")
        t.wait_text("!!! Use Page Up/Down keys to scroll this window. !!!")
        t.wait_text(start + "alps.txt")
        t.send(b"s" + T.TAB + T.CR)
        t.wait(lambda: s.find("!!! Use Page") is None, "the listing gone")
        t.wait(lambda: len(status_rows(s)) == 1, "one window again")
        t.wait(lambda: status_line(t, "alps.txt") != "", "alps.txt shown")


def write_to_a_new_name(work):
    with open_file(work, "notes.txt", "my notes\n") as t:
        s = t.screen
        t.send(b"new ")
        t.send(T.keys("^K^W"))
        start = os.path.realpath(work) + "/"
        t.wait_row(s.rows - 1, "^Write to file: " + re.escape(start) + " *$", "the prompt")
        t.send(b"copy.txt" + T.CR)
        t.wait_file(os.path.join(work, "copy.txt"), lambda b: b == b"new my notes\n", "the new file written")
        t.wait_text("Wrote 1 lines to " + start + "copy.txt")
        t.wait(lambda: status_line(t, "copy.txt") != "", "the buffer now visits copy.txt")


CASES = {f.__name__: f for f in (help_line_and_help_text, plus_line_goes_to_the_line,
                                 mode_name_in_the_status_line, ambiguous_tab_lists_the_candidates,
                                 write_to_a_new_name)}

if __name__ == "__main__":
    T.run(CASES)
