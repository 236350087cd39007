#!/bin/bash
# Whole-process `quivane render` to PNG and PDF: a typical figure (a canvas with 50 shapes, 10 texts and 5
# formulas) to PNG at 96 and at 300 DPI and to PDF, and a canvas of 10,000 shapes to PNG. Time (fastest
# and median of R runs, default 9), median processor time, and peak memory of the median run. Targets: the
# typical figure under 60 ms in each format; 10,000 shapes under 0.5 s. Also examples/images.qui (PNG images and
# an SVG image, which PNG and PDF draw as vectors) to PNG at 96 and 300 DPI and to PDF, and a 100 × 100 heat
# map (drawn without smoothing) to PNG at 300 DPI and to PDF: target, the images no more than twice the time
# of drawing the SVG image from a raster.
#   bench/export.sh [PROGRAM...]
set -eu
runs=${RUNS:-9}
source "$(dirname "$0")/programs.sh"
cp "$here/tests/fixtures/fonts/DejaVuSans.ttf" "$work/"
{
    echo 'c = canvas(size = (160, 120), background = "#ffffff")'
    for i in $(seq 0 49); do
        x=$(( 5 + (i % 10) * 15 )); y=$(( 5 + (i / 10) * 12 ))
        fill="#$(printf '%02x' $(( i * 5 )))8844"
        if (( i % 2 )); then shape="ellipse(size = (8, 8), fill = \"$fill\")"; else shape="rect(size = (8, 6), fill = \"$fill\")"; fi
        echo "c.add($shape, anchor = \"top_left\", target = c.top_left, offset = (${x}mm, ${y}mm))"
    done
    for i in $(seq 0 9); do
        echo "c.add(text(\"Label $i\", font_family = \"DejaVuSans.ttf\", font_size = 9pt), anchor = \"top_left\", target = c.top_left, offset = ($(( 5 + (i % 5) * 30 ))mm, $(( 70 + (i / 5) * 10 ))mm))"
    done
    for i in $(seq 0 4); do
        echo "c.add(formula(r\"\\frac{a_$i}{b^2} + \\sqrt{x}\"), anchor = \"top_left\", target = c.top_left, offset = ($(( 5 + i * 30 ))mm, 95mm))"
    done
} > "$work/typical.qui"
{
    echo 'c = canvas(size = (400, 400))'
    for ((i = 0; i < 10000; i++)); do
        echo "c.add(rect(size = (2, 2), fill = \"#336699\"), anchor = \"top_left\", target = c.top_left, offset = ($(( (i % 100) * 4 ))mm, $(( (i / 100) * 4 ))mm))"
    done
} > "$work/many.qui"
cp "$here/examples/images.qui" "$here/examples/tile.png" "$here/examples/badge.svg" "$work/"
awk 'BEGIN { printf "["; for (j = 0; j < 100; j++) { printf "%s[", (j ? "," : "");
    for (i = 0; i < 100; i++) printf "%s%.4f", (i ? "," : ""), sin(i * 0.1) * cos(j * 0.13); printf "]" }
    print "]" }' > "$work/z.json"
{
    echo 'c = canvas(size = (120, 100), background = "#ffffff")'
    echo 'p = plot(size = (110mm, 90mm))'
    echo 'p.heatmap(z = array(src = "z.json"))'
    echo 'c.add(p)'
} > "$work/heat.qui"
measure() { # label, then the command
    local label=$1; shift
    local times=() TIMEFORMAT='%3U %3S' user sys
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        { time /usr/bin/time -f "%M" -o "$work/time" "$@" > /dev/null 2>&1; } 2> "$work/cpu"
        end=$(date +%s%N)
        read -r user sys < "$work/cpu"
        times+=("$(( (end - start) / 1000 )) $(cat "$work/time") $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000000 }')")
    done
    # Processor time (user and system, the program's threads together) changes less than elapsed time when
    # other work shares the machine: its median is taken on its own.
    local cpu
    cpu=$(printf '%s\n' "${times[@]}" | awk '{ print $3 }' | sort -n | awk '{ c[NR] = $1 } END { printf "%.1f", c[int((NR + 1) / 2)] / 1000 }')
    printf '%s\n' "${times[@]}" | sort -n | awk -v label="$label" -v cpu="$cpu" '
        { t[NR] = $1; m[NR] = $2 }
        END { printf "%s: fastest %.1f ms, median %.1f ms, processor median %s ms, peak %d KB\n", label,
              t[1] / 1000, t[int((NR + 1) / 2)] / 1000, cpu, m[int((NR + 1) / 2)] }'
}
for program in "$@"; do
    "$program" validate "$work/typical.qui" > /dev/null
    "$program" validate "$work/many.qui" > /dev/null
    "$program" validate "$work/images.qui" > /dev/null
    "$program" validate "$work/heat.qui" > /dev/null
    measure "$program typical svg" "$program" render "$work/typical.qui" -o "$work/x.svg"
    measure "$program typical png 96 dpi" "$program" render "$work/typical.qui" -o "$work/x.png"
    measure "$program typical png 300 dpi" "$program" render "$work/typical.qui" -o "$work/x.png" --dpi 300
    measure "$program typical pdf" "$program" render "$work/typical.qui" -o "$work/x.pdf"
    measure "$program 10000 shapes png" "$program" render "$work/many.qui" -o "$work/y.png"
    measure "$program images png 96 dpi" "$program" render "$work/images.qui" -o "$work/i.png"
    measure "$program images png 300 dpi" "$program" render "$work/images.qui" -o "$work/i.png" --dpi 300
    measure "$program images pdf" "$program" render "$work/images.qui" -o "$work/i.pdf"
    measure "$program heat map png 300 dpi" "$program" render "$work/heat.qui" -o "$work/h.png" --dpi 300
    measure "$program heat map pdf" "$program" render "$work/heat.qui" -o "$work/h.pdf"
done
