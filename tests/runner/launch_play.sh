#!/usr/bin/env bash
# play_game through the real program against the client stand-in in a private launcher folder:
# the command answers while the client keeps running (the client holds none of the runner's
# streams and nobody waits for it), the client starts in its folder without arguments, and a
# remembered login reaches config.json only as protected bytes.
# Usage: launch_play.sh <ironvale-cmd> [<emulator>]
set -euo pipefail
cmd=$1
emulator=${2:-}
standin="$(dirname "$cmd")/ironvale-client-standin.exe"
source "$(dirname "$0")/private_launcher.bash"
command -v wine >/dev/null || { echo "SKIP: Wine is not installed"; exit 0; }
# A Wine prefix of this check's own, for the program under test and for the client alike.
export IRONVALE_WINEPREFIX="$work/prefix" WINEPREFIX="$work/prefix" WINEDEBUG=-all
trap 'WINEPREFIX="$IRONVALE_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY
# The prefix is made before anything is timed.
bash "$(dirname "$0")/../../scripts/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true

run() { run_launcher "$@" 2>>"$work/stderr" | tr -d '\r'; }
native() { if [ -n "$emulator" ]; then local p=${1//\//\\}; printf 'Z:%s' "$p"; else printf '%s' "$1"; fi; }
json_path() { native "$1" | sed 's/\\/\\\\/g'; }
expect_eq() { [ "$1" = "$2" ] || fail "$3: expected [$2], got [$1]"; }
settings_file() {
  if [ -n "$emulator" ]; then find "$work/prefix/drive_c/users" -path '*Ironvale/NewLauncher/config.json' | head -1
  else printf '%s' "$work/config/Ironvale/NewLauncher/config.json"; fi
}

client="$launcher/WotLK"
mkdir -p "$client/Data/esES"
cp "$standin" "$client/Wow.exe"
# The stand-in stays up for 20 s: an answer that waited for it, or for a stream it holds, is late.
printf '{"no_window":true,"exit_after_ms":20000}' > "$client/standin.json"
game="\"game\":\"wotlk\",\"gamePath\":\"$(json_path "$client")\",\"realmlistHost\":\"logon.test\""

begin=$(date +%s)
expect_eq "$(run play_game "{$game,\"login\":null}")" null "play_game without login"
took=$(( $(date +%s) - begin ))
[ "$took" -lt 15 ] || fail "play_game answered after ${took}s: it waited for the client"
# Wine may take tens of seconds to start a program on a busy machine; the wait ends once it runs.
for _ in $(seq 1 900); do grep -q '"started"' "$client/standin-events.jsonl" 2>/dev/null && break; sleep 0.1; done
started=$(grep '"started"' "$client/standin-events.jsonl") || fail "the client did not start"
case "$started" in *'"argc":1'*) ;; *) fail "arguments reached the client: $started" ;; esac
case "$started" in *'WotLK","event"'*) ;; *) fail "working folder: $started" ;; esac
grep -q 'SET realmlist "logon.test"' "$client/Data/esES/realmlist.wtf" || fail "realm list not written"
[ -d "$client/Cache" ] || fail "no Cache folder"

# A remembered login (DPAPI under Wine): bytes in config.json, never the password.
if [ -n "$emulator" ]; then
  password='S3cr3t-ñ-Pw'
  expect_eq "$(run play_game "{$game,\"login\":{\"username\":\" Thrall \",\"password\":\"$password\",\"remember\":true,\"useSaved\":false}}")" \
    null "play_game with a remembered login"
  file=$(settings_file)
  [ -f "$file" ] || fail "no config.json"
  grep -q "$password" "$file" && fail "the password is in config.json in clear"
  grep -q "$password" "$work/stderr" && fail "the password reached standard error"
  jq -e '.autologinWotlkPassword | length > 16 and all(. >= 0 and . <= 255)' "$file" >/dev/null || fail "protected bytes: $(cat "$file")"
  expect_eq "$(run get_autologin_state '{"game":"wotlk"}')" '{"enabled":true,"username":"Thrall","hasPassword":true}' "state"
  grep -q 'SET accountName "Thrall"' "$client/WTF/Config.wtf" || fail "account name not pre-filled"
  expect_eq "$(run clear_autologin_credentials '{"game":"wotlk"}')" '{"enabled":false,"username":"","hasPassword":false}' "clear"
fi
touch "$client/standin.quit"
echo "ok"
