#!/bin/bash
# Whole-process cost of writing many placed rectangles of varying size and colour to SVG, beside gnuplot
# drawing the same boxes (`boxxyerror` with a colour per box, SVG terminal), measured in one run:
#   stmts   COUNT rectangles, one `c.add(rect(...), offset = ...)` statement each (a generated document)
#   loop    the same rectangles placed by one statement in nested loops: sizes and colours read from lists
#           by the loop indices, so that no two neighbours are alike
#   forms   the same rectangles, one statement each, in four forms in turn: a fill; a style class placed by
#           its top-left corner at the canvas's; sizes in mm with a border of their own, placed by the
#           centre; a fill and a class
# Rectangles stand on a grid of 100 columns with a pitch of 2 mm; widths and heights run from 0.1 to 1.9 mm
# and colours are random, all drawn from SEED, so that inputs other than the usual ones can be measured.
# Each row gives the median time of RUNS runs (quivane and gnuplot taking turns) and the peak memory of one
# more run; then the SVG bytes per placed rectangle of each program's output, and each program's peak
# memory per rectangle of the one-statement documents: the peak divided by COUNT, and the slope between a
# fifth of COUNT and COUNT (which start-up and the fonts do not blur). gnuplot missing (Debian:
# gnuplot-nox) leaves its column out with a message.
#
#   bench/svg_shapes.sh [BINARY...]                 default: build-release/cli/quivane
#   COUNT=20000 SEED=7 RUNS=9 bench/svg_shapes.sh /work/main/build-release/cli/quivane build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-5}
count=${COUNT:-10000}
seed=${SEED:-1}
source "$(dirname "$0")/programs.sh"
source "$(dirname "$0")/peer_rows.sh"
source "$(dirname "$0")/helpers/shape_grid.sh"
unset QUIVANE_NO_SYSTEM_FONTS # gnuplot uses the system's fonts too

# The rectangles: column, row, width (0.1 to 1.9 mm), height, colour.
shape_grid "$count" "$seed" 0.1 19 "$work/rects.txt"

# The one-statement documents of the first N rectangles: stmts_doc N FILE, forms_doc N FILE.
stmts_doc() {
    head -n "$1" "$work/rects.txt" | awk -v side="$side" 'BEGIN { printf "c = canvas(size = (200, %d))\n", side }
        { printf "c.add(rect(size = (%s, %s), fill = \"%s\"), offset = (%d, %d))\n", $3, $4, $5, $1 * 2, $2 * 2 }' \
        > "$2"
}
forms_doc() {
    head -n "$1" "$work/rects.txt" | awk -v side="$side" '
        BEGIN {
            printf "style {\n    rect.tile { fill: #3366cc; border_color: #1a1a1a; border_width: 0.5pt; }\n}\n"
            printf "c = canvas(size = (200, %d))\n", side
        }
        {
            x = $1 * 2; y = $2 * 2; f = (NR - 1) % 4
            if (f == 0)
                printf "c.add(rect(size = (%s, %s), fill = \"%s\"), offset = (%d, %d))\n", $3, $4, $5, x, y
            else if (f == 1)
                printf "c.add(rect(size = (%s, %s), class = \"tile\"), anchor = \"top_left\", target = c.top_left, offset = (%d, %d))\n", $3, $4, x, y
            else if (f == 2)
                printf "c.add(rect(size = (%smm, %smm), fill = \"%s\", border_width = 0.2pt, border_color = \"#202020\"), anchor = \"center\", offset = (%d, %d))\n", $3, $4, $5, x, y
            else
                printf "c.add(rect(size = (%s, %s), fill = \"%s\", class = \"tile\"), offset = (%d, %d))\n", $3, $4, $5, x, y
        }' > "$2"
}
stmts_doc "$count" "$work/stmts.qui"
forms_doc "$count" "$work/forms.qui"

