#!/bin/bash
# Whole-process cost of a legend of many entries: one plot of N labelled lines (ENTRIES, default
# "2000 4000 8000"), each its own `p.line(...)` call whose handle is kept, and `p.legend(layers = [...])`
# listing every handle, rendered to SVG in the fixture font; the same plot without the legend beside it.
# Prints the best wall-clock time of RUNS runs (default 3) and the peak resident memory of each program
# given; the legend's cost should grow linearly with its entries. A run is capped at 4 GB of address space
# and 120 s (see best_of in programs.sh): a program past that shows as failed.
#
#   bench/legend_entries.sh [BINARY...]        default: build-release/cli/quivane
#   bench/legend_entries.sh /work/baseline/cli/quivane build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-3}
counts=${ENTRIES:-2000 4000 8000}
source "$(dirname "$0")/programs.sh"

cp "$here/tests/fixtures/fonts/DejaVuSans.ttf" "$work/"
docs=()
for n in $counts; do
    for legend in 0 1; do
        {
            echo 'c = canvas(size = (200, 150))'
            echo 'p = plot(size = (190, 140), font_family = "DejaVuSans.ttf")'
            for ((i = 0; i < n; i++)); do
                echo "h$i = p.line(x = [0, 1], y = [$i, $((i + 1))], label = \"s$i\")"
            done
            if [ "$legend" = 1 ]; then
                echo "p.legend(layers = [$(seq -f 'h%.0f' 0 $((n - 1)) | paste -sd ',' | sed 's/,/, /g')], columns = 20)"
            fi
            echo 'c.add(p, offset = (5, 5))'
        } > "$work/lines$n-legend$legend.qui"
        docs+=("lines$n-legend$legend")
    done
done

render_table "$@"
