#!/usr/bin/env python3
"""Turn the JSON lines of ptydrive.py (open.jsonl, termcost.jsonl in
$BP_RESULTS) into one markdown table on stdout."""
import json
import os
import statistics
from collections import defaultdict

R = os.environ.get("BP_RESULTS") or os.path.join(os.environ.get("BP_WORK", "/tmp/bp-pty"), "results")


def rows(name):
    p = os.path.join(R, name)
    return [json.loads(l) for l in open(p) if l.strip()] if os.path.exists(p) else []


def med(xs):
    xs = [x for x in xs if x is not None]
    return statistics.median(xs) if xs else None


def f(x, fmt):
    return "n/a" if x is None else fmt % x


opened, cost, longl = defaultdict(list), defaultdict(list), defaultdict(list)
for r in rows("open.jsonl"):
    opened[r["peer"]].append(r)
for r in rows("termcost.jsonl"):
    cost[r["peer"]].append(r)
for r in rows("longline.jsonl"):
    longl[(r["peer"], r["case"])].append(r)
floor = {r["run"]: r["t_drawn"] for r in opened.get("floor", [])}

print("| peer | (a) start to first screen, 10,000 lines | ratio to the pty floor | "
      "(b) bytes per PageDown (mean of 50) | (c) bytes per typed character (mean of 96) | "
      "(d) key to screen update, first / last byte | PageDown to update, first / last byte | runs |")
print("|---|---|---|---|---|---|---|---|")
for peer in sorted(set(opened) | set(cost), key=lambda p: (p == "floor", p)):
    o, c = opened.get(peer, []), cost.get(peer, [])
    t = med([r["t_drawn"] for r in o])
    ratio = med([r["t_drawn"] / floor[r["run"]] for r in o
                 if r.get("t_drawn") and floor.get(r["run"])])
    if peer == "floor":
        print("| sed q (pty floor) | %s | 1.0 | | | | | %d |" % (f(t and t * 1000, "%.1f ms"), len(o)))
        continue
    print("| %s | %s | %s | %s | %s | %s / %s ms | %s / %s ms | %d, %d |" % (
        peer, f(t and t * 1000, "%.1f ms"), f(ratio, "%.1f"),
        f(med([r["page_mean"] for r in c]), "%.0f"),
        f(med([r["printable_mean"] for r in c]), "%.1f"),
        f(med([r["key_first_ms"] for r in c]), "%.2f"), f(med([r["key_last_ms"] for r in c]), "%.2f"),
        f(med([r["page_first_ms"] for r in c]), "%.2f"), f(med([r["page_last_ms"] for r in c]), "%.2f"),
        len(o), len(c)))

print()
print("| peer | (e) bytes per Enter mid-screen (mean of 4) | (f) bytes per one-line scroll (mean of 20) |")
print("|---|---|---|")
for peer in sorted(cost):
    c = cost[peer]
    print("| %s | %s | %s |" % (peer, f(med([r["enter_mean"] for r in c]), "%.0f"),
                                f(med([r.get("scroll_mean") for r in c]), "%.0f")))

if longl:
    cases = ["short-start", "line1m-start", "line10m-start", "line10m-end"]
    print()
    print("| peer | (g) key to last byte: short line | start of a 1 MB line | "
          "start of a 10 MB line | end of a 10 MB line |")
    print("|---|---|---|---|---|")
    for peer in sorted({p for p, _ in longl}):
        print("| %s | %s |" % (peer, " | ".join(
            f(med([r["key_last_ms"] for r in longl.get((peer, k), [])]), "%.2f ms") for k in cases)))
