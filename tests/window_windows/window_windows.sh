#!/usr/bin/env bash
# The real ironvale-launcher.exe under Wine, on a private Xvfb display with trayer as the tray
# host, against the stand-in WebView2 runtime. Observed from outside: the runtime's record of
# every call the launcher made, window facts read from the Win32 side (ironvale-winprobe) and
# the X server, exit codes and the bridge trace on standard error.
# Usage: window_windows.sh CASE <ironvale-launcher.exe> <WebView2Loader.dll (stand-in)>
#                          <ironvale-winprobe.exe> [<test_download.exe>]
#   CASE: host | old-runtime | evergreen | no-runtime | selftest | window | tray
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/private_display.bash"
case_name=$1
launcher_bin=$2
mock_dll=$3
probe_bin=$4
server_bin=${5:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/ironvale-winwindow.XXXXXX")
pids=()
# The window checks share one prefix of their own (ctest runs them one at a time): a prefix
# whose desktop process was started without a display cannot show windows on a later one.
prefix=${IRONVALE_WINEPREFIX:-${TMPDIR:-/tmp}/ironvale-wine-$(id -u)}-window
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FALLO ($case_name): $*" >&2
  echo "--- traza del launcher ---" >&2
  tail -n 40 "$work/launcher.err" >&2 2>/dev/null || true
  echo "--- registro del runtime de prueba ---" >&2
  tail -n 40 "$work/runtime.log" >&2 2>/dev/null || true
  exit 1
}

# --- the desktop: a private X server, a tray host, and Wine's desktop process on it ---
private_display "$work" 1920x1080x24 || fail "Xvfb no arranco"
# The tray host only where the tray is looked at: when it embeds the icon, trayer takes the X
# input focus, which Wine then reports as the icon window being in the foreground.
if [ "$case_name" = tray ]; then
  tray_host "$work"
fi
# Made once, like the other Windows checks' prefix; its display-less desktop ends with it.
IRONVALE_WINEPREFIX="$prefix" "$(dirname "$0")/../../scripts/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true
wineserver -k >/dev/null 2>&1 || true

# The program in a folder of its own, with the stand-in runtime beside it as WebView2Loader.dll.
mkdir -p "$work/app"
cp "$launcher_bin" "$work/app/ironvale-launcher.exe"
exe="$work/app/ironvale-launcher.exe"
cp "$mock_dll" "$work/app/WebView2Loader.dll"
: >"$work/control"
: >"$work/runtime.log"
export IRONVALE_MOCK_WEBVIEW2_LOG="$work/runtime.log" IRONVALE_MOCK_WEBVIEW2_CONTROL="$work/control"
export IRONVALE_BRIDGE_TRACE=1
runtime_key='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
wine reg delete "$runtime_key" /f >/dev/null 2>&1 || true

