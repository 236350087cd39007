#!/bin/bash
# Whole-process cost of the general path of evaluation on documents of other kinds than one rectangle per
# statement, each program in turn (generated from SEED, COUNT shapes each):
#   styled     ellipses of varying size and colour in three classes, one statement each, under a style block
#              whose rules match some of them by kind and class, and some only inside a group
#   functions  rectangles made by a user function in nested loops, sizes and colours read from lists
#   plots      COUNT / 100 small plots of 20 random points each, a line with markers, placed on a grid
# Prints the table of times and peak memory (bench/programs.sh) and says when the SVG of a program differs
# from the first one's; with INSTRUCTIONS=1 (needs valgrind) also the instructions of one run of each.
#
#   bench/evaluation_kinds.sh [BINARY...]           default: build-release/cli/quivane
#   COUNT=20000 SEED=3 INSTRUCTIONS=1 bench/evaluation_kinds.sh /work/main/build-release/cli/quivane build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-5}
count=${COUNT:-10000}
seed=${SEED:-7}
source "$(dirname "$0")/programs.sh"

rows=$(((count + 99) / 100))
count=$((rows * 100))

awk -v n="$count" -v seed="$seed" -v side=$((rows * 2)) 'BEGIN {
    srand(seed)
    print "style {"
    print "    rect.note { fill: #fffbe6; }"
    print "    ellipse.warm { border_color: #aa0000; border_width: 0.3pt; }"
    print "    group ellipse.cold { fill: #0000ff; }"
    print "    line.thin { line_width: 0.2pt; }"
    print "    star { fill: #ffcc00; }"
    print "    text.big { font_size: 12pt; }"
    print "}"
    printf "c = canvas(size = (200, %d))\n", side
    split("warm cold plain", classes, " ")
    for (k = 0; k < n; k++)
        printf "c.add(ellipse(size = (%.1f, %.1f), fill = \"#%02x%02x%02x\", class = \"%s\"), offset = (%d, %d))\n",
               0.1 + int(rand() * 19) / 10, 0.1 + int(rand() * 19) / 10, int(rand() * 256), int(rand() * 256),
               int(rand() * 256), classes[k % 3 + 1], (k % 100) * 2, int(k / 100) * 2
}' > "$work/styled.qui"

awk -v rows="$rows" -v seed="$seed" 'BEGIN {
    srand(seed)
    printf "c = canvas(size = (200, %d))\n", rows * 2
    print "function tile(w, h, colour) {"
    print "    return rect(size = (w, h), fill = colour, border_width = 0.2, border_color = \"#333333\")"
    print "}"
    for (m = 0; m < 3; m++) {
        printf "%s = [", m == 0 ? "ws" : m == 1 ? "hs" : "cols"
        for (i = 0; i < (m == 2 ? rows : 10); i++)
            if (m == 2)
                printf "%s\"#%02x%02x%02x\"", i ? ", " : "", int(rand() * 256), int(rand() * 256), int(rand() * 256)
            else
                printf "%s%.1f", i ? ", " : "", 0.1 + int(rand() * 19) / 10
        printf "]\n"
    }
    print "y = 0"
    printf "for a in range(%d) {\n", rows
    print "    x = 0"
    print "    for w in ws {"
    print "        for h in hs {"
    print "            c.add(tile(w, h, cols[a]), offset = (x, y))"
    print "            x = x + 2"
    print "        }"
    print "    }"
    print "    y = y + 2"
    print "}"
}' > "$work/functions.qui"

awk -v plots="$rows" -v seed="$seed" 'BEGIN {
    srand(seed)
    printf "c = canvas(size = (400, %d))\n", int((plots + 9) / 10) * 40
    for (k = 0; k < plots; k++) {
        printf "p%d = plot(size = (38, 38), margins = (6, 3, 3, 6))\n", k
        for (axis = 0; axis < 2; axis++) {
            printf "%s%d = [", axis ? "ys" : "xs", k
            for (i = 0; i < 20; i++)
                printf "%s%.2f", i ? ", " : "", rand() * 10
            printf "]\n"
        }
        printf "p%d.line(x = xs%d, y = ys%d, marker = \"circle\")\n", k, k, k
        printf "c.add(p%d, offset = (%d, %d))\n", k, (k % 10) * 40, int(k / 10) * 40
    }
}' > "$work/plots.qui"

docs=(styled functions plots)
render_table "$@"

if [ "${INSTRUCTIONS:-0}" = 1 ] && command -v valgrind > /dev/null; then
    echo "instructions of one run (millions):"
    for doc in "${docs[@]}"; do
        printf '%-15s' "$doc"
        for bin in "$@"; do
            valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$bin" render "$work/$doc.qui" \
                -o "$work/$doc-i.svg" 2> "$work/valgrind.err" > /dev/null || true
            printf ' | %10s' "$(awk '/Collected/ { printf "%.1f", $4 / 1e6 }' "$work/valgrind.err")"
        done
        printf '\n'
    done
fi
echo "shapes: $count, seed $seed"
