#!/usr/bin/env bash
# Builds RUZIVIR with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${RUZIVIR_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DRUZIVIR_WERROR=ON "$@" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
