#!/bin/sh
# Whole-process time of `quivane validate` on a generated document of N short bindings (default 100,000):
# start-up, reading, a cold parse, running the statements and exit. Prints the fastest and the median of R
# runs (default 15).
#   bench/cold_parse.sh build-release/cli/quivane [N] [R]
# With "big" instead of N: one run on a 40 MB document of 10,000,000 lines `x=1` (it ends in the step
# limit's E_LIMIT after the whole parse), under a 4 GB address-space cap and a 60 s timeout; prints the
# time, the peak memory and the peak memory per statement.
#   bench/cold_parse.sh build-release/cli/quivane big
set -eu
quivane=$1
if [ "${2:-}" = big ]; then
    statements=10000000
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
    awk -v n="$statements" 'BEGIN { for (i = 0; i < n; i++) print "x=1" }' > "$dir/big.qui"
    (
        ulimit -v 4000000
        /usr/bin/time -f "%e %M" -o "$dir/time" timeout 60 "$quivane" validate "$dir/big.qui" \
            > /dev/null 2> "$dir/stderr" || true
    )
    tail -n 1 "$dir/stderr"
    awk -v n="$statements" '{ printf "%d statements: %.2f s, peak %d KB, %.1f bytes per statement\n",
        n, $1, $2, $2 * 1024 / n }' "$dir/time" | tail -n 1
    exit 0
fi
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
