#!/usr/bin/env bash
# wtev.exe in a window under Xvfb, driven with xdotool: the key table read
# back as bytes, mouse clicks and drags, a script menu, the clipboard, a
# screenshot probed at a few cells, a resize, and the profile at exit.
. "$(dirname "$0")/wine.sh"
window_setup
cat > "$WIN_INI" <<'INI'
[WTEV]
KeywordFG=yellow
StatusBG=brown
Title=WTEV test
INI
printf 'int main (void)\n{\n   return 42;\n}\n' > demo.c
start_wtev "WTEV test" demo.c

# The keys: all cases in one run, each between two ^T.
keys=()
want=()
while IFS=$'\t' read -r key bytes; do
  case "$key" in ''|'#'*) continue;; esac
  if [ "$key" = Num_Lock ]; then keys+=(Num_Lock); continue; fi
  keys+=(ctrl+t "$key" ctrl+t)
  want+=("$key:$bytes")
done <"$TEV_SOURCE/tests/mswin/keys.txt"
xdotool key --delay 15 "${keys[@]}"
wait_for 30 lines keys.log "${#want[@]}" || { cat -A keys.log; exit 1; }
fail=0
i=0
while IFS= read -r got; do
  w=${want[$i]}
  got=${got%$'\r'}
  got=${got# }
  if [ "$got" != "${w#*:}" ]; then echo "key ${w%%:*}: got [$got], want [${w#*:}]"; fail=1; fi
  i=$((i + 1))
done <keys.log
[ "$fail" = 0 ] && echo "keys: ${#want[@]} cases"
[ "$fail" = 0 ] || { cat "$WORK/wtev.out"; exit 1; }

xdotool key ctrl+x ctrl+i
wait_for 20 lines info.log 1
read -r cols rows outs cells cw ch clw clh ox oy <<<"$(line_of info.log 1)"
echo "window: $cols x $rows cells of $cw x $ch pixels at $ox,$oy; $outs TextOut calls, $cells cells so far"

# Mouse: a click at the top left cell, a Shift and a Ctrl click, a drag.
base=$(wc -l <keys.log)
xdotool mousemove $((ox + 2)) $((oy + 2)) key ctrl+t click 1 key ctrl+t
xdotool key ctrl+t keydown shift click 1 keyup shift key ctrl+t
xdotool key ctrl+t keydown ctrl click 1 keyup ctrl key ctrl+t
xdotool mousemove $((ox + 2)) $((oy + 40)) key ctrl+t mousedown 1 mousemove $((ox + 60)) $((oy + 40)) mouseup 1 key ctrl+t
wait_for 30 lines keys.log $((base + 4)) || { cat keys.log; exit 1; }
mouse_want=("27 0 68 108 27 0 85 108 | 1 1 1 0" "27 0 68 76 27 0 85 76 | 1 1 1 16"
            "27 0 68 12 27 0 85 12 | 1 1 1 8")
for i in 0 1 2; do
  got=$(line_of keys.log $((base + i + 1))); got=${got# }
  [ "$got" = "${mouse_want[$i]}" ] || { echo "mouse $i: got [$got], want [${mouse_want[$i]}]"; exit 1; }
done
drag=$(line_of keys.log $((base + 4)))
case "$drag" in *"27 0 68 108 27 0 0 108"*"27 0 85 108"*) ;; *) echo "drag: [$drag]"; exit 1;; esac
echo "mouse: clicks and a drag"

# The script's menu, chosen from the keyboard.
xdotool key alt+t l
wait_for 20 lines menu.log 1
echo "menu: chosen"

# The clipboard round trip.
xdotool key ctrl+x ctrl+y
wait_for 20 lines clip.log 1
[ "$(line_of clip.log 1)" = same ] || { echo "clipboard: $(cat clip.log)"; exit 1; }
echo "clipboard: the same text back"

xdotool mousemove $((ox + 300)) $((oy + 200))
# Pixels: the cursor cell (red background with the focus), the status line
# background from the profile by name (brown), a keyword1 cell (brightred,
# by name through the profile) on the first text line.
import -window root shot.png
cell_colours() {  # row col: the colours of one cell
  convert shot.png -crop "${cw}x${ch}+$((ox + $2 * cw))+$((oy + $1 * ch))" -unique-colors txt:- | tail -n +2
}
cell_colours 1 0 | grep -qi "#FF0000" || { echo "cursor cell:"; cell_colours 1 0; exit 1; }
cell_colours $((rows - 2)) 20 | grep -qi "#6E4A20" || { echo "status line:"; cell_colours $((rows - 2)) 20; exit 1; }
cell_colours 1 1 | grep -qi "#FF0000" || { echo "keyword1 cell:"; cell_colours 1 1; exit 1; }
echo "screenshot: cursor, status line and keyword colours"

# A resize to a size that is not a multiple of the cell.
xdotool windowsize "$WID" $((cw * 61 + 5)) $((ch * 20 + 7))
resized() { xdotool key ctrl+x ctrl+i; sleep 0.3; ! line_of info.log '$' | grep -q "^$cols $rows "; }
wait_for 20 resized
read -r cols2 rows2 outs cells cw ch clw clh ox oy <<<"$(line_of info.log '$')"
[ "$cols2" = $((clw / cw)) ] && [ "$rows2" = $((clh / ch)) ] || { echo "resize: $(line_of info.log '$')"; exit 1; }
echo "resize: $cols2 x $rows2 cells for $clw x $clh pixels"

# Leaving writes the window's place and size to the profile.
xdotool key ctrl+k e
wait_for 30 test ! -e "/proc/$WTEV_PID"
grep -q "^Width=" "$WIN_INI" && grep -q "^X=" "$WIN_INI" && grep -q "^brown=110,74,32" "$WIN_INI" ||
  { echo "profile:"; cat "$WIN_INI"; exit 1; }
echo "profile: written at exit"
