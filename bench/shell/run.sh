#!/usr/bin/env bash
# The launcher window's start-up and idle memory, under Xvfb, next to the same page in
# headless Chromium. Run by hand, never by the tests.
#   bench/shell/run.sh BINDIR [RUNS]     e.g. bench/shell/run.sh build/release/bin 7
# Prints, as the median of RUNS runs:
#  - exec to the page's first contentful paint, as the page reports it through the bridge;
#  - the launcher's resident memory 5 s after start, and its WebKit helper processes' apart;
#  - headless Chromium's start to first contentful paint of the same page (ui/dist).
set -euo pipefail
bindir=$(cd "$1" && pwd)
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/ironvale-bench-shell.XXXXXX")
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec 9>"$work/display"
Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")" NO_AT_BRIDGE=1
unset DBUS_SESSION_BUS_ADDRESS

rss_kb() { awk '/^VmRSS/{print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
descendants() {
  local p
  for p in $(ps -o pid= --ppid "$1"); do echo "$p"; descendants "$p"; done
}
median() { sort -n | awk '{a[NR]=$1} END{print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

: >"$work/paint"; : >"$work/rss"; : >"$work/helpers"; : >"$work/chromium"
for i in $(seq 1 "$runs"); do
  rm -rf "$work/home"; mkdir -p "$work/home"
  export XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache"
  start_us=$(($(date +%s%N) / 1000))
  IRONVALE_BRIDGE_TRACE=1 "$bindir/ironvale-launcher" >/dev/null 2>"$work/trace" &
  pid=$!
  for _ in $(seq 1 300); do grep -q '^\[shell\] first-paint' "$work/trace" && break; sleep 0.05; done
  paint_us=$(sed -n 's/^\[shell\] first-paint .* at \([0-9]*\) us$/\1/p' "$work/trace" | head -n1)
  [ -n "$paint_us" ] || { echo "run $i: no first paint reported" >&2; kill "$pid"; exit 1; }
  echo $(((paint_us - start_us) / 1000)) >>"$work/paint"
  # Idle 5 s after start.
  while [ $(($(date +%s%N) / 1000 - start_us)) -lt 5000000 ]; do sleep 0.1; done
  rss_kb "$pid" >>"$work/rss"
  helpers=0
  for p in $(descendants "$pid"); do helpers=$((helpers + $(rss_kb "$p"))); done
  echo "$helpers" >>"$work/helpers"
  kill "$pid"; wait "$pid" 2>/dev/null || true
  node "$here/chromium-first-paint.mjs" >>"$work/chromium"
done

printf 'launcher: exec to first paint    %6s ms (median of %d)\n' "$(median <"$work/paint")" "$runs"
printf 'launcher: resident memory at 5 s %6s MB\n' "$(median <"$work/rss" | awk '{printf "%.1f", $1/1024}')"
printf 'WebKit helper processes at 5 s   %6s MB\n' "$(median <"$work/helpers" | awk '{printf "%.1f", $1/1024}')"
printf 'chromium --headless: first paint %6s ms\n' "$(median <"$work/chromium")"
