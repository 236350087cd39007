#!/bin/bash
# Whole-process cost of one text of many spans: `render -o x.svg` of a paragraph of N spans (SPANS, default
# "100 400 1600"), each its own `span(...)` call with a word or two, the runs alternately bold, italic and
# coloured, wrapped at 180 mm and set in the DejaVu Sans fixture font (beside the documents, so the runs do
# not depend on the system's fonts). Prints the best wall-clock time of RUNS runs (default 3) and the peak
# resident memory of each program given; the cost should grow linearly with the spans. A run is capped at
# 4 GB of address space and 120 s (see best_of in programs.sh): a program past that shows as failed.
#
#   bench/spans.sh [BINARY...]        default: build-release/cli/quivane
#   GLIBC_TUNABLES=glibc.malloc.hugetlb=0 bench/spans.sh /tmp/base/build-release/cli/quivane build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-3}
counts=${SPANS:-100 400 1600}
source "$(dirname "$0")/programs.sh"

cp "$here/tests/fixtures/fonts/DejaVuSans.ttf" "$work/"
words=(alpha beta gamma delta epsilon zeta eta theta iota kappa lambda)
docs=()
for n in $counts; do
    {
        echo 'c = canvas(size = (200mm, 400mm))'
        echo 't = text(font_family = "DejaVuSans.ttf", font_size = 8, size = (180mm, auto), spans = ['
        for ((i = 0; i < n; i++)); do
            word="${words[$((i % 11))]} ${words[$(((i * 7) % 11))]} "
            case $((i % 3)) in
            0) echo "    span(\"$word\", font_weight = \"bold\")," ;;
            1) echo "    span(\"$word\", font_style = \"italic\")," ;;
            2) echo "    span(\"$word\", color = \"#$(printf '%02x' $((i % 256)))3366\")," ;;
            esac
        done
        echo '])'
        echo 'c.add(t, offset = (10mm, 10mm))'
    } > "$work/spans$n.qui"
    docs+=("spans$n")
done

render_table "$@"
