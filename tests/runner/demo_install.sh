#!/usr/bin/env bash
# The demo client of WotLK installed from the demo server through the headless runner, the way
# the page does it: the manifest through http_get_json, its base files and its locale through
# start_download, killed half way and started again, then the install state reads complete
# and every file matches the manifest's size and sha256.
# Usage: demo_install.sh <ironvale-cmd> [<emulator>]
set -euo pipefail
cmd=$1
emulator=${2:-}
bindir=$(cd "$(dirname "$cmd")" && pwd)
data=$(cd "$(dirname "$0")/../../deploy/demo" && pwd)
ext=""
[[ "$cmd" == *.exe ]] && ext=.exe
source "$(dirname "$0")/private_launcher.bash"
server_pid=""
runner_pid=""
cleanup() {
  [ -n "$runner_pid" ] && kill -9 "$runner_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ -n "$emulator" ]; then WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true; fi
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "FAIL at line $LINENO" >&2' ERR
command -v node >/dev/null || fail "node is missing: run scripts/setup.sh"

# Paths as the program sees them (Wine maps / to Z:).
native() { if [ -n "$emulator" ]; then local p=${1//\//\\}; echo "Z:$p"; else echo "$1"; fi; }
run() { run_launcher "$@" 2>&1 | tr -d '\r'; }
if [ -n "$emulator" ]; then export IRONVALE_WINEPREFIX="$work/prefix"; fi

# A throttled server, so that the first run can be stopped half way.
server=("$bindir/ironvale-demo-server$ext" --port 0 --data "$(native "$data")" --rate 3072 --log)
if [ -n "$emulator" ]; then
  "$emulator" "${server[@]}" >"$work/server.out" 2>"$work/server.log" &
else
  "${server[@]}" >"$work/server.out" 2>"$work/server.log" &
fi
server_pid=$!
for _ in $(seq 1 300); do grep -q 'http://127.0.0.1:' "$work/server.out" && break; sleep 0.1; done
origin=$(sed -n 's/.*\(http:\/\/127\.0\.0\.1:[0-9]*\).*/\1/p' "$work/server.out" | tr -d '\r')
[ -n "$origin" ] || fail "the demo server did not start: $(cat "$work/server.out" "$work/server.log")"

# The manifest exactly as the page receives it, and the page's list of files.
run_launcher http_get_json "{\"url\":\"$origin/api/launcher/games/wotlk/downloads/manifest\"}" >"$work/manifest.out" || fail "http_get_json"
client="$launcher/Wotlk"
node - "$work/manifest.out" "$(native "$client")" "$work" <<'JS' || fail "manifest: $(head -c 500 "$work/manifest.out")"
const fs = require('fs');
const [out, target, work] = process.argv.slice(2);
const manifest = JSON.parse(JSON.parse(fs.readFileSync(out, 'utf8')));
const locale = manifest.locales.find((l) => l.code === 'esES');
const files = [...manifest.baseFiles, ...locale.files];
fs.writeFileSync(`${work}/args.json`, JSON.stringify({ targetDir: target, files }));
fs.writeFileSync(`${work}/expected.txt`, files.map((f) => `${f.sha256}  ${f.size}  ${f.path}`).join('\n') + '\n');
JS
args=$(cat "$work/args.json")
[ "$(run set_config_value "{\"key\":\"wotlkGamePath\",\"value\":$(node -p 'JSON.stringify(process.argv[1])' "$(native "$client")")}")" = "null" ] \
  || fail "set_config_value"

# 1. Stopped half way: a .part stays and the client is not installed.
if [ -n "$emulator" ]; then
  "$emulator" "$exe" start_download "$args" >"$work/job1.out" 2>&1 &
else
  "$exe" start_download "$args" >"$work/job1.out" 2>&1 &
fi
runner_pid=$!
for _ in $(seq 1 600); do
  part=$(find "$client" -name '*.part' -size +200k 2>/dev/null | head -n1 || true)
  [ -n "$part" ] && break
  sleep 0.05
done
[ -n "$part" ] || fail "no .part appeared: $(tail -3 "$work/job1.out")"
kill -9 "$runner_pid"
wait "$runner_pid" 2>/dev/null || true
runner_pid=""
case "$(run get_client_install_state '{"game":"wotlk"}')" in
  '{"installed":false,'*) ;;
  *) fail "a client with a .part reads installed" ;;
esac

# 2. Started again: it resumes with a range request and ends complete.
run start_download "$args" >"$work/job2.out" || fail "start_download: $(tail -3 "$work/job2.out")"
grep '^{"event"' "$work/job2.out" | tail -1 | grep -q '"filePath":"Descarga finalizada".*"done":true,"error":null' \
  || fail "last event: $(grep '^{"event"' "$work/job2.out" | tail -1)"
tr -d '\r' <"$work/server.log" | grep -q '^GET /files/wotlk/.* 206$' || fail "the second run did not resume with a range request"
state=$(run get_client_install_state '{"game":"wotlk"}')
want="{\"installed\":true,\"gamePath\":$(node -p 'JSON.stringify(process.argv[1])' "$(native "$client")"),\"complete\":true,\"managed\":true}"
[ "$state" = "$want" ] || fail "install state: $state (expected $want)"

# Every landed file is the server's, byte for byte.
while read -r sha size path; do
  [ "$(stat -c %s "$client/$path")" = "$size" ] || fail "$path: size"
  [ "$(sha256sum <"$client/$path" | cut -d' ' -f1)" = "$sha" ] || fail "$path: sha256"
done <"$work/expected.txt"
[ -z "$(find "$client" -name '*.part')" ] || fail ".part files left"
echo "ok: $(wc -l <"$work/expected.txt") files, resumed after a kill"
