#!/bin/bash
# Whole-process cost of many translucent shapes to PNG against the same shapes opaque, measured in one run:
# COUNT shapes (default 20,000) placed by one statement each, of varying size and colour, drawn from SEED,
# on a 200 mm wide page at the default resolution, each at OPACITY 1 (opaque), 0.9 and 0.55, in three
# documents per opacity:
#   fill      rectangles that are only filled (the opacity can go into their paint)
#   stroke    ellipses that are only outlined
#   both      rectangles filled and outlined (each composited as a group of its own)
# Each row gives the median time of RUNS runs (the opacities and the programs taking turns) and the peak
# memory of one more run; the last column, the last program's time against its own opaque row. Aim: a
# translucent row at most 1.3 x its opaque row.
#
#   bench/translucent_shapes.sh [BINARY...]                 default: build-release/cli/quivane
#   COUNT=30000 SEED=3 RUNS=7 bench/translucent_shapes.sh /tmp/old/quivane build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-5}
count=${COUNT:-20000}
seed=${SEED:-1}
source "$(dirname "$0")/programs.sh"
source "$(dirname "$0")/peer_rows.sh"
source "$(dirname "$0")/helpers/shape_grid.sh"

# The shapes: column, row, width (0.5 to 3.4 mm), height, colour.
shape_grid "$count" "$seed" 0.5 30 "$work/shapes.txt"

# shapes_doc FORM OPACITY FILE: one statement per shape; neighbours overlap (sizes up to 3.5 mm, pitch 2 mm).
shapes_doc() {
    awk -v form="$1" -v o="$2" -v side="$side" '
        BEGIN { printf "c = canvas(size = (200, %d), background = \"#ffffff\")\n", side }
        {
            if (form == "fill")
                m = sprintf("rect(size = (%s, %s), fill = \"%s\")", $3, $4, $5)
            else if (form == "stroke")
                m = sprintf("ellipse(size = (%s, %s), border_color = \"%s\", border_width = 1.5)", $3, $4, $5)
            else
                m = sprintf("rect(size = (%s, %s), fill = \"%s\", border_color = \"#202020\", border_width = 1.5)", $3, $4, $5)
            printf "c.add(%s, offset = (%d, %d), opacity = %s)\n", m, $1 * 2, $2 * 2, o
        }' "$work/shapes.txt" > "$3"
}

printf '%-12s' row
for ((b = 1; b <= $#; b++)); do printf ' | %-20s' "quivane $b: s, MB"; done
printf ' | %s\n' "last / its opaque row"
opacities=(1 0.9 0.55)
for form in fill stroke both; do
    for o in "${opacities[@]}"; do shapes_doc "$form" "$o" "$work/$form-$o.qui"; done
    rm -f "$work"/t-*
    # The opacities and the programs take turns, so that a change in the machine's load between rows
    # cannot pass for the cost of translucency.
    for ((r = -1; r < runs; r++)); do # run -1 measures memory (and warms the caches)
        mode=()
        [ "$r" -ge 0 ] || mode=(memory)
        for o in "${opacities[@]}"; do
            for ((b = 1; b <= $#; b++)); do
                timed "${mode[@]}" "$work/t-$o-$b" "${!b}" render "$work/$form-$o.qui" -o "$work/out.png"
            done
        done
    done
    opaque=""
    for o in "${opacities[@]}"; do
        printf '%-12s' "$form-$o"
        for ((b = 1; b <= $#; b++)); do
            read -r seconds memory < <(summary "$work/t-$o-$b")
            printf ' | %8s s %7s MB' "$seconds" "$memory"
        done
        [ -n "$opaque" ] || opaque=$seconds
        printf ' | %5s\n' "$(awk -v s="$seconds" -v o="$opaque" 'BEGIN { printf "%.2f", s / o }')"
    done
done
echo "aim: each translucent row at most 1.3 x its opaque row"
echo "shapes: $count, seed $seed"
for ((b = 1; b <= $#; b++)); do echo "quivane $b: ${!b}"; done
