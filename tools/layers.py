#!/usr/bin/env python3
"""The one-way layers of src/: fails when a file includes a header of a
higher layer, or of another front end. The layers and the known violations
are data below; the known violations may only shrink (one that no longer
exists fails too, so that it is taken off the list).

    tools/layers.py [SOURCE_DIR]     (default: the checkout this script is in)
"""
import fnmatch
import os
import re
import sys

# Lowest first. A file may include headers of its own module and of modules
# on earlier levels; modules on one level (the front ends) may not include
# each other. A path goes to the module of its most specific pattern.
LEVELS = [
    # The host's interface, then its implementation for each system.
    {"host": ["src/host/*"]},
    {"host-posix": ["src/host/posix/*"], "host-win32": ["src/host/win32/*"]},
    {"relay": ["src/relay/*"]},
    {"interpreter": ["src/kiln/*", "src/files/vfile.*"]},
    # The editor, in its own order.
    {"core": ["src/core/*"]},
    {"files": ["src/files/*"]},
    {"display": ["src/display/*"]},
    {"lang": ["src/lang/*"]},
    {"input": ["src/input/*"]},
    {"bindings": ["src/bindings/*"]},
    {"startup": ["src/startup/*"]},
    {"pc": ["src/pc/*"]},
    # The front ends.
    {"dos": ["src/dos/*"], "headless": ["src/headless/*"], "mswin": ["src/mswin/*"]},
    {"programs": ["src/*/*_main.cpp"]},
]

# Includes that go the wrong way today, each "file -> header" (none: keep
# it so).
KNOWN_VIOLATIONS = """
""".split("\n")

# Headers of the host that only the host itself includes: the layers above
# see the host through host/sysdep.h (and hostconf.h, found on the include
# path the toolchain's build sets), never one system's implementation.
HOST_PRIVATE = ["src/host/posix/*", "src/host/win32/*", "src/host/savename.h", "src/host/savefile.h"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def module_of(path):
    """(level, module) of a path relative to the source tree, or None."""
    best = None
    for level, modules in enumerate(LEVELS):
        for name, patterns in modules.items():
            for pattern in patterns:
                if fnmatch.fnmatchcase(path, pattern):
                    weight = len(pattern.replace("*", ""))
                    if best is None or weight > best[0]:
                        best = (weight, level, name)
    return None if best is None else (best[1], best[2])


def includes(root, path):
    """The headers of the source tree that a file includes."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for line in f:
            m = INCLUDE.match(line)
            if not m:
                continue
            for candidate in (os.path.join("src", m.group(1)),
                              os.path.join(os.path.dirname(path), m.group(1))):
                candidate = os.path.normpath(candidate)
                if os.path.isfile(os.path.join(root, candidate)):
                    yield candidate
                    break  # headers found nowhere are generated: not ours


def violations(root):
    found = []
    for top, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.relpath(os.path.join(top, name), root)
            here = module_of(path)
            if here is None:
                found.append("%s: in no layer" % path)
                continue
            for header in includes(root, path):
                if not path.startswith("src/host/") and any(fnmatch.fnmatchcase(header, p) for p in HOST_PRIVATE):
                    found.append("%s -> %s" % (path, header))
                    continue
                there = module_of(header)
                if there is None or there[1] == here[1]:
                    continue
                if there[0] >= here[0]:
                    found.append("%s -> %s" % (path, header))
    return sorted(set(found))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    known = set(v.strip() for v in KNOWN_VIOLATIONS if v.strip())
    found = violations(root)
    new = [v for v in found if v not in known]
    gone = sorted(known - set(found))
    for v in new:
        print("layers: goes up or across: %s" % v)
    for v in gone:
        print("layers: no longer there, take it off KNOWN_VIOLATIONS: %s" % v)
    if new or gone:
        return 1
    print("layers: one way, but for %d known violations" % len(known))
    return 0


if __name__ == "__main__":
    sys.exit(main())
