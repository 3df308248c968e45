#!/usr/bin/env bash
# Builds RUZIVIR and shows what it sees in the bundled example site, without
# changing any file of the site.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
if [ -x build/tools/ruzivir ]; then
  build/tools/ruzivir report --dry-run --site examples/site
fi
