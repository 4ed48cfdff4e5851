#!/usr/bin/env bash
# The real ironvale-launcher under Xvfb, with trayer as the tray host and xdotool as the
# player's hand, observed from outside: window geometry and mapping, focus, exit codes and
# the bridge trace the launcher writes to standard error.
# Usage: window.sh CASE <ironvale-launcher> <test_download> [PROFILE <ironvale-demo-server>]
#   CASE: start | close | second | tray | bad-input | flow
# Built with the demo profile, "start" runs against the demo server and wants every answer ok.
# "flow" needs a demo-profile launcher: a player's whole client download against a demo server
# of its own (see the case below).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/private_display.bash"
case_name=$1
launcher_bin=$2
server_bin=$3
profile=${4:-}
demo_server=${5:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/ironvale-window.XXXXXX")
pids=()
# The processes a process started, and theirs (the page engine's, under the launcher).
descendants() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
cleanup() {
  local p left=()
  for p in "${pids[@]}"; do left+=($(descendants "$p")); done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  # The page engine ends with the launcher; whatever of it is still there a moment later goes.
  for _ in $(seq 1 30); do
    local alive=()
    for p in "${left[@]}"; do kill -0 "$p" 2>/dev/null && alive+=("$p"); done
    left=("${alive[@]}")
    [ ${#left[@]} -eq 0 ] && break
    sleep 0.1
  done
  for p in "${left[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FALLO ($case_name): $*" >&2
  echo "--- traza del launcher ---" >&2
  tail -n 60 "$work/launcher.err" >&2 2>/dev/null || true
  exit 1
}

# --- the desktop: a private X server with a tray host ---
private_display "$work" 1920x1080x24 || fail "Xvfb no arranco"
tray_host "$work"

# A private launcher folder (so a download target inside it is managed) and private
# settings, which also give this run an instance of its own.
mkdir -p "$work/app" "$work/config" "$work/data" "$work/cache"
cp "$launcher_bin" "$work/app/"
exe="$work/app/$(basename "$launcher_bin")"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
unset DBUS_SESSION_BUS_ADDRESS
export IRONVALE_BRIDGE_TRACE=1 IRONVALE_TEST_BRIDGE_INPUT=1 NO_AT_BRIDGE=1
# The web process sandbox stays on wherever this machine can run it.
if ! bwrap --ro-bind / / --unshare-user --unshare-pid true >/dev/null 2>&1; then
  echo "sin sandbox del proceso web: bubblewrap no puede crear espacios de nombres aqui" >&2
  export IRONVALE_TEST_NO_WEB_SANDBOX=1
fi

mkfifo "$work/input"
start_launcher() {
  "$exe" <"$work/input" >"$work/launcher.out" 2>"$work/launcher.err" &
  launcher_pid=$!
  pids+=($launcher_pid)
  exec 8>"$work/input"  # held open: the launcher reads test messages from it
}
send() { printf '%s\n' "$1" >&8; }

# wait_for PATTERN [SECONDS]: a trace line matching the extended regular expression.
wait_for() {
  local pattern=$1 limit=${2:-60}
  for _ in $(seq 1 $((limit * 10))); do
    grep -Eq -- "$pattern" "$work/launcher.err" 2>/dev/null && return 0
    kill -0 "$launcher_pid" 2>/dev/null || fail "el launcher termino mientras se esperaba: $pattern"
    sleep 0.1
  done
  fail "no aparecio en la traza: $pattern"
}

# Window facts from the X server.
geometry() {  # prints "X Y W H" of window $1
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'
}
mapped() { xwininfo -id "$1" | grep -q "Map State: IsViewable"; }
# The launcher's toplevel of the given size, mapped or not.
window_of_size() {
  xwininfo -root -tree | awk -v size="$1x$2" '/"Ironvale Launcher": \("ironvale-launcher" "Ironvale-launcher"\)/ && index($0, size "+") {print $1; exit}'
}
tray_icon_center() {
  xwininfo -root -tree | awk '/"Ironvale Launcher": \("ironvale-launcher" "ironvale-launcher"\)/ {
    split($(NF-1), s, "[x+]"); split($NF, a, "+"); print a[2] + int(s[1] / 2), a[3] + int(s[2] / 2); exit }'
}
wait_until() {  # wait_until SECONDS COMMAND...: true once the command succeeds
  local limit=$1
  shift
  for _ in $(seq 1 $((limit * 20))); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
not_mapped() { ! mapped "$1"; }

# page_eval EXPRESSION: its value in the main page, as JSON, through the test input's
# "#eval" (test-only, see GtkShell::evaluate_for_test); fails without an answer in 5 s.
# It is often called in a subshell ($(...)), so the running number lives in a file.
page_eval() {
  local count tag line
  count=$(($(cat "$work/eval-count" 2>/dev/null || echo 0) + 1))
  echo "$count" >"$work/eval-count"
  tag="q$count"
  send "#eval $tag $(printf '%s' "$1" | tr '\n' ' ')"
  for _ in $(seq 1 100); do
    if line=$(grep -m1 -F "[test] eval $tag " "$work/launcher.err"); then
      line=${line#*"[test] eval $tag "}
      [[ "$line" == error* ]] && return 1
      printf '%s\n' "$line"
      return 0
    fi
    sleep 0.05
  done
  return 1
}
page_true() { [ "$(page_eval "$1")" = true ]; }
# The centre of the first element matching SELECTOR whose text starts with TEXT ("" for
# any), in page pixels, once it can take a click there: enabled and on top at that point.
find_script='((sel, text) => {
  const norm = (s) => s.replace(/\s+/g, " ").trim();
  const e = [...document.querySelectorAll(sel)].find((el) => norm(el.textContent).startsWith(text));
  if (!e || e.disabled) return null;
  const r = e.getBoundingClientRect();
  const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
  const top = document.elementFromPoint(x, y);
  return top && e.contains(top) ? x + " " + y : null;
})'
locate() {
  local first second
  first=$(page_eval "$find_script($(jq -cn --arg s "$1" '$s'), $(jq -cn --arg t "$2" '$t'))") || return 1
  sleep 0.15
  second=$(page_eval "$find_script($(jq -cn --arg s "$1" '$s'), $(jq -cn --arg t "$2" '$t'))") || return 1
  [ "$first" != null ] && [ "$first" = "$second" ] || return 1
  printf '%s\n' "$first" | tr -d '"'
}
# click_on SELECTOR TEXT WHAT: one real left click at the centre of that element.
click_on() {
  local at="" x y wx wy ww wh
  for _ in $(seq 1 60); do
    at=$(locate "$1" "$2") && break
    at=""
    sleep 0.25
  done
  [ -n "$at" ] || fail "no se encontro $3 en la pagina, o no se podia pulsar"
  read -r x y <<<"$at"
  read -r wx wy ww wh < <(geometry "$main")
  xdotool mousemove $((wx + x)) $((wy + y)) sleep 0.1 click 1
  echo "clic en $3 ($((wx + x)),$((wy + y)))"
}
# quit_from_tray X Y: the icon's menu at X,Y, then its "Salir"; the process must end with 0.
quit_from_tray() {
  xdotool mousemove "$1" "$2" click 3
  local menu="" mx my mw mh code=0
  for _ in $(seq 1 50); do
    menu=$(xwininfo -root -tree | awk '/\("ironvale-launcher" "Ironvale-launcher"\)/ && $0 !~ /330x118\+|1280x|10x10\+/ {print $1; exit}')
    [ -n "$menu" ] && mapped "$menu" && break
    menu=""
    sleep 0.1
  done
  [ -n "$menu" ] || fail "el menu del icono no aparecio"
  read -r mx my mw mh < <(geometry "$menu")
  # Two items of one height: "Abrir launcher" above, "Salir" below.
  xdotool mousemove $((mx + mw / 2)) $((my + mh * 3 / 4)) sleep 0.3 click 1
  wait_until 10 bash -c "! kill -0 $launcher_pid 2>/dev/null" || fail "Salir no termino el proceso"
  wait "$launcher_pid" || code=$?
  [ "$code" -eq 0 ] || fail "Salir termino con el codigo $code"
}
focused() { [ "$(xdotool getwindowfocus)" = "$(($1))" ]; }

if [ "$case_name" = start ] && [ "$profile" = demo ] && [ -n "$demo_server" ]; then
  origin=$(sed -n 's/.*"apiOrigin": *"\([^"]*\)".*/\1/p' "$(dirname "$0")/../../deploy/demo.json")
  if ! curl -fsS --max-time 2 "$origin/api/launcher/config" >/dev/null 2>&1; then
    "$demo_server" --port "${origin##*:}" >"$work/demo-server.log" 2>&1 &
    pids+=($!)
    wait_until 20 curl -fsS --max-time 2 "$origin/api/launcher/config" -o /dev/null || fail "el servidor de demostracion no arranco"
  fi
fi

if [ "$case_name" = flow ]; then
  [ "$profile" = demo ] && [ -n "$demo_server" ] || fail "el caso flow necesita un launcher del perfil demo y el servidor de demostracion"
  # The address the demo profile built into the launcher, read from the one profile file.
  source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
  origin=$(sed -n 's/.*"apiOrigin": *"\([^"]*\)".*/\1/p' "$source_dir/deploy/demo.json")
  port=${origin##*:}
  # That port is fixed: a demo server someone else left there would serve other data at
  # another rate. Wait a little for it to go, then say who is in the way.
  port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
  port_free() { ! port_taken; }
  wait_until 20 port_free ||
    fail "el puerto $port del perfil demo esta ocupado (¿scripts/start.sh?): $(ss -ltnpH "sport = :$port" 2>/dev/null)"
  # 1.5 MiB/s for each file: the 10 MB Wow.exe alone takes seven seconds, enough to bring the
  # window back and see the banner running; the whole client about ten.
  "$demo_server" --port "$port" --data "$source_dir/deploy/demo" --rate 1536 --log >"$work/demo-server.log" 2>&1 &
  demo_pid=$!
  pids+=($demo_pid)
  wait_until 20 curl -fsS --max-time 2 "$origin/api/launcher/config" -o /dev/null || fail "el servidor de demostracion no arranco: $(tail -n 3 "$work/demo-server.log")"
  kill -0 "$demo_pid" 2>/dev/null || fail "otro servidor contesta en $origin: $(tail -n 3 "$work/demo-server.log")"
  mkdir -p "$work/home"
  export HOME="$work/home"
fi

start_launcher
wait_for '^\[bridge\] main reply [0-9]+ get_config ok'
main=""
wait_until 30 bash -c "xwininfo -root -tree | grep -q '1280x760+'" || fail "la ventana principal no aparecio"
main=$(window_of_size 1280 760)
[ -n "$main" ] || fail "no se encontro la ventana principal"

case "$case_name" in
start)
  # Every start-up call of the page is answered.
  wait_for '^\[bridge\] main received [0-9]+ get_config$'
  wait_until 60 bash -c "[ \$(grep -Ec '^\[bridge\] main received [0-9]+ http_get_json$' '$work/launcher.err') -ge 2 ]" ||
    fail "las noticias y los reinos no recibieron respuesta"
  wait_until 60 bash -c "[ \$(grep -Ec '^\[bridge\] main received [0-9]+ get_client_install_state$' '$work/launcher.err') -ge 3 ]" ||
    fail "los tres estados de instalacion no recibieron respuesta"
  if grep -E '^\[bridge\] main reply [0-9]+ get_client_install_state error' "$work/launcher.err"; then
    fail "get_client_install_state fallo"
  fi
  # With the demo server the news and the realms arrive too.
  if [ "$profile" = demo ] && grep -E '^\[bridge\] main reply [0-9]+ http_get_json error' "$work/launcher.err"; then
    fail "http_get_json fallo contra el servidor de demostracion"
  fi
  # Mapped at 1280 x 760, centred on the 1920 x 1080 screen, and focused.
  mapped "$main" || fail "la ventana principal no esta visible"
  read -r x y w h < <(geometry "$main")
  [ "$w $h" = "1280 760" ] || fail "tamano $w x $h, se esperaba 1280 x 760"
  [ "$x $y" = "320 160" ] || fail "posicion $x,$y, se esperaba centrada en 320,160"
  wait_until 10 focused "$main" || fail "la ventana principal no tiene el foco"
  # A resize below the minimum does not hold.
  xdotool windowsize "$main" 800 600
  sleep 1
  read -r x y w h < <(geometry "$main")
  [ "$w" -ge 1120 ] && [ "$h" -ge 650 ] || fail "tras redimensionar a 800 x 600 mide $w x $h"
  shot="${IRONVALE_SCREENSHOT_DIR:-$PWD}/launcher-window.png"
  wait_for '^\[shell\] first-paint'
  sleep 1
  import -window root "$shot" && echo "captura: $shot"
  ;;

close)
  wait_for '^\[bridge\] main received [0-9]+ window:app_version$'
  mapped "$main" || fail "la ventana principal no esta visible"
  # The page's close button, at the right end of its title bar.
  read -r x y w h < <(geometry "$main")
  xdotool mousemove $((x + w - 24)) $((y + 30)) click 1
  wait_for '^\[bridge\] main request [0-9]+ window:close$' 10
  wait_until 5 not_mapped "$main" || fail "la ventana sigue visible tras cerrar"
  wait_for '^\[bridge\] main received window:close-requested$' 10
  sleep 1
  kill -0 "$launcher_pid" || fail "el proceso termino al cerrar la ventana"
  ;;

second)
  # Hidden to the tray and moved away from the centre first.
  xdotool windowmove "$main" 0 0
  send '{"id":900,"cmd":"window:close","args":{}}'
  wait_until 5 not_mapped "$main" || fail "la ventana no se oculto"
  # A second start, without and then with a session bus, hands over and leaves with 0.
  runs=("$exe")
  command -v dbus-run-session >/dev/null && runs+=("dbus-run-session -- $exe")
  for run in "${runs[@]}"; do
    start=$(date +%s%N)
    code=0
    timeout 20 $run </dev/null >"$work/second.out" 2>&1 || code=$?
    elapsed=$((($(date +%s%N) - start) / 1000000))
    [ "$code" -eq 0 ] || fail "el segundo arranque ($run) termino con $code: $(cat "$work/second.out")"
    echo "segundo arranque ($run): codigo 0 en $elapsed ms"
    if xwininfo -root -tree | grep -c '1280x760+' | grep -qv '^1$'; then fail "hay mas de una ventana principal"; fi
    wait_until 5 mapped "$main" || fail "la primera ventana no volvio"
    wait_until 5 focused "$main" || fail "la primera ventana no tiene el foco"
    wait_until 5 bash -c "xwininfo -id $main | grep -q 'Absolute upper-left X:  320' && xwininfo -id $main | grep -q 'Absolute upper-left Y:  160'" ||
      fail "la primera ventana no esta centrada: $(geometry "$main")"
    xdotool windowmove "$main" 0 0
    send '{"id":901,"cmd":"minimize_to_tray","args":{}}'
    wait_until 5 not_mapped "$main" || fail "minimize_to_tray no oculto la ventana"
  done
  ;;

