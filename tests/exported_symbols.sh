#!/usr/bin/env bash
# The shared library exports exactly the functions its two public headers declare.
set -euo pipefail
library=$1
source_dir=$2
declared=$(grep -ohE '\b(CF|Cf|Prot)[A-Za-z]+\(' "$source_dir/include/ruzivir.h" "$source_dir/include/ruzivir_prot.h" \
           | tr -d '(' | sort -u)
exported=$(nm -D --defined-only "$library" | awk 'NF == 3 && $2 ~ /^[TWVDBR]$/ {print $3}' | sed 's/@.*//' | sort -u)
if [ "$declared" != "$exported" ]; then
  diff <(echo "$declared") <(echo "$exported") || true
  echo "exported symbols differ from the public headers"
  exit 1
fi
echo "$(echo "$exported" | wc -l) exported symbols, all declared in the public headers"
