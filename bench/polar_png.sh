#!/bin/bash
# Whole-process cost of a dense polar line to PNG: `quivane render` of one turn of a noisy closed curve of
# 6,250, 25,000 and 100,000 points (one `line` layer on a 100 mm polar plot, read from a generated table) to
# PNG at 96 dpi, and to SVG for comparison. The line crosses itself at every step, tens of points to a pixel
# of its length; the time should grow in proportion to the points (4x the points at most about 4.5x the
# time). Best of RUNS runs (default 3) per program and size, each capped at 4 GB and TIMEOUT seconds (default
# 120); a row per size with a column per program, then the ratios of each size's PNG time to the one before.
#
#   bench/polar_png.sh [BINARY...]        default: build-release/cli/quivane
#   CURVE=noise|rose (default noise: radius 2 + a slow wave + Gaussian-like noise; rose: 2 + cos 5θ + uniform
#   noise), SEED (default 1), SIZES (default "6250 25000 100000"), RUNS
set -euo pipefail

runs=${RUNS:-3}
curve=${CURVE:-noise}
seed=${SEED:-1}
sizes=${SIZES:-6250 25000 100000}
source "$(dirname "$0")/programs.sh"
cp "$here/tests/fixtures/fonts/DejaVuSans.ttf" "$work/"

for n in $sizes; do
    # A linear congruential generator, so that every awk gives the same points for a seed.
    awk -v n="$n" -v seed="$seed" -v curve="$curve" 'BEGIN {
        state = seed * 7919 + 12345
        print "theta,r"
        for (i = 0; i <= n; i++) {
            s = 0
            for (k = 0; k < 4; k++) { state = (state * 1103515245 + 12345) % 2147483648; s += state / 2147483648 }
            t = 360 * i / n
            if (curve == "rose") r = 2 + cos(5 * t * 3.14159265 / 180) + 0.3 * (s / 4 - 0.5)
            else r = 2 + 0.3 * sin(3 * t * 3.14159265 / 180) + 0.6 * (s - 2)
            printf "%.6f,%.6f\n", t, r
        }
    }' > "$work/pts$n.csv"
    cat > "$work/line$n.qui" <<QUI
c = canvas(size = (100, 100), background = "#ffffff")
p = plot(size = (100, 100), projection = "polar", font_family = "DejaVuSans.ttf")
t = table("pts$n.csv")
p.line(theta = t["theta"], r = t["r"])
c.add(p)
QUI
done

cd "$work"
printf '%-22s' "points ($curve, seed $seed)"
for ((b = 1; b <= $#; b++)); do printf ' | %-22s' "binary $b: PNG, SVG s"; done
printf '\n'
declare -A png
for n in $sizes; do
    printf '%-22s' "$n"
    b=0
    for bin in "$@"; do
        b=$((b + 1))
        best_of "$runs" "$bin" render "line$n.qui" -o out.png
        png[$b,$n]=$best
        [ -z "$failed" ] || png[$b,$n]="fail:$failed"
        best_of "$runs" "$bin" render "line$n.qui" -o out.svg
        [ -z "$failed" ] || best="fail:$failed"
        printf ' | %8s %8s     ' "${png[$b,$n]}" "$best"
    done
    printf '\n'
done
printf '%-22s' "PNG time ratio"
for ((b = 1; b <= $#; b++)); do
    previous="" ratios=""
    for n in $sizes; do
        if [ -n "$previous" ]; then
            ratios+=$(awk -v a="${png[$b,$n]}" -v p="${png[$b,$previous]}" 'BEGIN { if (p > 0 && a + 0 == a) printf "%.1fx ", a / p; else printf "- " }')
        fi
        previous=$n
    done
    printf ' | %-22s' "$ratios"
done
printf '\n'
for ((b = 1; b <= $#; b++)); do echo "binary $b: ${!b}"; done
