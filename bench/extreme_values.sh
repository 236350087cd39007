#!/bin/bash
# One extreme number in an ordinary document, each run once with every given program: elapsed seconds, peak
# resident memory, exit status and the first line of standard error. Hatch dots 1e6, 1e7 and 1e9 points wide
# filling a 10 mm square, to PNG and PDF; a round fuse bridge 1e4, 1e6 and 1e9 mm wide, validated; a single
# word of 20,000, 40,000 and 90,000 letters in a text 50 mm wide, to SVG. Every run should end within a
# couple of seconds, in a picture or E_LIMIT. A run past TIMEOUT seconds (default 60) shows exit 124.
#
#   bench/extreme_values.sh [PROGRAM...]          default: build-release/cli/quivane
#   ONLY='word-*' TIMEOUT=20 bench/extreme_values.sh old/quivane new/quivane
set -uo pipefail

source "$(dirname "$0")/programs.sh"
cd "$work"
cp "$here/tests/fixtures/fonts/DejaVuSans.ttf" .

jobs=()
for w in 1e6 1e7 1e9; do
    printf 'c = canvas(size = (20, 20))\nc.add(rect(size = (10, 10), fill = hatch(spacing = 1, line_width = %s, pattern = "dots")))\n' \
        "$w" > "dots-$w.qui"
    jobs+=("dots-$w-png:render dots-$w.qui -o out.png" "dots-$w-pdf:render dots-$w.qui -o out.pdf")
done
for w in 1e4 1e6 1e9; do
    {
        echo 'c = canvas(size = (60, 40))'
        echo 'a = c.add(ellipse(size = (8, 8), fill = "#ffcc00"), offset = (20, 16))'
        echo 'b = c.add(rect(size = (6, 3), fill = "#ffcc00"), anchor = "middle_left", target = a.middle_right, offset = (3, 0))'
        echo "c.fuse(a, b, bridge_width = $w, junction = \"round\", radius = 0.8)"
    } > "bridge-$w.qui"
    jobs+=("bridge-$w:validate bridge-$w.qui")
done
for n in 20000 40000 90000; do
    python3 -c "import sys; n = int(sys.argv[1]); print('c = canvas(size = (60, 40))'); print('c.add(text(\"' + 'a' * n + '\", size = (50mm, auto), font_family = \"DejaVuSans.ttf\"))')" \
        "$n" > "word-$n.qui"
    jobs+=("word-$n:render word-$n.qui -o out.svg")
done

printf '%-16s %-8s %9s %10s %5s  %s\n' input program seconds "peak KB" exit stderr
for job in "${jobs[@]}"; do
    name=${job%%:*}
    read -ra args <<< "${job#*:}"
    [[ "$name" == ${ONLY:-*} ]] || continue
    n=0
    for bin in "$@"; do
        n=$((n + 1))
        rm -f out.png out.pdf out.svg
        (
            ulimit -v 4000000
            /usr/bin/time -f "%e %M" -o time timeout "${TIMEOUT:-60}" "$bin" "${args[@]}" > /dev/null 2> err
        )
        status=$?
        read -r seconds peak < <(tail -n 1 time)
        first=$(grep -v '^Command' err | head -n 1 | sed "s|$work/||" | cut -c1-90)
        printf '%-16s %-8s %9s %10s %5s  %s\n' "$name" "#$n" "$seconds" "$peak" "$status" "$first"
    done
done
