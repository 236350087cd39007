#!/bin/bash
# Whole-process cost of many small formula labels to PDF beside other plotting programs setting the same
# labels, the programs taking turns within one run: N labels `formula("x_{i}^2", font_size = 6)` on a grid
# of 40 columns, one statement each, at N = 1,000 and 4,000 (4 × apart, so that growth shows). Peers:
# gnuplot pdfcairo, enhanced text `x_{i}^2` `with labels`; matplotlib mathtext `$x_{i}^2$` with
# `fig.text`, saved as PDF. Each cell is the median of RUNS runs (default 5) of processor time (user +
# system) and of elapsed time, the largest peak resident set (all by /usr/bin/time) and the file's size.
# A peer that is not installed (gnuplot-nox, python3-matplotlib on Debian) is left out with a message.
# Target: at 1,000 labels at most 3 × gnuplot's time.
#
#   bench/formula_peers.sh [BINARY...]       default: build-release/cli/quivane
#   RUNS=7 SIZES="1000 4000" bench/formula_peers.sh /work/base/cli/quivane build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-5}
sizes=${SIZES:-"1000 4000"}
source "$(dirname "$0")/programs.sh"
source "$(dirname "$0")/peer_timing.sh"

cols=40
for n in $sizes; do
    rows=$(((n + cols - 1) / cols))
    height=$((rows * 6 + 10))
    # The labels' places in millimetres from the top left, as quivane's offsets.
    awk -v n="$n" -v cols=$cols 'BEGIN { for (i = 0; i < n; i++) printf "%d %d\n", 5 + (i % cols) * 7, 5 + int(i / cols) * 6 }' \
        > "$work/places-$n"
    {
        echo "c = canvas(size = (290mm, ${height}mm), background = \"#ffffff\")"
        awk '{ printf "c.add(formula(\"x_{i}^2\", font_size = 6), anchor = \"top_left\", target = c.top_left, offset = (%dmm, %dmm))\n", $1, $2 }' \
            "$work/places-$n"
    } > "$work/formulas-$n.qui"
    awk -v h="$height" '{ printf "%d %d x_{i}^2\n", $1, h - $2 }' "$work/places-$n" > "$work/labels-$n.dat"
    cat > "$work/formulas-$n.gp" <<EOF
set terminal pdfcairo enhanced size 29cm,$(awk -v h="$height" 'BEGIN { print h / 10 }')cm font ",6"
set output '$work/formulas-$n-gnuplot.pdf'
unset border; unset tics; unset key
set margins 0, 0, 0, 0
set xrange [0:290]; set yrange [0:$height]
plot '$work/labels-$n.dat' using 1:2:3 with labels left font ",6"
EOF
    cat > "$work/formulas-$n.py" <<EOF
import matplotlib
matplotlib.use("pdf")
import matplotlib.pyplot as plt
fig = plt.figure(figsize=(290 / 25.4, $height / 25.4))
with open("$work/places-$n") as f:
    for line in f:
        x, y = map(float, line.split())
        fig.text(x / 290, 1 - y / $height, r"\$x_{i}^2\$", fontsize=6, va="top")
fig.savefig("$work/formulas-$n-matplotlib.pdf")
EOF
done

kb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.0f", b / 1024 }'; }

printf '%-14s | %-30s\n' "row" "cpu s, s, peak MB, file KB"
for n in $sizes; do
    rm -f "$work"/res-*
    names=()
    for ((r = 0; r < runs; r++)); do
        b=0
        for bin in "${programs[@]}"; do
            b=$((b + 1))
            measure "$work/res-$b" "$bin" render "$work/formulas-$n.qui" -o "$work/formulas-$n-$b.pdf"
        done
        [ -z "$have_gnuplot" ] || measure "$work/res-gnuplot" gnuplot "$work/formulas-$n.gp"
        [ -z "$have_matplotlib" ] || measure "$work/res-matplotlib" "$python" "$work/formulas-$n.py"
    done
    for ((b = 1; b <= ${#programs[@]}; b++)); do
        read -r cpu el mb < <(medians "$work/res-$b")
        printf '%-14s | %6s %6s %7s %8s\n' "$n quivane $b" "$cpu" "$el" "$mb" "$(kb "$work/formulas-$n-$b.pdf")"
    done
    for peer in gnuplot matplotlib; do
        [ -f "$work/res-$peer" ] || continue
        read -r pcpu pel pmb < <(medians "$work/res-$peer")
        printf '%-14s | %6s %6s %7s %8s   last quivane / %s: cpu %.2f, memory %.2f\n' "$n $peer" "$pcpu" "$pel" \
            "$pmb" "$(kb "$work/formulas-$n-$peer.pdf")" "$peer" "$(awk -v a="$cpu" -v p="$pcpu" 'BEGIN { print a / p }')" \
            "$(awk -v a="$mb" -v p="$pmb" 'BEGIN { print a / p }')"
    done
done
echo "target: at 1,000 labels at most 3 × gnuplot's time"
for ((b = 1; b <= ${#programs[@]}; b++)); do echo "quivane $b: ${programs[b - 1]}"; done
if [ -n "${KEEP:-}" ]; then cp "$work"/*.pdf "$KEEP"/ 2> /dev/null || true; fi
