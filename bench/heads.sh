#!/bin/bash
# Whole-process cost of drawing arrowheads and of outlining fine dash patterns: elapsed time (the best of
# RUNS runs) and peak resident memory, measured with /usr/bin/time around `quivane render doc.qui -o out.svg`.
#
#   bench/heads.sh [BINARY...]        default: build-release/cli/quivane
#   RUNS=5 bench/heads.sh old/quivane new/quivane
#
# Documents:
#   heads-2000      1,000 straight lines with a triangle head at the end, and 1,000 curved paths (one cubic
#                   each, 4 mm long) with stealth heads at both ends (target: under 0.5 s)
#   dash-10k        a 200 mm double line dashed [0.01 mm, 0.01 mm]: 10,000 dashes
#   dash-20k        the same, 400 mm long: 20,000 dashes (target: under 0.5 s)
#   dash-heads-10k  dash-10k with a triangle head at its end and a dot at its start
# Every run is capped at 4 GB of address space and 120 seconds.
set -euo pipefail

runs=${RUNS:-3}
source "$(dirname "$0")/programs.sh"

cat > "$work/heads-2000.qui" <<'EOF'
c = canvas(size = (200, 200))
for row in range(25) {
    for col in range(40) {
        c.add(line(length = 4, angle = (row * 40 + col) * 7, end_head = head()), anchor = "top_left",
              target = c.top_left, offset = (col * 5, row * 8))
        c.add(path(commands = [move_to(0, 0), cubic_to(1, -2, 3, 2, 4, 0)], border_color = "#1f4e79",
                   border_width = 0.3, start_head = head(shape = "stealth"), end_head = head(shape = "stealth")),
              anchor = "top_left", target = c.top_left, offset = (col * 5, row * 8 + 4))
    }
}
EOF
dash_line() {
    printf 'c = canvas(size = (%s, 20))\nc.add(line(length = %s, line_width = 1, line_style = "double", line_dash = [0.01mm, 0.01mm]%s))\n' \
        "$(($2 + 20))" "$2" "$3" > "$work/$1.qui"
}
dash_line dash-10k 200 ""
dash_line dash-20k 400 ""
dash_line dash-heads-10k 200 ', end_head = head(), start_head = head(shape = "dot")'

docs=(heads-2000 dash-10k dash-20k dash-heads-10k)
render_table "$@"
