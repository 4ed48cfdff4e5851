#!/usr/bin/env bash
# The graphics commands through the real program against a fixture client in a private launcher
# folder: apply the profile, restore, enable Vulkan, apply the layer, check the files, reset,
# check again. The DXVK files are small fixtures with bytes of their own, so every copy is
# checked by content; which build is copied follows what the machine's own Vulkan reports.
# Usage: graphics_commands.sh <ironvale-cmd> [<emulator>]
set -euo pipefail
cmd=$1
emulator=${2:-}
source "$(dirname "$0")/private_launcher.bash"
# Under Wine the settings live in the prefix's AppData: a prefix of this check's own.
if [ -n "$emulator" ]; then
  export IRONVALE_WINEPREFIX="$work/prefix"
  trap 'WINEPREFIX="$IRONVALE_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
fi

run() { run_launcher "$@" 2>>"$work/stderr" | tr -d '\r'; }
# The path as the program sees it (Wine maps / to drive Z:).
native() { if [ -n "$emulator" ]; then local p=${1//\//\\}; printf 'Z:%s' "$p"; else printf '%s' "$1"; fi; }
json_path() { native "$1" | sed 's/\\/\\\\/g'; }
expect_eq() { [ "$1" = "$2" ] || fail "$3: expected [$2], got [$1]"; }

client="$launcher/Cataclysm"
mkdir -p "$client" "$launcher/vulkan"
printf 'exe' > "$client/Wow.exe"
printf 'SET accountName "eve"\r\nSET gxvsync 0\r\n' > "$client/WTF.tmp"
mkdir -p "$client/WTF" && mv "$client/WTF.tmp" "$client/WTF/Config.wtf"
printf 'fixture dxvk 3.0.2 x86' > "$launcher/vulkan/d3d9.dll"
printf 'fixture dxvk 3.0.2 x64' > "$launcher/vulkan/d3d9_x64.dll"
printf 'fixture dxvk 1.10.3 x86' > "$launcher/vulkan/d3d9_v11.dll"
printf 'fixture dxvk 1.10.3 x64' > "$launcher/vulkan/d3d9_v11_x64.dll"
game="{\"game\":\"cata\",\"gamePath\":\"$(json_path "$client")\"}"

expect_eq "$(run apply_graphics_optimization "$game")" null "apply_graphics_optimization"
wtf=$(cat "$client/WTF/Config.wtf")
case "$wtf" in 'SET accountName "eve"'$'\n''SET gxVSync "1"'$'\n''SET M2Faster "3"'*'SET gameTip "15"') ;; *) fail "profile: $wtf" ;; esac
[ "$(grep -c '' "$client/WTF/Config.wtf")" = 34 ] || fail "profile line count"
run get_config '{}' | grep -q '"graphicsOptimizedCata":true' || fail "flag not set"

expect_eq "$(run restore_graphics_config "{\"game\":\"cata\",\"gamePath\":\"$(json_path "$client")\",\"realmlistHost\":\" logon.test \"}")" null restore
expect_eq "$(cat "$client/WTF/Config.wtf")" $'SET realmlist "logon.test"\nSET locale "esES"' "restored Config.wtf"

expect_eq "$(run get_vulkan_binary_state '{}')" "{\"available\":true,\"path\":\"$(json_path "$launcher/vulkan")\"}" "binary state"
expect_eq "$(run set_vulkan_config '{"game":"cata","config":[true,true,4]}')" null set_vulkan_config
expect_eq "$(run get_vulkan_config '{"game":"cata"}')" \
  '{"enabled":true,"hideIntegratedGraphics":true,"numCompilerThreads":4,"numAsyncThreads":0,"graphicsOptimized":false}' get_vulkan_config

support=$(run check_vulkan_support '{}')
expect_eq "$(run apply_vulkan_changes "$game")" null apply_vulkan_changes
conf=$'# Generado por Ironvale Launcher\n# https://github.com/doitsujin/dxvk/blob/master/dxvk.conf\n\ndxvk.hideIntegratedGraphics = True\ndxvk.numCompilerThreads = 4'
case "$support" in
  *'"dxvkVersion":"3.0.2"}') build="3.0.2" ;;
  *'"dxvkVersion":"1.10.3"}') build="1.10.3" ;;
  *'"dxvkVersion":null}') build="" ;;
  *) fail "check_vulkan_support: $support" ;;
esac
if [ -n "$build" ]; then
  expect_eq "$(cat "$client/d3d9.dll")" "fixture dxvk $build x86" "client d3d9.dll"
  expect_eq "$(cat "$client/x64/d3d9.dll")" "fixture dxvk $build x64" "client x64/d3d9.dll"
  expect_eq "$(cat "$client/dxvk.conf")" "$conf" "dxvk.conf"
  expect_eq "$(cat "$client/x64/dxvk.conf")" "$conf" "x64/dxvk.conf"
  grep -qx "\[vulkan\] DXVK aplicado al cliente $(native "$client")" "$work/stderr" || fail "no deployment line"
else
  [ ! -e "$client/d3d9.dll" ] || fail "layer deployed without Vulkan support"
  grep -qx '\[vulkan\] No soportado; DXVK retirado, se usara D3D9 nativo.' "$work/stderr" || fail "no withdrawal line"
fi
expect_eq "$(ls -A "$client" | grep -c '\.tmp$' || true)" 0 "temporary files left"

printf 'SET realmlist "  logon.kept "\nSET accountName "eve"\n' > "$client/WTF/Config.wtf"
expect_eq "$(run reset_vulkan_and_config "$game")" \
  '{"enabled":false,"hideIntegratedGraphics":false,"numCompilerThreads":0,"numAsyncThreads":0,"graphicsOptimized":false}' reset
for f in d3d9.dll dxvk.conf x64; do [ ! -e "$client/$f" ] || fail "reset left $f"; done
expect_eq "$(cat "$client/WTF/Config.wtf")" $'SET realmlist "logon.kept"\nSET locale "esES"' "Config.wtf after reset"
config=$(run get_config '{}')
for kv in '"vulkanEnabled":false' '"vulkanHideIntegratedGraphics":false' '"vulkanNumCompilerThreads":0' '"graphicsOptimizedCata":false'; do
  case "$config" in *"$kv"*) ;; *) fail "settings after reset: $config" ;; esac
done

# An external client is left alone, and a hostile host writes nothing.
outside="$work/outside/WoW"
mkdir -p "$outside/WTF" && printf 'exe' > "$outside/Wow.exe" && printf 'SET gxWindow "0"\r\n' > "$outside/WTF/Config.wtf"
expect_eq "$(run apply_graphics_optimization "{\"game\":\"cata\",\"gamePath\":\"$(json_path "$outside")\"}")" null "external apply"
expect_eq "$(od -c "$outside/WTF/Config.wtf" | head -1)" "$(printf 'SET gxWindow "0"\r\n' | od -c | head -1)" "external Config.wtf"
if out=$(run restore_graphics_config "{\"game\":\"cata\",\"gamePath\":\"$(json_path "$client")\",\"realmlistHost\":\"evil\\nSET accountName \\\"x\\\"\"}"); then
  fail "a host with a line break was accepted: $out"
fi
expect_eq "$(cat "$client/WTF/Config.wtf")" $'SET realmlist "logon.kept"\nSET locale "esES"' "Config.wtf after a refused host"
echo ok
