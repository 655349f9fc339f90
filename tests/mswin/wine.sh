# Shared by the Wine tests (sourced): a WINEPREFIX of the test's own, made
# from the template the mswin_prefix fixture prepares, an Xvfb of its own on
# a free display when asked, wtev.exe started in a window, and the cleanup
# of everything started, by pid.
#   WTEV_EXE, CMDRELAY_EXE, TEV_SOURCE, WINE_TEMPLATE come from ctest.
set -eu
WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)
export WINEDEBUG=-all
XVFB_PID=""
WORK=$(mktemp -d /tmp/wtev-test.XXXXXX)

cleanup() {
  if [ -n "${WINEPREFIX:-}" ]; then "$WINESERVER" -k >/dev/null 2>&1 || true; "$WINESERVER" -w 2>/dev/null || true; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# The prefix: hard links to the template's files that Wine only reads, real
# copies of those it writes (the registry and WIN.INI).
make_prefix() {
  export WINEPREFIX="$WORK/prefix"
  cp -al "$WINE_TEMPLATE" "$WINEPREFIX"
  for f in system.reg user.reg userdef.reg drive_c/windows/win.ini drive_c/windows/system.ini; do
    if [ -f "$WINE_TEMPLATE/$f" ]; then rm -f "$WINEPREFIX/$f"; cp "$WINE_TEMPLATE/$f" "$WINEPREFIX/$f"; fi
  done
  WIN_INI="$WINEPREFIX/drive_c/windows/win.ini"
}

# A Unix path as the Windows programs see it (drive Z: is the root).
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# Until cond (a command) holds, or fail after $1 seconds.
wait_for() {
  local limit=$1; shift
  local end=$(( $(date +%s) + limit ))
  until "$@"; do
    if [ "$(date +%s)" -ge "$end" ]; then echo "timed out waiting for: $*" >&2; return 1; fi
    sleep 0.1
  done
}

start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
  XVFB_PID=$!
  wait_for 20 test -s "$WORK/display"
  export DISPLAY=":$(cat "$WORK/display")"
  wait_for 20 xdotool_ready
}
xdotool_ready() { xdotool getmouselocation >/dev/null 2>&1; }

# A window test's own prefix and display; it runs in $WORK/run.
window_setup() {
  make_prefix
  start_xvfb
  mkdir -p "$WORK/run"
  cd "$WORK/run"
}

# wtev.exe on FILE with the test library before the real one, until its
# window (titled TITLE, the profile's) is up: WTEV_PID, WID; the pointer
# inside the window.
start_wtev() {  # TITLE FILE
  export TEV_LIBRARY="$(winpath "$TEV_SOURCE/tests/mswin/lib"),$(winpath "$TEV_SOURCE/lib")"
  export TEV_REAL_LIB="$(winpath "$TEV_SOURCE/lib")"
  export TEST_DIR="$(winpath "$WORK/run")"
  "$WINE" "$WTEV_EXE" "$2" </dev/null >"$WORK/wtev.out" 2>&1 &
  WTEV_PID=$!
  WTEV_TITLE=$1
  wait_for 60 window_up
  xdotool mousemove 300 200
}
window_up() { WID=$(xdotool search --name "$WTEV_TITLE" 2>/dev/null | head -1); [ -n "$WID" ]; }

# The log files the test library writes.
lines() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }  # FILE N: it has N lines at least
line_of() { sed -n "${2}p" "$1" | tr -d '\r'; }  # FILE N: line N (the editor writes CR-LF)