tray)
  wait_until 30 bash -c "[ -n \"\$(xwininfo -root -tree | grep '\"ironvale-launcher\" \"ironvale-launcher\"')\" ]" ||
    fail "el icono no aparecio en la bandeja"
  read -r ix iy < <(tray_icon_center)
  # minimize_to_tray, then one left click on the icon brings the window back, focused.
  send '{"id":900,"cmd":"minimize_to_tray","args":{}}'
  wait_until 5 not_mapped "$main" || fail "minimize_to_tray no oculto la ventana"
  xdotool mousemove "$ix" "$iy" click 1
  wait_until 5 mapped "$main" || fail "un clic en el icono no devolvio la ventana"
  wait_until 5 focused "$main" || fail "la ventana devuelta no tiene el foco"
  xdotool mousemove 900 500
  sleep 0.5

  # Hovering shows nothing while no download runs.
  xdotool mousemove "$ix" "$iy"
  sleep 1
  [ -z "$(window_of_size 330 118)" ] || ! mapped "$(window_of_size 330 118)" || fail "la tarjeta aparecio sin descarga"
  xdotool mousemove 900 500

  # A slow download from a loopback server, started through the test input.
  head -c 40000000 /dev/urandom >"$work/big.bin"
  printf '{"routes":[{"path":"/big.bin","file":"%s","rate":2000000}]}' "$work/big.bin" >"$work/server.json"
  "$server_bin" --serve "$work/server.json" >"$work/server.out" 2>&1 &
  pids+=($!)
  wait_until 30 grep -q '^PORT' "$work/server.out" || fail "el servidor de prueba no arranco"
  port=$(sed -n 's/^PORT \([0-9]*\).*/\1/p' "$work/server.out")
  mkdir -p "$work/app/Cliente"
  send "{\"id\":910,\"cmd\":\"start_download\",\"args\":{\"targetDir\":\"$work/app/Cliente\",\"files\":[{\"path\":\"Data/big.bin\",\"url\":\"http://127.0.0.1:$port/big.bin\"}]}}"
  wait_for '^\[bridge\] main reply 910 start_download ok' 20
  wait_for '^\[bridge\] event download-progress' 20

  # Hover: the 330 x 118 card, its bottom edge 18 px above the pointer, centred on it, on screen.
  xdotool mousemove "$ix" "$iy"
  wait_until 5 bash -c "[ -n \"\$(xwininfo -root -tree | grep '330x118+')\" ]" || fail "la tarjeta no aparecio al pasar sobre el icono"
  card=$(window_of_size 330 118)
  wait_until 5 mapped "$card" || fail "la tarjeta no esta visible"
  read -r cx cy cw ch < <(geometry "$card")
  [ "$cw $ch" = "330 118" ] || fail "la tarjeta mide $cw x $ch"
  [ $((cy + ch)) -eq $((iy - 18)) ] || fail "borde inferior en $((cy + ch)), se esperaba $((iy - 18))"
  want_x=$((ix - 165))
  [ "$want_x" -gt $((1920 - 330)) ] && want_x=$((1920 - 330))
  [ "$cx" -eq "$want_x" ] || fail "la tarjeta empieza en x=$cx, se esperaba $want_x"
  [ "$cx" -ge 0 ] && [ $((cx + cw)) -le 1920 ] || fail "la tarjeta se sale de la pantalla"
  focused "$main" || fail "la tarjeta se llevo el foco"

  # Leaving hides it after about 450 ms.
  left=$(date +%s%N)
  xdotool mousemove 900 500
  wait_until 3 not_mapped "$card" || fail "la tarjeta no se oculto al salir"
  echo "tarjeta oculta $((($(date +%s%N) - left) / 1000000)) ms despues de salir del icono"

  # The menu's "Salir" ends the process with 0 while the download runs; the .part stays.
  quit_from_tray "$ix" "$iy"
  [ -f "$work/app/Cliente/Data/big.bin.part" ] || fail "no quedo el .part de la descarga"
  [ ! -f "$work/app/Cliente/Data/big.bin" ] || fail "la descarga termino antes de Salir; la prueba no probo nada"

  # The next start continues from the .part: it never shrinks below what was kept.
  kept=$(stat -c %s "$work/app/Cliente/Data/big.bin.part")
  echo "quedaron $kept bytes en el .part"
  : >"$work/launcher.err"
  start_launcher
  wait_for '^\[bridge\] main reply [0-9]+ get_config ok'
  send "{\"id\":920,\"cmd\":\"start_download\",\"args\":{\"targetDir\":\"$work/app/Cliente\",\"files\":[{\"path\":\"Data/big.bin\",\"url\":\"http://127.0.0.1:$port/big.bin\"}]}}"
  wait_for '^\[bridge\] main reply 920 start_download ok' 20
  for _ in $(seq 1 30); do
    size=$(stat -c %s "$work/app/Cliente/Data/big.bin.part" 2>/dev/null || stat -c %s "$work/app/Cliente/Data/big.bin")
    [ "$size" -ge "$kept" ] || fail "la descarga volvio a empezar: $size bytes, quedaban $kept"
    sleep 0.1
  done
  ;;