probe() { wine "$probe_bin" "$@" 2>/dev/null | tr -d '\r'; }
page() { printf '%s\n' "$*" >>"$work/control"; }  # the page of a view does something
start_launcher() {
  wine "$exe" "$@" >"$work/launcher.out" 2>"$work/launcher.err" &
  launcher_pid=$!
  pids+=($launcher_pid)
}
wait_until() {  # wait_until SECONDS COMMAND...: true once the command succeeds within SECONDS
  local end=$(($(date +%s%N) + $1 * 1000000000))
  shift
  until "$@"; do
    [ "$(date +%s%N)" -lt "$end" ] || return 1
    sleep 0.1
  done
}
logged() { grep -Fq -- "$1" "$work/runtime.log"; }
count() { grep -Fc -- "$1" "$work/runtime.log" || true; }
wait_logged() { wait_until "${2:-30}" logged "$1" || fail "el runtime no registro: $1"; }
traced() { grep -Eq -- "$1" "$work/launcher.err"; }
wait_traced() { wait_until "${2:-30}" traced "$1" || fail "no aparecio en la traza: $1"; }
exited() { ! kill -0 "$launcher_pid" 2>/dev/null; }
# A fatal start: the box is read into $text and dismissed, then the launcher must end with 1.
fatal_box_text() {  # fatal_box_text WHAT
  local code=0
  text=$(probe box "Ironvale Launcher" 60) || fail "$1: no aparecio el mensaje de error"
  echo "mensaje: $text"
  wait_until 20 exited || fail "$1: el launcher no termino tras cerrar el mensaje"
  wait "$launcher_pid" || code=$?
  [ "$code" = 1 ] || fail "$1: termino con $code, se esperaba 1"
}
# Facts of the launcher's windows from the Win32 side: "x y w h visible toolwindow".
rect() { probe rect "$1"; }
# The rectangle once the probe can read it: a window that is being resized or shown may not
# answer for a moment.
rect_read() {
  local r
  for _ in $(seq 1 50); do
    r=$(rect "$1") && [ -n "$r" ] && { echo "$r"; return 0; }
    sleep 0.1
  done
  return 1
}
# A probe action whose failure is the check's failure, said, rather than a silent exit.
act() { probe "$@" >/dev/null || fail "la sonda no pudo: $*"; }
focused() { [ "$(probe foreground)" = "$1" ]; }
rect_is() { [ "$(rect "$1" | cut -d' ' -f"$2")" = "$3" ]; }  # rect_is CLASS FIELDS VALUE
client_is() { [ "$(probe client "$1")" = "$2" ]; }
page_bounds() { grep -F "bounds $1 " "$work/runtime.log" | tail -n 1 | cut -d' ' -f3-; }  # "x y w h" of a view
page_is() { [ "$(page_bounds "$1")" = "$2" ]; }
tray_icon_shown() { [ -n "$(tray_icon_center)" ]; }
mapped_x() {  # the X window of the tray-status card is mapped
  local id
  id=$(xwininfo -root -tree | awk '/"Ironvale Launcher": \("ironvale-launcher.exe"/ && index($0, "330x118+") {print $1; exit}')
  [ -n "$id" ] && xwininfo -id "$id" | grep -q "Map State: IsViewable"
}
hidden_x() { ! mapped_x; }
card_geometry() {
  xwininfo -root -tree | awk '/"Ironvale Launcher": \("ironvale-launcher.exe"/ && index($0, "330x118+") {
    split($(NF-1), s, "[x+]"); print s[3], s[4], s[1], s[2]; exit }'
}
tray_icon_center() {  # Wine's icon window inside trayer's panel
  xwininfo -root -tree | awk '/\("explorer.exe" "explorer.exe"\)/ && $0 !~ /1x1\+/ && $0 !~ /100x32\+/ {
    split($(NF-1), s, "[x+]"); split($NF, a, "+"); print a[2] + int(s[1] / 2), a[3] + int(s[2] / 2); exit }'
}
expected_policy_start="Content-Security-Policy: default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: asset: http: https:; connect-src 'self' "
page_origin="https://launcher.ironvale.invalid/"

