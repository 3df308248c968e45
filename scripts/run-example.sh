#!/usr/bin/env bash
# Builds the RUZIVIR library and tool and shows what the library sees in the
# bundled example site, without changing any file of the site.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${RUZIVIR_BUILD_DIR:-build-example}
cmake -S . -B "$build" -G Ninja -DRUZIVIR_BUILD_TESTS=OFF -DRUZIVIR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build"
"$build/tools/ruzivir" report --dry-run --site examples/site
