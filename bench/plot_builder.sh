#!/bin/bash
# Whole-process cost of placing plots: `quivane render` of
#   - a plot with a line and a scatter layer over a generated table of ROWS rows (100,000), to SVG and PNG;
#   - the same over BIG_ROWS rows (1,000,000), to PNG;
#   - a 500 x 500 heat map (drawn as one picture) and a 500 x 500 filled contour with 10 levels
#     (z = array(src = "z.json")), to SVG and PNG.
# Elapsed time (best of RUNS runs) and peak resident memory, each run capped at 4 GB and 120 seconds.
#
#   bench/plot_builder.sh [BINARY...]        default: build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-3}
rows=${ROWS:-100000}
big_rows=${BIG_ROWS:-1000000}
source "$(dirname "$0")/programs.sh"
source "$(dirname "$0")/plot_series.sh"

sine_table "$rows" "$work/pts.csv"
sine_table "$big_rows" "$work/big.csv"
awk 'BEGIN {
    n = 500; printf "[";
    for (r = 0; r < n; r++) {
        printf "%s[", (r ? "," : "");
        for (c = 0; c < n; c++) printf "%s%.5f", (c ? "," : ""), sin(r * 0.03) * cos(c * 0.02) + r * 0.001;
        printf "]";
    }
    print "]" }' > "$work/z.json"

series_doc pts.csv > "$work/series.qui"
series_doc big.csv > "$work/big.qui"
for kind in heatmap contourf; do
    extra=""
    [ "$kind" = contourf ] && extra=", levels = [-1, -0.8, -0.6, -0.4, -0.2, 0, 0.2, 0.4, 0.6, 0.8, 1.2]"
    cat > "$work/$kind.qui" <<QUI
c = canvas(size = (100, 80), background = "#ffffff")
p = plot(size = (90, 70))
p.$kind(z = array(src = "z.json")$extra)
c.add(p, offset = (5, 5))
QUI
done

cd "$work"
for bin in "$@"; do
    for job in "series.qui svg $rows-row line + scatter" "series.qui png $rows-row line + scatter" \
        "big.qui png $big_rows-row line + scatter" "heatmap.qui svg 500x500 heat map" \
        "heatmap.qui png 500x500 heat map" "contourf.qui svg 500x500 contourf, 10 levels" \
        "contourf.qui png 500x500 contourf, 10 levels"; do
        read -r doc format label <<< "$job"
        best_of "$runs" "$bin" render "$doc" -o "out.$format"
        echo "$bin: $label to ${format^^}: ${best} s, peak ${peak} KB${failed:+ (FAILED: $failed)}"
    done
done
