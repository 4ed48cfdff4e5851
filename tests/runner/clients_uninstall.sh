#!/usr/bin/env bash
# A Cataclysm client below a copy of the runner is reported installed, complete and managed;
# uninstalling it keeps only the uninstaller, and the next state reports no client.
# Usage: clients_uninstall.sh <ironvale-cmd> [<emulator>]
set -euo pipefail
cmd=$1
emulator=${2:-}
source "$(dirname "$0")/private_launcher.bash"

run() {
  run_launcher "$@" | tr -d '\r'
}

expect() {  # expect <label> <actual> <wanted>
  [ "$2" = "$3" ] || fail "$1: got '$2', wanted '$3'"
}

# The path as the launcher writes it in JSON: under Wine the root is drive Z: with backslashes.
json_path() {
  if [ -n "$emulator" ]; then printf 'Z:%s' "$1" | sed 's|/|\\\\|g'; else printf '%s' "$1"; fi
}

none='{"installed":false,"gamePath":null,"complete":false,"managed":false}'
if [ -n "$emulator" ] && [ "$(run get_client_install_state '{"game":"cata"}')" != "$none" ]; then
  # The shared Wine prefix's settings point at another client: use a prefix of our own.
  export IRONVALE_WINEPREFIX="$work/prefix"
fi
expect "state before" "$(run get_client_install_state '{"game":"cata"}')" "$none"

client="$launcher/Cataclysm"
mkdir -p "$client/Data/Interface/Cinematics" "$client/WTF" "$client/Cache/WDB"
for f in ijl15.dll unicows.dll WoW.mfil WoW.tfil Data/wow-update-base-15595.MPQ \
         Data/Interface/Cinematics/{Goblin,Worgen,WoW3X_Intro,WOW_Intro_LK,WOW_Wrathgate}_{1280,800}.avi \
         WTF/Config.wtf Cache/WDB/creaturecache.wdb unins000.exe; do
  printf 'data' > "$client/$f"
done
truncate -s 10474064 "$client/Wow.exe"

installed="{\"installed\":true,\"gamePath\":\"$(json_path "$client")\",\"complete\":true,\"managed\":true}"
expect "state of the fixture" "$(run get_client_install_state '{"game":"cata"}')" "$installed"
expect "uninstall" "$(run uninstall_game_client '{"game":"cata"}')" "$none"
expect "left in the client folder" "$(ls -A "$client")" "unins000.exe"
[ -f "$exe" ] || fail "the launcher's own program was deleted"
expect "state after" "$(run get_client_install_state '{"game":"cata"}')" "$none"
echo "ok"
