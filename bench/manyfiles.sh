#!/bin/sh
# Opening many files at once: tev386 -script visits N one-line files, each
# in a buffer of its own (bench/scripts/manyfiles.kl), for each N given;
# median wall time of ROUNDS runs, and the time per file. Opening them must
# grow linearly with N.
# Usage: bench/manyfiles.sh BUILD_DIR [ROUNDS [N...]]   (defaults: 3 rounds, 1000 2000 4000 10000)
set -eu
build=$(cd "${1:?build directory}" && pwd)
rounds=${2:-3}
[ $# -ge 2 ] && shift 2 || shift $#
counts=${*:-1000 2000 4000 10000}
here=$(cd "$(dirname "$0")" && pwd)
work=${BP_WORK:-/tmp/bp-manyfiles}
cmake --build "$build" --target tev386 >/dev/null
export TEV_LIBRARY="$here/../lib"

# files N: a directory of N one-line files, made once.
files() {
  d=$work/n$1
  if [ ! -f "$d/done" ]; then
    rm -rf "$d" && mkdir -p "$d"
    i=1
    while [ "$i" -le "$1" ]; do echo "file $i" > "$d/f$i.txt"; i=$((i + 1)); done
    touch "$d/done"
  fi
  echo "$d"
}

echo "tev386 -script manyfiles.kl FILE... ($rounds rounds, median)"
for n in $counts; do
  d=$(files "$n")
  : > "$work/times"
  r=0
  while [ "$r" -lt "$rounds" ]; do
    # Relative names keep the command line short; the script runs in the directory.
    (cd "$d" && /usr/bin/time -o "$work/time.tmp" -f "%e" \
       "$build/tev386" -script "$here/scripts/manyfiles.kl" f*.txt </dev/null >/dev/null 2>"$work/err") ||
      { echo "N=$n failed:"; cat "$work/err"; exit 1; }
    tail -1 "$work/time.tmp" >> "$work/times"
    r=$((r + 1))
  done
  sort -n "$work/times" | awk -v n="$n" '{ v[NR] = $1 } END { m = v[int((NR + 1) / 2)];
    printf "  %6d files  %8.2f s  %7.1f us/file\n", n, m, m * 1e6 / n }'
done