# The loop form: one list per row of widths, heights and colours, indexed by the column.
awk -v side="$side" -v rows="$rows" '
    { w[$2] = w[$2] sep[$2] $3; h[$2] = h[$2] sep[$2] $4; f[$2] = f[$2] sep[$2] "\"" $5 "\""; sep[$2] = ", " }
    END {
        printf "c = canvas(size = (200, %d))\n", side
        for (m = 0; m < 3; m++) {
            printf "%s = [", m == 0 ? "ws" : m == 1 ? "hs" : "fs"
            for (i = 0; i < rows; i++)
                printf "%s[%s]", i ? ", " : "", m == 0 ? w[i] : m == 1 ? h[i] : f[i]
            printf "]\n"
        }
        printf "for i in range(%d) {\n    for j in range(100) {\n", rows
        printf "        c.add(rect(size = (ws[i][j], hs[i][j]), fill = fs[i][j]), offset = (j * 2, i * 2))\n"
        printf "    }\n}\n"
    }' "$work/rects.txt" > "$work/loop.qui"

# gnuplot: the same boxes by their centres and half sizes, y growing downwards as on the page.
awk '{ printf "%.2f %.2f %.2f %.2f 0x%s\n", $1 * 2 + $3 / 2, $2 * 2 + $4 / 2, $3 / 2, $4 / 2, substr($5, 2) }' \
    "$work/rects.txt" > "$work/rects.dat"
cat > "$work/rects.gp" <<EOF
set terminal svg size $((200 * 96 * 10 / 254)),$((side * 96 * 10 / 254))
set output '$work/rects-peer.svg'
unset border; unset tics; unset key
set margins 0, 0, 0, 0
set xrange [0:200]; set yrange [$side:0]
plot '$work/rects.dat' using 1:2:3:4:5 with boxxyerror fillstyle solid noborder lc rgb variable
EOF

peer=""
if command -v gnuplot > /dev/null; then
    peer="gnuplot $work/rects.gp"
else
    echo "gnuplot is not installed (Debian: gnuplot-nox): the rows run without their peer"
fi

printf '%-9s' row
for ((b = 1; b <= $#; b++)); do printf ' | %-20s' "quivane $b: s, MB"; done
[ -z "$peer" ] || printf ' | %-20s | %s' "gnuplot: s, MB" "time ratio, MB more (last quivane / gnuplot)"
printf '\n'
row stmts "$runs" "$peer" render stmts.qui -o %O.svg
row loop "$runs" "$peer" render loop.qui -o %O.svg
row forms "$runs" "" render forms.qui -o %O.svg

for doc in stmts loop forms; do
    for ((b = 1; b <= $#; b++)); do
        [ -f "$work/$doc-$b.svg" ] &&
            echo "$doc: quivane $b writes $(($(stat -c %s "$work/$doc-$b.svg") / count)) SVG bytes per rectangle"
    done
done
[ -f "$work/rects-peer.svg" ] &&
    echo "gnuplot writes $(($(stat -c %s "$work/rects-peer.svg") / count)) SVG bytes per rectangle"
fifth=$((count / 5))
stmts_doc "$fifth" "$work/stmts-fifth.qui"
forms_doc "$fifth" "$work/forms-fifth.qui"
for doc in stmts forms; do
    for ((b = 1; b <= $#; b++)); do
        best_of 1 "${!b}" render "$work/$doc-fifth.qui" -o "$work/slope.svg"
        small=$peak
        best_of 1 "${!b}" render "$work/$doc.qui" -o "$work/slope.svg"
        printf '%s: quivane %s holds %.2f KB of peak memory per rectangle (%.2f KB between %s and %s)\n' "$doc" "$b" \
            "$(awk -v p="$peak" -v n="$count" 'BEGIN { print p / n }')" \
            "$(awk -v a="$small" -v p="$peak" -v n=$((count - fifth)) 'BEGIN { print (p - a) / n }')" "$fifth" "$count"
    done
done
echo "aims: each row at most 1.5 × gnuplot's time; at most 300 SVG bytes and under 1 KB of memory per rectangle"
echo "rectangles: $count, seed $seed"
for ((b = 1; b <= $#; b++)); do echo "quivane $b: ${!b}"; done
