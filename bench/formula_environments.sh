#!/bin/bash
# Whole-process `quivane render -o x.svg` of a 20 × 20 matrix, of a 30-line aligned derivation and of a
# canvas of one rectangle (the start-up): time (fastest and median of R runs, default 9) and peak memory.
# Target: each formula document under 30 ms beyond the rectangle's time.
#   bench/formula_environments.sh [PROGRAM...]
set -eu
runs=${RUNS:-9}
source "$(dirname "$0")/programs.sh"
{
    printf 'c = canvas(size = (300mm, 300mm))\nc.add(formula(r"\\begin{pmatrix}'
    for r in $(seq 20); do
        for k in $(seq 20); do
            printf '%d' "$(( (r * k) % 100 ))"
            [ "$k" -lt 20 ] && printf '&'
        done
        [ "$r" -lt 20 ] && printf '\\\\'
    done
    printf '\\end{pmatrix}"), anchor = "top_left", target = c.top_left)\n'
} > "$work/matrix.qui"
{
    printf 'c = canvas(size = (200mm, 400mm))\nc.add(formula(r"\\begin{aligned}'
    for r in $(seq 30); do
        printf 'f_{%d}(x)&=\\frac{x^{%d}}{%d!}+\\sqrt{x+%d}-\\sum_{k=1}^{%d}k^2' "$r" "$r" "$r" "$r" "$r"
        [ "$r" -lt 30 ] && printf '\\\\'
    done
    printf '\\end{aligned}", style = "display"), anchor = "top_left", target = c.top_left)\n'
} > "$work/aligned.qui"
printf 'c = canvas(size = (30mm, 30mm))\nc.add(rect(size = (10mm, 10mm)), anchor = "center", target = c.center)\n' \
    > "$work/plain.qui"
for program in "$@"; do
    for doc in matrix aligned plain; do
        times=()
        for _ in $(seq "$runs"); do
            start=$(date +%s%N)
            /usr/bin/time -f "%M" -o "$work/time" "$program" render "$work/$doc.qui" -o "$work/x.svg" > /dev/null
            end=$(date +%s%N)
            times+=("$(( (end - start) / 1000 )) $(cat "$work/time")")
        done
        printf '%s\n' "${times[@]}" | sort -n | awk -v doc="$doc" -v p="$program" '
            { t[NR] = $1; m[NR] = $2 }
            END { printf "%s %s: fastest %.1f ms, median %.1f ms, peak %d KB\n", p, doc, t[1] / 1000,
                  t[int((NR + 1) / 2)] / 1000, m[int((NR + 1) / 2)] }'
    done
done