case "$case_name" in
host)
  start_launcher
  wait_logged "loaded main ok"
  wait_logged "loaded tray ok"
  # The page is asked for at the fixed origin, from memory, with the policy on every answer.
  logged "navigate main ${page_origin}index.html" || fail "la ventana principal no navego al origen de la pagina"
  logged "navigate tray ${page_origin}index.html?tray=1" || fail "la tarjeta no navego a su pagina"
  logged "filter main ${page_origin}* context=0" || fail "no se pidio el filtro de recursos del origen"
  grep -F "served main 200 ${page_origin}index.html " "$work/runtime.log" | grep -Fq "$expected_policy_start" ||
    fail "index.html sin la politica de seguridad"
  grep -F "served main 200 ${page_origin}index.html " "$work/runtime.log" | grep -Fq "X-Content-Type-Options: nosniff" ||
    fail "index.html sin nosniff"
  grep -Eq '^entry loader userdata=C:\\users\\[^\\]+\\AppData\\Local\\Ironvale\\NewLauncher\\WebView2 ' "$work/runtime.log" ||
    fail "la carpeta de datos de WebView2 no es la esperada: $(grep '^entry' "$work/runtime.log")"
  for view in main tray; do
    for setting in AreDevToolsEnabled=0 AreDefaultContextMenusEnabled=0 AreHostObjectsAllowed=0 IsWebMessageEnabled=1; do
      logged "setting $view $setting" || fail "$view: falta $setting"
    done
  done
  # Only the tray card is transparent.
  logged "background tray A=0 " || fail "la tarjeta no pidio un fondo transparente"
  ! logged "background main" || fail "la ventana principal pidio un fondo transparente"

  # One page message, one answer, to the window that asked.
  page 'main message {"id":1,"cmd":"window:app_version","args":{}}'
  page 'main message {"id":2,"cmd":"get_config","args":{}}'
  page 'main message esto no es JSON'
  page 'main message {"id":3,"cmd":"no_such_command","args":{}}'
  page 'main message-from https://evil.example/ {"id":4,"cmd":"window:app_version","args":{}}'
  page 'tray message {"id":5,"cmd":"hide_tray_status","args":{}}'
  page "main navigate https://evil.example/phish"
  page "main new-window https://evil.example/popup"
  page "main navigate ${page_origin}index.html"
  page "main resource ${page_origin}assets/no-such-file.js"
  page "main resource-unfiltered https://cdn.example/picture.png"
  page 'main message {"id":7,"cmd":"get_c\u0000onfig\nx","args":{"k":"a\u0000b"}}'
  page 'main message {"id":8,"cmd":"get_config","args":{"extra":[[[[[[[[[[1]]]]]]]]]]}}'
  page 'main message {"id":6,"cmd":"window:close","args":{}}'
  wait_logged 'post tray {"event":"window:close-requested","payload":null}'
  [ "$(count 'post main {"id":1,"ok":true,"value":"1.1.100"}')" = 1 ] || fail "window:app_version no tuvo exactamente una respuesta"
  [ "$(count '"id":1,')" = 2 ] || fail "la respuesta 1 llego tambien a otra ventana"
  [ "$(count 'post main {"id":2,"ok":true,"value":{')" = 1 ] || fail "get_config no tuvo exactamente una respuesta"
  [ "$(count 'post main {"id":null,"ok":false,"error":"Mensaje no valido')" = 1 ] || fail "el mensaje no JSON no tuvo exactamente una respuesta"
  [ "$(count 'post main {"id":3,"ok":false,"error":"Command no_such_command not found"}')" = 1 ] || fail "la orden desconocida no fue rechazada una vez"
  ! logged 'post main {"id":4,' && ! logged 'post tray {"id":4,' || fail "se atendio un mensaje de otro origen"
  [ "$(count 'post tray {"id":5,"ok":true,"value":null}')" = 1 ] || fail "la tarjeta no recibio su respuesta"
  ! logged 'post main {"id":5' || fail "la respuesta de la tarjeta llego a la ventana principal"
  # Events reach both windows.
  logged 'post main {"event":"window:close-requested","payload":null}' || fail "el evento no llego a la ventana principal"
  # Away from the page's origin nothing navigates and no window opens; the origin itself may.
  logged "navigation-starting main https://evil.example/phish cancel=1" || fail "la navegacion fuera del origen no se rechazo"
  logged "new-window main https://evil.example/popup handled=1" || fail "la ventana nueva no se rechazo"
  logged "navigation-starting main ${page_origin}index.html cancel=0" || fail "la pagina no pudo recargarse"
  grep -F "served main 404 ${page_origin}assets/no-such-file.js " "$work/runtime.log" | grep -Fq "$expected_policy_start" ||
    fail "un recurso inexistente no dio 404 con la politica"
  logged "unanswered main https://cdn.example/picture.png" || fail "una peticion ajena al origen no paso sin tocar"
  [ "$(count 'post main {"id":7,"ok":false,"error":"Command get_c\u0000onfig\nx not found"}')" = 1 ] ||
    fail "un nombre con NUL y salto de linea no fue rechazado una vez"
  [ "$(count 'post main {"id":8,"ok":true')" = 1 ] || fail "get_config con argumentos extra anidados no respondio una vez"
  grep -Eq '^\[bridge\] main request 7 get_c onfig x$' "$work/launcher.err" || fail "la traza no quedo en una linea"
  exited && fail "el launcher termino"
  ;;

old-runtime)
  # A runtime with only the first controller interface: no transparency, no scale, still works.
  export IRONVALE_MOCK_WEBVIEW2_OLD=1
  start_launcher
  wait_logged "loaded tray ok"
  page 'tray message {"id":1,"cmd":"window:app_version","args":{}}'
  wait_logged 'post tray {"id":1,"ok":true,"value":"1.1.100"}'
  ! logged "background" || fail "se llamo a una interfaz que el runtime no tiene"
  ! logged "scale" || fail "se llamo a una interfaz que el runtime no tiene"
  traced '^\[shell\] tray-status background opaque$' || fail "la traza no dice que la tarjeta quedo opaca"
  exited && fail "el launcher termino"
  ;;

