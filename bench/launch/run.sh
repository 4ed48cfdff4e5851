#!/usr/bin/env bash
# Builds a managed client of 60,000 files and times play_game from the call to the client's
# start (no login, Vulkan off: no early-exit watch) against `find TREE -iname realmlist.wtf`,
# each the median of 7 rounds after one warm-up; several runs show the spread.
# Usage: bench/launch/run.sh <folder holding bench_launch> [RUNS] [PARENT_FOLDER]
set -euo pipefail
bindir=$1
runs=${2:-3}
parent=${3:-${TMPDIR:-/tmp}}
for run in $(seq 1 "$runs"); do
  echo "== run $run"
  "$bindir/bench_launch" "$parent" | grep -v '^building\|^  '
done
