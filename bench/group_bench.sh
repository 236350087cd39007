#!/bin/bash
# Whole-process cost of reused groups, rendered to SVG: elapsed time (the best of RUNS runs) and peak
# resident memory, measured with /usr/bin/time around `quivane render doc.qui -o out.svg`.
#
#   bench/group_bench.sh [BINARY...]        default: build-release/cli/quivane
#   RUNS=5 bench/group_bench.sh old/quivane new/quivane
#
# Documents (targets: under 0.3 s each):
#   copies-500     a group of 20 shapes placed 500 times on the canvas (its nodes copied)
#   replays-500    the same under a style block, so that every placement replays the 20 recorded steps
#   nest-5x4       five levels of groups, each level placing the one below it 4 times (1,024 leaf shapes)
#   nest-5x4-style the same nest under a style block: every placement replays, nested levels included
#   fuse-100       100 pairs of overlapping circles fused into one outline each
# Every run is capped at 4 GB of address space and 120 seconds; the SVG files of all binaries are compared.
set -euo pipefail

runs=${RUNS:-5}
source "$(dirname "$0")/programs.sh"

group_of_20() {
    echo 'g = group()'
    echo 'for i in range(4) {'
    echo '    for j in range(5) { g.add(rect(size = (1.5, 1), fill = "#3366cc"), offset = (j * 2, i * 1.5)) }'
    echo '}'
}
{
    echo 'c = canvas(size = (400, 400))'
    group_of_20
    echo 'for i in range(20) {'
    echo '    for j in range(25) { c.add(g, offset = (j * 15, i * 15)) }'
    echo '}'
} > "$work/copies-500.qui"
{
    echo 'style { rect { border_width: 0.1pt; } }'
    cat "$work/copies-500.qui"
} > "$work/replays-500.qui"
{
    echo 'c = canvas(size = (400, 400))'
    echo 'g0 = group()'
    echo 'g0.add(rect(size = (2, 2), fill = "#3366cc"))'
    for level in 1 2 3 4 5; do
        echo "g$level = group()"
        echo "for k in range(4) { g$level.add(g$((level - 1)), offset = (k * 3 * $level, k * 2 * $level)) }"
    done
    echo 'c.add(g5)'
} > "$work/nest-5x4.qui"
{
    echo 'style { rect { border_width: 0.1pt; } }'
    cat "$work/nest-5x4.qui"
} > "$work/nest-5x4-style.qui"
{
    echo 'c = canvas(size = (400, 400))'
    echo 'for i in range(10) {'
    echo '    for j in range(10) {'
    echo '        a = c.add(ellipse(size = (8, 8), fill = "#000000"), offset = (j * 30, i * 30))'
    echo '        b = c.add(ellipse(size = (8, 8), fill = "#000000"), offset = (j * 30 + 5, i * 30))'
    echo '        c.fuse(a, b, fill = "#000000")'
    echo '    }'
    echo '}'
} > "$work/fuse-100.qui"

docs=(copies-500 replays-500 nest-5x4 nest-5x4-style fuse-100)
render_table "$@"
