#!/bin/sh
# Big files beside the peers, in one run: resident memory after opening a
# 1,000,000-line file (57.5 MB) and a 5,000,000-line file (287 MB) in an
# 80x24 pty (tev, vim, nano, mg, emacs, kakoune), and the batch wall times of
# opening each file and of opening and saving it (tev, vim; batch.sh).
# Usage: bench/bigfile.sh BUILD_DIR [ROUNDS]
#   TEV386_BEFORE=path  another tev386 measured beside as "tev-before"
#   PEERS="tev vim"     the pty peers (default: tev vim nano mg emacs kak)
set -eu
build=$(cd "${1:?build directory}" && pwd)
rounds=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
export BP_WORK=${BP_WORK:-/tmp/bp-bigfile}
gen=${BENCH_GEN:-$here/../../shared/bench/gen.py}
mkdir -p "$BP_WORK"
cmake --build "$build" --target tev386 >/dev/null
export TEV386=$build/tev386
[ -f "$BP_WORK/big.txt" ] || python3 "$gen" 1000000 "$BP_WORK/big.txt"
[ -f "$BP_WORK/5m.txt" ] || python3 "$gen" 5000000 "$BP_WORK/5m.txt"
peers=${PEERS:-tev vim nano mg emacs kak}
[ -n "${TEV386_BEFORE:-}" ] && peers="tev tev-before ${peers#tev }"
for p in $peers; do
  case $p in tev*) ;; *) command -v "$p" >/dev/null || { echo "missing $p (apt-get install vim nano mg emacs-nox kakoune)"; exit 1; } ;; esac
done

res=$BP_WORK/openmem.jsonl
: > "$res"
for f in big.txt 5m.txt; do
  python3 "$here/pty/ptydrive.py" openmem "$(echo $peers | tr ' ' ',')" "$BP_WORK/$f" "$rounds" >> "$res"
done
echo "resident memory after opening, 80x24 pty, median of $rounds:"
python3 - "$res" <<'PY'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
files = list(dict.fromkeys(r["file"] for r in rows))
peers = list(dict.fromkeys(r["peer"] for r in rows))
print("  %-11s" % "peer" + "".join("%26s" % f for f in files))
for p in peers:
    cells = []
    for f in files:
        rs = [r for r in rows if r["peer"] == p and r["file"] == f and r["drawn_ok"]]
        if not rs:
            cells.append("%26s" % "-")
            continue
        kib = statistics.median(r["rss_kib"] for r in rs)
        t = statistics.median(r["t_drawn"] for r in rs)
        cells.append("%9.1f MB %5.2fx %5.2f s" % (kib / 1024, kib * 1024 / rs[0]["file_bytes"], t))
    print("  %-11s" % p + "".join(cells))
PY
for f in big.txt 5m.txt; do
  BENCH_BIG=$BP_WORK/$f BP_WORK=$BP_WORK/batch sh "$here/batch.sh" "$build" "$rounds" open readwrite
done
