#!/bin/bash
# Whole-process cost of legends and colour bars: `quivane inspect --json` of one canvas holding 20 plots
# (4 x 5), each a heat map with five labelled lines, a legend of those five entries and a colour bar on the
# right (measured for the margins, then placed), in the fixture font. The same canvas without the two
# decorations is the baseline. Elapsed time (best of RUNS runs) and peak resident memory, each run capped
# at 4 GB and 120 seconds.
#
#   bench/plot_legends.sh [BINARY...]        default: build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-5}
source "$(dirname "$0")/programs.sh"
cp "$here/tests/fixtures/fonts/DejaVuSans.ttf" "$work/"

grid_doc() { # decorations: 1 or 0
    echo 'c = canvas(size = (420, 420))'
    for ((i = 0; i < 20; i++)); do
        echo "p$i = plot(size = (80, 60), font_family = \"DejaVuSans.ttf\")"
        echo "p$i.heatmap(z = [[0, 1, 2], [3, 4, 5], [6, 7, $((i + 8))]])"
        for ((k = 0; k < 5; k++)); do
            echo "p$i.line(x = [0, 2], y = [$k, $((k + 1))], label = \"series $k\")"
        done
        if [ "$1" = 1 ]; then
            echo "p$i.legend()"
            echo "p$i.colorbar()"
        fi
        echo "c.add(p$i, offset = ($((i % 4 * 100)), $((i / 4 * 80))))"
    done
}
grid_doc 0 > "$work/plain.qui"
grid_doc 1 > "$work/decorated.qui"
# One plot whose axes have 1,000 explicit ticks each: every label overlaps its neighbours, and the layout
# check compares every pair of the 2,000 boxes (whole process, label layout included).
ticks=$(seq -s ', ' 0 999)
{
    echo 'c = canvas(size = (100, 80))'
    echo "p = plot(size = (80, 60), font_family = \"DejaVuSans.ttf\", x = axis(range = [0, 999], ticks = [$ticks]), y = axis(range = [0, 999], ticks = [$ticks]))"
    echo 'p.line(x = [0, 999], y = [0, 999])'
    echo 'c.add(p)'
} > "$work/crowded.qui"

cd "$work"
for bin in "$@"; do
    for job in "plain.qui 20 plots, no legend or colour bar" \
        "decorated.qui 20 plots, 5-entry legend and right colour bar each" \
        "crowded.qui 1 plot, 1,000 explicit ticks per axis"; do
        read -r doc label <<< "$job"
        best_of "$runs" "$bin" inspect "$doc" --json
        echo "$bin: $label: ${best} s, peak ${peak} KB${failed:+ (FAILED: $failed)}"
    done
done
