#!/usr/bin/env bash
# Several ironvale-cmd processes change settings at once, each its own key. After every
# acknowledged change the process reads the settings back: the change must be there, never
# overwritten by another process that read the file before it. Then many one-shot processes
# change settings at once, and none may fail. A config.json that is a symbolic link stays one.
set -euo pipefail
cmd=$1
emulator=${2:-}
source "$(dirname "$0")/runner_basics.bash"
if [ -n "$emulator" ]; then
  prefix=${IRONVALE_WINEPREFIX:-${TMPDIR:-/tmp}/ironvale-wine-$(id -u)}
  run --list >/dev/null  # makes the prefix on first use
  settings_dir=$(ls -d "$prefix"/drive_c/users/*/AppData/Roaming 2>/dev/null | head -n 1)/Ironvale/NewLauncher
  root='C:\\Juegos'
  one_shots=16
else
  export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
  settings_dir=$XDG_CONFIG_HOME/Ironvale/NewLauncher
  root='/juegos'
  one_shots=16
fi
rm -f "$settings_dir/config.json"
rounds=${IRONVALE_SETTINGS_ROUNDS:-300}
keys=(gamePath downloadPath pandariaGamePath wotlkGamePath apiBaseUrl)
stored=(gamePath downloadPath gamePathPandaria gamePathWotlk apiBaseUrl)

value_of() {  # key index, round
  if [ "${keys[$1]}" = apiBaseUrl ]; then echo "http://127.0.0.1:1/r$2"; else echo "$root${sep}k$1${sep}r$2"; fi
}
if [ -n "$emulator" ]; then sep='\\'; else sep='/'; fi

for i in "${!keys[@]}"; do
  {
    # Each change is read back three times before the next: a change lost to another process
    # stays lost until this one writes again.
    for r in $(seq 1 "$rounds"); do
      echo "{\"id\":$((4 * r - 3)),\"cmd\":\"set_config_value\",\"args\":{\"key\":\"${keys[$i]}\",\"value\":\"$(value_of "$i" "$r")\"}}"
      for g in 2 1 0; do echo "{\"id\":$((4 * r - g)),\"cmd\":\"get_config\",\"args\":{}}"; done
    done
  } >"$work/in$i"
  run --stdio <"$work/in$i" >"$work/out$i" &
done
wait

for i in "${!keys[@]}"; do
  [ "$(wc -l <"$work/out$i")" -eq $((4 * rounds)) ] || fail "process $i: $(wc -l <"$work/out$i") replies"
  # Every set acknowledged, and every read after it shows that round's value (or none missing).
  if grep -v '"ok":true' "$work/out$i" | head -n 3 | grep -q .; then fail "process $i refused: $(grep -v '"ok":true' "$work/out$i" | head -n 3)"; fi
  lost=$(jq -r --arg k "${stored[$i]}" 'select(.id % 4 != 1) | [((.id + 3) / 4 | floor), .value[$k]] | @tsv' "$work/out$i" |
    awk -F '\t' '{ n = $2; sub(/.*r/, "", n); if (n + 0 != $1) print "round " $1 " read " $2 }' | head -n 3)
  [ -z "$lost" ] || fail "process $i (${keys[$i]}) lost acknowledged changes: $lost"
done

# One-shot processes started together: none may fail.
pids=()
for j in $(seq 1 "$one_shots"); do
  k=$((j % 4))
  run set_config_value "{\"key\":\"${keys[$k]}\",\"value\":\"$(value_of "$k" "s$j")\"}" >"$work/shot$j" 2>&1 &
  pids+=($!)
done
failed=0
for j in "${!pids[@]}"; do wait "${pids[$j]}" || { failed=1; echo "one-shot $((j + 1)): $(cat "$work/shot$((j + 1))")" >&2; }; done
[ "$failed" -eq 0 ] || fail "a concurrent set_config_value failed"

if [ -z "$emulator" ]; then
  # A config.json that is a link to a file elsewhere keeps being that link.
  mkdir -p "$work/elsewhere"
  mv "$settings_dir/config.json" "$work/elsewhere/real.json"
  ln -s "$work/elsewhere/real.json" "$settings_dir/config.json"
  run set_config_value "{\"key\":\"gamePath\",\"value\":\"/juegos/enlace\"}" >/dev/null
  [ -L "$settings_dir/config.json" ] || fail "config.json is no longer a link"
  grep -qF '"gamePath": "/juegos/enlace"' "$work/elsewhere/real.json" || fail "the link's target was not written"
  rm -f "$settings_dir/config.json"
fi
rm -f "$settings_dir/config.json"
echo "ok"
