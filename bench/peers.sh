#!/bin/bash
# Whole-process cost of quivane beside other plotting programs doing the same work, measured in one run:
#   rects     10,000 placed 1 × 1 mm rectangles (a 100 × 100 grid) to SVG; peer: gnuplot `boxxyerror`
#   scatter   a 1,000,000-point scatter from a CSV file of two columns to PNG, an 80 × 60 mm plot on a
#             100 × 80 mm page; peer: matplotlib (agg), the file read with numpy's loadtxt
#   scatter_pdf  a scatter of PDF_POINTS points (2,000,000) to PDF, the same plot with PDF_SIZE markers
#             (0.4 mm); peer: matplotlib's PDF back end (each marker placed from one definition, as quivane's)
#   plots     a 10 × 10 grid of placed plots with 100 points each to SVG (no peer; the aim is under 0.15 s)
#   validate  `quivane validate` of a trivial document; peer: /bin/true, the floor of any process
# Elapsed time is the median of RUNS runs (default 5; STARTUP_RUNS, 31, for the start-up row; PDF_RUNS, 3, for
# the PDF scatter), the runs of
# quivane and its peer taking turns; memory is the peak resident set of one more run, by /usr/bin/time. A peer that is not
# installed (gnuplot-nox, python3-matplotlib on Debian) is left out with a message. With several quivane
# programs, each gets its own column and its SVG output is compared with the first one's.
#
#   bench/peers.sh [BINARY...]        default: build-release/cli/quivane
#   RUNS=9 bench/peers.sh /work/main/build-release/cli/quivane build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-5}
startup_runs=${STARTUP_RUNS:-31}
pdf_runs=${PDF_RUNS:-3}
pdf_points=${PDF_POINTS:-2000000}
pdf_size=${PDF_SIZE:-0.4}
source "$(dirname "$0")/programs.sh"
unset QUIVANE_NO_SYSTEM_FONTS # the peers use the system's fonts too
python=/usr/bin/python3

# Data and documents.
awk 'BEGIN { print "x,y"; srand(7); for (i = 0; i < 1000000; i++) printf "%.6f,%.6f\n", rand(), rand() }' \
    > "$work/points.csv"
cat > "$work/rects.qui" <<'EOF'
c = canvas(size = (100mm, 100mm))
for i in range(100) {
    for j in range(100) {
        c.add(rect(size = (1mm, 1mm), fill = "#3366cc"), anchor = "top_left", target = c.top_left, offset = (j * 1mm, i * 1mm))
    }
}
EOF
awk 'BEGIN { for (i = 0; i < 100; i++) for (j = 0; j < 100; j++) printf "%d.5 %d.5\n", j, 99 - i }' > "$work/rects.dat"
cat > "$work/rects.gp" <<EOF
set terminal svg size 378,378
set output '$work/rects-peer.svg'
unset border; unset tics; unset key
set margins 0, 0, 0, 0
set xrange [0:100]; set yrange [0:100]
plot '$work/rects.dat' using 1:2:(0.5):(0.5) with boxxyerror fillstyle solid noborder lc rgb "#3366cc"
EOF
cat > "$work/scatter.qui" <<'EOF'
c = canvas(size = (100, 80), background = "#ffffff")
p = plot(size = (80, 60))
t = table("points.csv")
p.scatter(x = t["x"], y = t["y"], marker_size = 0.4)
c.add(p, offset = (10, 10))
EOF
awk -v n="$pdf_points" 'BEGIN { print "x,y"; srand(11); for (i = 0; i < n; i++) printf "%.6f,%.6f\n", rand(), rand() }' \
    > "$work/pdf_points.csv"
sed -e 's/points.csv/pdf_points.csv/' -e "s/marker_size = 0.4/marker_size = $pdf_size/" "$work/scatter.qui" \
    > "$work/scatter_pdf.qui"
cat > "$work/scatter.py" <<'EOF'
import sys
import matplotlib
matplotlib.use("agg")
import matplotlib.pyplot as plt
import numpy as np
d = np.loadtxt(sys.argv[1], delimiter=",", skiprows=1)
fig = plt.figure(figsize=(100 / 25.4, 80 / 25.4), dpi=96)
ax = fig.add_axes((10 / 100, 10 / 80, 80 / 100, 60 / 80))
# The marker's area in points squared: 1, or that of a width given in millimetres.
area = (float(sys.argv[3]) * 72 / 25.4) ** 2 if len(sys.argv) > 3 else 1.0
ax.scatter(d[:, 0], d[:, 1], s=area, linewidths=0)
fig.savefig(sys.argv[2], dpi=96)
EOF
ys=$(awk 'BEGIN { for (i = 0; i < 100; i++) printf "%s%.3f", (i ? ", " : ""), sin(i * 0.1) }')
cat > "$work/plots.qui" <<EOF
c = canvas(size = (500, 400))
xs = range(100)
ys = [$ys]
for i in range(10) {
    for j in range(10) {
        p = plot(size = (45, 35))
        p.scatter(x = xs, y = ys)
        c.add(p, offset = (j * 50, i * 40))
    }
}
EOF
printf 'c = canvas(size = (40, 40))\nc.add(rect(size = (3, 2)))\n' > "$work/trivial.qui"

# Commands of a row: quivane's (one per program, "%Q" standing for the program) and the peer's (or empty).
have_gnuplot=$(command -v gnuplot || true)
have_matplotlib=""
if [ -x "$python" ] && "$python" -c 'import matplotlib, numpy' 2> /dev/null; then have_matplotlib=yes; fi

source "$(dirname "$0")/peer_rows.sh"

printf '%-9s' row
for ((b = 1; b <= $#; b++)); do printf ' | %-20s' "quivane $b: s, MB"; done
printf ' | %-20s | %s\n' "peer: s, MB" "time ratio, MB more (last quivane / peer)"
if [ -n "$have_gnuplot" ]; then
    row rects "$runs" "gnuplot $work/rects.gp" render rects.qui -o %O.svg
else
    echo "gnuplot is not installed (Debian: gnuplot-nox): the rectangles run without their peer"
    row rects "$runs" "" render rects.qui -o %O.svg
fi
if [ -n "$have_matplotlib" ]; then
    row scatter "$runs" "$python $work/scatter.py $work/points.csv $work/scatter-peer.png" \
        render scatter.qui -o %O.png
else
    echo "matplotlib is not installed (Debian: python3-matplotlib): the scatter runs without its peer"
    row scatter "$runs" "" render scatter.qui -o %O.png
fi
if [ -n "$have_matplotlib" ]; then
    row scatter_pdf "$pdf_runs" "$python $work/scatter.py $work/pdf_points.csv $work/scatter-peer.pdf $pdf_size" \
        render scatter_pdf.qui -o %O.pdf
else
    row scatter_pdf "$pdf_runs" "" render scatter_pdf.qui -o %O.pdf
fi
row plots "$runs" "" render plots.qui -o %O.svg
row validate "$startup_runs" "/bin/true" validate trivial.qui
echo "aims: rects at most 1.5 × gnuplot's time and its memory + 10 MB; scatter and scatter_pdf at most"
echo "matplotlib's time and memory; plots under 0.15 s; validate at most 2 × /bin/true"
for ((b = 1; b <= $#; b++)); do echo "quivane $b: ${!b}"; done
