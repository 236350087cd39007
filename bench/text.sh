#!/bin/bash
# Text layout in whole processes: `render -o x.FORMAT` of
#   1. a canvas with 1,000 text labels of 20 characters each (target < 0.2 s as SVG),
#   2. the same labels each with a character that the font lacks (a missing-glyph box), and
#   3. one text of 100,000 characters wrapped in a 100 mm box (target < 0.5 s as SVG),
# all set in the DejaVu Sans fixture font (beside the documents, so the runs do not depend on the system's
# fonts), for each format of FORMATS (default "svg png pdf"). Prints the median wall-clock time of RUNS runs
# (default 5) and the peak resident memory.
#
#   bench/text.sh [BINARY...]        default: build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-5}
formats=${FORMATS:-svg png pdf}
source "$(dirname "$0")/programs.sh"

cp "$here/tests/fixtures/fonts/DejaVuSans.ttf" "$work/"
{
    echo 'c = canvas(size = (200mm, 300mm))'
    echo 'for row in range(200) {'
    echo '    for col in range(5) {'
    echo '        c.add(text(f"Label number #{row:03d}-{col}.", font_family = "DejaVuSans.ttf", font_size = 6),'
    echo '              offset = (col * 40mm, row * 1.5mm))'
    echo '    }'
    echo '}'
} > "$work/labels.qui"
sed 's/Label number/Label 漢 number/' "$work/labels.qui" > "$work/missing.qui"
words=(alpha beta gamma delta epsilon zeta eta theta iota kappa lambda)
long=""
while [ ${#long} -lt 100000 ]; do
    long+="${words[$((${#long} % 11))]} "
done
long=${long:0:100000}
printf 'c = canvas(size = (120mm, 3000mm))\nc.add(text("%s", font_family = "DejaVuSans.ttf", size = (100mm, auto)))\n' \
    "$long" > "$work/long.qui"

for format in $formats; do
    for doc in labels missing long; do
        for bin in "$@"; do
            times=()
            for ((i = 0; i < runs; i++)); do
                start=$EPOCHREALTIME
                "$bin" render "$work/$doc.qui" -o "$work/$doc.$format" > /dev/null 2>&1
                end=$EPOCHREALTIME
                times+=("$((${end/./} - ${start/./}))")
            done
            median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 }
                END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.3f", m / 1e6 }')
            peak=$(/usr/bin/time -f "%e s %M KB" "$bin" render "$work/$doc.qui" -o "$work/$doc.$format" 2>&1 \
                > /dev/null | tail -1)
            printf '%-11s %-55s median %s s   (one run: %s)\n' "$doc.$format" "$bin" "$median" "$peak"
        done
    done
done
