#!/bin/bash
# Whole-process cost of checking grid layer calls: `quivane validate` of a document whose heat map, and of
# one whose filled contours (10 levels), read a generated 500 × 500 matrix with `array(src = "z.json")`; each
# layer is prepared on trial at its call. Elapsed time (best of RUNS runs) and peak resident memory, capped at
# 4 GB and 120 seconds.
#
#   bench/plot_grid.sh [BINARY...]        default: build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-3}
source "$(dirname "$0")/programs.sh"

side=${SIDE:-500}
awk -v n="$side" 'BEGIN {
    printf "[";
    for (j = 0; j < n; j++) {
        printf "%s[", (j ? "," : "");
        for (i = 0; i < n; i++)
            printf "%s%.6f", (i ? "," : ""), sin(i * 0.05) * cos(j * 0.07) + 0.5 * sin((i + j) * 0.02) + 0.2 * cos(i * 0.23 - j * 0.17);
        printf "]";
    }
    print "]" }' > "$work/z.json"
for kind in heatmap contourf; do
    {
        echo 'c = canvas(size = (100, 80))'
        echo 'p = plot(size = (80, 60))'
        echo 'z = array(src = "z.json")'
        if [ "$kind" = heatmap ]; then
            echo 'p.heatmap(z = z)'
        else
            echo 'p.contourf(z = z, levels = [-1.5, -1.2, -0.9, -0.6, -0.3, 0, 0.3, 0.6, 0.9, 1.2])'
        fi
    } > "$work/$kind.qui"
done
cd "$work"
for bin in "$@"; do
    for kind in heatmap contourf; do
        best_of "$runs" "$bin" validate "$kind.qui"
        echo "$bin: $kind of $side × $side: ${best} s, ${peak} KB${failed:+ (failed: $failed)}"
    done
done
