#!/usr/bin/env bash
# Sets up what is missing, builds the Linux launcher with the local demo profile, starts the
# demo server (unless one already answers) and starts the launcher against it.
#   IRONVALE_DEMO_RATE   KiB per second for each demo file, so progress can be watched
#                        (default 2048; 0 for no limit)
# Arguments are passed to the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."

# The window needs an X display (directly, or XWayland on a Wayland desktop); say so before
# spending minutes on a build.
if [ -z "${DISPLAY:-}" ]; then
  echo "start.sh: no display (DISPLAY is not set); on a machine without one, run: xvfb-run scripts/start.sh" >&2
  exit 1
fi

scripts/setup.sh

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
build=build/demo
cmake --preset linux -B "$build" -DIRONVALE_PROFILE=demo -DIRONVALE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target ironvale-demo-server ironvale-launcher

origin=$(sed -n 's/.*"apiOrigin": *"\([^"]*\)".*/\1/p' deploy/demo.json)
port=${origin##*:}
probe() { curl -fsS --max-time 2 "$origin/api/launcher/config" 2>/dev/null | grep -q '"serverName"'; }

server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if probe; then
  echo "start.sh: the demo server already answers on $origin"
else
  log="$build/demo-server.log"
  "$build/bin/ironvale-demo-server" --port "$port" --rate "${IRONVALE_DEMO_RATE:-2048}" --log >"$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do
    probe && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
      server_pid=""
      echo "start.sh: the demo server did not start: $(tail -n 1 "$log")" >&2
      exit 1
    fi
    sleep 0.1
  done
  probe || { echo "start.sh: the demo server does not answer on $origin (log: $log)" >&2; exit 1; }
  echo "start.sh: demo server on $origin (log: $log)"
fi

# Not exec: the demo server started here stops when the launcher ends.
status=0
"$build/bin/ironvale-launcher" "$@" || status=$?
exit "$status"