evergreen)
  # No loader beside the program: the newest registered Evergreen runtime's own client library.
  rm "$work/app/WebView2Loader.dll"
  for v in 118.0.2088.46 120.0.2210.61; do
    mkdir -p "$work/runtime/$v/EBWebView/x64"
    cp "$mock_dll" "$work/runtime/$v/EBWebView/x64/EmbeddedBrowserWebView.dll"
  done
  location=$(winepath -w "$work/runtime")
  wine reg add "$runtime_key" /v pv /t REG_SZ /d 118.0.2088.46 /f >/dev/null 2>&1
  wine reg add "$runtime_key" /v location /t REG_SZ /d "$location" /f >/dev/null 2>&1
  wine reg add "$runtime_key" /v pv /t REG_SZ /d 120.0.2210.61 /f /reg:32 >/dev/null 2>&1
  wine reg add "$runtime_key" /v location /t REG_SZ /d "$location" /f /reg:32 >/dev/null 2>&1
  page 'main message {"id":1,"cmd":"window:app_version","args":{}}'
  code=0
  timeout 120 wine "$exe" --selftest >"$work/report.json" 2>"$work/launcher.err" || code=$?
  wine reg delete "$runtime_key" /f >/dev/null 2>&1 || true
  wine reg delete "$runtime_key" /f /reg:32 >/dev/null 2>&1 || true
  [ "$code" = 0 ] || fail "el autotest termino con $code: $(cat "$work/report.json")"
  logged "entry client userdata=" || fail "no se uso la biblioteca del runtime instalado"
  jq -e '.runtime.kind == "evergreen" and .runtime.installedVersion == "120.0.2210.61"' "$work/report.json" >/dev/null ||
    fail "no se eligio el runtime mas reciente: $(jq -c .runtime "$work/report.json")"
  ;;

no-runtime)
  rm "$work/app/WebView2Loader.dll"
  start_launcher
  fatal_box_text "sin runtime"
  case "$text" in
    *"error while running Ironvale launcher: "*"Microsoft Edge WebView2 Runtime"*"https://developer.microsoft.com/microsoft-edge/webview2/"*) ;;
    *) fail "el mensaje no dice que falta el runtime ni donde conseguirlo: $text" ;;
  esac
  grep -Fq "error while running Ironvale launcher: Este launcher necesita Microsoft Edge WebView2 Runtime" "$work/launcher.err" ||
    fail "el error no llego a la salida de diagnostico"
  ! grep -q . "$work/runtime.log" || fail "se cargo un runtime que no existe"
  # A runtime that cannot make the main window's view: the same fatal path, not a blank window.
  cp "$mock_dll" "$work/app/WebView2Loader.dll"
  IRONVALE_MOCK_WEBVIEW2_FAIL_VIEW=main start_launcher
  fatal_box_text "sin vista web"
  logged "controller-failed main" || fail "el runtime no fallo la vista como se le pidio"
  case "$text" in
    *"error while running Ironvale launcher: No se pudo crear la vista web de la ventana main: "*) ;;
    *) fail "el mensaje no dice que la vista web no se creo: $text" ;;
  esac
  ;;

