#!/bin/bash
# Whole-process cost of many text labels to PNG and PDF, where the drawing modules shape and draw every glyph
# run themselves: 3,000 labels of about 25 characters on a 200 × 300 mm page
#   many   cycling through 120 settings (DejaVu Sans, Serif and Sans Mono; weights 400 and 700; upright and
#          italic; ten sizes from 5 to 9.5 pt), and
#   one    all in one setting (DejaVu Sans, 400, upright, 7 pt),
# each to PNG (96 DPI) and to PDF, beside matplotlib doing the same (fig.text, agg and its PDF back end) when
# it is installed (Debian: python3-matplotlib). Uses the system's DejaVu faces (Debian: fonts-dejavu-core;
# quivane's text settings resolve to them like matplotlib's). Median elapsed time of RUNS runs (default 3),
# the programs taking turns, and peak resident memory of one more run. Aim: at most matplotlib's time.
#
#   bench/text_settings.sh [BINARY...]        default: build-release/cli/quivane
#   bench/text_settings.sh /work/main/build-release/cli/quivane build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-3}
source "$(dirname "$0")/programs.sh"
unset QUIVANE_NO_SYSTEM_FONTS # the settings name the system's faces, as matplotlib's do
python=/usr/bin/python3

cat > "$work/many.qui" <<'QUI'
c = canvas(size = (200mm, 300mm), background = "#ffffff")
families = ["DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"]
weights = [400, 700]
styles = ["normal", "italic"]
for r in range(25) {
    for f in range(3) {
        for w in range(2) {
            for s in range(2) {
                for z in range(10) {
                    row = r * 12 + f * 4 + w * 2 + s
                    c.add(text(f"Label {row}-{z} of the figure", font_family = families[f],
                               font_size = (5 + z * 0.5) * 1pt, font_weight = weights[w], font_style = styles[s]),
                          offset = (z * 20mm, row * 1mm))
                }
            }
        }
    }
}
QUI
cat > "$work/one.qui" <<'QUI'
c = canvas(size = (200mm, 300mm), background = "#ffffff")
for row in range(300) {
    for z in range(10) {
        c.add(text(f"Label {row}-{z} of the figure", font_family = "DejaVu Sans", font_size = 7pt),
              offset = (z * 20mm, row * 1mm))
    }
}
QUI
cat > "$work/labels.py" <<'PY'
import sys
import matplotlib
matplotlib.use("agg")
import matplotlib.pyplot as plt
many = sys.argv[1] == "many"
families = ["DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"]
fig = plt.figure(figsize=(200 / 25.4, 300 / 25.4), dpi=96)
for r in range(25):
    for f in range(3):
        for w in range(2):
            for s in range(2):
                for z in range(10):
                    row = r * 12 + f * 4 + w * 2 + s
                    if many:
                        style = dict(family=families[f], size=5 + z * 0.5, weight=[400, 700][w],
                                     style=["normal", "italic"][s])
                    else:
                        style = dict(family="DejaVu Sans", size=7)
                    fig.text(z * 20 / 200, 1 - (row + 1) / 300, f"Label {row}-{z} of the figure", **style)
fig.savefig(sys.argv[2], dpi=96)
PY

have_matplotlib=""
if [ -x "$python" ] && "$python" -c 'import matplotlib' 2> /dev/null; then have_matplotlib=yes; fi
source "$(dirname "$0")/peer_rows.sh"

printf '%-9s' row
for ((b = 1; b <= $#; b++)); do printf ' | %-20s' "quivane $b: s, MB"; done
printf ' | %-20s | %s\n' "matplotlib: s, MB" "time ratio, MB more (last quivane / matplotlib)"
for doc in many one; do
    for format in png pdf; do
        peer=""
        [ -z "$have_matplotlib" ] || peer="$python $work/labels.py $doc $work/$doc-peer.$format"
        row "$doc.$format" "$runs" "$peer" render "$doc.qui" -o "%O.$format"
    done
done
[ -n "$have_matplotlib" ] || echo "matplotlib is not installed (Debian: python3-matplotlib): no peer column"
for ((b = 1; b <= $#; b++)); do echo "quivane $b: ${!b}"; done
