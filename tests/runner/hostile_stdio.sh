#!/usr/bin/env bash
# Hostile messages over --stdio: nesting far past any real message, NUL bytes and stray line
# breaks. Each is answered as a malformed message and the runner goes on with the next line.
set -euo pipefail
cmd=$1
emulator=${2:-}
source "$(dirname "$0")/runner_basics.bash"
if [ -z "$emulator" ]; then export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data; fi

deep=$(head -c 60000 /dev/zero | tr '\0' '[')$(head -c 60000 /dev/zero | tr '\0' ']')
{
  echo "$deep"
  echo "{\"id\":1,\"cmd\":\"get_config\",\"args\":$deep}"
  echo "{\"id\":2,\"cmd\":\"get_config\",\"args\":{\"x\":$(head -c 70000 /dev/zero | tr '\0' '{')}}"
  printf '{"id":3,"cmd":"get_config\\u0000","args":{}}\n'
  printf '{"id":4,"cmd":"get_con\0fig","args":{}}\n'
  echo '{"id":5,"cmd":"get_config","args":{}}'
} >"$work/in"
run --stdio <"$work/in" >"$work/out" 2>"$work/err" || fail "runner ended with $?: $(head -c 300 "$work/err")"
[ "$(wc -l <"$work/out")" -eq 6 ] || fail "expected 6 replies: $(head -c 600 "$work/out")"
for n in 1 2 3; do
  sed -n "${n}p" "$work/out" | grep -q '"ok":false,"error":"Mensaje no valido' || fail "deep message $n: $(sed -n "${n}p" "$work/out" | head -c 200)"
done
sed -n 4p "$work/out" | grep -q '^{"id":3,"ok":false' || fail "NUL in a name: $(sed -n 4p "$work/out")"
sed -n 5p "$work/out" | grep -q '"ok":false' || fail "raw NUL: $(sed -n 5p "$work/out")"
sed -n 6p "$work/out" | grep -q '^{"id":5,"ok":true' || fail "the runner did not go on: $(sed -n 6p "$work/out")"
echo "ok"