selftest)
  page 'main message {"id":1,"cmd":"window:app_version","args":{}}'
  code=0
  timeout 120 wine "$exe" --selftest >"$work/report.json" 2>"$work/launcher.err" || code=$?
  [ "$code" = 0 ] || fail "el autotest termino con $code: $(cat "$work/report.json")"
  [ "$(wc -l <"$work/report.json")" = 1 ] || fail "el informe no es una sola linea JSON"
  jq -e '.ok == true and ([.checks[].name] | index("bridge_round_trip") != null and index("content_security_policy") != null
         and index("tray_transparent_background") != null and index("tray_icon_add_remove") != null
         and index("single_instance_handover") != null and index("main_page_loaded") != null)
         and .runtime.browserVersion == "mock-120.0.0.0"' "$work/report.json" >/dev/null ||
    fail "informe incompleto: $(cat "$work/report.json")"
  # The same against a runtime without transparency: the report says so and the exit code is 1.
  : >"$work/runtime.log"
  code=0
  IRONVALE_MOCK_WEBVIEW2_OLD=1 timeout 120 wine "$exe" --selftest >"$work/report.json" 2>"$work/launcher.err" || code=$?
  [ "$code" = 1 ] || fail "el autotest con un runtime sin transparencia termino con $code"
  jq -e '.ok == false and (.checks[] | select(.name == "tray_transparent_background") | .ok) == false
         and (.checks[] | select(.name == "bridge_round_trip") | .ok) == true' "$work/report.json" >/dev/null ||
    fail "el informe no senala la transparencia: $(cat "$work/report.json")"
  # A runtime that cannot make the main window's view: the report says so, no box is shown.
  code=0
  IRONVALE_MOCK_WEBVIEW2_FAIL_VIEW=main timeout 120 wine "$exe" --selftest >"$work/report.json" 2>"$work/launcher.err" || code=$?
  [ "$code" = 1 ] || fail "el autotest sin vista principal termino con $code"
  jq -e '.ok == false and (.checks[] | select(.name == "main_page_loaded") | .ok) == false' "$work/report.json" >/dev/null ||
    fail "el informe no senala la vista principal: $(cat "$work/report.json")"
  ;;

