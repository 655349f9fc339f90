#!/bin/bash
# tev386 beside its peers in an 80x24 pseudo-terminal.
# usage: bash bench/pty/run.sh [step...]    steps: setup open termcost longline report
# PEERS (default "tev vim nano mg emacs"), OPEN_RUNS (15), COST_RUNS (2),
# LONG_PEERS (default "tev nano vim mg": long lines take emacs minutes), LONG_RUNS (2);
# TEV386_BASE: another tev386, measured beside as the peer "tev-base";
# scratch files in $BP_WORK (/tmp/bp-pty), results in $BP_RESULTS ($BP_WORK/results).
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
export BP_WORK=${BP_WORK:-/tmp/bp-pty}
export BP_RESULTS=${BP_RESULTS:-$BP_WORK/results}
R=$BP_RESULTS
mkdir -p "$R"
STEPS=${*:-setup open termcost longline report}
PEERS=${PEERS:-tev vim nano mg emacs}
LONG_PEERS=${LONG_PEERS:-tev nano vim mg}
if [ -n "${TEV386_BASE:-}" ]; then PEERS="$PEERS tev-base"; LONG_PEERS="$LONG_PEERS tev-base"; fi
has() { case " $STEPS " in *" $1 "*) return 0;; esac; return 1; }

if has setup; then
  # the peers are for the benchmark only; ./check never needs them
  if ! command -v vim >/dev/null || ! command -v nano >/dev/null || ! command -v mg >/dev/null \
     || ! command -v emacs >/dev/null; then
    if [ "$(id -u)" = 0 ]; then
      apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        vim nano mg emacs-nox >/dev/null
    else
      echo "run.sh: install vim nano mg emacs-nox first (or run as root)" >&2
    fi
  fi
  python3 "$HERE/gen.py" 10000 "$BP_WORK/tenk.txt" 54
  {
    echo "cores: $(nproc)"; grep -m1 'model name' /proc/cpuinfo
    for p in vim nano mg emacs-nox; do dpkg-query -W -f='${Package} ${Version}\n' "$p"; done
    (cd "$HERE" && git log -1 --format='tev %h %cd')
    python3 --version
  } > "$R/versions.txt" 2>&1
fi

if has open; then
  timeout 900 python3 "$HERE/ptydrive.py" open "floor,$(echo $PEERS | tr ' ' ',')" \
    "$BP_WORK/tenk.txt" "${OPEN_RUNS:-15}" > "$R/open.jsonl" 2> "$R/open.err"
fi

if has termcost; then
  : > "$R/termcost.jsonl"
  for p in $PEERS; do
    timeout 300 python3 "$HERE/ptydrive.py" termcost "$p" "$BP_WORK/tenk.txt" "${COST_RUNS:-2}" \
      >> "$R/termcost.jsonl" 2>> "$R/termcost.err"
  done
fi

if has longline; then
  : > "$R/longline.jsonl"
  for p in $LONG_PEERS; do
    timeout 900 python3 "$HERE/ptydrive.py" longline "$p" "${LONG_RUNS:-2}" \
      >> "$R/longline.jsonl" 2>> "$R/longline.err"
  done
fi

if has report; then
  python3 "$HERE/report.py" | tee "$R/table.md"
fi
