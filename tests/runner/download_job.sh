#!/usr/bin/env bash
# The download job through the headless runner against a loopback file server:
#  1. a three-file job with a skipped, a retried and a resumed file, event by event;
#  2. a runner killed half way through a large file: the next run resumes from the .part;
#  3. --stdio: a second start while one runs is refused, pause and cancel reach the job.
# Usage: download_job.sh <ironvale-cmd> [<emulator>]
set -euo pipefail
cmd=$1
emu=${2:-}
bindir=$(cd "$(dirname "$cmd")" && pwd)
ext=""
[[ "$cmd" == *.exe ]] && ext=.exe
work=$(mktemp -d "${TMPDIR:-/tmp}/ironvale-dl.XXXXXX")
server_pid=""
runner_pid=""
cleanup() {
  [ -n "$runner_pid" ] && kill -9 "$runner_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill -9 "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "FALLO en la linea $LINENO" >&2' ERR
fail() { echo "FALLO: $*" >&2; exit 1; }

# Paths as the program sees them (Wine maps / to Z:).
native() { if [ -n "$emu" ]; then local p=${1//\//\\}; echo "Z:$p"; else echo "$1"; fi; }
json_path() { native "$1" | sed 's/\\/\\\\/g'; }
launch() { if [ -n "$emu" ]; then "$emu" "$@"; else "$@"; fi; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
file_paths() { grep -o '"filePath":"[^"]*"' "$1" | sed 's/"filePath":"\(.*\)"/\1/'; }

# The runner lives in its own launcher folder, so a client folder inside it is managed.
mkdir -p "$work/app" "$work/src" "$work/config" "$work/data"
cp "$cmd" "$work/app/"
runner="$work/app/$(basename "$cmd")"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
client="$work/app/Cliente"
mkdir -p "$client/Data"

head -c 300000 /dev/urandom >"$work/src/a.bin"
head -c 700000 /dev/urandom >"$work/src/b.bin"
head -c 900000 /dev/urandom >"$work/src/c.bin"
head -c 48000000 /dev/urandom >"$work/src/big.bin"
cat >"$work/server.json" <<JSON
{"routes": [
  {"path": "/a.bin", "file": "$(json_path "$work/src/a.bin")"},
  {"path": "/b.bin", "file": "$(json_path "$work/src/b.bin")", "failFirst": 1, "failStatus": 503},
  {"path": "/c.bin", "file": "$(json_path "$work/src/c.bin")"},
  {"path": "/big.bin", "file": "$(json_path "$work/src/big.bin")", "rate": 6000000}
]}
JSON
if [ -n "$emu" ]; then
  "$emu" "$bindir/test_download$ext" --serve "$(native "$work/server.json")" >"$work/server.out" 2>&1 &
else
  "$bindir/test_download$ext" --serve "$(native "$work/server.json")" >"$work/server.out" 2>&1 &
fi
server_pid=$!
for _ in $(seq 1 300); do grep -q '^PORT' "$work/server.out" && break; sleep 0.1; done
port=$(sed -n 's/^PORT \([0-9]*\).*/\1/p' "$work/server.out" | tr -d '\r')
[ -n "$port" ] || fail "el servidor de pruebas no arranco: $(cat "$work/server.out")"
base="http://127.0.0.1:$port"
target=$(json_path "$client")

# 1. Three files: a.bin already there, b.bin answered 503 once, c.bin half downloaded by an
#    older launcher (no record beside the .part): the manifest's size and digest vouch for it.
cp "$work/src/a.bin" "$client/Data/a.bin"
head -c 400000 "$work/src/c.bin" >"$client/Data/c.bin.part"
c_sha=$(sha256sum <"$work/src/c.bin" | cut -d' ' -f1)
files="[{\"path\":\"Data/a.bin\",\"url\":\"$base/a.bin\"},{\"path\":\"Data/b.bin\",\"url\":\"$base/b.bin\"},{\"path\":\"Data/c.bin\",\"url\":\"$base/c.bin\",\"size\":900000,\"sha256\":\"$c_sha\",\"extra\":[1]}]"
launch "$runner" start_download "{\"targetDir\":\"$target\",\"files\":$files}" >"$work/job1.out" \
  || fail "start_download: $(cat "$work/job1.out")"
cat "$work/job1.out"
got=$(file_paths "$work/job1.out" | uniq | tr '\n' '|')
want="Data/a.bin|Reintentando Data/b.bin (2/5)|Data/b.bin|Data/c.bin|Descarga finalizada|"
[ "$got" = "$want" ] || fail "secuencia de eventos: $got"
grep -qx '{"event":"download-progress","payload":{"currentFile":1,"totalFiles":3,"filePath":"Data/a.bin","downloadedBytes":1,"totalBytes":1,"done":false,"error":null}}' "$work/job1.out" || fail "evento de archivo omitido"
grep -qx '{"event":"download-progress","payload":{"currentFile":2,"totalFiles":3,"filePath":"Reintentando Data/b.bin (2/5)","downloadedBytes":0,"totalBytes":0,"done":false,"error":null}}' "$work/job1.out" || fail "evento de reintento"
first_c=$(grep -m1 '"filePath":"Data/c.bin"' "$work/job1.out" | sed 's/.*"downloadedBytes":\([0-9]*\).*/\1/')
[ "$first_c" -gt 400000 ] || fail "c.bin no se reanudo desde el .part ($first_c)"
tail -2 "$work/job1.out" | head -1 | grep -qx '{"event":"download-progress","payload":{"currentFile":3,"totalFiles":3,"filePath":"Descarga finalizada","downloadedBytes":1,"totalBytes":1,"done":true,"error":null}}' || fail "evento final"
[ "$(tail -1 "$work/job1.out" | tr -d '\r')" = "null" ] || fail "resultado del comando"
for f in b c; do
  [ "$(sha256sum <"$client/Data/$f.bin")" = "$(sha256sum <"$work/src/$f.bin")" ] || fail "$f.bin no coincide"
done
[ ! -e "$client/Data/c.bin.part" ] || fail "c.bin.part quedo"
[ ! -e "$client/Data/c.bin.partinfo" ] || fail "c.bin.partinfo quedo"

# 2. Killed half way through a large file, then started again.
big="{\"targetDir\":\"$target\",\"files\":[{\"path\":\"Data/big.bin\",\"url\":\"$base/big.bin\"}]}"
# Started directly (not through a function, which would fork a subshell) so that $! is the
# runner itself and the kill reaches it.
if [ -n "$emu" ]; then
  "$emu" "$runner" start_download "$big" >"$work/job2a.out" 2>&1 &
else
  "$runner" start_download "$big" >"$work/job2a.out" 2>&1 &
fi
runner_pid=$!
for _ in $(seq 1 600); do [ "$(size_of "$client/Data/big.bin.part")" -gt 8000000 ] && break; sleep 0.05; done
kill -9 "$runner_pid"
wait "$runner_pid" 2>/dev/null || true
runner_pid=""
sleep 0.5
kept=$(size_of "$client/Data/big.bin.part")
[ "$kept" -gt 8000000 ] || fail "no hay .part tras matar el runner ($kept)"
[ ! -e "$client/Data/big.bin" ] || fail "big.bin existe antes de terminar"
[ -e "$client/Data/big.bin.partinfo" ] || fail "el .part de big.bin no tiene su registro"
launch "$runner" start_download "$big" >"$work/job2b.out" || fail "segunda ejecucion: $(tail -3 "$work/job2b.out")"
grep -q '"filePath":"Data/big.bin"' "$work/job2b.out" || fail "segunda ejecucion sin eventos de big.bin: $(head -c 2000 "$work/job2b.out")"
first_big=$(grep -m1 '"filePath":"Data/big.bin"' "$work/job2b.out" | sed 's/.*"downloadedBytes":\([0-9]*\).*/\1/')
[ "$first_big" -gt "$kept" ] || fail "big.bin empezo de nuevo ($first_big <= $kept)"
[ "$(sha256sum <"$client/Data/big.bin")" = "$(sha256sum <"$work/src/big.bin")" ] || fail "big.bin no coincide"
echo "reanudado desde $kept bytes"

# 3. One process, requests as they come: start, a second start, pause, cancel.
rm -f "$client/Data/big.bin"
{
  echo "{\"id\":1,\"cmd\":\"start_download\",\"args\":$big}"
  sleep 2
  echo "{\"id\":2,\"cmd\":\"start_download\",\"args\":$big}"
  echo '{"id":3,"cmd":"pause_download","args":{}}'
  sleep 1
  echo '{"id":4,"cmd":"cancel_download","args":{}}'
} | launch "$runner" --stdio >"$work/job3.out"
grep -qx '{"id":1,"ok":true,"value":null}' "$work/job3.out" || fail "stdio: inicio"
grep -qx '{"id":2,"ok":false,"error":"Ya hay una descarga en curso."}' "$work/job3.out" || fail "stdio: segundo inicio"
grep -qx '{"id":3,"ok":true,"value":null}' "$work/job3.out" || fail "stdio: pausa"
grep -qx '{"id":4,"ok":true,"value":null}' "$work/job3.out" || fail "stdio: cancelar"
# The reply to the cancel and the job's last event may come in either order.
grep '^{"event"' "$work/job3.out" | tail -1 | grep -q '"filePath":"Data/big.bin","downloadedBytes":0,"totalBytes":0,"done":true,"error":"Descarga cancelada por el usuario."' \
  || fail "stdio: evento de cancelacion: $(grep '^{"event"' "$work/job3.out" | tail -1)"
# Nothing moved between the pause and the cancel.
between=$(sed -n '/"id":3,/,/"id":4,/p' "$work/job3.out" | grep -c '"filePath":"Data/big.bin"' || true)
[ "$between" -le 1 ] || fail "stdio: eventos durante la pausa ($between)"
[ ! -e "$client/Data/big.bin" ] || fail "stdio: big.bin no deberia existir"
echo "ok"