window)
  start_launcher
  wait_logged "loaded main ok"
  wait_until 10 rect_is IronvaleLauncherMain 5 1 ||
    fail "la ventana principal no se mostro"
  # The page is 1280 x 760 at 96 dpi inside the 4-pixel resize frame: the window is 1288 x 768,
  # centred on the 1920 x 1080 screen, in the taskbar, focused.
  read -r x y w h visible tool < <(rect_read IronvaleLauncherMain) || fail "no se pudo leer la ventana principal"
  [ "$w $h" = "1288 768" ] || fail "tamano $w x $h, se esperaba 1288 x 768"
  [ "$x $y" = "316 156" ] || fail "posicion $x,$y, se esperaba centrada en 316,156"
  [ "$tool" = 0 ] || fail "la ventana no esta en la barra de tareas"
  wait_until 5 page_is main "4 4 1280 760" || fail "la pagina mide $(page_bounds main), se esperaba 1280 x 760 en 4,4"
  wait_until 5 focused IronvaleLauncherMain || fail "la ventana principal no tiene el foco: $(probe foreground)"
  # The X window matches: no frame of Wine's added around it.
  xwininfo -root -tree | grep -q '"Ironvale Launcher": ("ironvale-launcher.exe" "ironvale-launcher.exe")  1288x768+316+156' ||
    fail "la ventana X no mide 1288x768 en 316,156"
  # The page is never smaller than 1120 x 650, the size its layout is made for.
  act resize IronvaleLauncherMain 800 600
  read -r x y w h visible tool < <(rect_read IronvaleLauncherMain) || fail "no se pudo leer la ventana principal"
  [ "$w $h" = "1128 658" ] || fail "tras reducir a 800 x 600 mide $w x $h, se esperaba 1128 x 658"
  wait_until 5 page_is main "4 4 1120 650" || fail "en el minimo la pagina mide $(page_bounds main)"
  act resize IronvaleLauncherMain 1288 768
  # Maximised, the page fills the work area exactly (the frame that overhangs it is cut off);
  # restored, the window is back at its size.
  page 'main message {"id":9,"cmd":"window:toggle_maximize","args":{}}'
  wait_logged 'post main {"id":9,"ok":true,"value":null}' 10
  wait_until 5 client_is IronvaleLauncherMain "0 0 1920 1080" || fail "maximizada, el area de la ventana es $(probe client IronvaleLauncherMain)"
  wait_until 5 page_is main "0 0 1920 1080" || fail "maximizada, la pagina mide $(page_bounds main)"
  page 'main message {"id":10,"cmd":"window:toggle_maximize","args":{}}'
  wait_until 5 rect_is IronvaleLauncherMain 3,4 "1288 768" || fail "restaurada mide $(rect IronvaleLauncherMain)"
  wait_until 5 page_is main "4 4 1280 760" || fail "restaurada, la pagina mide $(page_bounds main)"
  # Close: to the tray, out of the taskbar, the process stays, both pages hear of it.
  act move IronvaleLauncherMain 5 5
  act close IronvaleLauncherMain
  wait_until 5 rect_is IronvaleLauncherMain 5,6 "0 1" ||
    fail "al cerrar, la ventana no quedo oculta y fuera de la barra de tareas: $(rect IronvaleLauncherMain)"
  wait_logged 'post main {"event":"window:close-requested","payload":null}' 5
  wait_logged 'post tray {"event":"window:close-requested","payload":null}' 5
  sleep 1
  exited && fail "el proceso termino al cerrar la ventana"
  # A second start hands over and leaves with 0; the first window comes back, centred, focused.
  code=0
  timeout 60 wine "$exe" >"$work/second.out" 2>&1 || code=$?
  [ "$code" = 0 ] || fail "el segundo arranque termino con $code"
  wait_until 5 rect_is IronvaleLauncherMain 1-6 "316 156 1288 768 1 0" ||
    fail "la primera ventana no volvio centrada: $(rect IronvaleLauncherMain)"
  wait_until 5 focused IronvaleLauncherMain || fail "la ventana devuelta no tiene el foco: $(probe foreground)"
  [ "$(count "create-controller main")" = 1 ] || fail "el segundo arranque creo otra vista"
  # Hand-overs that are not ours change nothing: wrong tag, torn, empty, NUL bytes and breaks.
  act close IronvaleLauncherMain
  wait_until 5 rect_is IronvaleLauncherMain 5 0 || fail "la ventana no se oculto"
  for bad in "0x4948564f|IRONVALE-HANDOVER-1\\nxx" "0x1|IRONVALE-HANDOVER-1\\n" "0x4948564f|" \
             "0x4948564f|IRONVALE-HANDOVER-1\\n\\x01\\0\\0\\0\\x39\\0\\n"; do
    answer=$(probe copydata "${bad%%|*}" "${bad#*|}") || fail "no se encontro la ventana de la instancia"
    [ "$answer" = 0 ] || fail "se acepto una entrega mal formada: $bad"
  done
  sleep 0.5
  rect_is IronvaleLauncherMain 5 0 || fail "una entrega mal formada devolvio la ventana"
  exited && fail "una entrega mal formada termino el launcher"
  # Killed in the middle: the next start is a new instance, not a hand-over to the dead one.
  kill -9 "$launcher_pid" 2>/dev/null || true
  wine taskkill /f /im ironvale-launcher.exe >/dev/null 2>&1 || true
  wait_until 10 bash -c "! wine '$probe_bin' rect IronvaleLauncherMain >/dev/null 2>&1" || fail "el launcher no termino"
  start_launcher
  wait_until 30 rect_is IronvaleLauncherMain 5 1 || fail "tras matar el primero, un nuevo arranque no mostro la ventana"
  ;;

