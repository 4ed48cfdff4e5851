# Sourced by the X11 checks (not a test itself). Gives the check a temporary folder and a private
# X server: `work`, `pids` (ended at exit), start_display (sets DISPLAY) and start_window_manager.
work=$(mktemp -d "${TMPDIR:-/tmp}/ironvale-x11.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The server keeps running between clients (-noreset): a reset would refuse the next client's
# connection. A display number of its own, far above those other programs take first; a number
# another server holds makes this one exit, and the next number is tried.
start_display() {
  local n pid
  for _ in $(seq 1 20); do
    n=$((200 + RANDOM % 700))
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      if xdpyinfo -display ":$n" >/dev/null 2>&1; then
        pids+=("$pid")
        export DISPLAY=":$n"
        return 0
      fi
      sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "Xvfb no arranco" >&2
  return 1
}

# openbox, up once it names its check window on the root.
start_window_manager() {
  HOME="$work" openbox --sm-disable >"$work/wm.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "openbox no arranco" >&2
  return 1
}
