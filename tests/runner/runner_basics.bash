# Sourced by runner checks that drive the built ironvale-cmd in place (not a test itself: ctest
# runs only *.sh). Needs: cmd, emulator. Sets: work (removed on exit); defines run and fail.
run() { if [ -n "$emulator" ]; then "$emulator" "$cmd" "$@"; else "$cmd" "$@"; fi; }
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
