#!/bin/bash
# Whole-process cost of PNG and PDF export beside other plotting programs drawing the same figure, the
# programs taking turns within one run:
#   rects     10,000 rectangles of varying size and colour, one statement each, to PNG (96 DPI);
#             peer: gnuplot pngcairo, `boxxyerror` with a colour per box
#   heatmap   a 500 × 500 raster heat map (viridis) to PNG; peer: matplotlib imshow (agg)
#   hs200, hn200, hs400, hn400
#             a raster heat map (viridis) of 200 × 200 and of 400 × 400 cells (four times as many), of a
#             smooth field (s) and of uniform noise (n), to PDF; peers: gnuplot pdfcairo `with image` and
#             matplotlib imshow (pdf, nearest), whose files' sizes follow the table
#   svg250, svg1000
#             a raster heat map (viridis) of a smooth field of 250 × 250 and of 1000 × 1000 cells to SVG;
#             peer: gnuplot svg `with image`
#   line      a 100,000-point line to PDF; peer: gnuplot pdfcairo `with lines`
#   noisy     a 100,000-point line of uniform noise to PNG (96 DPI), each pixel column crossed some 190
#             times; peer: matplotlib `plot` (agg)
#   longN     a line of N rows (a slow wave with a fast ripple, read from a CSV file with `table`) to PNG
#             (96 DPI), at the sizes of LONG_SIZES (default 400,000 and 1,600,000); peer: matplotlib
#             `plot` of `np.loadtxt` (agg)
#   spikyN    the same with uniform noise and a spike every 997 rows, N as for longN; peer: matplotlib
#   twoN      two lines over one x column of a CSV file of N rows (x and two waves, read with `table`) to PNG
#             (96 DPI), N as for longN; peer: matplotlib `plot` twice of `np.loadtxt` (agg)
#   labelsN   N text labels in mixed scripts (Latin with ligatures, CJK, Devanagari, Thai, Arabic,
#             Vietnamese) to PDF, at the sizes of LABEL_SIZES (default 500 and 8,000), set in the system's
#             fonts with their fallbacks; peer: gnuplot pdfcairo `with labels` of the same texts
#   polarN    one turn of a noisy closed curve of N points on a polar plot (read with `table`) to PNG,
#             at the sizes of POLAR_SIZES (default 100,000, 400,000 and 1,600,000); peer: matplotlib polar axes
#   svgscatN  a scatter of N uniform random points (read with `table`) to SVG, an 80 × 60 mm plot on a
#             100 × 80 mm canvas, and
#   svglineN  a line of N rows (as longN) to SVG, at the sizes of SVG_SIZES (default 200,000 and 800,000,
#             four times as many); peer: gnuplot svg `with points` and `with lines`
#   errN      N points with y error bars (capped) to SVG, at the sizes of ERR_SIZES (default 20,000 and
#             80,000); peer: gnuplot svg `with yerrorbars`
# Each cell is the median of RUNS runs (default 5) of processor time (user + system) and of elapsed time,
# and the largest peak resident set, all by /usr/bin/time. The peers read their data from text files as
# quivane's documents hold it (the heat map's grid and the line's points are written into the document, as
# a generated document would hold them). The million-point scatter to PNG beside matplotlib is a row of
# bench/peers.sh. HUGE_PAGES=off runs every program, peers too, with transparent huge pages turned off for
# it. A peer that is not installed
# (gnuplot-nox, python3-matplotlib on Debian) is left out with a message.
#
#   bench/export_peers.sh [BINARY...]       default: build-release/cli/quivane
#   RUNS=9 ROWS="rects line" bench/export_peers.sh /work/main/build-release/cli/quivane build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-5}
long_sizes=${LONG_SIZES:-"400000 1600000"}
polar_sizes=${POLAR_SIZES:-"100000 400000 1600000"}
svg_sizes=${SVG_SIZES:-"200000 800000"}
label_sizes=${LABEL_SIZES:-"500 8000"}
err_sizes=${ERR_SIZES:-"20000 80000"}
rows=${ROWS:-"rects heatmap hs200 hn200 hs400 hn400 svg250 svg1000 line noisy $(for n in $long_sizes; do printf 'long%s spiky%s two%s ' "$n" "$n" "$n"; done)$(for n in $polar_sizes; do printf 'polar%s ' "$n"; done)$(for n in $svg_sizes; do printf 'svgscat%s svgline%s ' "$n" "$n"; done)$(for n in $label_sizes; do printf 'labels%s ' "$n"; done)$(for n in $err_sizes; do printf 'err%s ' "$n"; done)"}
source "$(dirname "$0")/programs.sh"
source "$(dirname "$0")/peer_timing.sh"

