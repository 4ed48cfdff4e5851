#!/usr/bin/env bash
# Runs the X11 desktop checks ($2, with any further arguments) on a private Xvfb display, bare or
# under openbox ($1).
set -euo pipefail
wm=$1
test_bin=$2
source "$(dirname "$0")/display.bash"
start_display
[ "$wm" = openbox ] && start_window_manager
"$test_bin" --gtest_brief=1 "${@:3}" || { status=$?; echo "--- Xvfb ---" >&2; cat "$work/xvfb.log" >&2; exit "$status"; }
