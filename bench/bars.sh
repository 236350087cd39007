#!/bin/bash
# Whole-process cost of bar charts and histograms written to SVG beside gnuplot and matplotlib, the
# programs taking turns within one run:
#   bars-N   N bars of random height at the positions 1..N on a 160 × 100 mm page, read from a CSV file
#            with `table()`; peers: gnuplot's svg terminal `with boxes fill solid`, matplotlib `bar`
#   hist-N   a histogram of N normal samples in 50 automatic bins, read from a CSV file; peers: gnuplot
#            `bins=50 with boxes` (50 bins over the samples' range too), matplotlib `hist(bins=50)`
# Two sizes 4x apart for each (BARS, default "5000 20000"; SAMPLES, default "400000 1600000") show how the
# cost grows. Each cell is the median of RUNS runs (default 5) of processor time (user + system) and of
# elapsed time, and the largest peak resident set, all by /usr/bin/time. A peer that is not installed
# (gnuplot-nox, python3-matplotlib on Debian) is left out with a message.
#
#   bench/bars.sh [BINARY...]       default: build-release/cli/quivane
#   RUNS=7 bench/bars.sh /work/main/build-release/cli/quivane build-release/cli/quivane
#   KEEP=/tmp/out bench/bars.sh     also keeps the outputs of the last run of every program
set -euo pipefail

runs=${RUNS:-5}
bar_sizes=${BARS:-"5000 20000"}
sample_sizes=${SAMPLES:-"400000 1600000"}
source "$(dirname "$0")/programs.sh"
source "$(dirname "$0")/peer_timing.sh"

matplotlib_script "$work/bars.py" <<'EOF'
d = np.loadtxt(sys.argv[1], delimiter=",", skiprows=1)
fig = plt.figure(figsize=(160 / 25.4, 100 / 25.4))
ax = fig.add_axes((10 / 160, 10 / 100, 140 / 160, 80 / 100))
ax.bar(d[:, 0], d[:, 1], width=0.8)
fig.savefig(sys.argv[2])
EOF
matplotlib_script "$work/hist.py" <<'EOF'
v = np.loadtxt(sys.argv[1], skiprows=1)
fig = plt.figure(figsize=(160 / 25.4, 100 / 25.4))
ax = fig.add_axes((10 / 160, 10 / 100, 140 / 160, 80 / 100))
ax.hist(v, bins=50)
fig.savefig(sys.argv[2])
EOF

for n in $bar_sizes; do
    awk -v n="$n" 'BEGIN { srand(13); print "x,y"; for (i = 1; i <= n; i++) printf "%d,%.4f\n", i, 1 + rand() * 9 }' \
        > "$work/bars-$n.csv"
    cat > "$work/bars-$n.qui" <<EOF
d = table("bars-$n.csv")
c = canvas(size = (160, 100), background = "#ffffff")
p = plot(size = (140, 80))
p.bar(positions = d["x"], values = d["y"])
c.add(p, offset = (10, 10))
EOF
    cat > "$work/bars-$n.gp" <<EOF
set terminal svg size 605,378 background rgb "white"
set output '$work/bars-$n-gnuplot.svg'
set datafile separator ","
unset key
set boxwidth 0.8
set style fill solid noborder
plot '$work/bars-$n.csv' skip 1 using 1:2 with boxes
EOF
done
for n in $sample_sizes; do
    # Normal samples by Box-Muller, written with four decimals.
    awk -v n="$n" 'BEGIN { srand(17); print "v"; for (i = 0; i < n; i++)
               printf "%.4f\n", sqrt(-2 * log(1 - rand())) * cos(6.283185307179586 * rand()) }' \
        > "$work/hist-$n.csv"
    cat > "$work/hist-$n.qui" <<EOF
d = table("hist-$n.csv")
c = canvas(size = (160, 100), background = "#ffffff")
p = plot(size = (140, 80))
p.hist(values = d["v"], bins = 50)
c.add(p, offset = (10, 10))
EOF
    cat > "$work/hist-$n.gp" <<EOF
set terminal svg size 605,378 background rgb "white"
set output '$work/hist-$n-gnuplot.svg'
unset key
set style fill solid noborder
plot '$work/hist-$n.csv' skip 1 using 1 bins=50 with boxes
EOF
done

ratio() { awk -v a="$1" -v p="$2" 'BEGIN { printf "%.2f", a / p }'; }

printf '%-13s' row
for ((b = 1; b <= $#; b++)); do printf ' | %-21s' "quivane $b: cpu s, s, MB"; done
printf ' | %-21s | %-21s | %s\n' "gnuplot: cpu s, s, MB" "matplotlib: cpu s, s, MB" \
    "last quivane / gnuplot, / matplotlib: cpu, MB"
rows=()
for n in $bar_sizes; do rows+=("bars-$n:bars"); done
for n in $sample_sizes; do rows+=("hist-$n:hist"); done
cd "$work"
for entry in "${rows[@]}"; do
    name=${entry%%:*} kind=${entry#*:}
    rm -f "$work"/res-*
    for ((r = 0; r < runs; r++)); do
        b=0
        for bin in "$@"; do
            b=$((b + 1))
            measure "$work/res-$b" "$bin" render "$work/$name.qui" -o "$work/$name-$b.svg"
        done
        [ -z "$have_gnuplot" ] || measure "$work/res-gnuplot" gnuplot "$work/$name.gp"
        [ -z "$have_matplotlib" ] ||
            measure "$work/res-matplotlib" "$python" "$work/$kind.py" "$work/$name.csv" "$work/$name-matplotlib.svg"
    done
    printf '%-13s' "$name"
    for ((c = 1; c <= $#; c++)); do
        read -r cpu el mb < <(medians "$work/res-$c")
        printf ' | %6s %6s %7s' "$cpu" "$el" "$mb"
    done
    ratios=""
    for peer in gnuplot matplotlib; do
        if [ -f "$work/res-$peer" ]; then
            read -r pcpu pel pmb < <(medians "$work/res-$peer")
            printf ' | %6s %6s %7s' "$pcpu" "$pel" "$pmb"
            ratios+="$(ratio "$cpu" "$pcpu") $(ratio "$mb" "$pmb")   "
        else
            printf ' | %21s' "-"
        fi
    done
    printf ' | %s\n' "$ratios"
done
cd - > /dev/null
echo "aim: at most 1.2 × gnuplot's time"
for ((b = 1; b <= $#; b++)); do echo "quivane $b: ${!b}"; done
if [ -n "${KEEP:-}" ]; then cp "$work"/*.svg "$KEEP"/ 2> /dev/null || true; fi
