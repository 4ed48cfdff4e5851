#!/usr/bin/env bash
# A Linux player's whole flow through the real ironvale-cmd: a managed client whose Wow.exe is
# the client stand-in, run through Wine in a fresh prefix, on a private X display, with the saved
# login kept through a gnome-keyring in a private D-Bus session.
# Usage: play.sh <ironvale-cmd> <stand-in .exe> <native test window>
set -euo pipefail
cmd=$(realpath "$1")
standin=$(realpath "$2")
other_window=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)

# The whole check runs inside a D-Bus session of its own, with a home of its own.
if [ -z "${IRONVALE_PLAY_SESSION:-}" ]; then
  home=$(mktemp -d "${TMPDIR:-/tmp}/ironvale-play-home.XXXXXX")
  mkdir -m 700 "$home/run"
  status=0
  HOME="$home" XDG_RUNTIME_DIR="$home/run" IRONVALE_PLAY_SESSION=1 \
    dbus-run-session -- bash "$0" "$@" || status=$?
  source "$here/session.bash"
  end_daemons_of "$home"
  rm -rf "$home"
  exit "$status"
fi

source "$here/display.bash"
fail() {
  echo "FALLO: $*" >&2
  echo "--- autologin.log ---" >&2
  cat "$config/Ironvale/NewLauncher/autologin.log" >&2 2>/dev/null || true
  echo "--- eventos del cliente ---" >&2
  cat "$client/standin-events.jsonl" >&2 2>/dev/null || true
  exit 1
}

printf %s "clave-de-prueba" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
start_display
[ "${IRONVALE_PLAY_WM:-openbox}" = openbox ] && start_window_manager

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
wineserver -w || true
trap 'WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true; cleanup' EXIT

launcher="$work/launcher"
config="$work/config"
mkdir -p "$launcher" "$config"
cp "$cmd" "$launcher/"
exe="$launcher/$(basename "$cmd")"
export XDG_CONFIG_HOME="$config" XDG_DATA_HOME="$work/data"
settings="$config/Ironvale/NewLauncher/config.json"
log="$config/Ironvale/NewLauncher/autologin.log"

client="$launcher/WotLK"
mkdir -p "$client/Data" "$client/WTF" "$client/Logs"
cp "$standin" "$client/Wow.exe"

# A password with characters that need Shift (C, :) and ones this US layout has no key for.
password='Clave:Ñandú-7ü'
standin_settings() {  # the stand-in's settings, with extra members given as JSON text
  printf '{"expected_password":"%s","signal_delay_ms":200%s}' "$password" "${1:+,$1}" >"$client/standin.json"
}
run_cmd() { "$exe" "$@" 2>"$work/cmd.err"; }
play() {  # play LOGIN-JSON [extra environment...]
  local login=$1
  shift
  env "$@" "$exe" play_game "{\"game\":\"wotlk\",\"gamePath\":\"$client\",\"realmlistHost\":\"127.0.0.1\",\"login\":$login}" 2>"$work/cmd.err"
}
events() { cat "$client/standin-events.jsonl" 2>/dev/null || true; }
count_events() { events | grep -c "\"event\":\"$1\"" || true; }
# Ends the running stand-in and starts a fresh record for the next play.
end_client() {
  touch "$client/standin.quit"
  for _ in $(seq 1 100); do
    events | grep -q '"event":"exit"' && break
    sleep 0.1
  done
  wineserver -w || true
  rm -f "$client/standin.quit" "$client/standin-events.jsonl" "$client/Logs/"*.log
  : >"$log"
}

# --- a typed login, remembered ---
standin_settings
out=$(play "{\"username\":\" Heroe \",\"password\":\"$password\",\"remember\":true,\"useSaved\":false}") || fail "play: $(cat "$work/cmd.err")"
[ "$out" = null ] || fail "play answered $out"
grep -qx '\[wotlk\] conexion detectada' "$log" || fail "no connection in autologin.log"
grep -qx '\[wotlk\] finalizado OK' "$log" || fail "the run did not end well"
events | grep '"event":"enter"' | grep -qF "\"password\":\"$password\"" || fail "the client did not receive the exact password"
[ "$(count_events enter)" = 1 ] || fail "more than one Enter"
grep -qF "$password" "$settings" && fail "the password is in config.json in clear"
grep -qF "$password" "$log" && fail "the password is in autologin.log"
bytes=$(jq -c '.autologinWotlkPassword' "$settings")
case "$bytes" in '[1,'*) ;; *) fail "no sealed bytes in config.json: $bytes" ;; esac
[ "$(jq -r '.autologinWotlkUsername' "$settings")" = Heroe ] || fail "the account name was not stored trimmed"
[ "$(jq -r '.autologinWotlkEnabled' "$settings")" = true ] || fail "the saved login is not enabled"
end_client