# 10,000 rectangles: sizes 0.3-1.5 mm, random colours, scattered over a 120 × 90 mm page.
awk 'BEGIN { srand(11); for (i = 0; i < 10000; i++) {
           w = 0.3 + rand() * 1.2; h = 0.3 + rand() * 1.2; x = rand() * 118; y = rand() * 88
           printf "%.3f %.3f %.3f %.3f %d %d %d\n", x, y, w, h, 40 + int(rand() * 200), 60 + int(rand() * 150), 90 + int(rand() * 160) } }' \
    > "$work/rects.dat"
{
    echo 'c = canvas(size = (120mm, 90mm), background = "#ffffff")'
    awk '{ printf "c.add(rect(size = (%smm, %smm), fill = \"#%02x%02x%02x\"), anchor = \"top_left\", target = c.top_left, offset = (%smm, %smm))\n", $3, $4, $5, $6, $7, $1, $2 }' "$work/rects.dat"
} > "$work/rects.qui"
awk '{ printf "%.4f %.4f %.4f %.4f %d\n", $1 + $3 / 2, 90 - $2 - $4 / 2, $3 / 2, $4 / 2, $5 * 65536 + $6 * 256 + $7 }' \
    "$work/rects.dat" > "$work/rects-peer.dat"
cat > "$work/rects.gp" <<EOF
set terminal pngcairo size 454,340 background rgb "white"
set output '$work/rects-peer.png'
unset border; unset tics; unset key
set margins 0, 0, 0, 0
set xrange [0:120]; set yrange [0:90]
plot '$work/rects-peer.dat' using 1:2:3:4:5 with boxxyerror fillstyle solid noborder lc rgb variable
EOF

# A 500 × 500 grid of a smooth field with some noise.
awk 'BEGIN { srand(5); for (i = 0; i < 500; i++) { for (j = 0; j < 500; j++)
           printf "%s%.4f", (j ? " " : ""), sin(i * 0.02) * cos(j * 0.03) + rand() * 0.2; printf "\n" } }' \
    > "$work/grid.txt"
{
    echo 'c = canvas(size = (120, 100), background = "#ffffff")'
    echo 'p = plot(size = (100, 80))'
    printf 'z = ['
    awk '{ printf "%s[", (NR > 1 ? ", " : ""); for (j = 1; j <= NF; j++) printf "%s%s", (j > 1 ? ", " : ""), $j; printf "]" }' "$work/grid.txt"
    echo ']'
    echo 'p.heatmap(z = z, cmap = "viridis")'
    echo 'c.add(p, offset = (10, 10))'
} > "$work/heatmap.qui"
# The document of a heat map of the grid in $work/grid-NAME.txt, written to $work/NAME.qui.
heatmap_document() {
    {
        echo 'c = canvas(size = (120, 100), background = "#ffffff")'
        echo 'p = plot(size = (100, 80))'
        printf 'z = ['
        awk '{ printf "%s[", (NR > 1 ? ", " : ""); for (j = 1; j <= NF; j++) printf "%s%s", (j > 1 ? ", " : ""), $j; printf "]" }' \
            "$work/grid-$1.txt"
        echo ']'
        echo 'p.heatmap(z = z, cmap = "viridis")'
        echo 'c.add(p, offset = (10, 10))'
    } > "$work/$1.qui"
}
# gnuplot's script for the heat map NAME of SIZE × SIZE cells, which draws the same cells over a plot of the
# same size (gnuplot has no viridis of its own: five of its stops) with TERMINAL into NAME-gnuplot.EXTENSION.
heatmap_gnuplot() {
    cat > "$work/$1.gp" <<EOF
set terminal $3
set output '$work/$1-gnuplot.$4'
set palette defined (0 '#440154', 1 '#3b528b', 2 '#21918c', 3 '#5ec962', 4 '#fde725')
set lmargin at screen 10.0 / 120; set rmargin at screen 110.0 / 120
set bmargin at screen 10.0 / 100; set tmargin at screen 90.0 / 100
unset key; unset colorbox
set xrange [-0.5:$2 - 0.5]; set yrange [-0.5:$2 - 0.5]
plot '$work/grid-$1.txt' matrix with image
EOF
}
# Heat maps to PDF: hs200 hn200 hs400 hn400, a smooth field and uniform noise (grid-NAME.txt), the document
# and gnuplot's script.
for size in 200 400; do
    for field in s n; do
        name=h$field$size
        awk -v n=$size -v f=$field 'BEGIN { srand(7); for (i = 0; i < n; i++) { for (j = 0; j < n; j++)
               printf "%s%.4f", (j ? " " : ""), (f == "s" ? sin(i * 8 / n) * cos(j * 12 / n) : rand()); printf "\n" } }' \
            > "$work/grid-$name.txt"
        heatmap_document "$name"
        heatmap_gnuplot "$name" "$size" "pdfcairo size 12cm,10cm" pdf
    done
