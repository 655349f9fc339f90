#!/bin/sh
# Reads a 1,000,000-line file into a buffer and writes it back, beside cat
# (the physical limit) and vim doing the same; wall time and peak memory
# from /usr/bin/time. Usage: bench/files.sh BUILD_DIR (configured with -DTEV_BENCH=ON).
set -eu
build=${1:?build directory}
work=${BP_WORK:-/tmp/bp}
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$work/big.txt" ] || python3 "$here/../../shared/bench/gen.py" 1000000 "$work/big.txt"
cmake --build "$build" --target files_bench >/dev/null
size=$(stat -c %s "$work/big.txt")
run() {
  name=$1; shift
  /usr/bin/time -f "$name %e s %M KiB" "$@" 2>&1 >/dev/null | tail -1
}
echo "file: $work/big.txt, $size bytes"
run tev "$build/files_bench" "$work/big.txt" "$work/tev_out.txt"
run cat sh -c "cat '$work/big.txt' > '$work/cat_out.txt'"
command -v vim >/dev/null && run vim vim -u NONE -i NONE -es "+w! $work/vim_out.txt" '+q!' "$work/big.txt" </dev/null
cmp "$work/big.txt" "$work/tev_out.txt" && echo "tev output identical"
