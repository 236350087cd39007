#!/bin/bash
# Geometry at the edge of the number range: each document places one shape whose outline, border or
# coordinates are extreme. Every run must end within a second or two, in a diagnostic or a written SVG.
# Reports, per document and binary: elapsed time, peak resident memory, exit status, output size and the
# first line of standard error. Each run is capped at 4 GB of address space and TIMEOUT seconds (60).
#
#   bench/geometry_limits.sh [BINARY...]        default: build-release/cli/quivane
#   ONLY='dash*' TIMEOUT=20 bench/geometry_limits.sh old/quivane new/quivane
set -uo pipefail

source "$(dirname "$0")/programs.sh"

D='border_style = "double", border_color = "#ff0000"'
shape() { printf 'c = canvas(size = (80, 60))\nc.add(%s)\n' "$2" > "$work/$1.qui"; }
shape ellipse-1e9-double "ellipse(size = (1e9, 1e9), $D)"
shape arc_to-1e12-double 'path(commands = [move_to(0, 0), arc_to(30, 5, 0, true, false, 4, 1e12)], border_style = "double", border_color = "#000000")'
shape star-1e308 "star(points = 5, outer_radius = 1e308, inner_radius = 1)"
shape ring-1e308 "ring(outer_radius = 1e308, inner_radius = 1, $D)"
shape polygon-2e308 "polygon(points = [(-1e308, 0), (1e308, 0), (0, 1)])"
shape ellipse-1e300-double "ellipse(size = (1e300, 1e300), $D)"
shape ellipse-thin-double "ellipse(size = (1e9, 1e-9), $D)"
shape ellipse-tiny-double "ellipse(size = (1e-300, 1e-300), $D)"
shape ellipse-10m-double "ellipse(size = (1e4, 1e4), $D)"
shape ellipse-100m-double "ellipse(size = (1e5, 1e5), $D)"
shape ellipse-1km-double "ellipse(size = (1e6, 1e6), $D)"
shape rect-radius-1e9-triple 'rect(size = (1e9, 1e9), border_radius = 1e9, border_style = "triple", border_color = "#f00")'
shape rect-radius-1e300 "rect(size = (100, 100), border_radius = 1e300, $D)"
shape rect-1e300-double "rect(size = (1e300, 1e300), $D)"
shape border-1e9-round "rect(size = (10, 10), border_width = 1e9, border_join = \"round\", $D)"
shape border-1e9-ellipse "ellipse(size = (100, 100), border_width = 1e9, $D)"
shape border-1000-ellipse "ellipse(size = (100, 100), border_width = 1000, $D)"
shape border-1e300-rect "rect(size = (10, 10), border_width = 1e300, $D)"
shape dash-fine-double "ellipse(size = (1e4, 1e4), border_dash = [0.1, 0.1], $D)"
shape dash-1e-300-double "ellipse(size = (100, 100), border_dash = [1e-300, 1e-300], $D)"
shape star-1000-1e9-double "star(points = 1000, outer_radius = 1e9, inner_radius = 1, $D)"
shape ring-1e9-double "ring(outer_radius = 1e9, inner_radius = 1, $D)"
shape ring-1e300 "ring(outer_radius = 1e300, inner_radius = 1)"
shape arc-1e9-turns-double 'arc(radius = 1e9, start = 0, end = 1e9, line_style = "double")'
shape arc-1e308-double 'arc(radius = 1e308, start = 0, end = 90, line_style = "double")'
shape sector-1e12-double "sector(radius = 1e12, start = 0, end = 359, $D)"
shape arc-1e300-sweep-double 'arc(radius = 10, start = 0, end = 1e300, line_style = "double")'
shape arc_to-1e300 'path(commands = [move_to(0, 0), arc_to(1e300, 1e300, 0, true, false, 4, 1e300)])'
shape cubic-1e12-double 'path(commands = [move_to(0, 0), cubic_to(1e12, 0, -1e12, 1e12, 0, 1), close()], border_style = "double", border_color = "#000000")'

{
    echo 'c = canvas(size = (80, 60))'
    echo 'cmds = [move_to(0, 0)]'
    echo 'for i in range(2000) {'
    echo '    cmds = append(cmds, arc_to(1e20, 1e20, 0, false, true, 2e20, 0))'
    echo '    cmds = append(cmds, arc_to(1e20, 1e20, 0, false, true, 0, 0))'
    echo '}'
    echo 'c.add(path(commands = cmds))'
} > "$work/path-4000-arcs-1e20.qui"
shape dash-13000-double "ellipse(size = (3000, 3000), border_dash = [1, 1], $D)"
shape dash-44000-double "ellipse(size = (10000, 10000), border_dash = [1, 1], $D)"
points=$(for ((i = 0; i < 5000; i++)); do printf '(%s, %s), ' "$((i * 5))e-1" "$((i % 2 * 5))e-1"; done)
shape zigzag-5000-double "polyline(points = [${points%, }], line_width = 1, line_style = \"double\")"

printf '%-24s %-10s %9s %12s %5s %11s  %s\n' document binary seconds "peak KB" exit "svg bytes" "stderr"
for doc in "$work"/*.qui; do
    name=$(basename "$doc" .qui)
    [[ "$name" == ${ONLY:-*} ]] || continue
    n=0
    for bin in "$@"; do
        n=$((n + 1))
        rm -f "$work/out.svg"
        (
            ulimit -v 4000000
            /usr/bin/time -f "%e %M" -o "$work/time" timeout "${TIMEOUT:-60}" "$bin" render "$doc" -o "$work/out.svg" \
                > /dev/null 2> "$work/err"
        )
        status=$?
        read -r seconds peak < <(tail -n 1 "$work/time")
        size=$(stat -c %s "$work/out.svg" 2> /dev/null || echo -)
        first=$(grep -v '^Command' "$work/err" | head -n 1 | sed "s|$work/||")
        printf '%-24s %-10s %9s %12s %5s %11s  %s\n' "$name" "#$n" "$seconds" "$peak" "$status" "$size" "$first"
    done
done