done
# Heat maps to SVG: svg250 and svg1000, a smooth field with some noise, beside gnuplot's svg terminal.
for size in 250 1000; do
    name=svg$size
    awk -v n=$size 'BEGIN { srand(9); for (i = 0; i < n; i++) { for (j = 0; j < n; j++)
           printf "%s%.4f", (j ? " " : ""), sin(i * 8 / n) * cos(j * 12 / n) + rand() * 0.2; printf "\n" } }' \
        > "$work/grid-$name.txt"
    heatmap_document "$name"
    heatmap_gnuplot "$name" "$size" "svg size 454,378" svg
done
matplotlib_script "$work/heatmap.py" <<'EOF'
z = np.loadtxt(sys.argv[1])
fig = plt.figure(figsize=(120 / 25.4, 100 / 25.4), dpi=96)
ax = fig.add_axes((10 / 120, 10 / 100, 100 / 120, 80 / 100))
ax.imshow(z, cmap="viridis", origin="lower", aspect="auto", interpolation="nearest")
fig.savefig(sys.argv[2], dpi=96)
EOF

matplotlib_script "$work/heatmap-pdf.py" <<'EOF'
z = np.loadtxt(sys.argv[1])
fig = plt.figure(figsize=(120 / 25.4, 100 / 25.4))
ax = fig.add_axes((10 / 120, 10 / 100, 100 / 120, 80 / 100))
ax.imshow(z, cmap="viridis", origin="lower", aspect="auto", interpolation="nearest")
fig.savefig(sys.argv[2])
EOF

# A 100,000-point line: a slow wave with a fast ripple.
awk 'BEGIN { for (i = 0; i < 100000; i++) printf "%d %.5f\n", i, sin(i * 0.0003) + 0.2 * sin(i * 0.05) }' \
    > "$work/line.dat"
{
    echo 'c = canvas(size = (160, 100), background = "#ffffff")'
    echo 'p = plot(size = (140, 80))'
    printf 'xs = ['
    awk '{ printf "%s%s", (NR > 1 ? ", " : ""), $1 }' "$work/line.dat"
    printf ']\nys = ['
    awk '{ printf "%s%s", (NR > 1 ? ", " : ""), $2 }' "$work/line.dat"
    echo ']'
    echo 'p.line(x = xs, y = ys)'
    echo 'c.add(p, offset = (10, 10))'
} > "$work/line.qui"
cat > "$work/line.gp" <<EOF
set terminal pdfcairo size 16cm,10cm
set output '$work/line-peer.pdf'
plot '$work/line.dat' using 1:2 with lines notitle
EOF

