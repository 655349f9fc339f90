#!/usr/bin/env bash
# wtev.exe with a profile it cannot use as it stands: colour texts that do
# not parse, a font face that does not exist, a huge FontHeight, and WIN.INI
# read-only. The window still opens with the defaults and the editor leaves
# cleanly. Also prints the drawing work of a PageDown and of a typed
# character (the measurements; nothing is timed).
. "$(dirname "$0")/wine.sh"
window_setup
cat > "$WIN_INI" <<'INI'
[WTEV]
Title=WTEV bad
Font=No Such Face At All
FontHeight=100000
StatusBG=1,2
StatusFG=1,2,3,4
RegionBG=nosuchname
black=0,0,0
INI
chmod 444 "$WIN_INI"
seq 1 400 > lines.txt
start_wtev "WTEV bad" lines.txt
info() { xdotool key ctrl+x ctrl+i; wait_for 20 lines info.log "$1"; read -r cols rows outs cells cw ch clw clh ox oy <<<"$(line_of info.log "$1")"; }
info 1
[ "$ch" -gt 0 ] && [ "$ch" -lt 100 ] || { echo "cell height $ch"; exit 1; }
import -window root shot.png
status=$(convert shot.png -crop "${cw}x${ch}+$((ox + 20 * cw))+$((oy + (rows - 2) * ch))" -unique-colors txt:- | tail -n +2)
echo "$status" | grep -qi "#000080" || { echo "status line: $status"; exit 1; }
echo "bad profile: defaults ($cols x $rows cells of $cw x $ch)"
o0=$outs c0=$cells
xdotool key Next; info 2
echo "PageDown: $((outs - o0 - 0)) TextOut calls, $((cells - c0)) cells (the info request included)"
o0=$outs c0=$cells
xdotool key x; info 3
echo "first typed character (the buffer becomes modified): $((outs - o0)) TextOut calls, $((cells - c0)) cells"
o0=$outs c0=$cells
xdotool key y; info 4
echo "typed character: $((outs - o0)) TextOut calls, $((cells - c0)) cells (the info request included)"
o0=$outs c0=$cells
info 5
echo "the info request alone: $((outs - o0)) TextOut calls, $((cells - c0)) cells"
xdotool key ctrl+k e n
wait_for 30 test ! -e "/proc/$WTEV_PID" || { xdotool key y; wait_for 30 test ! -e "/proc/$WTEV_PID"; }
echo "left cleanly with WIN.INI read-only"
