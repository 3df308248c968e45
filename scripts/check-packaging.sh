#!/usr/bin/env bash
# What an installer gets:
#  1. `cmake --install` into a temporary prefix: the files, the manual pages
#     (each renders), the soname, and examples/c-caller built against it with
#     find_package and with pkg-config (the README's link commands), each
#     linking the shared and the static library, and run;
#  2. the Debian packages from dpkg-buildpackage: the files the README names,
#     lintian reports nothing, contents, manual pages and relations are as
#     documented, and .gitignore covers what the build leaves in the tree;
#  3. as root, on a machine where they are not installed yet: install them,
#     check the lock directory, that a user outside the group ruzivir is
#     refused and a member served, build the example against the installed
#     packages, upgrade to a later build, purge, and find no stray file.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$(mktemp -d)
chmod 755 "$work"  # the user test runs the tool on a site in here as another user
installed_by_us=()
group_created_by_us=no
cleanup() {
  if [ "${#installed_by_us[@]}" -gt 0 ]; then dpkg --purge "${installed_by_us[@]}" >/dev/null || true; fi
  if [ "$group_created_by_us" = yes ] && getent group ruzivir >/dev/null; then groupdel ruzivir || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-packaging: $*" >&2; exit 1; }
export RUZIVIR_LOCK_DIR="$work/lock"
mkdir -p "$RUZIVIR_LOCK_DIR"

# ---- 1. a prefix install
build="$work/build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUZIVIR_BUILD_STATIC=ON \
  -DRUZIVIR_BUILD_TESTS=OFF -DRUZIVIR_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" >/dev/null
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
man_pages=(man1/ruzivir.1 man3/libruzivir.3 man5/ruzivir-site.5)
for f in include/ruzivir.h include/ruzivir_prot.h bin/ruzivir lib/pkgconfig/ruzivir.pc \
         lib/cmake/ruzivir/ruzivirConfig.cmake lib/libruzivir.so.1 lib/libruzivir.a \
         "${man_pages[@]/#/share/man/}" share/doc/ruzivir/README.md; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
for f in docs/schema/*.json; do
  cmp -s "$f" "$prefix/share/doc/ruzivir/schema/$(basename "$f")" || fail "not installed as it is: $f"
done
# A manual page renders without a warning of man or an error of mandoc, and
# names itself in its NAME section.
check_man_page() {  # FILE (plain or gzipped) NAME
  local text warnings
  warnings=$(man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null) || fail "man cannot render $2: $warnings"
  [ -z "$warnings" ] || fail "man warns about $2: $warnings"
  if command -v mandoc >/dev/null; then
    mandoc -T lint -W error "$1" >/dev/null || fail "mandoc finds errors in $2: $(mandoc -T lint -W error "$1" 2>&1)"
  fi
  text=$(MANWIDTH=80 man -E UTF-8 -l "$1" 2>/dev/null)
  grep -A1 '^NAME' <<<"$text" | grep -q "^ *$2 - " || fail "$2 does not name itself: $(head -5 <<<"$text")"
}
for page in "${man_pages[@]}"; do
  name=$(basename "$page"); check_man_page "$prefix/share/man/$page" "${name%.*}"
done
echo "manual pages ${man_pages[*]}: installed, each renders"
soname=$(objdump -p "$prefix/lib/libruzivir.so" | awk '/SONAME/ {print $2}')
[ "$soname" = "libruzivir.so.1" ] || fail "unexpected soname $soname"
"$prefix/bin/ruzivir" --version | grep -qx 'lock directory: /tmp .*' ||
  fail "a source-tree build's tool does not name /tmp as its lock directory"

expected=$(printf 'COM3\nCOM4\nCOM5\nCOM6\nCOM7\nCOM8')
site_copy() {
  rm -rf "$work/site" && cp -r "$root/examples/site" "$work/site"
  chmod -R a+rwX "$work/site"
}
# Runs a c-caller on a fresh copy of the example site; a static one must not
# need libruzivir.so at run time.
run_caller() {  # BINARY shared|static
  if [ "$2" = static ] && objdump -p "$1" | grep -q 'NEEDED.*libruzivir'; then
    fail "$1 was to link libruzivir statically but needs the shared library"
  fi
  site_copy
  local out
  out=$(LD_LIBRARY_PATH="${caller_libdir:-}" "$1" "$work/site") || fail "$1 failed"
  [ "$out" = "$expected" ] || fail "$1 printed: $out"
}
# Builds examples/c-caller four ways against one installation: find_package
# with either target, and pkg-config for a shared and for a static link.
build_callers() {  # LABEL, then the environment that finds the installation
  local label=$1 kind out
  shift
  for kind in shared static; do
    out="$work/caller-$label-cmake-$kind"
    env "$@" cmake -S examples/c-caller -B "$out" -G Ninja \
      -DC_CALLER_STATIC=$([ $kind = static ] && echo ON || echo OFF) >/dev/null
    cmake --build "$out" >/dev/null
    run_caller "$out/c-caller" $kind
  done
  local cflags
  cflags=$(env "$@" pkg-config --cflags ruzivir)
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -Werror examples/c-caller/main.c $cflags \
    $(env "$@" pkg-config --libs ruzivir) -o "$work/caller-$label-pc-shared"
  run_caller "$work/caller-$label-pc-shared" shared
  # The README's static links, as it shows them: -static, or -l:libruzivir.a
  # in the place of -lruzivir.
  local line command shown=()
  while IFS= read -r line; do
    case "$line" in
      "cc -static "*) out="$work/caller-$label-pc-static" ;;
      *-l:libruzivir.a*) out="$work/caller-$label-pc-archive" ;;
      *) fail "the README shows a static link that is neither -static nor -l:libruzivir.a: $line" ;;
    esac
    shown+=("$out")
    command=$(sed 's|main\.c|examples/c-caller/main.c|; s|\$(pkg-config|$(env "$@" pkg-config|g' <<<"$line")
    eval "$command -std=c99 -Wall -Wextra -Werror -o '$out'" || fail "the README's static link failed: $line"
    run_caller "$out" static
  done < <(sed -n 's/^\(cc .*pkg-config --static.*\)$/\1/p' README.md)
  [ "${#shown[@]}" -eq 2 ] || fail "the README shows ${#shown[@]} static links with pkg-config, not the two ways"
  # What the README warns of: pkg-config --static alone lists -lruzivir,
  # which the linker takes from libruzivir.so.
  # shellcheck disable=SC2046
  cc -std=c99 examples/c-caller/main.c $(env "$@" pkg-config --static --cflags --libs ruzivir) -o "$work/caller-$label-pc-alone"
  objdump -p "$work/caller-$label-pc-alone" | grep -q 'NEEDED.*libruzivir' ||
    fail "pkg-config --static alone linked libruzivir statically: the README says it needs -static or -l:libruzivir.a"
  echo "c-caller against the $label, find_package and pkg-config, shared and static: ok"
}
caller_libdir="$prefix/lib" build_callers prefix CMAKE_PREFIX_PATH="$prefix" PKG_CONFIG_PATH="$prefix/lib/pkgconfig"

# ---- 2. the Debian packages
# Built from a copy, so that the tree keeps no build products; the second
# build differs only in its version, to be installed over the first.
src="$work/src"
mkdir -p "$src/tree"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -co --exclude-standard -z | tar --null -cf - -T - | tar -xf - -C "$src/tree"
else
  tar --exclude='./build*' --exclude=./out -cf - . | tar -xf - -C "$src/tree"
fi
(cd "$src/tree" && find . \( -type f -o -type l \) -printf '%P\n' | sort) >"$work/copied"
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
[ "${version%-*}" = "$(sed -n 's/^project(ruzivir VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ] ||
  fail "debian/changelog's version $version does not carry the project's version"
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
(cd "$src/tree" && dpkg-buildpackage -b -us -uc -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >"$work/dpkg-buildpackage.log" 2>&1) ||
  { tail -40 "$work/dpkg-buildpackage.log"; fail "dpkg-buildpackage failed"; }
packages=(libruzivir1 libruzivir-dev ruzivir)
debs=()
for p in "${packages[@]}"; do debs+=("$src/${p}_${version}_${arch}.deb"); done
# The README names every file the build makes, as NAME_<version>_<arch>.deb.
named=$(grep -o '`[a-z0-9.+-]*_<version>_<arch>\.deb`' README.md | tr -d '`' |
  sed "s/<version>/${version}/; s/<arch>/${arch}/" | sort)
made=$(cd "$src" && ls -- *.deb | sort)
[ "$named" = "$made" ] || fail "the README names the .deb files
$named
but dpkg-buildpackage made
$made"
# shellcheck disable=SC2086
if ! report=$(cd "$src" && lintian --fail-on error,warning $made 2>&1); then
  echo "$report"
  fail "lintian found errors or warnings"
fi
echo "lintian on ${made//$'\n'/ }: no error or warning"

# What the build leaves in the tree is ignored by git: every file that was
# not copied in is matched by .gitignore.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
left=$(cd "$src/tree" && find . \( -type f -o -type l \) -printf '%P\n' | sort | comm -13 "$work/copied" -)
[ -n "$left" ] || fail "dpkg-buildpackage left nothing in the tree: the comparison is broken"
unignored=$(git check-ignore --no-index --stdin -v -n <<<"$left" | sed -n 's/^::\t//p')
[ -z "$unignored" ] || fail ".gitignore misses what dpkg-buildpackage leaves: $unignored"
echo ".gitignore: covers the $(wc -l <<<"$left") files dpkg-buildpackage leaves in the tree"
fi

contains() {  # DEB PATH...
  local deb=$1 listing f
  shift
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for f in "$@"; do grep -qx "./$f" <<<"$listing" || fail "$(basename "$deb") lacks $f"; done
}
lib="usr/lib/$multiarch"
contains "${debs[0]}" "$lib/libruzivir.so.1" "$lib/libruzivir.so.1.0.0" usr/lib/tmpfiles.d/libruzivir1.conf
contains "${debs[1]}" usr/include/ruzivir.h usr/include/ruzivir_prot.h "$lib/libruzivir.so" "$lib/libruzivir.a" \
  "$lib/pkgconfig/ruzivir.pc" "$lib/cmake/ruzivir/ruzivirConfig.cmake" "$lib/cmake/ruzivir/ruzivirTargets.cmake"
contains "${debs[1]}" usr/share/man/man3/libruzivir.3.gz
contains "${debs[2]}" usr/bin/ruzivir usr/share/man/man1/ruzivir.1.gz usr/share/man/man5/ruzivir-site.5.gz \
  usr/share/bash-completion/completions/ruzivir
# The README goes into the tool's documentation, compressed when it is large.
dpkg-deb -c "${debs[2]}" | awk '{print $6}' | grep -qx -e ./usr/share/doc/ruzivir/README.md -e ./usr/share/doc/ruzivir/README.md.gz ||
  fail "ruzivir lacks usr/share/doc/ruzivir/README.md"
# The JSON schemas go with the tool, uncompressed.
for f in docs/schema/*.json; do
  contains "${debs[2]}" "usr/share/doc/ruzivir/schema/$(basename "$f")"
done
# Each manual page is in its package only, and renders from it.
for i in 0 1 2; do
  dpkg-deb -x "${debs[$i]}" "$work/unpacked-${packages[$i]}"
done
for entry in ruzivir:man1/ruzivir.1 libruzivir-dev:man3/libruzivir.3 ruzivir:man5/ruzivir-site.5; do
  owner=${entry%%:*} page=${entry#*:}
  for p in "${packages[@]}"; do
    [ -e "$work/unpacked-$p/usr/share/man/$page.gz" ] && [ "$p" != "$owner" ] && fail "$p holds the manual page $page"
  done
  name=$(basename "$page"); check_man_page "$work/unpacked-$owner/usr/share/man/$page.gz" "${name%.*}"
done
for i in 0 1 2; do
  contains "${debs[$i]}" "usr/share/doc/${packages[$i]}/copyright" "usr/share/doc/${packages[$i]}/changelog.Debian.gz"
done
dpkg-deb --ctrl-tarfile "${debs[0]}" | tar -xOf - ./triggers | grep -qx 'activate-noawait ldconfig' ||
  fail "libruzivir1 has no ldconfig trigger"
dpkg-deb --ctrl-tarfile "${debs[0]}" | tar -xOf - ./shlibs | grep -q '^libruzivir 1 libruzivir1 (>= ' ||
  fail "libruzivir1's shlibs do not name it with a version"
for i in 1 2; do
  dpkg-deb -f "${debs[$i]}" Depends | grep -q "libruzivir1 (= $version)" ||
    fail "${packages[$i]} does not depend on libruzivir1 (= $version)"
done
dpkg-deb -f "${debs[2]}" Depends | grep -q 'libstdc++6 (>= ' || fail "ruzivir's library Depends were not generated"
echo "Debian packages ${packages[*]} $version: contents and relations ok"

# ---- 3. install, upgrade and purge on this machine
if [ "$(id -u)" -ne 0 ]; then
  echo "install test skipped: it needs root"
  exit 0
fi
for p in "${packages[@]}"; do
  state=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  if [ -n "$state" ] && [ "$state" != not-installed ]; then
    echo "install test skipped: $p is on this machine already ($state)"
    exit 0
  fi
done
snapshot() {
  find /usr /etc /run /var/lib /opt -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt \) -prune -o -print 2>/dev/null |
    sort
}
snapshot >"$work/before"
getent group ruzivir >/dev/null || group_created_by_us=yes

# The later build: the same tree with one more changelog entry.
later="$version+check1"
(cd "$src/tree" && {
  printf 'ruzivir (%s) unstable; urgency=medium\n\n  * Rebuilt to test upgrades.\n\n -- %s  %s\n\n' \
    "$later" "$(dpkg-parsechangelog -S Maintainer)" "$(date -R)"
  cat debian/changelog
} >debian/changelog.new && mv debian/changelog.new debian/changelog &&
  dpkg-buildpackage -b -nc -us -uc >>"$work/dpkg-buildpackage.log" 2>&1) ||
  { tail -40 "$work/dpkg-buildpackage.log"; fail "the later dpkg-buildpackage failed"; }

installed_by_us=("${packages[@]}")
dpkg -i "${debs[@]}" >/dev/null

# The lock directory and its files: root's and the group's, nobody else's.
check_lock_directory() {
  local entry expected_state
  for entry in /run/ruzivir /run/ruzivir/ruzivir.SEM32.ACCESSMUTEXPORTOBJ.{lock,queue,turnstile} \
    /run/ruzivir/ruzivir.replace.lock; do
    case "$entry" in
      /run/ruzivir) expected_state="root:ruzivir 750 directory" ;;
      # Written by the members: the queue's ticket page (empty until first
      # used) and the replace lock's write lock.
      *.queue | */ruzivir.replace.lock) expected_state="root:ruzivir 660 regular" ;;
      *) expected_state="root:ruzivir 640 regular" ;;
    esac
    case "$(stat -c '%U:%G %a %F' "$entry")" in
      "$expected_state"*) ;;
      *) fail "$entry is $(stat -c '%U:%G %a %F' "$entry")" ;;
    esac
  done
}
check_lock_directory
env -u RUZIVIR_LOCK_DIR ruzivir --version | grep -qx 'lock directory: /run/ruzivir .*' ||
  fail "the installed tool does not name /run/ruzivir as its lock directory"
