#!/usr/bin/env bash
# Runs the X11 desktop checks ($2) on a private Xvfb display, bare or under openbox ($1).
set -euo pipefail
wm=$1
test_bin=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/ironvale-x11.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# The server keeps running between clients (-noreset): a reset would refuse the next test's
# connection. A display number of its own, far above those other programs take first; a number another
# server holds makes this one exit, and the next number is tried.
display=
for _ in $(seq 1 20); do
  n=$((200 + RANDOM % 700))
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    xdpyinfo -display ":$n" >/dev/null 2>&1 && { display=":$n"; break; }
    sleep 0.05
  done
  [ -n "$display" ] && { pids+=("$xvfb_pid"); break; }
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
done
[ -n "$display" ] || { echo "Xvfb no arranco" >&2; exit 1; }
export DISPLAY=$display
if [ "$wm" = openbox ]; then
  HOME="$work" openbox --sm-disable >"$work/wm.log" 2>&1 &
  pids+=($!)
  # The manager is up once it names its check window on the root.
  for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
fi
"$test_bin" --gtest_brief=1 "${@:3}" || { status=$?; echo "--- Xvfb ---" >&2; cat "$work/xvfb.log" >&2; exit "$status"; }
