"""Faults found by using the editor in a real terminal, each kept as the
whole-program case that showed it."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termlib as T
from termlib import open_file, wait_status


def paste_keeps_every_byte(work):
    # a paste arrives as one burst, far more than the key buffer holds
    text = "".join(chr(97 + i % 26) for i in range(1500))
    path = os.path.join(work, "paste.txt")
    with open_file(work, "paste.txt", "end\n") as t:
        t.send(text)
        wait_status(t, "paste.txt", lambda st: st[1:3] == "**", "the modified indicator")
        t.send(T.keys("^XS"))
        t.wait_text("Save it? (y/n)")
        t.send("y")
        t.wait_file(path, lambda d: d.endswith(b"end\n") and len(d) > 4, "the saved text on disk")
        assert T.read(path) == (text + "end\n").encode(), "bytes lost: %d saved of %d" % (
            len(T.read(path)) - 4, len(text))


def typed_a_grave_inserts_itself(work):
    # byte mode: U+00E0 comes in as the byte that also leads the grey keys
    os.makedirs(os.path.join(work, ".config", "tev"), exist_ok=True)
    T.write(os.path.join(work, ".config", "tev", "init.kl"), "UTF8_MODE = 0;\n")
    path = os.path.join(work, "latin.txt")
    with open_file(work, "latin.txt", "end\n") as t:
        t.send("x\u00e0y\u00e9z".encode("utf-8"))
        wait_status(t, "latin.txt", lambda st: st[1:3] == "**", "the modified indicator")
        t.send(T.keys("^XS"))
        t.wait_text("Save it? (y/n)")
        t.send("y")
        t.wait_file(path, lambda d: d != b"end\n", "the saved text on disk")
        assert T.read(path) == b"x\xe0y\xe9zend\n", "saved %r" % T.read(path)


def suspend_without_job_control_runs_the_shell(work):
    # the harness makes the editor a session's first program: no shell
    # waits on it, so a stop would be discarded
    marker = os.path.join(work, "shell-ran")
    shell = T.write(os.path.join(work, "fake-shell"), "#!/bin/sh\necho ran > '%s'\n" % marker, 0o755)
    with open_file(work, "s.txt", "text\n", env={"SHELL": shell}) as t:
        top, _ = t.screen.find("text")
        t.send(T.keys("^Z"))
        t.wait_file(marker, lambda d: d == b"ran\n", "the shell run")
        t.send("x")
        t.wait_row(top, "^xtext", "keys reach the editor again")
        wait_status(t, "s.txt", lambda st: st[1:3] == "**", "the status line redrawn")


CASES = {f.__name__: f for f in (paste_keeps_every_byte, typed_a_grave_inserts_itself,
                                 suspend_without_job_control_runs_the_shell)}

if __name__ == "__main__":
    T.run(CASES)
