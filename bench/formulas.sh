#!/bin/bash
# Whole-process `quivane render -o x.FORMAT` of one canvas with 50 different formulas (the lines of
# tests/formula/corpus.txt that follow the comment, each set in display style), of one with 50 formulas of
# stroked parts (frames, strikes, dashed rules), and of a canvas of one rectangle: time (fastest and median
# of R runs, default 9) and peak memory, for each format of FORMATS (default "svg png pdf"). Target: the
# SVG of the 50 formulas under 50 ms.
#   bench/formulas.sh [PROGRAM...]
set -eu
runs=${RUNS:-9}
formats=${FORMATS:-svg png pdf}
source "$(dirname "$0")/programs.sh"
{
    echo 'c = canvas(size = (300mm, 600mm))'
    grep -v '^#' "$here/tests/formula/corpus.txt" | head -n 50 | awk '{
        gsub(/"/, "\\\"");
        printf "c.add(formula(r\"%s\", style = \"display\"), anchor = \"top_left\", target = c.top_left, offset = (5mm, %dmm))\n", $0, 5 + NR * 11
    }'
} > "$work/formulas.qui"
strokes=('\boxed{E=mc^2}' '\cancel{x}+\bcancel{y}+\xcancel{z}'
    '\begin{array}{c:c}a&b\\\hdashline c&d\end{array}' '\fbox{text}\quad\fcolorbox{red}{white}{y}'
    '\phase{30^\circ}')
{
    echo 'c = canvas(size = (300mm, 600mm))'
    for i in $(seq 0 49); do
        printf 'c.add(formula(r"%s", style = "display"), anchor = "top_left", target = c.top_left, offset = (%dmm, %dmm))\n' \
            "${strokes[$((i % 5))]}" $((5 + (i % 5) * 55)) $((5 + (i / 5) * 50))
    done
} > "$work/strokes.qui"
printf 'c = canvas(size = (30mm, 30mm))\nc.add(rect(size = (10mm, 10mm)), anchor = "center", target = c.center)\n' \
    > "$work/plain.qui"
for program in "$@"; do
    for format in $formats; do
        for doc in formulas strokes plain; do
            times=()
            for _ in $(seq "$runs"); do
                start=$(date +%s%N)
                /usr/bin/time -f "%M" -o "$work/time" "$program" render "$work/$doc.qui" -o "$work/x.$format" \
                    > /dev/null
                end=$(date +%s%N)
                times+=("$(( (end - start) / 1000 )) $(cat "$work/time")")
            done
            printf '%s\n' "${times[@]}" | sort -n | awk -v doc="$doc.$format" -v p="$program" '
                { t[NR] = $1; m[NR] = $2 }
                END { printf "%s %s: fastest %.1f ms, median %.1f ms, peak %d KB\n", p, doc, t[1] / 1000,
                      t[int((NR + 1) / 2)] / 1000, m[int((NR + 1) / 2)] }'
        done
    done
done
