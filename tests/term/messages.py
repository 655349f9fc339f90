"""Messages that say why, as a user meets them in a real terminal: each case
is a set-up, the keys typed, and the message line it must then show."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termlib as T
from termlib import Tev, open_file, status_line

F5 = b"\x1b[15~"


def no_setup(work):
    return None


def make_subdir(work):
    os.makedirs(os.path.join(work, "sub"))


def make_locked_dir(work):
    os.makedirs(os.path.join(work, "locked"))
    os.chmod(os.path.join(work, "locked"), 0o555)


# name: (set-up, keys typed in a.txt, the message line, the user to run as)
CASES_TABLE = {
    "undefined_name": (no_setup, T.ESC + b"xnosuchfn ();" + T.CR, r"nosuchfn is undefined", None),
    "find_directory": (make_subdir, T.keys("^KG") + b"sub" + T.CR, r"/sub is a directory\.", None),
    "write_missing_dir": (no_setup, T.keys("^K^W") + b"nodir/deeper/x.txt" + T.CR,
                          r"Error writing x\.txt: no such directory /.*/nodir/\.\s*$", None),
    "write_disk_full": (no_setup, T.keys("^K^W") + b"/dev/full" + T.CR,
                        r"Write Failed: No space left on device\.", None),
    # root may write anywhere: the editor then runs as an ordinary user
    "write_permission": (make_locked_dir, T.keys("^K^W") + b"locked/x.txt" + T.CR,
                         r"Unable to open .*/locked/x\.txt for writing: Permission denied\.",
                         "nobody" if os.geteuid() == 0 else None),
    "unbound_control_key": (no_setup, T.keys("^XZ"), r"Key not bound: \^XZ", None),
    "unbound_function_key": (no_setup, F5, r"Key not bound: F5\b", None),
}


def message_case(name):
    setup, keys, want, user = CASES_TABLE[name]

    def case(work):
        setup(work)
        with open_file(work, "a.txt", "alpha\n", user=user) as t:
            t.send(keys)
            t.wait_row(t.screen.rows - 1, want, "the message %r" % want)
            t.wait(lambda: status_line(t, "a.txt") != "", "a.txt still shown")
            if name == "find_directory":     # and no buffer was made for it
                t.send(T.keys("^XB") + T.TAB)
                t.wait(lambda: t.screen.find("*Completions*") or t.screen.find("[Sole Completion"),
                       "the buffer names listed")
                assert t.screen.find("sub") is None, "no buffer for the directory:\n" + t.screen.dump()
    return case


def newer_autosave_recovered(work):
    path = T.write(os.path.join(work, "notes.txt"), "old text\n")
    save = T.write(os.path.join(work, "#notes.txt#"), "new text\n")
    st = os.stat(path)
    os.utime(save, (st.st_atime + 60, st.st_mtime + 60))
    with Tev(["notes.txt"], work) as t:
        t.wait_row(t.screen.rows - 1, r"#notes\.txt# is newer: Esc X recover_file", "the autosave file mentioned")
        t.send(T.ESC + b"xrecover_file" + T.CR)
        t.wait_text("new text")
        t.wait(lambda: status_line(t, "notes.txt")[1:3] == "**", "the buffer shown as modified")
        assert t.screen.find("old text") is None, t.screen.dump()
        assert T.read(path) == b"old text\n", "the file on disk untouched until a save"


def directory_on_command_line(work):
    make_subdir(work)
    T.write(os.path.join(work, "a.txt"), "alpha\n")
    with Tev(["sub", "a.txt"], work) as t:
        t.wait(lambda: status_line(t, "a.txt") != "", "the file after the directory visited")
        t.wait_row(t.screen.rows - 1, r"^sub is a directory\.", "the directory named")


CASES = {name: message_case(name) for name in CASES_TABLE}
CASES["directory_on_command_line"] = directory_on_command_line
CASES["newer_autosave_recovered"] = newer_autosave_recovered

if __name__ == "__main__":
    T.run(CASES)
