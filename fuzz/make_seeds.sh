#!/usr/bin/env bash
# Builds the seed corpora of the fuzz targets from the golden test inputs and
# the example: fuzz/corpus-directives/ and fuzz/corpus-run/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dirs=$root/fuzz/corpus-directives
runs=$root/fuzz/corpus-run
mkdir -p "$dirs" "$runs"
n=0
for dir in "$root"/tests/data/*/input "$root"/examples; do
  for d in "$dir"/*.dir; do
    [ -f "$d" ] || continue
    n=$((n + 1))
    cp "$d" "$dirs/seed-$n"
    image=${d%.dir}.bin
    { cat "$d"; printf '\n\0IMAGE\0\n'; [ -f "$image" ] && head -c 65536 "$image"; } > "$runs/seed-$n"
  done
done
echo "seeds: $n"
