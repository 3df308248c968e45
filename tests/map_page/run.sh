#!/usr/bin/env bash
# Opens map pages in headless chromium at 1400 and at 800 px: the example site,
# the example site with long names and values, and a site with 4,000 driver
# ports. Each page is laid out and measured at both widths (check_page.py says
# what is checked); the example site's screenshots are checked too.
# Usage: run.sh RUZIVIR_TOOL SOURCE_DIR [DIRECTORY_TO_KEEP_SCREENSHOTS_IN]
# (the README's pictures are kept so: tests/map_page/run.sh build/tools/ruzivir . docs
#  writes docs/map-1400.png and docs/map-800.png)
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
runs=0

page() {  # site name: the page, the site's report, and a copy that measures itself
  local site=$1 name=$2
  "$tool" map --html "$work/$name.html" --site "$site"
  "$tool" report --json --dry-run --site "$site" >"$work/$name.json"
  if grep -Eiq '<(script|link|img|iframe)[^>]*(src|href)=|https?://' "$work/$name.html"; then
    echo "$name.html refers to something outside the page"; exit 1
  fi
  { sed 's|</body></html>||' "$work/$name.html"; echo "<script>"; cat "$here/measure.js"; echo "</script></body></html>"; } \
    >"$work/$name.measure.html"
}

look() {  # site name width height [screenshot]
  local site=$1 name=$2 width=$3 height=$4 shot=-
  runs=$((runs + 1))
  if [ "${5:-}" = screenshot ]; then
    shot="$work/$name-$width.png"
    "$browser" "${flags[@]}" --user-data-dir="$work/profile-$runs-s" --window-size="$width,$height" \
      --screenshot="$shot" "file://$work/$name.html" >/dev/null 2>&1
  fi
  "$browser" "${flags[@]}" --user-data-dir="$work/profile-$runs-d" --window-size="$width,$height" \
    --dump-dom "file://$work/$name.measure.html" 2>/dev/null >"$work/$name-$width.dom.html"
  /usr/bin/python3 "$here/check_page.py" "$width" "$shot" "$work/$name-$width.dom.html" "$work/$name.json" "$site/pcm.ini"
}

cd "$work"  # the page names the site as given: "example"
cp -r "$source/examples/site" example
page example example
look example example 1400 1000 screenshot
look example example 800 1200 screenshot

# Names and values longer than any box: a site directory that makes the NIF
# file's path long, a COM port, a driver port and a PCM with long names, and a
# PCM port list naming a port the site does not have.
long=asitedirectorywhosenameislongenoughtofillthesidepanelallbyitself
cp -r "$source/examples/site" "$long"
cat >>"$long/definitions.ini" <<'SITE'

[COM3]
PORTNAME="SERIALLINETOTHEBACKUPMODEMINTHECELLAROFTHEBRANCHOFFICE"
DRIVERNAME=QTXSERL$

[LONGLINK]
PORTNAME="FRAMERELAYLINKTOTHEHEADQUARTERSDATACENTREPRIMARYROUTE"
DRIVERNAME=FRDRV$
SITE
cat >>"$long/pcm.ini" <<'SITE'

[REMOTELAN3]
PCMNAME=THEREGIONALOFFICESPCMFORTHENIGHTLYTRANSFERSOFALLBRANCHES

[THEREGIONALOFFICESPCMFORTHENIGHTLYTRANSFERSOFALLBRANCHES]
PortName="FRAMERELAYLINKTOTHEHEADQUARTERSDATACENTREPRIMARYROUTE", "NOSUCHPORTWITHANAMELONGERTHANANYPORTTILECANHOLD"
SITE
page "$long" long
look "$long" long 1400 1000
look "$long" long 800 1200

/usr/bin/python3 "$here/make_scaled_site.py" scaled 4000
page scaled scaled
look scaled scaled 1400 1000 screenshot
look scaled scaled 800 1200
if grep -q '<details open' "$work/scaled.html"; then echo "the 4,000 driver ports are not folded"; exit 1; fi
if [ -n "$keep" ]; then cp "$work/example-1400.png" "$keep/map-1400.png"; cp "$work/example-800.png" "$keep/map-800.png"; fi
