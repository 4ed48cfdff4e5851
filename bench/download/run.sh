#!/usr/bin/env bash
# Downloads the same file from a loopback server with the download job and with `curl -o`,
# to the same disk, and reports wall time, throughput, CPU time and peak memory of each.
# Usage: bench/download/run.sh <folder holding bench_download> [BYTES] [ROUNDS]
set -euo pipefail
bindir=$1
size=${2:-1073741824}
rounds=${3:-2}
work=$(mktemp -d "${TMPDIR:-/tmp}/ironvale-bench.XXXXXX")
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT

"$bindir/bench_download" serve "$size" >"$work/server.out" &
server_pid=$!
for _ in $(seq 1 100); do grep -q '^PORT' "$work/server.out" && break; sleep 0.05; done
url="http://127.0.0.1:$(sed -n 's/^PORT //p' "$work/server.out")/big.bin"

# "wall user sys maxrss_kb" from GNU time's verbose report.
measure() {
  local report=$1
  local wall user sys rss
  wall=$(sed -n 's/.*Elapsed (wall clock) time.*: //p' "$report" | awk -F: '{ if (NF==3) print $1*3600+$2*60+$3; else print $1*60+$2 }')
  user=$(sed -n 's/.*User time (seconds): //p' "$report")
  sys=$(sed -n 's/.*System time (seconds): //p' "$report")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$report")
  echo "$wall $user $sys $rss"
}

# The digest a manifest would carry for this file ("job+sha" checks it while downloading).
digest=$(curl -s "$url" | sha256sum | cut -d' ' -f1)

printf '%-8s %-5s %9s %10s %9s %9s\n' tool round wall_s MiB_per_s cpu_s peak_MB
for round in $(seq 1 "$rounds"); do
  for tool in curl job job+sha; do
    rm -f "$work/big.bin" "$work/big.bin.part" "$work/big.bin.partinfo" "$work/curl.bin"
    sync
    if [ "$tool" = curl ]; then
      /usr/bin/time -v -o "$work/time.txt" curl -s -o "$work/curl.bin" "$url"
      out="$work/curl.bin"
    elif [ "$tool" = job ]; then
      /usr/bin/time -v -o "$work/time.txt" "$bindir/bench_download" fetch "$url" "$work" >/dev/null
      out="$work/big.bin"
    else
      /usr/bin/time -v -o "$work/time.txt" "$bindir/bench_download" fetch "$url" "$work" "$digest" "$size" >/dev/null
      out="$work/big.bin"
    fi
    [ "$(stat -c %s "$out")" = "$size" ] || { echo "$tool: tamano incorrecto" >&2; exit 1; }
    read -r wall user sys rss < <(measure "$work/time.txt")
    awk -v t="$tool" -v r="$round" -v w="$wall" -v u="$user" -v s="$sys" -v m="$rss" -v b="$size" \
      'BEGIN { printf "%-8s %-5s %9.2f %10.1f %9.2f %9.1f\n", t, r, w, b/1048576/w, u+s, m/1024 }' | tee -a "$work/results.txt"
  done
  sha_job=$(sha256sum <"$work/big.bin")
  rm -f "$work/big.bin"
done
awk '
  { wall[$1]+=$3; cpu[$1]+=$5; if ($6>peak[$1]) peak[$1]=$6; n[$1]++ }
  END {
    printf "\nthroughput job/curl:     %.2f (goal >= 0.9)\n", (wall["curl"]/n["curl"])/(wall["job"]/n["job"])
    printf "cpu time   job/curl:     %.2f (goal <= 1.2)\n", (cpu["job"]/n["job"])/(cpu["curl"]/n["curl"])
    printf "throughput job+sha/curl: %.2f (goal >= 1.5)\n", (wall["curl"]/n["curl"])/(wall["job+sha"]/n["job+sha"])
    printf "cpu time   job+sha/curl: %.2f (goal <= 1.2)\n", (cpu["job+sha"]/n["job+sha"])/(cpu["curl"]/n["curl"])
    printf "peak memory: job %.1f MB, job+sha %.1f MB (goal < 30)\n", peak["job"], peak["job+sha"]
  }' "$work/results.txt"
