#!/bin/bash
# Fonts in whole processes.
#
#   bench/fonts.sh [BINARY...]        default: build-release/cli/quivane
#   RUNS=400 bench/fonts.sh /tmp/old/quivane build-release/cli/quivane
#
# 1. `validate` of a document without text (a canvas and a rectangle): median wall-clock time of RUNS runs
#    (default 200, the binaries taken in turn) and peak resident memory. Fonts must cost such a run nothing:
#    the font database is not built and HarfBuzz and fontconfig are not even loaded.
# 2. build-release/bench/bench_fonts_bench (when built): the system font database (fontconfig
#    discovery from its cache; target < 30 ms) and 1,000 different CJK characters
#    resolved on a system without a CJK font, cold (first in the process) and warm (target < 50 ms).
set -euo pipefail

runs=${RUNS:-200}
source "$(dirname "$0")/programs.sh"

printf 'c = canvas(size = (40, 40))\nc.add(rect(size = (3, 2)))\n' > "$work/no-text.qui"
declare -A times
for ((i = 0; i < runs; i++)); do
    for bin in "$@"; do
        start=$EPOCHREALTIME
        "$bin" validate "$work/no-text.qui" > /dev/null
        end=$EPOCHREALTIME
        times[$bin]+="$((${end/./} - ${start/./})) "
    done
done
echo "validate of a document without text, $runs runs each:"
for bin in "$@"; do
    median=$(tr ' ' '\n' <<< "${times[$bin]}" | grep . | sort -n | awk '{ t[NR] = $1 }
        END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.2f", m / 1000 }')
    peak=$(/usr/bin/time -f "%M" "$bin" validate "$work/no-text.qui" 2>&1 > /dev/null | tail -1)
    printf '  %-60s median %6s ms   peak %6s KB\n' "$bin" "$median" "$peak"
done

bench="$here/build-release/bench/bench_fonts_bench"
if [ -x "$bench" ]; then
    echo
    /usr/bin/time -f "whole process: %e s %M KB" "$bench" --benchmark_format=console 2>&1 |
        grep -E '^(SystemFontDatabase|Cjk|Latin)|whole process'
else
    echo "($bench not built: configure with Google Benchmark installed)"
fi
