#!/bin/bash
# Whole-process cost of placing material at data anchors of a placed plot, against the same number of
# plain placements: elapsed time (the best of RUNS runs) and peak resident memory, measured with
# /usr/bin/time around `quivane render doc.qui -o out.svg`.
#
#   bench/plot_members.sh [BINARY...]        default: build-release/cli/quivane
#   RUNS=5 bench/plot_members.sh old/quivane new/quivane
#
# Documents:
#   grid-10k     10,000 1 x 1 mm rectangles at the canvas's top left anchor, offset by (j mm, i mm): 20 rows
#                of 500 (the grid-10k document of placement_bench.sh)
#   data-10k     one placed plot, then 10,000 0.3 x 0.3 mm rectangles centred on `inst.data(x = j, y = i)`:
#                100 rows of 100, each anchor a query evaluated through the plot's scales
#   plain-10k    the same plot and loop as data-10k with plain targets (`c.top_left`, offset (j, i)): what
#                data-10k costs without its anchors
#   axis-10k     10,000 rectangles at `inst.axes["x"].max` (a path anchor on the axis line), 20 rows of 500
# "ratio" is the time of a document over grid-10k's (target for data-10k: at most 1.5). Every run is capped
# at 4 GB of address space and 120 seconds.
set -euo pipefail

runs=${RUNS:-5}
source "$(dirname "$0")/programs.sh"

cat > "$work/grid-10k.qui" <<EOF2
c = canvas(size = (500mm, 500mm))
for i in range(20) {
    for j in range(500) {
        c.add(rect(size = (1mm, 1mm), fill = "#ff0000"), anchor = "top_left", target = c.top_left, offset = (j * 1mm, i * 1mm))
    }
}
EOF2
plot_head='c = canvas(size = (500, 500))
p = plot(size = (480, 480), margins = (20, 10, 10, 20), x = axis(range = [0, 100]), y = axis(range = [0, 100]))
p.line(x = [0, 100], y = [0, 100])
inst = c.add(p)'
cat > "$work/data-10k.qui" <<EOF2
$plot_head
for i in range(100) {
    for j in range(100) {
        c.add(rect(size = (0.3, 0.3), fill = "#ff0000"), anchor = "center", target = inst.data(x = j, y = i))
    }
}
EOF2
cat > "$work/plain-10k.qui" <<EOF2
$plot_head
for i in range(100) {
    for j in range(100) {
        c.add(rect(size = (0.3, 0.3), fill = "#ff0000"), anchor = "center", target = c.top_left, offset = (j, i))
    }
}
EOF2
cat > "$work/axis-10k.qui" <<EOF2
$plot_head
for i in range(20) {
    for j in range(500) {
        c.add(rect(size = (0.3, 0.3), fill = "#ff0000"), anchor = "center", target = inst.axes["x"].max)
    }
}
EOF2

printf '%-9s' document
for ((b = 1; b <= $#; b++)); do printf ' | %-26s' "binary $b: s, MB, ratio"; done
printf '\n'
declare -A base
for doc in grid-10k plain-10k data-10k axis-10k; do
    printf '%-9s' "$doc"
    b=0
    for bin in "$@"; do
        b=$((b + 1))
        best_of "$runs" "$bin" render "$work/$doc.qui" -o "$work/$doc-$b.svg"
        [ -z "$failed" ] || echo "  $doc: binary $b failed ($failed)" >&2
        [ "$doc" = grid-10k ] && base[$b]=$best
        printf ' | %7s s %8.1f MB %6.2f ' "$best" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" \
            "$(awk -v a="$best" -v g="${base[$b]}" 'BEGIN { print (g > 0 ? a / g : 0) }')"
    done
    printf '\n'
done
for ((b = 1; b <= $#; b++)); do echo "binary $b: ${!b}"; done
