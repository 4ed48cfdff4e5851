# Sourced by the client runner checks (not a test itself: ctest runs only *.sh).
# Sets up a private launcher: a copy of ironvale-cmd in a temporary folder, so that a client
# placed below it is managed, with settings in private XDG folders on Linux.
# Needs: cmd, emulator. Sets: work, launcher, exe; defines fail and run_launcher.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
launcher="$work/launcher"
mkdir -p "$launcher"
cp "$cmd" "$launcher/"
exe="$launcher/$(basename "$cmd")"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"

fail() { echo "FAIL: $*" >&2; exit 1; }
# The copied program, under the emulator when there is one.
run_launcher() { if [ -n "$emulator" ]; then "$emulator" "$exe" "$@"; else "$exe" "$@"; fi; }
