#!/bin/bash
# Whole-process cost of placed arrows written to SVG beside gnuplot's `with vectors`, the programs taking
# turns within one run: N straight lines of random length (2-8 mm) and direction, each with the default
# triangle head at its end, scattered over a 120 × 90 mm page, one statement each; peer: gnuplot's svg
# terminal, `with vectors head filled`, reading the same arrows from a text file. Two sizes 4x apart
# (SIZES, default "10000 40000") show how the cost grows. Each cell is the median of RUNS runs (default 5)
# of processor time (user + system) and of elapsed time, and the largest peak resident set, all by
# /usr/bin/time. gnuplot missing (Debian: gnuplot-nox): the rows run without the peer.
#
#   bench/arrows.sh [BINARY...]       default: build-release/cli/quivane
#   RUNS=7 bench/arrows.sh /work/main/build-release/cli/quivane build-release/cli/quivane
#   KEEP=/tmp/out bench/arrows.sh     also keeps the outputs of the last run of every program
set -euo pipefail

runs=${RUNS:-5}
sizes=${SIZES:-"10000 40000"}
source "$(dirname "$0")/programs.sh"
source "$(dirname "$0")/peer_timing.sh"

for n in $sizes; do
    # x y (mm from the top left), length (mm), angle (degrees, clockwise on the page).
    awk -v n="$n" 'BEGIN { srand(7); for (i = 0; i < n; i++)
               printf "%.3f %.3f %.3f %d\n", 2 + rand() * 110, 2 + rand() * 80, 2 + rand() * 6, int(rand() * 360) }' \
        > "$work/arrows-$n.dat"
    {
        echo 'c = canvas(size = (120mm, 90mm), background = "#ffffff")'
        awk '{ printf "c.add(line(length = %smm, angle = %s, end_head = head()), anchor = \"start\", target = c.top_left, offset = (%smm, %smm))\n", $3, $4, $1, $2 }' \
            "$work/arrows-$n.dat"
    } > "$work/arrows-$n.qui"
    awk '{ a = $4 * 3.14159265358979 / 180; printf "%.4f %.4f %.4f %.4f\n", $1, 90 - $2, $3 * cos(a), -$3 * sin(a) }' \
        "$work/arrows-$n.dat" > "$work/arrows-$n-peer.dat"
    cat > "$work/arrows-$n.gp" <<GP
set terminal svg size 454,340 background rgb "white"
set output '$work/arrows-$n-peer.svg'
unset border; unset tics; unset key
set margins 0, 0, 0, 0
set xrange [0:120]; set yrange [0:90]
plot '$work/arrows-$n-peer.dat' using 1:2:3:4 with vectors head filled lc rgb "black" lw 1
GP
done

printf '%-13s' row
for ((b = 1; b <= $#; b++)); do printf ' | %-21s' "quivane $b: cpu s, s, MB"; done
printf ' | %-21s | %s\n' "gnuplot: cpu s, s, MB" "cpu and memory ratios (last quivane / gnuplot)"
for n in $sizes; do
    rm -f "$work"/res-*
    for ((r = 0; r < runs; r++)); do
        b=0
        for bin in "$@"; do
            b=$((b + 1))
            measure "$work/res-$b" "$bin" render "$work/arrows-$n.qui" -o "$work/arrows-$n-$b.svg"
        done
        [ -z "$have_gnuplot" ] || measure "$work/res-peer" gnuplot "$work/arrows-$n.gp"
    done
    printf '%-13s' "arrows-$n"
    for ((c = 1; c <= $#; c++)); do
        read -r cpu el mb < <(medians "$work/res-$c")
        printf ' | %6s %6s %7s' "$cpu" "$el" "$mb"
    done
    if [ -n "$have_gnuplot" ]; then
        read -r pcpu pel pmb < <(medians "$work/res-peer")
        printf ' | %6s %6s %7s | %5s %5s' "$pcpu" "$pel" "$pmb" \
            "$(awk -v a="$cpu" -v p="$pcpu" 'BEGIN { printf "%.2f", a / p }')" \
            "$(awk -v a="$mb" -v p="$pmb" 'BEGIN { printf "%.2f", a / p }')"
    fi
    printf '\n'
done
echo "aim: at most 2.5 × gnuplot's time"
for ((b = 1; b <= $#; b++)); do echo "quivane $b: ${!b}"; done
if [ -n "${KEEP:-}" ]; then cp "$work"/*.svg "$KEEP"/ 2> /dev/null || true; fi
