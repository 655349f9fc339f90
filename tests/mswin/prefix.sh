#!/bin/sh
# Makes the Wine prefix the tests copy, once per build tree.
set -eu
[ -f "$WINE_TEMPLATE/.done" ] && exit 0
rm -rf "$WINE_TEMPLATE"
mkdir -p "$WINE_TEMPLATE"
WINEPREFIX="$WINE_TEMPLATE" WINEDEBUG=-all "$WINE" wineboot -i >/dev/null 2>&1 || true
WINEPREFIX="$WINE_TEMPLATE" "$(dirname "$WINE")/wineserver" -w 2>/dev/null || WINEPREFIX="$WINE_TEMPLATE" wineserver -w
touch "$WINE_TEMPLATE/.done"
