#!/bin/bash
# Whole-process cost of plots with many markers to PNG, where the drawing module draws large marker sets
# itself: a plot with a line and a scatter layer over a generated table of ROWS rows (100,000) and BIG_ROWS
# rows (1,000,000), each validated (evaluation alone), to SVG and to PNG; and the scatter alone with
# translucent, outlined markers (the markers drawn one by one). Elapsed time (best of RUNS runs) and peak
# resident memory, each run capped at 4 GB and 120 seconds. Targets: 100,000 rows to PNG under 0.15 s;
# 1,000,000 rows to PNG under 1.5 s and 400 MB.
#
#   bench/png_markers.sh [BINARY...]        default: build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-3}
rows=${ROWS:-100000}
big_rows=${BIG_ROWS:-1000000}
source "$(dirname "$0")/programs.sh"
source "$(dirname "$0")/plot_series.sh"

sine_table "$rows" "$work/pts.csv"
sine_table "$big_rows" "$work/big.csv"
series_doc pts.csv > "$work/series.qui"
series_doc big.csv > "$work/big.qui"
cat > "$work/outlined.qui" <<QUI
c = canvas(size = (100, 80), background = "#ffffff")
p = plot(size = (90, 70))
t = table("pts.csv")
p.scatter(x = t["x"], y = t["y"], marker_size = 0.8, marker = "diamond", opacity = 0.5, marker_border_color = "#000000", marker_border_width = 0.1)
c.add(p, offset = (5, 5))
QUI

cd "$work"
for bin in "$@"; do
    for job in "series.qui validate $rows-row line + scatter" "series.qui svg $rows-row line + scatter" \
        "series.qui png $rows-row line + scatter" "series.qui png300 $rows-row line + scatter" \
        "outlined.qui png $rows-row translucent outlined scatter" \
        "big.qui validate $big_rows-row line + scatter" "big.qui png $big_rows-row line + scatter"; do
        read -r doc format label <<< "$job"
        case $format in
        validate) best_of "$runs" "$bin" validate "$doc" ;;
        png300) best_of "$runs" "$bin" render "$doc" -o out.png --dpi 300 ;;
        *) best_of "$runs" "$bin" render "$doc" -o "out.$format" ;;
        esac
        echo "$bin: $label, $format: ${best} s, peak ${peak} KB${failed:+ (FAILED: $failed)}"
    done
done
