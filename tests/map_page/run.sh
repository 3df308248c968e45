#!/usr/bin/env bash
# Opens the map page of the example site and of a site with 4,000 driver ports
# in headless chromium: a screenshot that is not blank, and a DOM that holds
# every port of the report with its state.
# Usage: run.sh RUZIVIR_TOOL SOURCE_DIR [SCREENSHOT_TO_KEEP]
# (docs/map-example.png is kept so: tests/map_page/run.sh build/tools/ruzivir . docs/map-example.png)
set -euo pipefail
tool=$(realpath "$1") source=$(realpath "$2") keep=${3:+$(realpath "$3")}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/ruzivir-map-XXXXXX)
trap 'rm -rf "$work"' EXIT
export RUZIVIR_LOCK_DIR=$work
browser=$(command -v chromium || true)
if [ -z "$browser" ]; then echo "chromium is not installed (scripts/setup.sh installs it)"; exit 1; fi
flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update
       --disable-sync --hide-scrollbars)
[ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)  # chromium's sandbox refuses to run as root

show() {  # site name width height
  local site=$1 name=$2
  "$tool" map --html "$work/$name.html" --site "$site"
  "$tool" report --json --dry-run --site "$site" >"$work/$name.json"
  if grep -Eiq '<(script|link|img|iframe)[^>]*(src|href)=|https?://' "$work/$name.html"; then
    echo "$name.html refers to something outside the page"; exit 1
  fi
  "$browser" "${flags[@]}" --user-data-dir="$work/profile-$name-1" --window-size="$3,$4" \
    --screenshot="$work/$name.png" "file://$work/$name.html" >/dev/null 2>&1
  "$browser" "${flags[@]}" --user-data-dir="$work/profile-$name-2" --dump-dom "file://$work/$name.html" \
    2>/dev/null >"$work/$name.dom.html"
  /usr/bin/python3 "$here/check_page.py" "$work/$name.png" "$work/$name.dom.html" "$work/$name.json"
}

cd "$work"  # the page names the site as given: "example"
cp -r "$source/examples/site" example
show example example 1300 1020
/usr/bin/python3 "$here/make_scaled_site.py" scaled 4000
show scaled scaled 1300 1020
if grep -q '<details open' "$work/scaled.html"; then echo "the 4,000 driver ports are not folded"; exit 1; fi
[ -z "$keep" ] || cp "$work/example.png" "$keep"