bad-input)
  wait_for '^\[bridge\] main received [0-9]+ get_config$'
  send '{"id":501,"cmd":"no_such_command","args":{}}'
  send '{"id":502,"cmd":"set_config_value","args":{"key":5,"value":"x"}}'
  send 'esto no es JSON'
  send '{"id":503,"cmd":"window:explode"}'
  send '{"id":504,"cmd":"get_c\u0000onfig\nx","args":{}}'
  send '{"id":505,"cmd":"set_config_value","args":{"key":"gamePath"}}'
  send '{"id":506,"cmd":"get_config","args":{"extra":[[[[1]]]]}}'
  wait_for '^\[bridge\] main reply 501 no_such_command error Command no_such_command not found$' 10
  wait_for '^\[bridge\] main reply 502 set_config_value error invalid args `key` for command `set_config_value`: ' 10
  wait_for '^\[bridge\] main reply null - error Mensaje no valido' 10
  wait_for '^\[bridge\] main reply 503 window:explode error Command window:explode not found$' 10
  wait_for '^\[bridge\] main reply 504 get_c onfig x error Command get_c onfig x not found$' 10
  wait_for '^\[bridge\] main reply 505 set_config_value error command set_config_value missing required key value$' 10
  wait_for '^\[bridge\] main reply 506 get_config ok$' 10
  # The replies went back to the page through the same channel.
  wait_for '^\[bridge\] main received 506 get_config$' 10
  kill -0 "$launcher_pid" || fail "el launcher no sobrevivio a la entrada hostil"
  ;;

