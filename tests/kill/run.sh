#!/bin/bash
# Kills tev386 -script with SIGKILL at random moments of a large save, for
# each kind of save, then checks that no text was lost: every name holds the
# whole old or the whole new text, or (a save rewriting the file in place)
# the whole new text and the whole old text are in copies beside it; and the
# next visit names every leftover the killed save left.
#
#   run.sh [--rounds N] [--size MB] [--tev PATH] [--kinds "rename backup ..."]
#
# Under ctest it runs a short form (a few rounds of a few MB); by hand, e.g.
# run.sh --rounds 100, with the figures (survived/total per kind) at the end.
set -u
here=$(cd "$(dirname "$0")" && pwd)
rounds=5
size=30
tev=${TEV:-$here/../../build/tev386}
kinds="rename backup symlink hardlink rodir sticky"
while [ $# -gt 0 ]; do
  case $1 in
  --rounds) rounds=$2; shift 2 ;;
  --size) size=$2; shift 2 ;;
  --tev) tev=$2; shift 2 ;;
  --kinds) kinds=$2; shift 2 ;;
  *) echo "usage: $0 [--rounds N] [--size MB] [--tev PATH] [--kinds LIST]" >&2; exit 2 ;;
  esac
done
tev=$(cd "$(dirname "$tev")" && pwd)/$(basename "$tev")
[ -x "$tev" ] || { echo "no tev386 at $tev" >&2; exit 2; }
export TEV_LIBRARY=$here/../../lib

work=$(mktemp -d /tmp/tev-kill.XXXXXX)
chmod 0755 "$work"
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The two texts: different lengths, every line numbered.
lines=$((size * 1024 * 1024 / 16))
seq 1 "$lines" | sed 's/^/old line /' > "$work/old"
seq 1 "$lines" | sed 's/^/the new line /' > "$work/new"
chmod 0644 "$work/old" "$work/new"

# Kinds that need a directory another user cannot change run as nobody when
# we are root (root passes every permission check). A command prefix, not a
# function: the pid killed must be tev386's own.
if [ "$(id -u)" = 0 ]; then
  as_user="setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=$work/home"
else
  as_user="env HOME=$work/home"
fi

# setup KIND: a fresh round directory $work/r/d holding the old text under
# the names of the kind; sets target (the file visited), names (every name
# that must hold a whole text) and runner.
setup() {
  chmod -R u+w "$work/r" 2>/dev/null
  rm -rf "$work/r" "$work/home"
  mkdir -p "$work/r/d" "$work/home"
  chmod 0777 "$work/r" "$work/home"
  [ "$(id -u)" = 0 ] && chown 65534:65534 "$work/home"
  local d=$work/r/d
  cp "$work/old" "$d/f"
  target=$d/f names="$d/f" runner= backup=
  case $1 in
  rename) ;;
  backup) backup=1 ;;
  symlink) mv "$d/f" "$d/t"; ln -s t "$d/f"; names="$d/t" ;;
  hardlink) ln "$d/f" "$d/g"; names="$d/f $d/g" ;;
  rodir) chmod 0666 "$d/f"; chmod 0555 "$d"; runner=$as_user ;;
  sticky) chmod 0666 "$d/f"; chmod 1777 "$d"; runner=$as_user ;;
  esac
}

expected_name() {
  for n in $names "$work/r/d/f" "$work/r/d/f~"; do [ "$1" = "$n" ] && return 0; done
  return 1
}

# Every file left in the round's directory and the user's copies directory
# that is none of the kind's own names.
leftovers() {
  local f
  for f in "$work/r/d"/* "$work/r/d"/.[!.]* "$work/home/.tev-saves"/* "$work/home/.tev-saves"/.[!.]*; do
    [ -e "$f" ] || [ -L "$f" ] || continue
    expected_name "$f" || echo "$f"
  done
}

whole() { cmp -s "$1" "$work/old" || cmp -s "$1" "$work/new"; }

# run KIND: one save, killed at delay seconds after it began (none: not killed).
run() {
  local delay=$1 deadline
  rm -f "$work/r/mark"
  KILL_FILE=$target KILL_NEW=$work/new KILL_MARK=$work/r/mark KILL_BACKUP=$backup \
    $runner "$tev" -script "$here/save.kl" </dev/null >/dev/null 2>"$work/r/err" &
  pid=$!
  deadline=$((SECONDS + 60))
  while [ ! -e "$work/r/mark" ] && kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.002; done
  marked=$(date +%s%N)
  if [ "$delay" = none ]; then
    wait "$pid"; local s=$?; pid=; return $s
  fi
  sleep "$delay"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}

# check: 0 when no text was lost and the next visit names every leftover.
check() {
  local n ok=1 left
  left=$(leftovers)
  for n in $names; do
    whole "$n" && continue
    # Rewritten in part: the new text and the old must both be kept whole.
    local have_new= have_old=
    for c in $left "$work/r/d/f~"; do
      [ -f "$c" ] || continue
      cmp -s "$c" "$work/new" && have_new=1
      cmp -s "$c" "$work/old" && have_old=1
    done
    if [ -n "$have_new" ] && [ -n "$have_old" ]; then partial=$((partial + 1)); else ok=0; echo "  lost: $n" >&2; fi
  done
  [ -e "$work/r/d/f~" ] && ! cmp -s "$work/r/d/f~" "$work/old" && { ok=0; echo "  backup not the old text" >&2; }
  if [ -n "$left" ]; then
    KILL_FILE=$target $runner "$tev" -script "$here/visit.kl" </dev/null >/dev/null 2>"$work/r/visit"
    for n in $left; do
      grep -qF -e "$n" "$work/r/visit" || { ok=0; echo "  not named at the next visit: $n" >&2; }
    done
    named=$((named + 1))
  fi
  [ $ok = 1 ]
}

failed=0
for kind in $kinds; do
  # Another user's file needs root to set up; the user switch needs setpriv.
  if [ "$kind" = sticky ] && [ "$(id -u)" != 0 ]; then continue; fi
  if [ "$(id -u)" = 0 ] && [ -n "${as_user%%env *}" ] && ! command -v setpriv >/dev/null; then
    case $kind in rodir|sticky) echo "$kind: skipped (no setpriv)"; continue ;; esac
  fi
  # An uninterrupted save first: it must work, and it times the save.
  setup "$kind"
  if ! run none || ! cmp -s "$target" "$work/new"; then
    echo "$kind: the uninterrupted save failed" >&2; cat "$work/r/err" >&2
    failed=1; continue
  fi
  span=$(($(date +%s%N) - marked)) # from the start of the save to the end of the run
  [ -z "$(leftovers)" ] || { echo "$kind: a completed save left: $(leftovers)" >&2; failed=1; }
  survived=0 partial=0 named=0
  for ((i = 0; i < rounds; i++)); do
    setup "$kind"
    # A moment within the save, a little past its usual end.
    delay=$(awk -v s="$span" -v r="$RANDOM" 'BEGIN { printf "%.4f", s * 1.1 * r / 32768 / 1e9 }')
    run "$delay"
    if check; then survived=$((survived + 1)); else echo "$kind: round $i killed at ${delay}s lost text" >&2; fi
  done
  [ $survived = "$rounds" ] || failed=1
  line="$kind: $survived/$rounds survived ($partial rewritten in part and kept in copies, $named with leftovers named)"
  echo "$line"
done
exit $failed