tray)
  [ -n "$server_bin" ] || fail "falta el servidor de prueba"
  start_launcher
  wait_logged "loaded tray ok"
  wait_until 20 tray_icon_shown ||
    fail "el icono no aparecio en la bandeja"
  read -r ix iy < <(tray_icon_center) || fail "no se encontro el icono de la bandeja"
  # Tray click: minimize_to_tray, then one left click on the icon brings it back.
  page 'main message {"id":11,"cmd":"minimize_to_tray","args":{}}'
  wait_logged 'post main {"id":11,"ok":true,"value":null}' 5
  [ "$(rect IronvaleLauncherMain | cut -d' ' -f5)" = 0 ] || fail "minimize_to_tray no oculto la ventana"
  xdotool mousemove "$ix" "$iy" sleep 0.3 click 1
  wait_until 5 rect_is IronvaleLauncherMain 5,6 "1 0" ||
    fail "un clic en el icono no devolvio la ventana"
  wait_until 5 focused IronvaleLauncherMain || fail "la ventana devuelta por el icono no tiene el foco: $(probe foreground)"
  xdotool mousemove 900 500
  # Hovering shows nothing while no download runs.
  xdotool mousemove "$ix" "$iy"
  wait_traced '^\[tray\] pointer ' 5
  sleep 1
  hidden_x || fail "la tarjeta aparecio sin descarga"
  xdotool mousemove 900 500
  sleep 1

  # A slow download from a loopback server, started by the page.
  head -c 40000000 /dev/urandom >"$work/big.bin"
  printf '{"routes":[{"path":"/big.bin","file":"%s","rate":2000000}]}' "$(winepath -w "$work/big.bin" | sed 's/\\/\\\\/g')" >"$work/server.json"
  wine "$server_bin" --serve "$(winepath -w "$work/server.json")" >"$work/server.out" 2>&1 &
  pids+=($!)
  wait_until 30 grep -q '^PORT' "$work/server.out" || fail "el servidor de prueba no arranco"
  port=$(sed -n 's/^PORT \([0-9]*\).*/\1/p' "$work/server.out" | tr -d '\r')
  mkdir -p "$work/app/Cliente"
  target=$(winepath -w "$work/app/Cliente" | sed 's/\\/\\\\/g')
  page "main message {\"id\":20,\"cmd\":\"start_download\",\"args\":{\"targetDir\":\"$target\",\"files\":[{\"path\":\"Data/big.bin\",\"url\":\"http://127.0.0.1:$port/big.bin\"}]}}"
  wait_logged 'post main {"id":20,"ok":true,"value":null}' 20
  wait_logged 'post tray {"event":"download-progress"' 20

  # Hover: the 330 x 118 card, its bottom edge 18 px above the pointer, centred on it, on screen.
  xdotool mousemove "$ix" $((iy - 1))
  shown_at=$(date +%s%N)
  wait_until 5 mapped_x || fail "la tarjeta no aparecio al pasar sobre el icono"
  read -r cx cy cw ch < <(card_geometry) || fail "no se pudo leer la tarjeta de la bandeja"
  [ "$cw $ch" = "330 118" ] || fail "la tarjeta mide $cw x $ch"
  [ $((cy + ch)) -eq $((iy - 1 - 18)) ] || fail "borde inferior en $((cy + ch)), se esperaba $((iy - 1 - 18))"
  want_x=$((ix - 165))
  [ "$want_x" -gt $((1920 - 330)) ] && want_x=$((1920 - 330))
  [ "$cx" -eq "$want_x" ] || fail "la tarjeta empieza en x=$cx, se esperaba $want_x"
  [ "$(probe foreground)" != IronvaleLauncherTrayStatus ] || fail "la tarjeta se llevo el foco"
  read -r _ _ _ _ _ tool < <(rect_read IronvaleLauncherTrayStatus) || fail "no se pudo leer la ventana de la bandeja"
  [ "$tool" = 1 ] || fail "la tarjeta no es una ventana de herramientas"

  # The page hides it within the 3 s and the pointer moves again: the first auto-hide is stale,
  # the card stays until 3 s after the second show.
  page 'tray message {"id":21,"cmd":"hide_tray_status","args":{}}'
  wait_until 3 hidden_x || fail "hide_tray_status no oculto la tarjeta"
  # Far enough from the first show that the two auto-hides are a second apart.
  until [ $((($(date +%s%N) - shown_at) / 1000000)) -ge 1500 ]; do sleep 0.05; done
  xdotool mousemove "$ix" "$iy"
  reshown_at=$(date +%s%N)
  wait_until 3 mapped_x || fail "la tarjeta no volvio al mover el puntero"
  until [ $((($(date +%s%N) - shown_at) / 1000000)) -ge 3500 ]; do sleep 0.05; done
  since_reshow=$((($(date +%s%N) - reshown_at) / 1000000))
  [ "$since_reshow" -lt 2800 ] || fail "la prueba fue demasiado lenta para distinguir los dos ocultados ($since_reshow ms)"
  mapped_x || fail "el ocultado del primer paso (generacion antigua) oculto la tarjeta"
  # Held still over the icon: hidden 3 s after the last movement.
  wait_until 4 hidden_x || fail "la tarjeta no se oculto 3 s despues del ultimo movimiento"
  hidden_after=$((($(date +%s%N) - reshown_at) / 1000000))
  [ "$hidden_after" -ge 2900 ] || fail "la tarjeta se oculto a los $hidden_after ms, antes de 3 s"
  echo "auto-ocultado $hidden_after ms despues del ultimo movimiento"

  # Leaving the icon hides it after about 450 ms.
  xdotool mousemove "$ix" $((iy - 1))
  wait_until 3 mapped_x || fail "la tarjeta no volvio"
  left=$(date +%s%N)
  xdotool mousemove 900 500
  wait_until 3 hidden_x || fail "la tarjeta no se oculto al salir del icono"
  gone=$((($(date +%s%N) - left) / 1000000))
  [ "$gone" -ge 400 ] || fail "la tarjeta se oculto a los $gone ms de salir, antes de 450 ms"
  echo "tarjeta oculta $gone ms despues de salir del icono"

  # "Salir" ends the process with 0 while the download runs; the .part stays.
  xdotool mousemove "$ix" "$iy" sleep 0.3 click 3
  menu=""
  for _ in $(seq 1 30); do
    menu=$(probe menu) && break
    menu=""
    sleep 0.2
  done
  [ -n "$menu" ] || fail "el menu del icono no aparecio"
  read -r mx my mw mh <<<"$menu"
  # Two items of one height: "Abrir launcher" above, "Salir" below.
  xdotool mousemove $((mx + mw / 2)) $((my + mh * 3 / 4)) sleep 0.3 click 1
  wait_until 10 exited || fail "Salir no termino el proceso"
  code=0
  wait "$launcher_pid" || code=$?
  [ "$code" = 0 ] || fail "Salir termino con el codigo $code"
  [ -f "$work/app/Cliente/Data/big.bin.part" ] || fail "no quedo el .part de la descarga"
  [ ! -f "$work/app/Cliente/Data/big.bin" ] || fail "la descarga termino antes de Salir; la prueba no probo nada"
  ;;

*)
  fail "caso desconocido"
  ;;
esac
echo "ok: $case_name"
