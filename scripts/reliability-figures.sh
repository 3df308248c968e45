#!/usr/bin/env bash
# Reruns everything docs/reliability.md quotes: the reliability tests (with
# their figures) and every fuzz target for SECONDS in all (default 400).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build >/dev/null
export RUZIVIR_LOCK_DIR=$(mktemp -d)
build/tests/ruzivir_tests --gtest_filter='Reliability*:PortMutexTest.*:WritePermissionTest.*:ProfileStoreTest.*' | grep -vE '^\[ *(RUN|OK) *\]'
fuzz/run "${1:-400}"
