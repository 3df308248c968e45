#!/usr/bin/env bash
# Installs RUZIVIR into a temporary prefix, builds the C example against the
# installed copy with find_package and with pkg-config, runs both, and builds
# and inspects the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export RUZIVIR_LOCK_DIR="$work/lock"
mkdir -p "$RUZIVIR_LOCK_DIR"

build="$work/build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUZIVIR_BUILD_STATIC=ON \
  -DRUZIVIR_BUILD_TESTS=OFF -DRUZIVIR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" >/dev/null
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/ruzivir.h include/ruzivir_prot.h bin/ruzivir lib/pkgconfig/ruzivir.pc \
         lib/cmake/ruzivir/ruzivirConfig.cmake lib/libruzivir.so.1 lib/libruzivir.a; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
soname=$(objdump -p "$prefix/lib/libruzivir.so" | awk '/SONAME/ {print $2}')
[ "$soname" = "libruzivir.so.1" ] || { echo "unexpected soname $soname"; exit 1; }

expected=$(printf 'COM3\nCOM4\nCOM5\nCOM6\nCOM7\nCOM8')
run_example() {
  rm -rf "$work/site" && cp -r "$root/examples/site" "$work/site"
  local out
  out=$(LD_LIBRARY_PATH="$prefix/lib" "$1" "$work/site")
  [ "$out" = "$expected" ] || { echo "$1 printed:"; echo "$out"; exit 1; }
}

cmake -S examples/c-caller -B "$work/caller-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/caller-cmake" >/dev/null
run_example "$work/caller-cmake/c-caller"
echo "c-caller built with find_package: ok"

PKG_CONFIG_PATH="$prefix/lib/pkgconfig" cc -std=c99 -Wall -Wextra -Werror examples/c-caller/main.c \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs ruzivir) -o "$work/c-caller-pc"
run_example "$work/c-caller-pc"
echo "c-caller built with pkg-config: ok"

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/ruzivir ./usr/include/ruzivir.h ./usr/include/ruzivir_prot.h ./usr/lib/libruzivir.so.1.0.0 \
         ./usr/lib/pkgconfig/ruzivir.pc ./usr/lib/cmake/ruzivir/ruzivirConfig.cmake; do
  grep -q " $f\$" <<<"$contents" || grep -q " $f " <<<"$contents" || { echo "not in the package: $f"; echo "$contents"; exit 1; }
done
echo "Debian package $(basename "$deb"): contents ok"