# A 100,000-point line of uniform noise over the whole height of the plot.
awk 'BEGIN { srand(3); for (i = 0; i < 100000; i++) printf "%d %.5f\n", i, rand() }' > "$work/noisy.dat"
{
    echo 'c = canvas(size = (160, 100), background = "#ffffff")'
    echo 'p = plot(size = (140, 80))'
    printf 'xs = ['
    awk '{ printf "%s%s", (NR > 1 ? ", " : ""), $1 }' "$work/noisy.dat"
    printf ']\nys = ['
    awk '{ printf "%s%s", (NR > 1 ? ", " : ""), $2 }' "$work/noisy.dat"
    echo ']'
    echo 'p.line(x = xs, y = ys)'
    echo 'c.add(p, offset = (10, 10))'
} > "$work/noisy.qui"
matplotlib_script "$work/noisy.py" <<'EOF'
d = np.loadtxt(sys.argv[1])
fig = plt.figure(figsize=(160 / 25.4, 100 / 25.4), dpi=96)
ax = fig.add_axes((10 / 160, 10 / 100, 140 / 160, 80 / 100))
ax.plot(d[:, 0], d[:, 1], linewidth=0.6)
fig.savefig(sys.argv[2], dpi=96)
EOF

# Long lines read from CSV files, as a table of rows would be plotted: "long" a slow wave with a fast ripple,
# "spiky" uniform noise with a spike to 4 every 997 rows; and a noisy closed curve on a polar plot.
for n in $long_sizes; do
    awk -v n="$n" 'BEGIN { print "x,y"; for (i = 0; i < n; i++) printf "%d,%.5f\n", i, sin(i * 30 / n) + 0.2 * sin(i * 0.05) }' \
        > "$work/long$n.csv"
    awk -v n="$n" 'BEGIN { srand(7); print "x,y"; for (i = 0; i < n; i++) printf "%d,%.5f\n", i, (i % 997 == 500) ? 4 : rand() }' \
        > "$work/spiky$n.csv"
    awk -v n="$n" 'BEGIN { print "x,a,b"; for (i = 0; i < n; i++)
        printf "%d,%.5f,%.5f\n", i, sin(i * 30 / n) + 0.2 * sin(i * 0.05), cos(i * 17 / n) + 0.3 * sin(i * 0.031) }' \
        > "$work/two$n.csv"
    cat > "$work/two$n.qui" <<QUI
c = canvas(size = (160, 100), background = "#ffffff")
p = plot(size = (140, 80))
d = table("two$n.csv")
p.line(x = d["x"], y = d["a"])
p.line(x = d["x"], y = d["b"])
c.add(p, offset = (10, 10))
QUI
done
for n in $polar_sizes; do
    # A linear congruential generator, so that every awk gives the same points.
    awk -v n="$n" 'BEGIN { state = 12345; print "theta,r"
        for (i = 0; i <= n; i++) { state = (state * 1103515245 + 12345) % 2147483648
            printf "%.6f,%.6f\n", 360 * i / n, 2 + 0.3 * sin(3 * 6.2831853 * i / n) + 0.6 * (state / 2147483648 - 0.5) } }' \
        > "$work/polar$n.csv"
done
for name in $(for n in $long_sizes; do echo "long$n spiky$n"; done); do
    cat > "$work/$name.qui" <<QUI
c = canvas(size = (160, 100), background = "#ffffff")
p = plot(size = (140, 80))
d = table("$name.csv")
p.line(x = d["x"], y = d["y"])
c.add(p, offset = (10, 10))
QUI
done
for n in $polar_sizes; do
    cat > "$work/polar$n.qui" <<QUI
c = canvas(size = (120, 120), background = "#ffffff")
p = plot(size = (100, 100), projection = "polar")
d = table("polar$n.csv")
p.line(theta = d["theta"], r = d["r"])
c.add(p, offset = (10, 10))
QUI
done
# Scatters and lines to SVG: the points as CSV for quivane and as columns for gnuplot, which draws them over
# a plot of the same size.
for n in $svg_sizes; do
    awk -v n="$n" 'BEGIN { print "x,y"; srand(11); for (i = 0; i < n; i++) printf "%.6f,%.6f\n", rand(), rand() }' \
        > "$work/svgscat$n.csv"
    awk -v n="$n" 'BEGIN { print "x,y"; for (i = 0; i < n; i++) printf "%d,%.5f\n", i, sin(i * 30 / n) + 0.2 * sin(i * 0.05) }' \
        > "$work/svgline$n.csv"
    cat > "$work/svgscat$n.qui" <<QUI
