#!/bin/sh
# Per-key latency typing into a big file beside the peers, in one run: each
# editor opens the 1,000,000-line file (57.5 MB) in an 80x24 pty with its own
# autosave as it comes (tev's every 300 hits, emacs's every 300 keys, vim's
# swap file every 200 characters; nano, mg and kakoune have none), and 620
# keys are typed at its top, each once the last one's update has settled
# (tev autosaves at keys 301 and 602). Reported: the time from a key to the
# last byte of its update, median, p99 and max over every key of every round.
# Usage: bench/latency.sh BUILD_DIR [ROUNDS [KEYS]]
#   TEV386_BEFORE=path  another tev386 measured beside as "tev-before"
#   PEERS="tev vim"     the peers (default: tev vim nano mg emacs kak, those installed)
#   BENCH_GEN=path      the generator of the file (default ../shared/bench/gen.py)
set -eu
build=$(cd "${1:?build directory}" && pwd)
rounds=${2:-3}
keys=${3:-620}
here=$(cd "$(dirname "$0")" && pwd)
export BP_WORK=${BP_WORK:-/tmp/bp-latency}
gen=${BENCH_GEN:-$here/../../shared/bench/gen.py}
mkdir -p "$BP_WORK"
cmake --build "$build" --target tev386 >/dev/null
export TEV386=$build/tev386
[ -f "$BP_WORK/big.txt" ] || python3 "$gen" 1000000 "$BP_WORK/big.txt"
peers=
for p in ${PEERS:-tev vim nano mg emacs kak}; do
  case $p in
    tev*) peers="$peers $p" ;;
    *) if command -v "$p" >/dev/null; then peers="$peers $p"; else echo "not installed, left out: $p"; fi ;;
  esac
done
[ -n "${TEV386_BEFORE:-}" ] && peers="tev tev-before $(echo $peers | sed 's/^tev *//')"

res=$BP_WORK/typing.jsonl
python3 "$here/pty/ptydrive.py" typing "$(echo $peers | tr ' ' ',')" "$BP_WORK/big.txt" "$rounds" "$keys" > "$res"
echo "key to the last byte of its update, $keys keys typed into big.txt (57.5 MB), 80x24 pty, $rounds rounds:"
python3 - "$res" <<'PY'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
print("  %-11s %9s %9s %9s  %-6s %s" % ("peer", "median", "p99", "max", "lost", "slowest keys (key: ms)"))
for p in dict.fromkeys(r["peer"] for r in rows):
    rs = [r for r in rows if r["peer"] == p]
    ms = sorted(x for r in rs for x in r["last_ms"])
    if not ms:
        print("  %-11s %9s" % (p, "-"))
        continue
    p99 = ms[min(len(ms) - 1, int(0.99 * len(ms)))]
    slow = sorted((s for r in rs for s in r["slowest"]), key=lambda s: -s[1])[:4]
    print("  %-11s %6.2f ms %6.2f ms %6.2f ms  %-6d %s" % (
        p, statistics.median(ms), p99, ms[-1], sum(r["lost"] for r in rs),
        "  ".join("%d: %.1f" % (k, v) for k, v in slow)))
PY
