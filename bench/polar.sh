#!/bin/bash
# Whole-process cost of polar plots: `quivane render` to SVG of
#   - a polar scatter of ROWS points (100,000) read from a generated table (target: under 0.5 s);
#   - a polar line through the same points (each segment sampled into arcs);
#   - a cross-hatched polar area;
#   - a radar plot of 200 categories and 50 line layers (target: under 0.5 s);
#   - a polar line of 3,000 points that turns 179 degrees at every step (every segment winds half round the
#     centre), on a 100 mm plot (target: under 0.5 s and under 50 MB of SVG) and on a 3,000 mm one;
#   - N points with capped error bars along the radius, written into the document, at the sizes of ERR_SIZES
#     (default 20,000 and 80,000), to SVG and to PDF (no other program here draws polar error bars).
# Elapsed time (best of RUNS runs), peak resident memory and the size of the SVG written, each run capped at
# 4 GB and 120 seconds.
#
#   bench/polar.sh [BINARY...]        default: build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-5}
rows=${ROWS:-100000}
err_sizes=${ERR_SIZES:-"20000 80000"}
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

winding_doc() { # plot side in mm
    awk -v side="$1" 'BEGIN {
        printf "c = canvas(size = (%d, %d), background = \"#ffffff\")\n", side, side
        printf "p = plot(size = (%d, %d), projection = \"polar\", font_family = \"DejaVuSans.ttf\")\n", side, side
        printf "p.line(theta = ["
        for (i = 0; i < 3000; i++) printf "%s%d", (i ? ", " : ""), i * 179
        printf "], r = ["
        for (i = 0; i < 3000; i++) printf "%s%d", (i ? ", " : ""), 1 + i % 7
        print "])"
        print "c.add(p)"
    }'
}
winding_doc 100 > "$work/winding.qui"
winding_doc 3000 > "$work/winding_large.qui"

for n in $err_sizes; do
    awk -v n="$n" 'BEGIN {
        srand(13)
        print "c = canvas(size = (120, 120), background = \"#ffffff\")"
        print "p = plot(size = (110, 110), projection = \"polar\", font_family = \"DejaVuSans.ttf\")"
        printf "ts = ["
        for (i = 0; i < n; i++) printf "%s%.4f", (i ? ", " : ""), i * 360 / n
        printf "]\nrs = ["
        for (i = 0; i < n; i++) printf "%s%.4f", (i ? ", " : ""), 2 + sin(i * 0.01) + rand() * 0.3
        printf "]\nes = ["
        for (i = 0; i < n; i++) printf "%s%.4f", (i ? ", " : ""), 0.05 + rand() * 0.2
        print "]"
        print "p.errorbar(theta = ts, r = rs, rerr = es)"
        print "c.add(p)"
    }' > "$work/err$n.qui"
done

cd "$work"
for bin in "$@"; do
    for n in $err_sizes; do
        for format in svg pdf; do
            best_of "$runs" "$bin" render "err$n.qui" -o "out.$format"
            size=$(stat -c %s "out.$format" 2> /dev/null || echo 0)
            echo "$bin: $n polar error bars to ${format^^}: ${best} s, peak ${peak} KB, file $((size / 1000)) KB${failed:+ (FAILED: $failed)}"
        done
    done
done
for bin in "$@"; do
    for job in "scatter.qui $rows-point polar scatter" "line.qui $rows-point polar line" \
        "hatch.qui cross-hatched polar area" "radar.qui 200-category radar of 50 lines" \
        "winding.qui 3,000-point polar line of 179-degree steps, 100 mm" \
        "winding_large.qui 3,000-point polar line of 179-degree steps, 3,000 mm"; do
        read -r doc label <<< "$job"
        best_of "$runs" "$bin" render "$doc" -o out.svg
        size=$(stat -c %s out.svg 2> /dev/null || echo 0)
        echo "$bin: $label to SVG: ${best} s, peak ${peak} KB, SVG $((size / 1000)) KB${failed:+ (FAILED: $failed)}"
    done
done
