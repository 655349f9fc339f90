"""Editing in a real terminal: the first screen, typing, motion, saving with
the default binding, the self-insert fast path and read-only refusals."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termlib as T
from termlib import Tev, numbered, open_file, status_line, status_rows, wait_status


def start_shows_file(work):
    with open_file(work, "hello.txt", numbered(5)) as t:
        s = t.screen
        top, _ = s.find("line 001")
        for i in range(5):   # the lines in order, from the window's first row
            assert s.line(top + i).rstrip() == "line %03d" % (i + 1), s.dump()
        assert s.pc_attr(top, 0) == T.TEXT_ATTR, "text colour %02x" % s.pc_attr(top, 0)
        st = status_line(t, "hello.txt")
        assert st[1:3] == "--", "an unmodified buffer: " + st
        assert "All" in st or "1/5" in st, "the position of a buffer shown whole: " + st
        r = status_rows(s)[0]
        assert len(st) == s.cols and st.endswith("-"), "padded with dashes: " + st
        assert all(s.pc_attr(r, c) == T.STATUS_ATTR for c in range(s.cols)), "status colour"
        assert r > top + 4 and r < s.rows - 1, "status row %d below the text, above the message line" % r
        t.wait_cursor(top, 0, "the cursor at the start of the first line")
        assert s.alt, "the editor runs on the alternate screen"


def type_mid_line(work):
    with open_file(work, "mid.txt", "abcdef\nsecond\n") as t:
        top, _ = t.screen.find("abcdef")
        t.send(T.RIGHT * 3)
        t.wait_cursor(top, 3)
        t.send("XY")
        t.wait_row(top, r"^abcXYdef *$")
        t.wait_cursor(top, 5, "the cursor after the typed text")
        wait_status(t, "mid.txt", lambda st: st[1:3] == "**", "the modified indicator")
        # deleting on either side must take the cells off the screen too
        t.send(T.DEL)
        t.wait_row(top, r"^abcXYef *$", "the character under the cursor deleted")
        t.wait_cursor(top, 5)
        t.send(T.BS)
        t.wait_row(top, r"^abcXef *$", "the character before the cursor deleted")
        t.wait_cursor(top, 4)
        assert t.screen.line(top + 1).rstrip() == "second"
        assert T.read(os.path.join(work, "mid.txt")) == b"abcdef\nsecond\n", "nothing saved yet"


def arrows_and_pagedown(work):
    with open_file(work, "long.txt", numbered(100)) as t:
        s = t.screen
        top, _ = s.find("line 001")
        bottom = status_rows(s)[0] - 1
        last_shown = s.line(bottom).rstrip()
        # the same keys as CSI and as SS3 sequences
        t.send(T.DOWN + b"\x1bOB" + T.DOWN)
        t.wait_cursor(top + 3, 0)
        t.send(T.RIGHT * 4 + b"\x1bOD")
        t.wait_cursor(top + 3, 3)
        t.send(b"\x1bOA")
        t.wait_cursor(top + 2, 3, "up keeps the column")
        t.send(T.PGDN)
        t.wait_row(top, "^%s *$" % last_shown, "the window's last line at its top after PageDown")
        t.wait_cursor(top, 0, "the point at the start of the new top line")
        n = int(last_shown.split()[1])
        for i in range(bottom - top + 1):
            assert s.line(top + i).rstrip() == "line %03d" % (n + i), s.dump()
        t.send(T.PGUP)
        t.wait_row(top, "^line 001 *$", "the first page again after PageUp")
        t.wait_cursor(top + 2, 3, "PageDown then PageUp returns to the same place")


def save_default_binding(work):
    path = os.path.join(work, "save.txt")
    with open_file(work, "save.txt", "alpha\nbeta\n") as t:
        top, _ = t.screen.find("alpha")
        t.send("NEW ")
        t.wait_row(top, "^NEW alpha")
        wait_status(t, "save.txt", lambda st: st[1:3] == "**", "the modified indicator")
        t.send(T.keys("^XS"))     # save_buffers asks for each modified buffer
        t.wait_text("Buffer save.txt not saved. Save it? (y/n)")
        t.send("y")
        t.wait_file(path, lambda d: d == b"NEW alpha\nbeta\n", "the saved text on disk")
        wait_status(t, "save.txt", lambda st: st[1:3] == "--", "the buffer no longer modified")


def fast_path_bytes(work):
    # the line keeps fitting in the 80 columns while it grows by 16
    head, tail = "0123456789", "abcdefghij" * 5
    with open_file(work, "fast.txt", head + tail + "\nnext line\n") as t:
        s = t.screen
        top, _ = s.find(head)
        t.send(T.RIGHT * 10)
        t.wait_cursor(top, 10)
        text = head
        t.send("A")   # the first change also redraws the status line
        text += "A"
        t.wait_row(top, "^%s%s *$" % (text, tail))
        t.wait_cursor(top, len(text))
        costs = []
        for ch in "bcdefghijklmnop":
            n0 = len(t.raw)
            t.send(ch)
            text += ch
            t.wait_row(top, "^%s%s *$" % (text, tail), "%r typed before the rest of the line" % ch)
            t.wait_cursor(top, len(text))
            costs.append(len(t.raw) - n0)
        for _ in range(3):    # backward delete takes the same path
            n0 = len(t.raw)
            t.send(T.BS)
            text = text[:-1]
            t.wait_row(top, "^%s%s *$" % (text, tail), "a character deleted before the rest of the line")
            t.wait_cursor(top, len(text))
            costs.append(len(t.raw) - n0)
        # the rest of the line is 50 cells: a key that redraws it costs more
        # (a key that arrives while the previous update is still being sent,
        # on a loaded machine, may take the full update: judge the typical key)
        typical = sorted(costs)[len(costs) // 2]
        assert typical < 12, "bytes per key %s: the rest of the line was sent again" % costs
        assert sum(costs) / len(costs) <= 40, "bytes per key %s: more than the cell and the cursor" % costs
        assert s.line(top + 1).rstrip() == "next line"


def read_only_refusal(work):
    # root may write any file, so the editor then runs as an ordinary user
    user = "nobody" if os.geteuid() == 0 else None
    name = "ro.txt"
    path = T.write(os.path.join(work, name), "locked text\n", 0o444)
    with open_file(work, name, "locked text\n", create=False, user=user) as t:
        top, _ = t.screen.find("locked text")
        wait_status(t, name, lambda st: st[1:3] == "%%", "the read-only indicator")
        t.send("x")
        t.wait_text("Buffer is read only!")
        assert t.screen.line(top).rstrip() == "locked text", t.screen.dump()
        t.send(T.DEL)
        t.wait_cursor(top, 0)
        assert t.screen.line(top).rstrip() == "locked text"
        assert T.read(path) == b"locked text\n"


def control_bytes_stay_glyphs(work):
    # a file whose bytes would be control functions if sent as they are
    text = b"esc\x1b]2;pwned\x07 c1\x9b31m end\n"
    with open_file(work, "ctl.txt", text) as t:
        s = t.screen
        r, _ = s.find("esc")
        t.wait(lambda: "pwned" in s.line(r) and "end" in s.line(r), "the whole line shown as text")
        assert not s.osc, "an OSC reached the terminal: %r" % s.osc
        assert s.c1 == 0, "a C1 control reached the terminal"
        c = s.line(r).find("end")
        assert s.pc_attr(r, c) == T.TEXT_ATTR, "the colours were changed by the line's bytes"


def utf8_type_move_delete(work):
    # UTF-8 mode (the locale is UTF-8): characters of 2, 3 and 4 bytes, a
    # wide one among them, typed, stepped over and deleted whole
    path = os.path.join(work, "u.txt")
    with open_file(work, "u.txt", "end\n") as t:
        s = t.screen
        top, _ = s.find("end")
        t.send("\u00e9\u20ac\u4e2d\U0001F600".encode("utf-8"))
        t.wait_row(top, "^\u00e9\u20ac\u4e2d\U0001F600end")
        t.wait_cursor(top, 6)               # 1 + 1 + 2 + 2 columns
        t.send(T.LEFT * 2)
        t.wait_cursor(top, 2)               # before the wide character
        t.send(T.DEL)
        t.wait_row(top, "^\u00e9\u20ac\U0001F600end")
        t.send(b"z" + T.RIGHT + T.BS)       # the emoji goes with one key
        t.wait_row(top, "^\u00e9\u20acz *$|^\u00e9\u20aczend")
        t.send(T.keys("^XS"))
        t.wait_text("Save it? (y/n)")
        t.send("y")
        want = "\u00e9\u20acz" "end\n"
        t.wait_file(path, lambda d: d == want.encode("utf-8"), "the saved text on disk")


def bracketed_paste_keeps_a_c_file(work):
    # a tabbed, indented C file pasted into a C-mode buffer: no indentation,
    # no bindings, every tab and line as it was
    body = "".join("\tint v%d = %d;\n\tif (v%d) {\n\t\tcall(v%d);\n    }\n" % (i, i, i, i)
                   for i in range(60))
    source = "#include <stdio.h>\n\nint main(void)\n{\n" + body + "\treturn 0;\n}\n"
    path = os.path.join(work, "p.c")
    with open_file(work, "p.c", "") as t:
        wait_status(t, "p.c", lambda st: "(C)" in st, "the C mode")
        n0 = len(t.raw)
        paste = source.replace("\n", "\r").encode()
        t.send(b"\x1b[200~" + paste + b"\x1b[201~")
        wait_status(t, "p.c", lambda st: st[1:3] == "**", "the modified indicator")
        t.send(T.keys("^XS"))
        t.wait_text("Save it? (y/n)")
        t.send("y")
        t.wait_file(path, lambda d: len(d) >= len(source), "the saved text on disk")
        assert T.read(path) == source.encode(), "the paste changed: %r" % T.read(path)[:200]
        assert b"\x1b[?2004h" in t.raw[:n0], "bracketed paste was turned on at start"
        t.send(T.keys("^KE"))
        t.wait_exit()
        assert t.raw.rfind(b"\x1b[?2004l") > t.raw.rfind(b"\x1b[?2004h"), "and off at exit"


def utf8_file_name_on_the_status_line(work):
    # UTF-8 mode: the name's characters on the status line, padded to the width
    with open_file(work, "caf\u00e9.txt", "hello\n") as t:
        st = status_line(t, "caf\u00e9.txt")
        assert len(st) == t.screen.cols and st.endswith("-"), "the status line: " + st
        assert "~" not in st, "no byte notation: " + st


CASES = {f.__name__: f for f in (start_shows_file, type_mid_line, arrows_and_pagedown,
                                 save_default_binding, fast_path_bytes, read_only_refusal,
                                 control_bytes_stay_glyphs, utf8_type_move_delete,
                                 bracketed_paste_keeps_a_c_file, utf8_file_name_on_the_status_line)}

if __name__ == "__main__":
    T.run(CASES)
