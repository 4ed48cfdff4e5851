#!/usr/bin/env bash
# ironvale-cmd as a script drives it: the default record, the settings folder it creates,
# a refused relative path, a stored non-ASCII path, and the page protocol over --stdio.
set -euo pipefail
cmd=$1
emulator=${2:-}
source "$(dirname "$0")/runner_basics.bash"
if [ -n "$emulator" ]; then
  prefix=${IRONVALE_WINEPREFIX:-${TMPDIR:-/tmp}/ironvale-wine-$(id -u)}
  run --list >/dev/null  # makes the prefix on first use
  settings_dir=$(ls -d "$prefix"/drive_c/users/*/AppData/Roaming 2>/dev/null | head -n 1)/Ironvale/NewLauncher
  absolute='C:\Juegos\Ñandú'
  relative='C:Juegos'
else
  export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
  settings_dir=$XDG_CONFIG_HOME/Ironvale/NewLauncher
  absolute='/juegos/Ñandú'
  relative='Juegos'
fi
rm -f "$settings_dir/config.json"

out=$(run get_config '{}')
echo "$out" | grep -q '^{"apiBaseUrl":"","gamePath":"","downloadPath":"",' || fail "get_config: $out"
echo "$out" | grep -q '"graphicsOptimized":false}$' || fail "get_config tail: $out"
[ -d "$settings_dir" ] || fail "settings folder $settings_dir not created"
[ ! -e "$settings_dir/config.json" ] || fail "get_config wrote config.json"

if err=$(run set_config_value "{\"key\":\"gamePath\",\"value\":\"$relative\"}" 2>&1 >/dev/null); then
  fail "relative path accepted"
fi
[ "$err" = "La ruta debe ser absoluta." ] || fail "relative path error: $err"

json_value=${absolute//\\/\\\\}
run set_config_value "{\"key\":\"gamePath\",\"value\":\"$json_value\"}" >/dev/null
out=$(run get_config '{}')
echo "$out" | grep -qF "\"gamePath\":\"$json_value\"" || fail "stored path lost its letters: $out"
grep -qF "\"gamePath\": \"$json_value\"," "$settings_dir/config.json" || fail "file content: $(cat "$settings_dir/config.json")"

# The page protocol: replies in order, one per request, bad messages answered too.
replies=$(printf '%s\n' \
  '{"id":1,"cmd":"get_config","args":{}}' \
  '{"id":2,"cmd":"nope","args":{}}' \
  'no es json' \
  '{"id":3,"cmd":"set_config_value","args":{"key":"gamePath"}}' | run --stdio)
[ "$(echo "$replies" | wc -l)" -eq 4 ] || fail "stdio replies: $replies"
echo "$replies" | sed -n 1p | grep -q '^{"id":1,"ok":true,"value":{"apiBaseUrl"' || fail "stdio 1: $replies"
echo "$replies" | sed -n 2p | grep -qF '{"id":2,"ok":false,"error":"Command nope not found"}' || fail "stdio 2: $replies"
echo "$replies" | sed -n 3p | grep -q '"ok":false' || fail "stdio 3: $replies"
echo "$replies" | sed -n 4p | grep -qF '"error":"command set_config_value missing required key value"' || fail "stdio 4: $replies"

rm -f "$settings_dir/config.json"
echo "ok"
