#!/bin/bash
# Whole-process cost of plot axes: `quivane inspect --json` of one canvas holding 20 plots (4 x 5) of a line
# each, whose axes get automatic tick labels (laid out in the fixture font), margins and decorations.
# A second document gives every x axis labels too wide for five ticks, so that thinning rebuilds them; a
# third draws everything around the data: titles, major and minor grid lines, minor ticks, the box frame,
# a plot-area background from the stylesheet and axis backgrounds.
# Elapsed time (best of RUNS runs) and peak resident memory, each run capped at 4 GB and 120 seconds.
#
#   bench/axis_labels.sh [BINARY...]        default: build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-5}
source "$(dirname "$0")/programs.sh"
cp "$here/tests/fixtures/fonts/DejaVuSans.ttf" "$work/"

grid_doc() { # x range end, extra plot options
    [ -z "${2:-}" ] || echo 'style { plot::area { background: #f4f4f4; } }'
    echo 'c = canvas(size = (420, 420))'
    for ((i = 0; i < 20; i++)); do
        echo "p$i = plot(size = (80, 60), font_family = \"DejaVuSans.ttf\"${2:-})"
        echo "p$i.line(x = [0, $1], y = [0, $((i + 8))])"
        echo "c.add(p$i, offset = ($((i % 4 * 100)), $((i / 4 * 80))))"
    done
}
grid_doc 4 > "$work/plain.qui"
grid_doc 40000000 > "$work/thinned.qui"
grid_doc 4 ', frame = "box", x = axis(label = "time", grid = "both", minor_ticks = "auto", background = "#eeeeee", padding = 1), y = axis(label = "value", grid = "both", minor_ticks = "auto")' > "$work/dressed.qui"

cd "$work"
for bin in "$@"; do
    for job in "plain.qui 20 plots, automatic labels" "thinned.qui 20 plots, x labels thinned" \
        "dressed.qui 20 plots, titles, grids, minor ticks, frames and backgrounds"; do
        read -r doc label <<< "$job"
        best_of "$runs" "$bin" inspect "$doc" --json
        echo "$bin: $label: ${best} s, peak ${peak} KB${failed:+ (FAILED: $failed)}"
    done
done
