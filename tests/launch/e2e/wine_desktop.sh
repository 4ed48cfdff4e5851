#!/usr/bin/env bash
# Runs a command on a private X display with a Wine prefix of its own (WINEPREFIX, DISPLAY),
# so that windows, the foreground and synthetic input are real and nothing else shares them.
# Usage: wine_desktop.sh <stand-in .exe> <command> [arguments...]
# The stand-in's path reaches Windows programs as IRONVALE_STANDIN_EXE (a Windows path).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../support/private_display.bash"
standin=$1
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/ironvale-desktop.XXXXXX")
pids=()
cleanup() {
  WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

private_display "$work" 1280x1024x24 || { echo "Xvfb no arranco" >&2; exit 1; }

export WINEPREFIX="$work/prefix" WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wineboot -i >/dev/null 2>&1 || true
wineserver -w || true
IRONVALE_STANDIN_EXE=$(winepath -w "$standin")
export IRONVALE_STANDIN_EXE
"$@"
