#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build, test, fuzz and package RUZIVIR.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config clang libclang-rt-dev
          libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
          strace file dpkg-dev scdoc mandoc man-db debhelper fakeroot lintian
          chromium python3 python3-pil gnuplot-nox
          python3-jsonschema  # the tool's JSON output checked against docs/schema
          libinih-dev libglib2.0-dev  # the INI libraries the benchmarks measure the profiles beside
          e2fsprogs mount)  # a loop-mounted ext4 with whole-second stamps for the store's tests
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