c = canvas(size = (100, 80), background = "#ffffff")
p = plot(size = (80, 60))
t = table("svgscat$n.csv")
p.scatter(x = t["x"], y = t["y"], marker_size = 0.4)
c.add(p, offset = (10, 10))
QUI
    cat > "$work/svgline$n.qui" <<QUI
c = canvas(size = (160, 100), background = "#ffffff")
p = plot(size = (140, 80))
d = table("svgline$n.csv")
p.line(x = d["x"], y = d["y"])
c.add(p, offset = (10, 10))
QUI
    for name in svgscat$n svgline$n; do
        tail -n +2 "$work/$name.csv" | tr , ' ' > "$work/$name.dat"
        if [[ $name == svgscat* ]]; then
            size=378,302 width=100 height=80 style="points pt 7 ps 0.2"
        else
            size=605,378 width=160 height=100 style="lines"
        fi
        cat > "$work/$name.gp" <<EOF
set terminal svg size $size
set output '$work/$name-gnuplot.svg'
set lmargin at screen 10.0 / $width; set rmargin at screen ($width - 10.0) / $width
set bmargin at screen 10.0 / $height; set tmargin at screen ($height - 10.0) / $height
unset key
plot '$work/$name.dat' using 1:2 with $style
EOF
    done
done
matplotlib_script "$work/long.py" <<'EOF'
d = np.loadtxt(sys.argv[1], delimiter=",", skiprows=1)
fig = plt.figure(figsize=(160 / 25.4, 100 / 25.4), dpi=96)
ax = fig.add_axes((10 / 160, 10 / 100, 140 / 160, 80 / 100))
ax.plot(d[:, 0], d[:, 1], linewidth=0.6)
fig.savefig(sys.argv[2], dpi=96)
EOF
matplotlib_script "$work/two.py" <<'EOF'
d = np.loadtxt(sys.argv[1], delimiter=",", skiprows=1)
fig = plt.figure(figsize=(160 / 25.4, 100 / 25.4), dpi=96)
ax = fig.add_axes((10 / 160, 10 / 100, 140 / 160, 80 / 100))
ax.plot(d[:, 0], d[:, 1], linewidth=0.6)
ax.plot(d[:, 0], d[:, 2], linewidth=0.6)
fig.savefig(sys.argv[2], dpi=96)
EOF
matplotlib_script "$work/polar.py" <<'EOF'
d = np.loadtxt(sys.argv[1], delimiter=",", skiprows=1)
fig = plt.figure(figsize=(120 / 25.4, 120 / 25.4), dpi=96)
ax = fig.add_axes((10 / 120, 10 / 120, 100 / 120, 100 / 120), projection="polar")
ax.plot(np.radians(d[:, 0]), d[:, 1], linewidth=0.6)
fig.savefig(sys.argv[2], dpi=96)
EOF

# Error bars: a noisy wave of N points, each with its own y error, written into the document; gnuplot reads
# the same columns.
for n in $err_sizes; do
    awk -v n="$n" 'BEGIN { srand(13); for (i = 0; i < n; i++) printf "%d %.4f %.4f\n", i, sin(i * 20 / n) + rand() * 0.3, 0.05 + rand() * 0.2 }' \
        > "$work/err$n.dat"
    {
        echo 'c = canvas(size = (160, 100), background = "#ffffff")'
        echo 'p = plot(size = (140, 80))'
        printf 'xs = ['
        awk '{ printf "%s%s", (NR > 1 ? ", " : ""), $1 }' "$work/err$n.dat"
        printf ']\nys = ['
        awk '{ printf "%s%s", (NR > 1 ? ", " : ""), $2 }' "$work/err$n.dat"
        printf ']\nes = ['
        awk '{ printf "%s%s", (NR > 1 ? ", " : ""), $3 }' "$work/err$n.dat"
        echo ']'
        echo 'p.errorbar(x = xs, y = ys, yerr = es)'
        echo 'c.add(p, offset = (10, 10))'
    } > "$work/err$n.qui"
    cat > "$work/err$n.gp" <<EOF
