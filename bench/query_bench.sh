#!/bin/bash
# Whole-process cost of geometry queries on one long path: elapsed time (the best of RUNS runs) and peak
# resident memory, measured with /usr/bin/time around `quivane validate doc.qui`.
#
#   bench/query_bench.sh [BINARY...]        default: build-release/cli/quivane
#   RUNS=5 bench/query_bench.sh old/quivane new/quivane
#
# Documents (each places one path of 1,000 segments, then asks 10,000 queries of one kind, or both):
#   cubic-at        10,000 `w.path.at(fraction = i / 10000)` on a wave of 1,000 cubic Béziers
#   cubic-nearest   10,000 `w.path.nearest(to = [x, y])[0]` on the same wave, points spread over the page
#   cubic-mixed     5,000 of each in one document: 10,000 queries
#   cubic-both      both loops of 10,000 in one document (20,000 queries)
#   line-both       both loops on a polyline of 1,000 sides
#   none            the wave alone, no query: the cost of building and placing it
# Every run is capped at 4 GB of address space and 120 seconds; the target is under 0.3 s for each
# document.
set -euo pipefail

runs=${RUNS:-5}
source "$(dirname "$0")/programs.sh"

wave='c = canvas(size = (1000, 100))
cmds = [move_to(0, 50)]
for i in range(1000) {
    cmds = append(cmds, cubic_to(i + 0.3, 20, i + 0.7, 80, i + 1, 50))
}
w = c.add(path(commands = cmds))'
polyline='c = canvas(size = (1000, 100))
pts = []
y = 50
for i in range(1001) {
    pts = append(pts, (i, y))
    y = 110 - y
}
w = c.add(polyline(points = pts))'
at_loop='for i in range(10000) {
    a = w.path.at(fraction = i / 10000)
}'
nearest_loop='for i in range(10000) {
    n = w.path.nearest(to = [i / 10 + 0.25, 30 + i / 500])[0]
}'
printf '%s\n' "$wave" > "$work/none.qui"
printf '%s\n%s\n' "$wave" "$at_loop" > "$work/cubic-at.qui"
printf '%s\n%s\n' "$wave" "$nearest_loop" > "$work/cubic-nearest.qui"
printf '%s\n%s\n%s\n' "$wave" "$at_loop" "$nearest_loop" > "$work/cubic-both.qui"
printf '%s\n%s\n%s\n' "$wave" "${at_loop/10000) \{/5000) \{}" "${nearest_loop/10000) \{/5000) \{}" > "$work/cubic-mixed.qui"
printf '%s\n%s\n%s\n' "$polyline" "$at_loop" "$nearest_loop" > "$work/line-both.qui"

printf '%-14s' document
for ((b = 1; b <= $#; b++)); do printf ' | %-22s' "binary $b: s, MB"; done
printf '\n'
for doc in none cubic-at cubic-nearest cubic-mixed cubic-both line-both; do
    printf '%-14s' "$doc"
    b=0
    for bin in "$@"; do
        b=$((b + 1))
        best_of "$runs" "$bin" validate "$work/$doc.qui"
        [ -z "$failed" ] || echo "  $doc: binary $b failed ($failed)" >&2
        printf ' | %8s s %9.1f MB ' "$best" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
    done
    printf '\n'
done
for ((b = 1; b <= $#; b++)); do echo "binary $b: ${!b}"; done
