#!/usr/bin/env bash
# Runs the keyring checks (test program $1) in the sessions each needs. Every session is a
# private D-Bus session with a home and runtime folder of its own, so its keyring is new.
set -euo pipefail
test_bin=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/ironvale-keyring.XXXXXX")
# A keyring daemon normally leaves with its session's bus; one that did not is ended by its id,
# found through the private runtime folder in its environment.
cleanup() {
  for env_file in /proc/[0-9]*/environ; do
    if grep -qzF "XDG_RUNTIME_DIR=$work/" "$env_file" 2>/dev/null; then
      pid=${env_file#/proc/}
      kill "${pid%/environ}" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

session=0
# A session bus that cannot start any service on demand: the machine's keyring stays away.
cat >"$work/bare-bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF

# in_session MODE COMMAND...: MODE is unlocked (a keyring unlocked with a password), locked (the
# daemon runs but was never given a password) or bare (a bus without any keyring).
in_session() {
  local mode=$1
  shift
  session=$((session + 1))
  local home="$work/home$session"
  mkdir -p "$home" "$home/run"
  chmod 700 "$home/run"
  local bus=()
  [ "$mode" = bare ] && bus=(--config-file="$work/bare-bus.conf")
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
    dbus-run-session "${bus[@]}" -- bash -c '
      case "$1" in
        unlocked) printf %s "clave-de-prueba" | gnome-keyring-daemon --unlock --components=secrets >/dev/null ;;
        locked) gnome-keyring-daemon --start --components=secrets >/dev/null ;;
      esac
      shift
      exec "$@"' session "$mode" "$@"
}

in_session unlocked "$test_bin" --gtest_brief=1 --gtest_filter='KeyringSession.*'

# Two launchers making the key at once end up sealing under the same one.
IRONVALE_PLAIN="carrera" in_session unlocked bash -c '
  pids=()
  for name in a b c; do
    IRONVALE_BLOB_OUT="$2/$name.bin" "$1" --gtest_brief=1 --gtest_filter=KeyringExport.* &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
  IRONVALE_BLOB_IN="$2/a.bin $2/b.bin $2/c.bin" "$1" --gtest_brief=1 --gtest_filter=KeyringImport.*' race "$test_bin" "$work"

# A settings file copied to another account or machine meets another keyring.
IRONVALE_PLAIN="viajera" IRONVALE_BLOB_OUT="$work/foreign.bin" in_session unlocked "$test_bin" --gtest_brief=1 --gtest_filter='KeyringExport.*'
IRONVALE_BLOB_IN="$work/foreign.bin" in_session unlocked "$test_bin" --gtest_brief=1 --gtest_filter='KeyringForeign.*'

IRONVALE_EXPECT_MISSING=provider in_session bare "$test_bin" --gtest_brief=1 --gtest_filter='NoSecretService.*'
IRONVALE_EXPECT_MISSING=bus XDG_RUNTIME_DIR="$work" "$test_bin" --gtest_brief=1 --gtest_filter='NoSecretService.*'
in_session locked "$test_bin" --gtest_brief=1 --gtest_filter='LockedKeyring.*'
