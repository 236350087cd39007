#!/usr/bin/env bash
# Whole-process cost of placing one large raster image and writing the figure as SVG: a 4000 × 3000
# photograph-like picture as JPEG and as PNG, each `image(...)` placed on a canvas and rendered with
# `quivane render doc.qui -o out.svg`. Each line gives the best elapsed time of RUNS runs, the processor
# time, the peak resident memory, and that memory as a multiple of the decoded image (4000 × 3000 × 3 bytes).
# Targets: under 0.5 s and under 4 × the decoded size for each.
#
#   bench/image_bench.sh [PROGRAM...]   PROGRAM defaults to build-release/cli/quivane
#   RUNS=3 WIDTH=4000 HEIGHT=3000 bench/image_bench.sh
#
# The inputs are written by bench/helpers/image_inputs.cpp, compiled here with the system's C++ compiler.
# Every run is capped at 4 GB of address space and 60 seconds.
set -euo pipefail
runs=${RUNS:-3}
width=${WIDTH:-4000}
height=${HEIGHT:-3000}
source "$(dirname "$0")/programs.sh"

c++ -O2 -std=c++17 -o "$work/image_inputs" "$here/bench/helpers/image_inputs.cpp" -ljpeg -lpng
"$work/image_inputs" "$width" "$height" "$work/photo.jpg" "$work/photo.png"
for ext in jpg png; do
    printf 'c = canvas(size = (200mm, 150mm))\nc.add(image("photo.%s"), size = (200mm, auto))\n' "$ext" \
        >"$work/$ext.qui"
done
decoded=$((width * height * 3))

measure() {
    local program=$1 ext=$2 best="" cpu="" peak=0 figures
    for ((i = 0; i < runs; i++)); do
        figures=$( (
            ulimit -v 4000000
            /usr/bin/time -f "%e %U %S %M" timeout 60 "$program" render "$work/$ext.qui" -o "$work/$ext.svg" \
                2>&1 >/dev/null
        ) 2>&1 | tail -n 1)
        read -r seconds user system kb <<<"$figures"
        if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$seconds
            cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
        fi
        [ "$kb" -gt "$peak" ] && peak=$kb
    done
    awk -v name="$ext" -v s="$best" -v cpu="$cpu" -v kb="$peak" -v decoded="$decoded" \
        -v input="$(stat -c %s "$work/photo.$ext")" -v out="$(stat -c %s "$work/$ext.svg")" 'BEGIN {
        printf "%-4s %5.2f s (cpu %5.2f s) %8d KB peak = %.2f x decoded (input %.1f MB, SVG %.1f MB)\n",
            name, s, cpu, kb, kb * 1024 / decoded, input / 1048576, out / 1048576 }'
}

for program in "$@"; do
    echo "program: $program (${width} x ${height}, decoded $((decoded / 1048576)) MB)"
    measure "$program" jpg
    measure "$program" png
done
