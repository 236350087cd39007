#!/bin/bash
# Whole-process cost of documents whose work once grew faster than their size: each at two sizes, so that
# the ratio of the times shows how the cost grows. Elapsed time (the best of RUNS runs) and peak resident
# memory of `quivane render doc.qui -o out.svg`.
#
#   bench/scaling.sh [BINARY...]        default: build-release/cli/quivane
#   RUNS=3 bench/scaling.sh old/quivane new/quivane
#
# Documents:
#   dash-head-1k, -10k   a line dashed [0.01 mm, 0.01 mm] under an arrowhead as long as the line: 1,000 and
#                        10,000 dashes beneath the head (target: linear)
#   formulas-4k, -32k    one text of 4,000 and 32,000 inline formulas, "x$x$x$x$…" (target: linear, a few
#                        KB of memory per formula: the last lines give each binary's peak memory per formula
#                        between the two sizes, which start-up and the embedded fonts do not blur)
#   append-1k, -10k      `l = append(l, i)` 1,000 and 10,000 times in a loop (target: linear)
# Every run is capped at 4 GB of address space and 120 seconds.
set -euo pipefail

runs=${RUNS:-3}
source "$(dirname "$0")/programs.sh"

dash_head() { # name, dashes
    local length=$(($2 / 50))
    printf 'c = canvas(size = (%s, 20))\nc.add(line(length = %s, line_width = 1, line_dash = [0.01mm, 0.01mm], end_head = head(size = (%s, 4))))\n' \
        "$((length + 20))" "$length" "$length" > "$work/$1.qui"
}
formulas() { # name, formulas
    {
        echo 'c = canvas(size = (200, 200))'
        printf 'c.add(text("'
        for ((i = 0; i < $2; i++)); do printf 'x$x$'; done
        printf '"))\n'
    } > "$work/$1.qui"
}
appends() { # name, appends
    printf 'l = []\nfor i in range(%s) {\n    l = append(l, i)\n}\nc = canvas(size = (20, 20))\n' "$2" > "$work/$1.qui"
}
dash_head dash-head-1k 1000
dash_head dash-head-10k 10000
formulas formulas-4k 4000
formulas formulas-32k 32000
appends append-1k 1000
appends append-10k 10000

docs=(dash-head-1k dash-head-10k formulas-4k formulas-32k append-1k append-10k)
render_table "$@"

for ((b = 1; b <= $#; b++)); do
    best_of 1 "${!b}" render "$work/formulas-4k.qui" -o "$work/slope.svg"
    small=$peak
    best_of 1 "${!b}" render "$work/formulas-32k.qui" -o "$work/slope.svg"
    printf 'binary %s: %.1f KB of peak memory per inline formula (4k to 32k)\n' "$b" \
        "$(awk -v a="$small" -v b="$peak" 'BEGIN { print (b - a) / 28000 }')"
done