flow)
  # A player's first install, as in the page issue: Cataclysm in the library, DESCARGAR, the
  # second locale in the dialog, INICIAR DESCARGA; the window goes to the tray, a click on
  # the icon brings it back, the banner runs to its end and the game reads LISTO PARA JUGAR.
  # Every click is real X input from xdotool. Where to click is read from the page through
  # the test input's "#eval" (the shell's test hook, on only with IRONVALE_TEST_BRIDGE_INPUT):
  # a button is found by its role and text, wherever the layout puts it, and only once it is
  # enabled, the topmost element at its centre (no dialog over it, no animation under way:
  # two reads agree). Fixed coordinates would break silently with any change of layout.
  shots="${IRONVALE_SCREENSHOT_DIR:-$PWD}"
  read -r wx wy ww wh < <(geometry "$main")
  # The page fills the undecorated window: page pixels plus the window's corner are screen pixels.
  size=$(page_eval '[innerWidth, innerHeight, devicePixelRatio]') || fail "la pagina no contesta a #eval"
  [ "$size" = "[$ww,$wh,1]" ] || fail "la pagina mide $size, la ventana $ww x $wh"

  click_on '.game-item[data-game="cata"]' '' "Cataclysm en la biblioteca"
  wait_until 5 page_true '!!document.querySelector(".game-item[data-game=cata][aria-pressed=true]")' ||
    fail "Cataclysm no quedo elegido en la biblioteca"
  click_on 'button' 'DESCARGAR' "DESCARGAR"
  click_on '[role="radio"]' 'esMX' "el idioma esMX"
  wait_until 5 page_true '(document.querySelector("[role=radio][aria-checked=true] strong") || {}).textContent === "esMX"' ||
    fail "esMX no quedo elegido"
  click_on 'button' 'INICIAR DESCARGA' "INICIAR DESCARGA"

  # The client download starts; the page sends the window to the tray.
  wait_for '^\[bridge\] main reply [0-9]+ start_download ok' 20
  start_id=$(grep -Em1 '^\[bridge\] main request [0-9]+ start_download$' "$work/launcher.err" | awk '{print $4}')
  wait_until 10 not_mapped "$main" || fail "la ventana no paso a la bandeja al empezar la descarga"
  wait_until 30 bash -c "[ -n \"\$(xwininfo -root -tree | grep '\"ironvale-launcher\" \"ironvale-launcher\"')\" ]" ||
    fail "el icono no esta en la bandeja"
  read -r ix iy < <(tray_icon_center)
  xdotool mousemove "$ix" "$iy" click 1
  wait_until 5 mapped "$main" || fail "un clic en el icono no devolvio la ventana"
  xdotool mousemove $((wx + ww / 2)) $((wy + 40))

  # The banner, running: seen before the client's last event, and photographed.
  client_done() { grep -Eq '^\[bridge\] event download-progress \{.*"done":true' "$work/launcher.err"; }
  # Running: the banner shows a percentage (of the file in hand) and the client's last event
  # has not come yet.
  banner_running() {
    local percent
    percent=$(page_eval '(document.querySelector("[data-testid=download-banner] .banner-percent") || {}).textContent || null') || return 1
    [[ "$percent" =~ ^\"[0-9]+%\"$ ]] && ! client_done
  }
  wait_until 20 banner_running || fail "no se vio el banner en marcha con la ventana devuelta"
  # A window just shown again first shows the last picture it had before it was hidden, for
  # a few tenths of a second; the photograph waits for the page to draw new frames (counted
  # with requestAnimationFrame from here: the page has no counter of its own).
  frames() {
    page_eval '(() => { if (!window.__flowFrames) { window.__flowFrames = 1;
      const tick = () => { window.__flowFrames++; requestAnimationFrame(tick); }; requestAnimationFrame(tick); }
      return window.__flowFrames; })()'
  }
  first_frame=$(frames) || fail "la pagina no contesta a #eval"
  frames_drawn() { [ "$(frames)" -ge $((first_frame + 10)) ]; }
  wait_until 5 frames_drawn || fail "la pagina no dibuja con la ventana devuelta"
  sleep 0.3
  import -window root "$shots/window-flow-running.png" && echo "captura: $shots/window-flow-running.png"
  banner_running || echo "aviso: la descarga del cliente termino mientras se hacia la captura; puede mostrar el final"

  # The trace: the client's events all belong to one download of the manifest's files, they
  # only go forward, and the last one says it finished without an error.
  wait_until 60 client_done || fail "la descarga del cliente no termino"
  curl -fsS "$origin/api/launcher/downloads/manifest" >"$work/manifest.json" || fail "no se pudo leer el manifest"
  jq '[.baseFiles[], (.locales[] | select(.code == "esMX") | .files[])]' "$work/manifest.json" >"$work/files.json"
  total=$(jq length "$work/files.json")
  awk -v id="$start_id" '$0 ~ "^\\[bridge\\] main request " id " start_download$" {on = 1} on' "$work/launcher.err" |
    sed -n 's/^\[bridge\] event download-progress //p' | awk '{print} /"done":true/ {exit}' >"$work/client-events.jsonl"
  jq -se --argjson n "$total" '
      length >= 3
      and all(.[]; .totalFiles == $n and .error == null)
      and ([.[].currentFile] as $c | $c == ($c | sort))
      and (.[-1] | .done and .currentFile == $n)
      and ([.[] | select(.filePath == "Wow.exe")] | length >= 2 and any(.downloadedBytes < .totalBytes) and any(.downloadedBytes == .totalBytes))
    ' "$work/client-events.jsonl" >/dev/null ||
    fail "los eventos de la descarga del cliente no llegan a su fin: $(head -c 600 "$work/client-events.jsonl")"
  echo "traza: start_download $start_id, $(wc -l <"$work/client-events.jsonl") eventos download-progress hasta $(tail -n1 "$work/client-events.jsonl")"

  # The files: every one the manifest lists for esMX, with its size and sha256; none of esES.
  client="$work/app/Cataclysm"
  while IFS=$'\t' read -r path want_size want_sum; do
    [ -f "$client/$path" ] || fail "falta $path en la carpeta del cliente"
    [ "$(stat -c %s "$client/$path")" = "$want_size" ] || fail "$path mide $(stat -c %s "$client/$path"), el manifest dice $want_size"
    [ "$(sha256sum <"$client/$path" | cut -d' ' -f1)" = "$want_sum" ] || fail "$path no tiene el sha256 del manifest"
  done < <(jq -r '.[] | [.path, (.size | tostring), .sha256] | @tsv' "$work/files.json")
  [ ! -e "$client/Data/esES" ] || fail "se descargaron archivos de esES"
  [ -z "$(find "$client" -name '*.part')" ] || fail "quedaron .part en la carpeta del cliente"
  echo "archivos: $total con el tamano y el sha256 del manifest en $client"

  # The page asks for the install state again once the client finished...
  asked_again() {
    awk '/^\[bridge\] event download-progress \{.*"done":true/ {on = 1} on' "$work/launcher.err" |
      grep -Eq '^\[bridge\] main reply [0-9]+ get_client_install_state ok$'
  }
  wait_until 20 asked_again || fail "la pagina no volvio a leer el estado de instalacion tras la descarga"
  # ...and then, with the server add-ons Cataclysm installs on its own also done (each
  # start_download has its final event, none with an error) and no banner left, reads
  # LISTO PARA JUGAR beside an enabled JUGAR and a DESINSTALAR that replaced DESCARGAR.
  page_done() {
    local starts ends
    starts=$(grep -Ec '^\[bridge\] main reply [0-9]+ start_download ok' "$work/launcher.err")
    ends=$(grep -Ec '^\[bridge\] event download-progress \{.*"done":true' "$work/launcher.err")
    [ "$starts" -eq "$ends" ] && page_true '(() => {
      const norm = (e) => (e ? e.textContent.trim() : "");
      const button = (t) => [...document.querySelectorAll("button")].find((b) => norm(b).startsWith(t));
      const play = button("JUGAR");
      return !document.querySelector("[data-testid=download-banner]")
        && norm(document.querySelector(".game-item[data-game=cata] .status-ready")) === "LISTO PARA JUGAR"
        && !!play && !play.disabled && !!button("DESINSTALAR") && !button("DESCARGAR");
    })()'
  }
  settled() { page_done && sleep 2 && page_done; }
  wait_until 60 settled || fail "la pagina no llego a LISTO PARA JUGAR: $(page_eval 'document.querySelector(".action-area") && document.querySelector(".action-area").textContent')"
  if grep -E '^\[bridge\] event download-progress \{.*"error":"' "$work/launcher.err"; then
    fail "una descarga termino con un error"
  fi
  import -window root "$shots/window-flow-finished.png" && echo "captura: $shots/window-flow-finished.png"

  # Out through the tray menu's "Salir"; the launcher's processes go with it.
  engine=($(descendants "$launcher_pid"))
  quit_from_tray "$ix" "$iy"
  for p in "${engine[@]}"; do
    wait_until 10 bash -c "! kill -0 $p 2>/dev/null" || fail "el proceso $p del launcher siguio tras Salir"
  done
  ;;

*)
  fail "caso desconocido"
  ;;
esac
echo "ok: $case_name"
