#!/usr/bin/env bash
# play_game through the headless runner, end to end: a private launcher folder holding a managed
# WotLK client whose Wow.exe is the client stand-in, and an external client beside it. The runner
# returns only once the automatic login has finished, so every check reads finished files.
# Runs inside wine_desktop.sh (a private X display and Wine prefix).
# Usage: play_e2e.sh <ironvale-cmd.exe> <stand-in .exe>
set -euo pipefail
cmd=$1
standin=$2
export LC_ALL=C.UTF-8
# Mesa's software Vulkan driver answers the probe, so DXVK is deployed for the crash case.
lvp=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
[ -f "$lvp" ] && export VK_ICD_FILENAMES=$lvp VK_DRIVER_FILES=$lvp

work=$(mktemp -d "${TMPDIR:-/tmp}/ironvale-play.XXXXXX")
trap 'rm -rf "$work"' EXIT
launcher="$work/launcher"
mkdir -p "$launcher"
cp "$cmd" "$launcher/"
exe="$launcher/$(basename "$cmd")"
step=setup
fail() {
  echo "FALLO ($step): $*" >&2
  echo "--- autologin.log" >&2
  cat "$log" >&2 2>/dev/null || true
  echo "--- stderr" >&2
  cat "$work/err" >&2 2>/dev/null || true
  echo "--- what the stand-in received" >&2
  cat "$launcher"/Clientes/*/standin-events.jsonl "$work"/external/wotlk/standin-events.jsonl >&2 2>/dev/null || true
  exit 1
}

wine "$exe" get_config '{}' >/dev/null  # makes the settings folder
settings=$(find "$WINEPREFIX/drive_c/users" -type d -path '*/AppData/Roaming/Ironvale/NewLauncher' | head -n1)
[ -n "$settings" ] || fail "no settings folder"
log="$settings/autologin.log"
config="$settings/config.json"

# The password: a character that needs Shift, two the US layout has no key for, one beyond
# U+FFFF and a space; JSON escapes keep the command line ASCII.
password_json='"Pa$$\u00f1\u20ac \ud83d\ude00x"'
password=$(jq -r -n "$password_json")

make_client() {  # folder, expected password, account pre-filled by hand (external only)
  local dir=$1
  mkdir -p "$dir/Data/esES" "$dir/Data/enUS" "$dir/WTF" "$dir/Cache/WDB" "$dir/Logs"
  cp "$standin" "$dir/Wow.exe"
  jq -n --arg p "$2" '{expected_password: $p}' >"$dir/standin.json"
  printf 'set realmlist old.example\r\n' >"$dir/Data/esES/realmlist.wtf"
  printf 'set realmlist old.example\r\n' >"$dir/Data/enUS/realmlist.wtf"
  printf 'SET realmlist "old.example"\r\nSET gxApi "d3d9"\r\n%s' "${3:-}" >"$dir/WTF/Config.wtf"
  echo cache >"$dir/Cache/WDB/creature.wdb"
}

# Ends the stand-in a run left open and forgets its events.
quit_client() {
  local dir=$1
  if [ -f "$dir/standin-events.jsonl" ] && ! grep -q '"event":"exit"' "$dir/standin-events.jsonl" &&
    ! grep -q '"event":"crashed"' "$dir/standin-events.jsonl"; then
    touch "$dir/standin.quit"
    for _ in $(seq 1 100); do grep -q '"event":"exit"' "$dir/standin-events.jsonl" && break; sleep 0.1; done
  fi
  rm -f "$dir/standin.quit" "$dir/standin-events.jsonl" "$dir/Logs/connection.log"
}

# play_game with a login (JSON or null); the result goes to $work/out, the error to $work/err.
play() {  # folder, host, login [--game ID]
  local dir=$1 host=$2 login=$3 game=wotlk args
  [ "${4:-}" = --game ] && game=$5
  args=$(jq -a -c -n --arg p "$(winepath -w "$dir")" --arg h "$host" --arg g "$game" \
    "{game: \$g, gamePath: \$p, realmlistHost: \$h, login: $login}")
  log_lines=$( (wc -l <"$log") 2>/dev/null || echo 0)
  wine "$exe" play_game "$args" >"$work/out" 2>"$work/err"
}
new_log() { tail -n +"$((log_lines + 1))" "$log"; }
events() { jq -c "select(.event == \"$2\")" "$1/standin-events.jsonl" 2>/dev/null || true; }

# The driver's lines with the process id, the window handle and the readiness line made fixed.
driver_lines() {
  new_log | grep '^\[wotlk\] ' | sed -E 's/proceso [0-9]+ /proceso PID /; s/hwnd=0x[0-9a-f]+\)/hwnd=HWND)/;
    s/^\[wotlk\] (senal: GlueXML.log (ya )?escrito \(login renderizado\)|login UI estable tras [0-9]+\.[0-9]s)$/[wotlk] LISTO/'
}
success_lines='[wotlk] proceso PID lanzado, iniciando autologin
[wotlk] esperando ventana del WoW (timeout 25s)...
[wotlk] ventana encontrada (hwnd=HWND)
[wotlk] foco en ventana OK
[wotlk] LISTO
[wotlk] login UI listo y estable con foco; iniciando tipeo
[wotlk] (evento) tipeando password
[wotlk] conexion detectada
[wotlk] finalizado OK'

check_typed() {  # folder, expected password
  local enter
  enter=$(events "$1" enter | tail -n1)
  [ "$(jq -r .password <<<"$enter")" = "$2" ] || fail "typed password: $enter"
  [ "$(jq -r .connects <<<"$enter")" = true ] || fail "no connection: $enter"
}

managed="$launcher/Clientes/wotlk"
make_client "$managed" "$password"

# --- a typed login with remember ---
step="remember"
play "$managed" " logon.example " "{username: \" jugador \", password: $password_json, remember: true, useSaved: false}" ||
  fail "exit $?"
[ "$(tr -d '\r' <"$work/out")" = null ] || fail "result $(cat "$work/out")"
for f in Data/esES/realmlist.wtf Data/enUS/realmlist.wtf; do
  grep -q 'logon.example' "$managed/$f" || fail "$f: $(cat "$managed/$f")"
  grep -q 'old.example' "$managed/$f" && fail "$f still names the old host"
done
grep -q 'SET realmlist "logon.example"' "$managed/WTF/Config.wtf" || fail "Config.wtf: $(cat "$managed/WTF/Config.wtf")"
grep -q 'SET accountName "jugador"' "$managed/WTF/Config.wtf" || fail "accountName: $(cat "$managed/WTF/Config.wtf")"
[ -d "$managed/Cache" ] && [ -z "$(ls -A "$managed/Cache")" ] || fail "Cache not emptied"
[ "$(new_log | head -n1)" = "[launcher] play_game game=wotlk path=$(winepath -w "$managed") login=SI" ] ||
  fail "first line: $(new_log | head -n1)"
[ "$(driver_lines)" = "$success_lines" ] || fail "driver lines: $(driver_lines)"
pid=$(events "$managed" started | jq -r .pid)
new_log | grep -qx "\[wotlk\] proceso $pid lanzado, iniciando autologin" || fail "pid $pid not in the log"
hwnd=$(events "$managed" window | jq -r .hwnd)
new_log | grep -qx "\[wotlk\] ventana encontrada (hwnd=$hwnd)" || fail "hwnd $hwnd not in the log"
check_typed "$managed" "$password"
jq -e '.autologinWotlkEnabled == true and .autologinWotlkUsername == "jugador" and
       (.autologinWotlkPassword | length) > 0 and (.autologinWotlkPassword | all(. >= 0 and . <= 255))' "$config" \
  >/dev/null || fail "config.json: $(cat "$config")"
for where in "$config" "$log" "$work/err"; do
  grep -qF 'Pa$$' "$where" && fail "the password in clear in $where"
done
echo "ok: typed login with remember"

# --- the remembered login ---
step="useSaved"
quit_client "$managed"
play "$managed" logon.example '{remember: false, useSaved: true}' || fail "exit $?"
new_log | grep -qx '\[launcher\] use_saved=true game=wotlk -> credenciales OK (user=jugador)' || fail "no use_saved line"
[ "$(driver_lines)" = "$success_lines" ] || fail "driver lines: $(driver_lines)"
check_typed "$managed" "$password"
echo "ok: saved login decrypted and typed"

# --- protected bytes damaged ---
step="damaged"
quit_client "$managed"
jq '.autologinWotlkPassword[8] = ((.autologinWotlkPassword[8] + 1) % 256)' "$config" >"$work/config" &&
  cp "$work/config" "$config"
if play "$managed" logon.example '{remember: false, useSaved: true}'; then fail "damaged bytes accepted"; fi
grep -q '^DPAPI decrypt: ' "$work/err" || fail "error: $(cat "$work/err")"
[ -z "$(events "$managed" started)" ] || fail "the client started"
echo "ok: damaged bytes refused"

# --- blank user name ---
step="blank"
if play "$managed" logon.example '{username: "   ", password: "x", remember: false, useSaved: false}'; then
  fail "blank name accepted"
fi
[ "$(tr -d '\r' <"$work/err" | tail -n1)" = "Usuario y contraseña son obligatorios para entrar." ] ||
  fail "error: $(cat "$work/err")"
new_log | grep -qx '\[launcher\] login directo game=wotlk -> usuario o password VACIOS' || fail "no log line"
[ -z "$(events "$managed" started)" ] || fail "the client started"
echo "ok: blank user name refused"

# --- Pandaria: no connection after the first attempt, so both fields are clicked and typed ---
step="pandaria"
pandaria="$launcher/Clientes/pandaria"
make_client "$pandaria" "Clave9"
jq -n '{signal_file: "gx.log", expected_password: "Clave9", expected_account: "jugador", connect_from_enter: 2}' \
  >"$pandaria/standin.json"
play "$pandaria" logon.example '{username: "jugador", password: "Clave9", remember: false, useSaved: false}' \
  --game pandaria || fail "exit $?"
new_log | grep -qx '\[pandaria\] (fallback) tipeando usuario' || fail "no fallback typing"
new_log | grep -qx '\[pandaria\] finalizado OK' || fail "no success"
clicks=$(events "$pandaria" click)
[ "$(wc -l <<<"$clicks")" = 2 ] || fail "clicks: $clicks"
# Each click lands within one pixel of its share of the client height, account field first.
jq -s -e '.[0].field == "account" and .[1].field == "password" and
  ((.[0].fraction - 0.515) | fabs) <= 1 / .[0].client_height and
  ((.[1].fraction - 0.605) | fabs) <= 1 / .[1].client_height' <<<"$clicks" >/dev/null || fail "clicks: $clicks"
enters=$(events "$pandaria" enter)
jq -s -e 'length == 2 and .[0].connects == false and .[1].account == "jugador" and .[1].password == "Clave9" and
  .[1].connects == true' <<<"$enters" >/dev/null || fail "enters: $enters"
quit_client "$pandaria"
echo "ok: pandaria fallback clicks"

# --- the foreground taken away mid-password: the run is cancelled and Enter never sent ---
step="focus"
quit_client "$managed"
jq -n '{expected_password: "abcdefgh", steal_focus_after_chars: 3}' >"$managed/standin.json"
play "$managed" logon.example '{username: "jugador", password: "abcdefgh", remember: false, useSaved: false}' ||
  fail "exit $?"
[ "$(new_log | tail -n1)" = "[wotlk] ERROR: El cliente de WoW se cerro o perdio el foco; AutoLogin cancelado." ] ||
  fail "last line: $(new_log | tail -n1)"
[ "$(events "$managed" focus_given_away | wc -l)" = 1 ] || fail "the stand-in never gave the focus away"
[ -z "$(events "$managed" enter)" ] || fail "Enter was sent: $(events "$managed" enter)"
[ "$(events "$managed" char | wc -l)" -lt 8 ] || fail "the whole password was typed"
quit_client "$managed"
echo "ok: focus lost mid-password"

# --- a client that never opens a window: the run gives up after its 25 s ---
step="no-window"
jq -n '{no_window: true}' >"$managed/standin.json"
play "$managed" logon.example '{username: "jugador", password: "abcdefgh", remember: false, useSaved: false}' ||
  fail "exit $?"
new_log | grep -qx '\[wotlk\] esperando ventana del WoW (timeout 25s)...' || fail "no window wait"
[ "$(new_log | tail -n1)" = "[wotlk] ERROR: No se pudo encontrar la ventana de WoW." ] ||
  fail "last line: $(new_log | tail -n1)"
quit_client "$managed"
jq -n --arg p "$password" '{expected_password: $p}' >"$managed/standin.json"
echo "ok: no window"

# --- an external client is started as it is ---
step="external"
external="$work/external/wotlk"
make_client "$external" "ext-clave1" 'SET accountName "jugador"'$'\r\n'
rm -rf "$external/Cache"
snapshot() { (cd "$external" && find . -path ./Logs -prune -o -path ./standin-events.jsonl -prune -o -type f -print0 |
  sort -z | xargs -0 sha256sum); }
before=$(snapshot)
play "$external" "" '{username: "jugador", password: "ext-clave1", remember: false, useSaved: false}' ||
  fail "exit $?"
[ "$(snapshot)" = "$before" ] || fail "the external client changed"
[ ! -e "$external/Cache" ] || fail "a Cache was made"
check_typed "$external" "ext-clave1"
quit_client "$external"
echo "ok: external client untouched"

# --- DXVK dies at start: withdrawn and started again on native Direct3D 9 ---
step="dxvk"
quit_client "$managed"
mkdir -p "$launcher/vulkan"
for f in d3d9.dll d3d9_v11.dll d3d9_x64.dll d3d9_v11_x64.dll; do echo "dxvk $f" >"$launcher/vulkan/$f"; done
jq '.vulkanEnabled = true' "$config" >"$work/config" && cp "$work/config" "$config"
play "$managed" logon.example null || fail "exit $?"
# The runner returns right after the second start: that client records itself a moment later.
for _ in $(seq 1 100); do [ "$(events "$managed" window | wc -l)" = 1 ] && break; sleep 0.1; done
[ "$(events "$managed" crashed | wc -l)" = 1 ] || fail "crashes: $(events "$managed" crashed)"
[ "$(events "$managed" started | wc -l)" = 2 ] || fail "starts: $(events "$managed" started)"
grep -q '^\[vulkan\] El cliente murio al arrancar con DXVK; retirando d3d9.dll y relanzando con D3D9 nativo.' \
  <(tr -d '\r' <"$work/err") || fail "no fallback line"
[ ! -e "$managed/d3d9.dll" ] || fail "d3d9.dll left"
jq -e '.vulkanEnabled == false' "$config" >/dev/null || fail "vulkanEnabled still on"
grep -q 'SET realmlist "logon.example"' "$managed/WTF/Config.wtf" || fail "Config.wtf: $(cat "$managed/WTF/Config.wtf")"
grep -q 'gxApi' "$managed/WTF/Config.wtf" && fail "Config.wtf not rewritten clean: $(cat "$managed/WTF/Config.wtf")"
quit_client "$managed"
echo "ok: DXVK crash, fallback and second start"
