#!/usr/bin/env bash
# Runs a Windows program under Wine in a private, display-less, quiet prefix.
# The prefix lives in a temporary folder and is made once; a lock keeps parallel
# test processes from initialising it twice.
set -euo pipefail
prefix=${IRONVALE_WINEPREFIX:-${TMPDIR:-/tmp}/ironvale-wine-$(id -u)}
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$prefix/.ironvale-ready" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -f "$prefix/.ironvale-ready" ]; then
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w || true
      touch "$prefix/.ironvale-ready"
    fi
  ) 9>"$prefix.lock"
fi
exec wine "$@"
