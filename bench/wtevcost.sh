#!/usr/bin/env bash
# wtev.exe under Wine on an Xvfb of its own: the time from launch to its
# window, and to its first answer to a key (by then it has painted: the
# TextOut count is above 0); then the GDI work of a PageDown and of a typed
# character, from msw_test_info before and after each key.
#   bench/wtevcost.sh BUILD_WIN_DIR FILE [RUNS]
# BUILD_WIN_DIR is a Windows build tree whose ctest has made its Wine prefix.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
tree=$(cd "$1" && pwd)
export WTEV_EXE=$tree/wtev.exe CMDRELAY_EXE=$tree/cmdrelay.exe TEV_SOURCE=$here WINE_TEMPLATE=$tree/wine-template
file=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
runs=${3:-5}
. "$here/tests/mswin/wine.sh"
make_prefix
start_xvfb
printf '[WTEV]\nTitle=WTEV bench\n' > "$WIN_INI"
cd "$WORK"
export TEV_LIBRARY="$(winpath "$here/tests/mswin/lib"),$(winpath "$here/lib")"
export TEV_REAL_LIB="$(winpath "$here/lib")" TEST_DIR="$(winpath "$WORK")"
lines() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }
window_up() { WID=$(xdotool search --name "WTEV bench" 2>/dev/null | head -1); [ -n "$WID" ]; }
now() { date +%s.%N; }
info() { sed -n "${1}p" info.log | tr -d '\r'; }  # cols rows TextOut cells ...
for r in $(seq "$runs"); do
  rm -f info.log
  t0=$(now)
  "$WINE" "$WTEV_EXE" "$(winpath "$file")" </dev/null >/dev/null 2>&1 &
  pid=$!
  until window_up; do kill -0 "$pid" 2>/dev/null || { echo "wtev.exe ended" >&2; exit 1; }; sleep 0.02; done
  t1=$(now)
  xdotool key ctrl+x ctrl+i
  until lines info.log 1; do sleep 0.02; done
  t2=$(now)
  read -r _ _ o0 c0 _ <<<"$(info 1)"
  xdotool key Next; sleep 0.5; xdotool key ctrl+x ctrl+i
  until lines info.log 2; do sleep 0.02; done
  read -r _ _ o1 c1 _ <<<"$(info 2)"
  xdotool key Right Right Right; sleep 0.3; xdotool key ctrl+x ctrl+i
  until lines info.log 3; do sleep 0.02; done
  read -r _ _ o2 c2 _ <<<"$(info 3)"
  sleep 0.3; xdotool key ctrl+x ctrl+i  # the request alone: its own drawing
  until lines info.log 4; do sleep 0.02; done
  read -r _ _ o3 c3 _ <<<"$(info 4)"
  xdotool key x; sleep 0.5; xdotool key ctrl+x ctrl+i
  until lines info.log 5; do sleep 0.02; done
  read -r _ _ o4 c4 _ <<<"$(info 5)"
  ro=$((o3 - o2)) rc=$((c3 - c2))
  echo "run $r: window $(echo "$t1 - $t0" | bc) s, first answer $(echo "$t2 - $t0" | bc) s;" \
       "start: $o0 TextOut $c0 cells; request alone: $ro TextOut $rc cells;" \
       "PageDown: $((o1 - o0 - ro)) TextOut $((c1 - c0 - rc)) cells; char: $((o4 - o3 - ro)) TextOut $((c4 - c3 - rc)) cells"
  "$WINESERVER" -k >/dev/null 2>&1 || true
  wait "$pid" 2>/dev/null || true
done
