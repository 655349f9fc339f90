#!/bin/sh
# Runs the Kiln programs beside the same programs in Lua 5.4 and prints wall
# times and the Kiln/Lua ratio. Usage: bench/kiln_bench/run.sh BUILD_DIR [PROGRAM...]
# (a build configured with -DTEV_BENCH=ON, preferably Release).
set -eu
build=${1:?build directory}
shift
programs=${*:-fib loop forif concat strbuild lines sort match fillsum walk2d strsort}
here=$(cd "$(dirname "$0")" && pwd)
lua=${LUA:-lua5.4}
cmake --build "$build" --target kiln_run >/dev/null
# Best wall time of three runs in seconds, to the millisecond.
seconds() {
  best=
  for n in 1 2 3; do
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    t=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best" | awk '{ printf "%.3f", $1 / 1000 }'
}
printf "%-8s %10s %10s %8s\n" program kiln_s lua_s ratio
for p in $programs; do
  a=$("$build/kiln_run" "$here/$p.kl")
  b=$("$lua" "$here/$p.lua")
  [ "$a" = "$b" ] || echo "warning: $p results differ: kiln $a, lua $b"
  k=$(seconds "$build/kiln_run" "$here/$p.kl")
  l=$(seconds "$lua" "$here/$p.lua")
  printf "%-8s %10s %10s %8s\n" "$p" "$k" "$l" "$(echo "$k $l" | awk '{ if ($2 > 0) printf "%.2f", $1 / $2; else print "-" }')"
done
