# Shared by the Wine tests (sourced): a WINEPREFIX of the test's own, made
# from the template the mswin_prefix fixture prepares, an Xvfb of its own on
# a free display when asked, and the cleanup of everything started, by pid.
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
