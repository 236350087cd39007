#!/bin/sh
# Whole-process time of `quivane validate` on a generated document of N short bindings (default 100,000):
# start-up, reading, a cold parse, running the statements and exit. Prints the fastest and the median of R
# runs (default 15).
#   bench/cold_parse.sh build-release/cli/quivane [N] [R]
set -eu
quivane=$1
lines=${2:-100000}
runs=${3:-15}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
doc=$dir/bindings.qui
echo 'c = canvas(size = (80mm, 60mm))' > "$doc"
awk -v n="$lines" 'BEGIN { for (i = 1; i < n; i++) printf "x%d = 1 + 2 * 3\n", i }' >> "$doc"
"$quivane" validate "$doc" > /dev/null
i=0
while [ "$i" -lt "$runs" ]; do
    start=$(date +%s%N)
    "$quivane" validate "$doc" > /dev/null
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
    i=$((i + 1))
done | sort -n | awk -v lines="$lines" '{ t[NR] = $1 }
    END { printf "%d lines: fastest %d ms, median %d ms over %d runs\n", lines, t[1], t[int((NR + 1) / 2)], NR }'
