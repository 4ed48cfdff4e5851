#!/usr/bin/env bash
# Sets up what is missing, builds the Linux launcher with the local demo profile and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset linux -B build/demo -DIRONVALE_PROFILE=demo -DIRONVALE_BUILD_TESTS=OFF >/dev/null
cmake --build build/demo -j "$(nproc)" --target ironvale-cmd
# The window arrives with the desktop shell; until then the headless runner shows the settings.
exec build/demo/bin/ironvale-cmd get_config '{}'