# --- the saved login ---
out=$(play '{"username":null,"password":null,"remember":false,"useSaved":true}') || fail "useSaved: $(cat "$work/cmd.err")"
grep -qx '\[wotlk\] conexion detectada' "$log" || fail "no connection with the saved login"
events | grep '"event":"enter"' | grep -qF "\"password\":\"$password\"" || fail "the saved password did not arrive"
end_client

# --- no Secret Service: remember refused, nothing saved, nothing started ---
before=$(cat "$settings")
mkdir -p "$work/nobus"
if out=$(play "{\"username\":\"Otro\",\"password\":\"otra\",\"remember\":true,\"useSaved\":false}" -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/nobus"); then
  fail "remember without a keyring answered $out"
fi
grep -q '^Secret Service encrypt: no hay sesión de D-Bus' "$work/cmd.err" || fail "no keyring: $(cat "$work/cmd.err")"
[ "$(cat "$settings")" = "$before" ] || fail "settings changed without a keyring"
[ "$(count_events started)" = 0 ] || fail "a client started without a keyring"

# --- no Secret Service, a typed login without remember: typed all the same ---
# (It forgets the saved login, as any typed login without remember does; the saved settings
# are put back for the checks below.)
cp "$settings" "$work/settings.saved"
out=$(play "{\"username\":\"Heroe\",\"password\":\"$password\",\"remember\":false,\"useSaved\":false}" \
  -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/nobus") || fail "typed login without a keyring: $(cat "$work/cmd.err")"
[ "$out" = null ] || fail "typed login without a keyring answered $out"
grep -qx '\[wotlk\] conexion detectada' "$log" || fail "no connection without a keyring"
events | grep '"event":"enter"' | grep -qF "\"password\":\"$password\"" || fail "the typed password did not arrive"
end_client
cp "$work/settings.saved" "$settings"

# --- no Wine on the PATH: the error, nothing started ---
mkdir -p "$work/nowine"
if out=$(play '{"username":null,"password":null,"remember":false,"useSaved":true}' -u WINE PATH="$work/nowine"); then
  fail "play without Wine answered $out"
fi
grep -q 'No se encontro Wine' "$work/cmd.err" || fail "no Wine: $(cat "$work/cmd.err")"
[ "$(count_events started)" = 0 ] || fail "a client started without Wine"

# --- a deployed d3d9.dll: Wine is told to load it ---
external="$work/external"
mkdir -p "$external"
cp "$standin" "$external/Wow.exe"
printf 'dxvk' >"$external/d3d9.dll"
printf '{"crash_with_d3d9":false}' >"$external/standin.json"
out=$(env IRONVALE_PLAY_MARK=d3d9 "$exe" play_game "{\"game\":\"wotlk\",\"gamePath\":\"$external\",\"realmlistHost\":\"127.0.0.1\",\"login\":null}" 2>"$work/cmd.err") ||
  fail "play of an external client: $(cat "$work/cmd.err")"
found=
for _ in $(seq 1 100); do
  for env_file in /proc/[0-9]*/environ; do
    if grep -qzx 'IRONVALE_PLAY_MARK=d3d9' "$env_file" 2>/dev/null && grep -qzx 'WINEDLLOVERRIDES=mscoree,mshtml=;d3d9=n,b' "$env_file" 2>/dev/null; then
      found=$env_file
      break 2
    fi
  done
  sleep 0.1
done
[ -n "$found" ] || fail "no started process carries the d3d9 override"
[ -f "$external/d3d9.dll" ] || fail "the external client was changed"
touch "$external/standin.quit"

# --- the foreground taken away while the password is typed ---
# The stand-in opens another window after three characters and gives it the foreground as
# Windows knows it; Wine does not move the X focus for that, so another program takes the X
# focus then, and takes it back at once whenever it loses it, as a window that insists would.
standin_settings '"steal_focus_after_chars":3'
(
  for _ in $(seq 1 1500); do
    events | grep -q '"event":"focus_given_away"' && break
    sleep 0.02
  done
  exec "$other_window" "$work/other" --keep-focus 1
) &
stealer=$!
out=$(play '{"username":null,"password":null,"remember":false,"useSaved":true}') || fail "play: $(cat "$work/cmd.err")"
kill "$stealer" 2>/dev/null || true
wait "$stealer" 2>/dev/null || true
grep -qx '\[wotlk\] ERROR: El cliente de WoW se cerro o perdio el foco; AutoLogin cancelado.' "$log" || fail "no cancel message"
[ "$(count_events enter)" = 0 ] || fail "Enter reached the client after the focus was lost"
# Typing stopped: the whole password reached no window.
other_keys=$(cat "$work/other.keys" 2>/dev/null || true)
typed=$(( $(count_events char) + $(events | grep -c '"message":258' || true) + ${#other_keys} ))
[ "$typed" -lt "${#password}" ] || fail "the whole password was typed after the focus was lost ($typed characters)"
end_client
echo "ok"
