#!/bin/bash
# Whole-process cost of polar plots: `quivane render` to SVG of
#   - a polar scatter of ROWS points (100,000) read from a generated table (target: under 0.5 s);
#   - a polar line through the same points (each segment sampled into arcs);
#   - a cross-hatched polar area;
#   - a radar plot of 200 categories and 50 line layers (target: under 0.5 s).
# Elapsed time (best of RUNS runs) and peak resident memory, each run capped at 4 GB and 120 seconds.
#
#   bench/polar.sh [BINARY...]        default: build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-5}
rows=${ROWS:-100000}
source "$(dirname "$0")/programs.sh"
cp "$here/tests/fixtures/fonts/DejaVuSans.ttf" "$work/"

awk -v n="$rows" 'BEGIN { print "theta,r"; for (i = 0; i < n; i++) printf "%.4f,%.6f\n", (i * 0.0137) % 360, 1 + sin(i * 0.01) }' \
    > "$work/pts.csv"
layer_doc() { # layer call
    cat <<QUI
c = canvas(size = (100, 100), background = "#ffffff")
p = plot(size = (100, 100), projection = "polar", font_family = "DejaVuSans.ttf")
t = table("pts.csv")
$1
c.add(p)
QUI
}
layer_doc 'p.scatter(theta = t["theta"], r = t["r"], marker_size = 0.4)' > "$work/scatter.qui"
layer_doc 'p.line(theta = t["theta"], r = t["r"])' > "$work/line.qui"
layer_doc 'p.area(theta = [0, 60, 120, 180, 240, 300], r = [2, 3, 2, 3, 2, 3], hatch = "cross", hatch_spacing = 0.5mm)' \
    > "$work/hatch.qui"
awk 'BEGIN {
    print "c = canvas(size = (160, 160), background = \"#ffffff\")"
    printf "p = plot(size = (160, 160), projection = \"radar\", font_family = \"DejaVuSans.ttf\", categories = ["
    for (i = 0; i < 200; i++) printf "%s\"k%d\"", (i ? ", " : ""), i
    print "], r = axis(grid = \"major\"))"
    for (l = 0; l < 50; l++) {
        printf "p.line(values = ["
        for (i = 0; i < 200; i++) printf "%s%.3f", (i ? ", " : ""), 1 + ((i * 7 + l * 13) % 10) / 2
        print "])"
    }
    print "c.add(p)"
}' > "$work/radar.qui"

cd "$work"
for bin in "$@"; do
    for job in "scatter.qui $rows-point polar scatter" "line.qui $rows-point polar line" \
        "hatch.qui cross-hatched polar area" "radar.qui 200-category radar of 50 lines"; do
        read -r doc label <<< "$job"
        best_of "$runs" "$bin" render "$doc" -o out.svg
        echo "$bin: $label to SVG: ${best} s, peak ${peak} KB${failed:+ (FAILED: $failed)}"
    done
done
