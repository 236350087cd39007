#!/bin/bash
# Whole-process cost of placing many rectangles and writing them as SVG: elapsed time (the best of RUNS
# runs) and peak resident memory, measured with /usr/bin/time around `quivane render doc.qui -o out.svg`.
#
#   bench/placement_bench.sh [BINARY...]        default: build-release/cli/quivane
#   RUNS=5 bench/placement_bench.sh old/quivane new/quivane
#
# Documents:
#   lines-10k    10,000 lines `c.add(rect(...), offset = (X, Y))` on a 400 x 400 mm canvas
#   loop-25k     the same placement in nested loops: 25 rows of 1,000
#   loop-50k     50 rows of 1,000
#   loop-100k    100 rows of 1,000 (within the limits of 10,000 iterations per loop and 1,000,000 steps)
#   grid-10k     1 x 1 mm rectangles at the canvas's top left anchor, offset by (j mm, i mm): 20 rows of 500
#   grid-200k    the same grid, 400 rows of 500
#   bound-200k   grid-200k with each placement bound to a name in the loop body (r = c.add(...))
# The loop and grid documents show how time and memory grow with the number of placements; "B/pl." is the
# peak resident memory divided by the number of placements. The SVG files of all binaries are compared: the
# script says so when they differ. Every run is capped at 4 GB of address space and 120 seconds.
set -euo pipefail

runs=${RUNS:-5}
source "$(dirname "$0")/programs.sh"

{
    echo 'c = canvas(size = (400, 400))'
    for ((i = 0; i < 10000; i++)); do
        echo "c.add(rect(size = (3, 2), fill = \"#3366cc\"), offset = ($(((i % 100) * 4)), $(((i / 100) * 4))))"
    done
} > "$work/lines-10k.qui"
for rows in 25 50 100; do
    cat > "$work/loop-$((rows))k.qui" <<EOF
c = canvas(size = (400, 400))
for i in range($rows) {
    for j in range(1000) {
        c.add(rect(size = (0.3, 0.2), fill = "#3366cc"), offset = (j * 0.4, i * 4))
    }
}
EOF
done
for rows in 20 400; do
    cat > "$work/grid-$((rows * 500 / 1000))k.qui" <<EOF
c = canvas(size = (500mm, 500mm))
for i in range($rows) {
    for j in range(500) {
        c.add(rect(size = (1mm, 1mm), fill = "#ff0000"), anchor = "top_left", target = c.top_left, offset = (j * 1mm, i * 1mm))
    }
}
EOF
done
sed 's/        c.add(/        r = c.add(/' "$work/grid-200k.qui" > "$work/bound-200k.qui"
declare -A placements=([lines-10k]=10000 [loop-25k]=25000 [loop-50k]=50000 [loop-100k]=100000
                       [grid-10k]=10000 [grid-200k]=200000 [bound-200k]=200000)

printf '%-11s' document
for ((b = 1; b <= $#; b++)); do printf ' | %-30s' "binary $b: s, MB, B/pl."; done
printf '\n'
for doc in lines-10k loop-25k loop-50k loop-100k grid-10k grid-200k bound-200k; do
    printf '%-11s' "$doc"
    b=0
    for bin in "$@"; do
        b=$((b + 1))
        best_of "$runs" "$bin" render "$work/$doc.qui" -o "$work/$doc-$b.svg"
        [ -z "$failed" ] || echo "  $doc: binary $b failed ($failed)" >&2
        printf ' | %8s s %9.1f MB %6d ' "$best" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" \
            "$((peak * 1024 / ${placements[$doc]}))"
    done
    printf '\n'
    for ((c = 2; c <= b; c++)); do
        cmp -s "$work/$doc-1.svg" "$work/$doc-$c.svg" || echo "  $doc: the SVG of binary $c differs from binary 1"
    done
done
for ((b = 1; b <= $#; b++)); do echo "binary $b: ${!b}"; done
