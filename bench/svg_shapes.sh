#!/bin/bash
# Whole-process cost of writing many placed rectangles of varying size and colour to SVG, beside gnuplot
# drawing the same boxes (`boxxyerror` with a colour per box, SVG terminal), measured in one run:
#   stmts   COUNT rectangles, one `c.add(rect(...), offset = ...)` statement each (a generated document)
#   loop    the same rectangles placed by one statement in nested loops: sizes and colours read from lists
#           by the loop indices, so that no two neighbours are alike
# Rectangles stand on a grid of 100 columns with a pitch of 2 mm; widths and heights run from 0.1 to 1.9 mm
# and colours are random, all drawn from SEED, so that inputs other than the usual ones can be measured.
# Each row gives the median time of RUNS runs (quivane and gnuplot taking turns) and the peak memory of one
# more run; then the SVG bytes per placed rectangle of each program's output. gnuplot missing (Debian:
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
unset QUIVANE_NO_SYSTEM_FONTS # gnuplot uses the system's fonts too

rows=$(((count + 99) / 100))
count=$((rows * 100))
side=$((rows * 2))

# The rectangles: column, row, width, height, colour.
awk -v n="$count" -v seed="$seed" 'BEGIN {
    srand(seed)
    for (k = 0; k < n; k++)
        printf "%d %d %.1f %.1f #%02x%02x%02x\n", k % 100, int(k / 100), 0.1 + int(rand() * 19) / 10,
               0.1 + int(rand() * 19) / 10, int(rand() * 256), int(rand() * 256), int(rand() * 256)
}' > "$work/rects.txt"

awk -v side="$side" 'BEGIN { printf "c = canvas(size = (200, %d))\n", side }
    { printf "c.add(rect(size = (%s, %s), fill = \"%s\"), offset = (%d, %d))\n", $3, $4, $5, $1 * 2, $2 * 2 }' \
    "$work/rects.txt" > "$work/stmts.qui"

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

for doc in stmts loop; do
    for ((b = 1; b <= $#; b++)); do
        [ -f "$work/$doc-$b.svg" ] &&
            echo "$doc: quivane $b writes $(($(stat -c %s "$work/$doc-$b.svg") / count)) SVG bytes per rectangle"
    done
done
[ -f "$work/rects-peer.svg" ] &&
    echo "gnuplot writes $(($(stat -c %s "$work/rects-peer.svg") / count)) SVG bytes per rectangle"
echo "aims: each row at most 1.5 × gnuplot's time; at most 300 SVG bytes per rectangle"
echo "rectangles: $count, seed $seed"
for ((b = 1; b <= $#; b++)); do echo "quivane $b: ${!b}"; done
