#!/bin/sh
# Whole-process batch benchmarks of tev386 -script beside its peers, each
# command run ROUNDS times in turn (A B C A B C ...), medians of wall time and
# peak memory from /usr/bin/time:
#   readwrite  read a 1,000,000-line file into a buffer, write it back:
#              tev, cat (the physical limit), vim -es
#   open       read the same file into a buffer and quit: tev, vim -es
#   inserts    1,000,000 single-character insertions, each with two moves:
#              tev, vim -es (normal-mode commands in a loop), Lua (a floor)
# Usage: bench/batch.sh BUILD_DIR [ROUNDS [JOB...]]   (BUILD_DIR: a Release build)
# BENCH_BIG names another input for readwrite and open; TEV386_BEFORE another
# tev386 (an older build, say) that runs beside tev as "tev-before".
set -eu
build=${1:?build directory}
rounds=${2:-5}
[ $# -ge 2 ] && shift 2 || shift $#
jobs=${*:-readwrite inserts}
here=$(cd "$(dirname "$0")" && pwd)
work=${BP_WORK:-/tmp/bp-batch}
gen=${BENCH_GEN:-$here/../../shared/bench/gen.py}
mkdir -p "$work"
cmake --build "$build" --target tev386 >/dev/null
tev=$build/tev386
export TEV_LIBRARY="$here/../lib"
for tool in vim lua5.4 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install vim-nox lua5.4 time)"; exit 1; }
done

# run NAME CMD...: one timed run; appends "wall kib" to $work/NAME.times.
run() {
  name=$1; shift
  /usr/bin/time -o "$work/time.tmp" -f "%e %M" "$@" </dev/null >/dev/null 2>"$work/$name.err" ||
    { echo "$name failed:"; cat "$work/$name.err"; exit 1; }
  tail -1 "$work/time.tmp" >> "$work/$name.times"
}

# median NAME FIELD: the median of one column of NAME's runs.
median() {
  sort -n -k "$2" "$work/$1.times" | awk -v f="$2" '{ v[NR] = $f } END { print v[int((NR + 1) / 2)] }'
}

report() {
  base=$1; shift
  bw=$(median "$base" 1)
  for name in "$base" "$@"; do
    w=$(median "$name" 1); m=$(median "$name" 2)
    awk -v n="$name" -v w="$w" -v m="$m" -v b="$bw" \
      'BEGIN { printf "  %-10s %8.3f s  %8d KiB  %6.2fx tev\n", n, w, m, w / b }'
  done
}

big=${BENCH_BIG:-$work/big.txt}
before=${TEV386_BEFORE:-}
others=""
[ -n "$before" ] && others="tev-before"

if echo " $jobs " | grep -q ' readwrite '; then
  [ -f "$big" ] || python3 "$gen" 1000000 "$big"
  size=$(stat -c %s "$big")
  rm -f "$work"/tev.times "$work"/tev-before.times "$work"/cat.times "$work"/vim.times
  i=0
  while [ $i -lt "$rounds" ]; do
    BENCH_IN=$big BENCH_OUT=$work/tev_out.txt run tev "$tev" -script "$here/scripts/readwrite.kl"
    [ -n "$before" ] && BENCH_IN=$big BENCH_OUT=$work/tev_out.txt run tev-before "$before" -script "$here/scripts/readwrite.kl"
    run cat sh -c "cat '$big' > '$work/cat_out.txt'"
    run vim vim -u NONE -i NONE -es "+w! $work/vim_out.txt" '+q!' "$big"
    i=$((i + 1))
  done
  cmp -s "$big" "$work/tev_out.txt" || { echo "tev wrote another text"; exit 1; }
  cmp -s "$big" "$work/vim_out.txt" || { echo "vim wrote another text"; exit 1; }
  echo "readwrite: $(wc -l < "$big") lines, $size bytes, $rounds rounds, medians"
  report tev $others cat vim
  awk -v m="$(median tev 2)" -v s="$size" 'BEGIN { printf "  tev peak memory / file size: %.2f\n", m * 1024 / s }'
fi

if echo " $jobs " | grep -q ' open '; then
  [ -f "$big" ] || python3 "$gen" 1000000 "$big"
  rm -f "$work"/tev.times "$work"/tev-before.times "$work"/vim.times
  i=0
  while [ $i -lt "$rounds" ]; do
    BENCH_IN=$big run tev "$tev" -script "$here/scripts/open.kl"
    [ -n "$before" ] && BENCH_IN=$big run tev-before "$before" -script "$here/scripts/open.kl"
    run vim vim -u NONE -i NONE -es '+q!' "$big"
    i=$((i + 1))
  done
  echo "open: $(wc -l < "$big") lines, $(stat -c %s "$big") bytes, $rounds rounds, medians"
  report tev $others vim
fi

if echo " $jobs " | grep -q ' inserts '; then
  rm -f "$work"/tev.times "$work"/vim.times "$work"/lua.times
  i=0
  while [ $i -lt "$rounds" ]; do
    BENCH_OUT=$work/ins_tev.txt run tev "$tev" -script "$here/scripts/inserts.kl"
    BENCH_OUT=$work/ins_vim.txt run vim vim -u NONE -i NONE -es -c "source $here/scripts/inserts.vim"
    BENCH_OUT=$work/ins_lua.txt run lua lua5.4 "$here/scripts/inserts.lua"
    i=$((i + 1))
  done
  cmp -s "$work/ins_tev.txt" "$work/ins_lua.txt" || { echo "tev built another text"; exit 1; }
  # vim's buffer keeps the empty last line as one more newline.
  head -c 1000000 "$work/ins_vim.txt" | cmp -s - "$work/ins_tev.txt" || { echo "vim built another text"; exit 1; }
  echo "inserts: 1,000,000 insertions and 2,000,000 moves, $rounds rounds, medians"
  report tev vim lua
fi