set terminal svg size 605,378
set output '$work/err$n-peer.svg'
plot '$work/err$n.dat' using 1:2:3 with yerrorbars notitle
EOF
done

# A row: name, peer command (or empty), a second peer's command (or empty), then quivane's arguments ("%O"
# stands for the output's stem).
row() {
    local name=$1 peer=$2 second=$3 r b cpu el mb pcpu pel pmb
    shift 3
    rm -f "$work"/res-*
    cd "$work"
    for ((r = 0; r < runs; r++)); do
        b=0
        for bin in "${programs[@]}"; do
            b=$((b + 1))
            measure "$work/res-$b" "$bin" "${@//%O/$name-$b}"
        done
        [ -z "$peer" ] || measure "$work/res-peer" $peer
        [ -z "$second" ] || measure "$work/res-second" $second
    done
    cd - > /dev/null
    printf '%-8s' "$name"
    for ((c = 1; c <= b; c++)); do
        read -r cpu el mb < <(medians "$work/res-$c")
        printf ' | %6s %6s %7s' "$cpu" "$el" "$mb"
    done
    if [ -n "$peer" ]; then
        read -r pcpu pel pmb < <(medians "$work/res-peer")
        printf ' | %6s %6s %7s | %5s %5s' "$pcpu" "$pel" "$pmb" \
            "$(awk -v a="$cpu" -v p="$pcpu" 'BEGIN { printf "%.2f", a / p }')" \
            "$(awk -v a="$mb" -v p="$pmb" 'BEGIN { printf "%.2f", a / p }')"
    fi
    if [ -n "$second" ]; then
        read -r pcpu pel pmb < <(medians "$work/res-second")
        printf ' | %6s %6s %7s | %5s %5s' "$pcpu" "$pel" "$pmb" \
            "$(awk -v a="$cpu" -v p="$pcpu" 'BEGIN { printf "%.2f", a / p }')" \
            "$(awk -v a="$mb" -v p="$pmb" 'BEGIN { printf "%.2f", a / p }')"
    fi
    printf '\n'
}

# N labels in mixed scripts, five columns on a page as long as they need (3 mm a row), each text a script's
# words and the label's number; quivane and gnuplot set the same texts.
for n in $label_sizes; do
    awk -v n="$n" 'BEGIN { split("Label 漢字 fi office|नमस्ते कि त्रि द्वारा|ไทย ที่ น้ำ|العربية بِسْمِ|Tiếng Việt 中文", w, "|")
               for (i = 0; i < n; i++) printf "%d %d %s #%d\n", (i % 5) * 40, int(i / 5) * 3, w[i % 5 + 1], i }' \
        > "$work/labels$n.dat"
    height=$(((n + 4) / 5 * 3 + 6))
    {
        echo "c = canvas(size = (200mm, ${height}mm), background = \"#ffffff\")"
        awk '{ x = $1; y = $2; $1 = ""; $2 = ""; sub(/^  /, "")
               printf "c.add(text(\"%s\", font_size = 6), anchor = \"top_left\", target = c.top_left, offset = (%smm, %smm))\n", $0, x, y }' \
            "$work/labels$n.dat"
    } > "$work/labels$n.qui"
    awk -v h="$height" '{ x = $1; y = $2; $1 = ""; $2 = ""; sub(/^  /, ""); printf "%s %s \"%s\"\n", x, h - y, $0 }' \
        "$work/labels$n.dat" > "$work/labels$n-peer.dat"
    cat > "$work/labels$n.gp" <<EOF
set terminal pdfcairo size 200/25.4,$height/25.4 font "Sans,6" background rgb "white"
set output '$work/labels$n-peer.pdf'
unset border; unset tics; unset key
set margins 0, 0, 0, 0
set xrange [0:200]; set yrange [0:$height]
plot '$work/labels$n-peer.dat' using 1:2:3 with labels left offset 0,-0.5 notitle
EOF
done

