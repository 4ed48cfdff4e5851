#!/usr/bin/env bash
# The Vulkan probe against the machine's real Vulkan: Mesa's software driver (lavapipe) through
# the system loader on Linux; under Wine, the Windows build's vulkan-1.dll, which reaches the same
# driver with a display (Xvfb) and reports 1.0.0 without one, so that run gets the low-version
# answer.
# Usage: graphics_probe.sh <ironvale-cmd> [<emulator>]
set -euo pipefail
cmd=$1
emulator=${2:-}
fail() { echo "FAIL: $*" >&2; exit 1; }
field() { sed -n "s/.*\"$1\":\(null\|true\|false\|\"[^\"]*\"\).*/\1/p" <<<"$2"; }
lvp=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
[ -f "$lvp" ] || { echo "lavapipe is not installed (mesa-vulkan-drivers): skipped"; exit 0; }
# Only the software driver, so the answer is the same on every machine.
export VK_ICD_FILENAMES=$lvp VK_DRIVER_FILES=$lvp

# A supported 1.3 answer: the decision, the DXVK build, the version and the reason text.
expect_modern() {
  local out=$1 where=$2 version
  echo "$where: $out"
  version=$(field vulkanVersion "$out" | tr -d '"')
  [[ $version =~ ^1\.3\.[0-9]+$ ]] || fail "$where: version $version in $out"
  [ "$(field supported "$out")" = true ] || fail "$where: not supported: $out"
  [ "$(field dxvkVersion "$out")" = '"3.0.2"' ] || fail "$where: DXVK build: $out"
  [ "$(field reason "$out")" = "\"Driver Vulkan $version detectado. Se usara DXVK 3.0.2 (rendimiento optimo).\"" ] ||
    fail "$where: reason: $out"
}

if [ -z "$emulator" ]; then
  out=$("$cmd" check_vulkan_support '{}')
  expect_modern "$out" linux
  case "$(field gpuName "$out")" in '"llvmpipe'*) ;; *) fail "linux: gpuName: $out" ;; esac
  echo ok
  exit 0
fi

# Without a display (the emulator hides it).
out=$("$emulator" "$cmd" check_vulkan_support '{}' | tr -d '\r')
low='"Tu GPU solo ofrece Vulkan 1.0.0 y el minimo requerido es 1.1. Actualiza los drivers; si tu GPU no lo soporta, juega con Direct3D 9 (Vulkan desactivado)."'
echo "wine without display: $out"
[ "$(field supported "$out")" = false ] || fail "wine without display: $out"
[ "$(field vulkanVersion "$out")" = '"1.0.0"' ] || fail "wine without display: version: $out"
[ "$(field dxvkVersion "$out")" = null ] || fail "wine without display: DXVK build: $out"
[ "$(field reason "$out")" = "$low" ] || fail "wine without display: reason: $out"

# With a display, in a prefix of its own whose first start sees that display.
command -v xvfb-run >/dev/null || { echo "xvfb-run missing: display case skipped"; exit 0; }
work=$(mktemp -d)
trap 'WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
out=$(WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' \
  xvfb-run -a sh -c 'wineboot -i >/dev/null 2>&1; wine "$0" check_vulkan_support "{}"' "$cmd" | tr -d '\r')
expect_modern "$out" "wine with a display"
[ "$(field gpuName "$out")" != null ] || fail "wine with a display: no adapter: $out"
echo ok
