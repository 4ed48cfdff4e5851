# Sourced by the keyring checks (not a test itself).
# end_daemons_of DIR: a keyring daemon normally leaves with its session's bus; one that did not
# is ended by its id, found through the private runtime folder below DIR in its environment.
end_daemons_of() {
  local env_file pid
  for env_file in /proc/[0-9]*/environ; do
    if grep -qzF "XDG_RUNTIME_DIR=$1/" "$env_file" 2>/dev/null; then
      pid=${env_file#/proc/}
      kill "${pid%/environ}" 2>/dev/null || true
    fi
  done
}
