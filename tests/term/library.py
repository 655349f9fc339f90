"""The script library in a real terminal: the user's start-up file (found,
missing, broken, ignored under -secure), the help page in words, the status
line of a long file name, and the window's context after +N and after
switching buffers."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termlib as T
from termlib import Tev, numbered, open_file, status_line, status_rows


def config(work, text):
    """An init.kl under work/cfg; the environment that points at it."""
    d = os.path.join(work, "cfg", "tev")
    os.makedirs(d, exist_ok=True)
    T.write(os.path.join(d, "init.kl"), text)
    return {"XDG_CONFIG_HOME": os.path.join(work, "cfg")}


# The start-up file sets the top line; the file named is visited either way.
INIT = 'pop (set_top_status_line ("from init.kl"));\nsetkey ("eol_cmd", "^T");\n'


def init_file_found(work):
    env = config(work, INIT)
    T.write(os.path.join(work, "a.txt"), "alpha beta\n")
    t = Tev(["a.txt"], work, env=env)
    with t:
        t.wait_text("alpha beta")
        t.wait_row(0, "^from init.kl", "the top line the start-up file set")
        top, _ = t.screen.find("alpha beta")
        t.send(T.keys("^T"))
        t.wait_cursor(top, len("alpha beta"), "the key bound in init.kl")


def init_file_missing(work):
    T.write(os.path.join(work, "a.txt"), "alpha\n")
    env = {"XDG_CONFIG_HOME": os.path.join(work, "none")}
    with Tev(["a.txt"], work, env=env) as t:
        t.wait(lambda: status_line(t, "a.txt") != "", "the file visited")
        t.wait_row(0, r"\^XH help", "the library's top line")
        msg = t.screen.line(t.screen.rows - 1).strip()
        assert msg in ("", "1 lines read"), "no error: " + msg


def init_file_broken(work):
    # an undefined name in a function body: the load stops there
    env = config(work, 'setkey ("eol_cmd", "^T");\ndefine f ()\n{\n   return no_such_name + 1;\n}\n')
    T.write(os.path.join(work, "a.txt"), "alpha\n")
    with Tev(["a.txt"], work, env=env) as t:
        t.wait(lambda: status_line(t, "a.txt") != "", "the file visited in spite of the error")
        t.wait_row(t.screen.rows - 1, r"/cfg/tev/init\.kl:4: no_such_name is undefined",
                   "the error reported with the file and the line")
        assert t.running(), "the editor goes on"


def init_file_secure(work):
    env = config(work, INIT)
    T.write(os.path.join(work, "a.txt"), "alpha\n")
    with Tev(["-secure", "a.txt"], work, env=env) as t:
        t.wait(lambda: status_line(t, "a.txt") != "", "the file visited")
        t.wait_row(0, r"\^XH help", "the library's top line: init.kl not loaded")
    # named on the command line it is loaded
    with Tev(["-secure", "-init", os.path.join(work, "cfg", "tev", "init.kl"), "a.txt"], work) as t:
        t.wait(lambda: status_line(t, "a.txt") != "", "the file visited")
        t.wait_row(0, "^from init.kl", "the start-up file named by -init")


def help_in_words(work):
    with open_file(work, "notes.txt", "my notes\n") as t:
        s = t.screen
        t.send(T.keys("^XH"))
        t.wait_text("Getting out: ^KE leaves the editor")
        seen = []
        wants = ("Left  ", "Ctrl-Left", "PgUp", "F1 ", "characters)")
        for _ in range(40):   # page through the help window, keeping what it showed
            seen += s.lines()
            if all(w in "\n".join(seen) for w in wants + ("self_insert_cmd",)):
                break
            before = s.lines()
            t.send(T.keys("^D"))
            t.wait(lambda: s.lines() != before, "the help window paged down")
        text = "\n".join(seen)
        for want in wants:
            assert want in text, "%r in the help: %s" % (want, text)
        inserting = [l for l in seen if "self_insert_cmd" in l]
        assert len(set(inserting)) == 1, "one line for the characters that insert themselves: %s" % inserting
        assert "\u00e0" not in text and "M-`" not in text, "no raw PC key codes"


def long_name_keeps_mode_and_position(work):
    name = "a_rather_long_file_name_of_42_characters.c"
    assert len(name) == 42
    with open_file(work, name, "int x;\n") as t:
        st = status_line(t, name)
        assert "(C)" in st and "All" in st, "mode and position on an 80-column status line: " + st


def plus_line_is_centred(work):
    T.write(os.path.join(work, "lines.txt"), numbered(100))
    with Tev(["+60", "lines.txt"], work) as t:
        t.wait(lambda: status_line(t, "lines.txt") != "", "the status line of lines.txt")
        r, _ = t.wait(lambda: t.screen.find("line 060"), "line 60 shown") or t.screen.find("line 060")
        top = 1
        bottom = status_rows(t.screen)[0] - 1
        assert abs((r - top) - (bottom - r)) <= 1, "line 60 on row %d of %d..%d" % (r, top, bottom)
        t.wait_cursor(r, 0, "the cursor on line 60")


def switch_back_is_centred(work):
    T.write(os.path.join(work, "b.txt"), "other\n")
    T.write(os.path.join(work, "lines.txt"), numbered(100))
    with Tev(["lines.txt"], work) as t:
        s = t.screen
        t.wait_text("line 001")
        t.send(b"\x1b>")                       # the end of the buffer
        t.wait(lambda: s.find("line 100") is not None, "the end shown")
        t.send(T.keys("^KG") + b"b.txt" + T.CR)
        t.wait(lambda: status_line(t, "b.txt") != "", "b.txt shown")
        t.send(T.keys("^XB") + b"lines.txt" + T.CR)
        t.wait(lambda: status_line(t, "lines.txt") != "", "back to lines.txt")
        r, _ = t.wait(lambda: s.find("line 100"), "line 100 shown") or s.find("line 100")
        assert r > 5, "lines above the point's line: it is on row %d\n%s" % (r, s.dump())


CASES = {f.__name__: f for f in (init_file_found, init_file_missing, init_file_broken, init_file_secure,
                                 help_in_words, long_name_keeps_mode_and_position, plus_line_is_centred,
                                 switch_back_is_centred)}

if __name__ == "__main__":
    T.run(CASES)