(unset RUZIVIR_LOCK_DIR caller_libdir && build_callers packages)

# Outside the group the library refuses to open an object (its port mutex
# error) and the tool says why; a member is served.
site_copy
gid=$(getent group ruzivir | cut -d: -f3)
mutex_error=$(sed -n 's/^#define CFPORT_ERROR_PORT_MUTEX \([0-9]*\)u$/\1/p' /usr/include/ruzivir.h)
[ -n "$mutex_error" ] || fail "ruzivir.h names no CFPORT_ERROR_PORT_MUTEX"
as_nobody() { env -u RUZIVIR_LOCK_DIR setpriv --reuid=65534 --regid=65534 "$@"; }
out=$(as_nobody --clear-groups "$work/caller-packages-pc-shared" "$work/site" 2>"$work/stderr") &&
  fail "CFPortOpenObject served a user outside the group ruzivir: $out"
grep -q "error $mutex_error\$" "$work/stderr" ||
  fail "CFPortOpenObject refused a non-member with another error: $(cat "$work/stderr")"
out=$(as_nobody --clear-groups ruzivir list avail --type com --site "$work/site" 2>"$work/stderr") &&
  fail "the tool served a user outside the group ruzivir: $out"
grep -q 'lock' "$work/stderr" || fail "the tool refused a non-member without naming the lock: $(cat "$work/stderr")"
for command in "$work/caller-packages-pc-shared $work/site" "ruzivir list avail --type com --site $work/site"; do
  # shellcheck disable=SC2086
  out=$(as_nobody --groups="$gid" $command 2>"$work/stderr") ||
    fail "a member of the group ruzivir was refused by $command: $(cat "$work/stderr")"
  [ "$out" = "$expected" ] || fail "a member of the group ruzivir got from $command: $out"
done
echo "installed lock directory: root-owned, a non-member refused, a member served: ok"

dpkg -i "${debs[@]/_${version}_/_${later}_}" >/dev/null
[ "$(dpkg-query -W -f='${Version}' libruzivir1)" = "$later" ] || fail "the upgrade to $later did not happen"
check_lock_directory
echo "upgrade $version -> $later: ok"

dpkg --purge "${packages[@]}" >/dev/null
installed_by_us=()
if [ "$group_created_by_us" = yes ]; then groupdel ruzivir; group_created_by_us=no; fi
snapshot >"$work/after"
stray=$(comm -13 "$work/before" "$work/after")
gone=$(comm -23 "$work/before" "$work/after")
[ -z "$stray$gone" ] || fail "purging left or took files: ${stray:+left $stray} ${gone:+took $gone}"
if ls /var/lib/dpkg/info | grep -q -e '^libruzivir' -e '^ruzivir\.'; then fail "dpkg still knows files of the packages"; fi
echo "install, upgrade and purge: no stray file"
