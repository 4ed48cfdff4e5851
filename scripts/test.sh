#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test: the Linux build natively, the
# Windows build under Wine (in a fresh prefix in a temporary folder), and the page's tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# Object files are shared between clones and build trees of the same sources.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
jobs=$(nproc)
status=0

cmake --preset linux >/dev/null
cmake --build build/linux -j "$jobs"
ctest --test-dir build/linux -j "$jobs" --output-on-failure || status=1

cmake --preset windows >/dev/null
cmake --build build/windows -j "$jobs"
wine_prefix=$(mktemp -d "${TMPDIR:-/tmp}/ironvale-wine.XXXXXX")
trap 'WINEPREFIX="$wine_prefix" wineserver -k >/dev/null 2>&1 || true; rm -rf "$wine_prefix" "$wine_prefix.lock"' EXIT
export IRONVALE_WINEPREFIX="$wine_prefix/prefix"
ctest --test-dir build/windows -j "$jobs" --output-on-failure || status=1

if [ -f ui/package.json ]; then
  npm run --prefix ui build
  npm run --prefix ui test
  npm run --prefix ui test:browser
fi

if [ "$status" -ne 0 ]; then
  echo "Some native tests failed." >&2
fi
exit "$status"