printf '%-8s' row
for ((b = 1; b <= ${#programs[@]}; b++)); do printf ' | %-21s' "quivane $b: cpu s, s, MB"; done
printf ' | %-21s | %s\n' "peer: cpu s, s, MB" "cpu and memory ratios (last quivane / peer); a second peer's after"
# Per row: the peers' commands (when the peer is installed) and quivane's output.
declare -A peer_of second_of output_of
[ -z "$have_gnuplot" ] || peer_of[rects]="gnuplot $work/rects.gp"
[ -z "$have_matplotlib" ] || peer_of[heatmap]="$python $work/heatmap.py $work/grid.txt $work/heatmap-peer.png"
[ -z "$have_gnuplot" ] || peer_of[line]="gnuplot $work/line.gp"
[ -z "$have_matplotlib" ] || peer_of[noisy]="$python $work/noisy.py $work/noisy.dat $work/noisy-peer.png"
output_of=([rects]=png [heatmap]=png [line]=pdf [noisy]=png)
for name in hs200 hn200 hs400 hn400; do
    [ -z "$have_gnuplot" ] || peer_of[$name]="gnuplot $work/$name.gp"
    [ -z "$have_matplotlib" ] ||
        second_of[$name]="$python $work/heatmap-pdf.py $work/grid-$name.txt $work/$name-matplotlib.pdf"
    output_of[$name]=pdf
done
for name in svg250 svg1000; do
    [ -z "$have_gnuplot" ] || peer_of[$name]="gnuplot $work/$name.gp"
    output_of[$name]=svg
done
for name in $(for n in $svg_sizes; do echo "svgscat$n svgline$n"; done); do
    [ -z "$have_gnuplot" ] || peer_of[$name]="gnuplot $work/$name.gp"
    output_of[$name]=svg
done
for name in $(for n in $long_sizes; do echo "long$n spiky$n two$n"; done) $(for n in $polar_sizes; do echo "polar$n"; done); do
    output_of[$name]=png
    script=long
    [[ $name != polar* ]] || script=polar
    [[ $name != two* ]] || script=two
    [ -z "$have_matplotlib" ] || peer_of[$name]="$python $work/$script.py $work/$name.csv $work/$name-peer.png"
done
for n in $label_sizes; do
    [ -z "$have_gnuplot" ] || peer_of[labels$n]="gnuplot $work/labels$n.gp"
    output_of[labels$n]=pdf
done
for n in $err_sizes; do
    [ -z "$have_gnuplot" ] || peer_of[err$n]="gnuplot $work/err$n.gp"
    output_of[err$n]=svg
done
for name in $rows; do
    row "$name" "${peer_of[$name]:-}" "${second_of[$name]:-}" render "$name.qui" -o "%O.${output_of[$name]}"
done
# The heat maps' files in KB: each quivane's, then gnuplot's and matplotlib's.
for name in $rows; do
    case $name in h[sn][0-9]*) ;; *) continue ;; esac
    printf '%-8s' "$name"
    for ((b = 1; b <= ${#programs[@]}; b++)); do printf ' | quivane %s: %s KB' $b "$(du -k "$work/$name-$b.pdf" | cut -f1)"; done
    for peer in gnuplot matplotlib; do
        [ ! -f "$work/$name-$peer.pdf" ] || printf ' | %s: %s KB' $peer "$(du -k "$work/$name-$peer.pdf" | cut -f1)"
    done
    printf '\n'
done
echo "aims: rects at most 1.5 × gnuplot's time and 2 × its memory; heatmap at most matplotlib's time; the heat"
echo "maps to PDF (hs200 to hn400) at most 1.1 × gnuplot's time; svg250 at most 1.2 × gnuplot's time; line at"
echo "most 1.5 × gnuplot's time; noisy at most matplotlib's time (the million-point scatter to PNG beside"
echo "matplotlib is a row of bench/peers.sh); longN, spikyN, twoN and polarN at most 1.2 × matplotlib's time;"
echo "svgscatN and svglineN at most 1.2 × gnuplot's time and 2 × its memory; labels500 at most 1.2 ×"
echo "gnuplot's time, labels8000 below it; errN at most 1.5 × gnuplot's time and 4 × its memory"
for ((b = 1; b <= ${#programs[@]}; b++)); do echo "quivane $b: ${programs[b - 1]}"; done
if [ -n "${KEEP:-}" ]; then cp "$work"/*.png "$work"/*.pdf "$work"/*.svg "$KEEP"/ 2> /dev/null || true; fi
