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

# The Linux suites again under AddressSanitizer + UBSan and under ThreadSanitizer; any report
# fails the test that produced it.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
for preset in linux-asan linux-tsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs"
  # The window checks start the whole WebKit launcher; they run in the plain build only.
  ctest --test-dir "build/$preset" -j "$jobs" --output-on-failure -E '^window_' || status=1
done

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
