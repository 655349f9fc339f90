"""Prompts in the minibuffer, end to end: finding a file from the keyboard."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import termlib as T
from termlib import open_file, status_line


def road_of_one_key(work):
    T.write(os.path.join(work, "other.txt"), "first of other\nsecond\nthird\n")
    with open_file(work, "notes.txt", "my notes\n") as t:
        s = t.screen
        t.send(T.keys("^KG"))   # find_file
        # the prompt starts with the current buffer's directory
        start = "Find file: " + os.path.realpath(work) + "/"
        t.wait_row(s.rows - 1, "^" + re.escape(start) + " *$", "the prompt " + repr(start))
        t.send("oth" + "\t")
        t.wait_row(s.rows - 1, "^" + re.escape(start + "other.txt") + " *$", "the name completed")
        t.send(T.CR)
        t.wait_text("first of other")
        t.wait_text("3 lines read")
        t.wait(lambda: status_line(t, "other.txt"), "the status line naming other.txt")
        r, _ = s.find("first of other")
        t.wait_cursor(r, 0, "the cursor at the start of the file")


CASES = {f.__name__: f for f in (road_of_one_key,)}

if __name__ == "__main__":
    T.run(CASES)
