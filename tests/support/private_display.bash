# Sourced by the checks that need a real X display of their own.
# private_display WORK GEOMETRY: starts Xvfb on a free display number (it names the number
# itself, so parallel checks never race for one), appends its pid to the caller's `pids`,
# exports DISPLAY, and returns 1 when the server did not come up. Its log is WORK/xvfb.log.
private_display() {
  local work=$1 geometry=$2
  exec 9>"$work/display"
  Xvfb -displayfd 9 -screen 0 "$geometry" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 9>&-
  for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || return 1
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
  unset WAYLAND_DISPLAY
}

# tray_host WORK: a notification-area host (trayer) at the bottom right of the display.
tray_host() {
  trayer --edge bottom --align right --widthtype pixel --width 100 --height 32 --SetDockType true \
    >"$1/trayer.log" 2>&1 &
  pids+=($!)
}
