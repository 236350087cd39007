#!/bin/bash
# Whole-process `quivane render -o x.svg` of one canvas with 50 different formulas (the lines of
# tests/formula/corpus.txt that follow the comment, each set in display style), against a canvas of one
# rectangle: time (fastest and median of R runs, default 9) and peak memory. Target: under 50 ms.
#   bench/formulas.sh [PROGRAM...]
set -eu
runs=${RUNS:-9}
source "$(dirname "$0")/programs.sh"
{
    echo 'c = canvas(size = (300mm, 600mm))'
    grep -v '^#' "$here/tests/formula/corpus.txt" | head -n 50 | awk '{
        gsub(/"/, "\\\"");
        printf "c.add(formula(r\"%s\", style = \"display\"), anchor = \"top_left\", target = c.top_left, offset = (5mm, %dmm))\n", $0, 5 + NR * 11
    }'
} > "$work/formulas.qui"
printf 'c = canvas(size = (30mm, 30mm))\nc.add(rect(size = (10mm, 10mm)), anchor = "center", target = c.center)\n' \
    > "$work/plain.qui"
for program in "$@"; do
    for doc in formulas plain; do
        times=()
        for _ in $(seq "$runs"); do
            start=$(date +%s%N)
            /usr/bin/time -f "%M" -o "$work/time" "$program" render "$work/$doc.qui" -o "$work/x.svg" > /dev/null
            end=$(date +%s%N)
            times+=("$(( (end - start) / 1000 )) $(cat "$work/time")")
        done
        printf '%s\n' "${times[@]}" | sort -n | awk -v doc="$doc" -v p="$program" '
            { t[NR] = $1; m[NR] = $2 }
            END { printf "%s %s: fastest %.1f ms, median %.1f ms, peak %d KB\n", p, doc, t[1] / 1000,
                  t[int((NR + 1) / 2)] / 1000, m[int((NR + 1) / 2)] }'
    done
done
