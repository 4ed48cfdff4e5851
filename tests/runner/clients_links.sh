#!/usr/bin/env bash
# A folder link inside a managed client that points outside it: the unfinished-download scan
# does not walk through it, and neither package cleanup nor uninstall touches what it points at.
# Under Wine a Unix folder link shows as a reparse point, as a junction does on Windows.
# Usage: clients_links.sh <ironvale-cmd> [<emulator>]
set -euo pipefail
cmd=$1
emulator=${2:-}
source "$(dirname "$0")/private_launcher.bash"

run() {
  run_launcher "$@" 2>&1 | tr -d '\r'
}

none='{"installed":false,"gamePath":null,"complete":false,"managed":false}'
if [ -n "$emulator" ] && [ "$(run get_client_install_state '{"game":"cata"}')" != "$none" ]; then
  export IRONVALE_WINEPREFIX="$work/prefix"
fi

client="$launcher/Cataclysm"
mkdir -p "$client/Interface/AddOns" "$work/outside"
printf 'keep' > "$work/outside/keep.txt"
printf 'half' > "$work/outside/big.MPQ.part"   # would make the client unfinished if walked
truncate -s 10474064 "$client/Wow.exe"
ln -s "$work/outside" "$client/Interface/AddOns/Linked"
ln -s "$work/outside" "$client/Outside"

state=$(run get_client_install_state '{"game":"cata"}')
case "$state" in '{"installed":true,'*) ;; *) fail "the scan went through a link: $state" ;; esac

# Through the link: refused before anything is deleted.
out=$(run prepare_optional_package_install '{"game":"cata","targetDir":null,"cleanupPaths":["Interface/AddOns/Linked/keep.txt"]}' || true)
[ "$out" = "Ruta insegura en manifest: Interface/AddOns/Linked/keep.txt" ] || fail "cleanup through a link: $out"
[ "$(cat "$work/outside/keep.txt")" = keep ] || fail "cleanup reached outside"

# The link itself: removed as a link where the system can (Wine cannot remove a Unix folder
# link and reports the failure); what it points at survives either way.
if out=$(run prepare_optional_package_install '{"game":"cata","targetDir":null,"cleanupPaths":["Interface/AddOns/Linked"]}'); then
  [ ! -e "$client/Interface/AddOns/Linked" ] || fail "the link is still there after success"
elif [ -z "$emulator" ]; then
  fail "cleanup of a link failed: $out"
fi
[ "$(cat "$work/outside/keep.txt")" = keep ] || fail "cleanup followed the link"

if out=$(run uninstall_game_client '{"game":"cata"}'); then
  [ "$out" = "$none" ] || fail "uninstall answered $out"
  [ -z "$(ls -A "$client")" ] || fail "uninstall left $(ls -A "$client")"
elif [ -z "$emulator" ]; then
  fail "uninstall with a link failed: $out"
else
  case "$out" in "No se pudo borrar "*) ;; *) fail "uninstall: $out" ;; esac
fi
[ "$(cat "$work/outside/keep.txt")" = keep ] && [ -f "$work/outside/big.MPQ.part" ] || fail "uninstall followed a link"
echo "ok"
