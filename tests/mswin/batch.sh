#!/usr/bin/env bash
# wtev.exe -script batch.kl under Wine without a display, then the relay's
# faults: a stale result file that cannot be deleted, and a root with blanks.
. "$(dirname "$0")/wine.sh"
make_prefix
unset DISPLAY
mkdir -p "$WORK/run"
cd "$WORK/run"
export TEV_LIBRARY="$(winpath "$TEV_SOURCE/lib"),$(winpath "$TEV_SOURCE/tests/scripts/lib")"
export TEST_DIR="$(winpath "$WORK/run")"
"$WINE" "$WTEV_EXE" -script "$(winpath "$TEV_SOURCE/tests/mswin/batch.kl")" </dev/null
echo "batch.kl passed"

# A result file left over that cannot be deleted is never taken for the
# new command's status.
printf '7\nstale\n' > tevshell.tmp
chmod 444 tevshell.tmp
cat > stale.kl <<'KL'
variable s = -5;
define run () { ERROR_BLOCK { _clear_error (); } s = system ("exit 0"); }
run ();
if (s == 7) error ("the stale result was read");
if (s != 1) error (Sprintf ("status %d", s, 1));
quit_tev ();
KL
"$WINE" "$WTEV_EXE" -script "$(winpath "$WORK/run/stale.kl")" </dev/null
rm -f tevshell.tmp
echo "stale result refused"

# The relay under a root with blanks is found and run.
mkdir -p "$WORK/my root/bin"
cp "$CMDRELAY_EXE" "$WORK/my root/bin/cmdrelay.exe"
cat > root.kl <<'KL'
if (system ("exit 4") != 4) error ("the relay under a root with blanks");
quit_tev ();
KL
TEV_ROOT="$(winpath "$WORK/my root")" "$WINE" "$WTEV_EXE" -script "$(winpath "$WORK/run/root.kl")" </dev/null
echo "root with blanks"
