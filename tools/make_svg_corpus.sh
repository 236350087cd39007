#!/usr/bin/env bash
# Writes the corpus of SVG files as common tools write them (tests/fixtures/svg), which the SVG import
# tests read: a matplotlib figure, one drawing saved by Inkscape as plain SVG and as Inkscape SVG, and a few
# scalable icons of Debian's adwaita-icon-theme. Needs python3-matplotlib (Debian's /usr/bin/python3),
# inkscape and adwaita-icon-theme; run it again only to renew the files.
#
#   tools/make_svg_corpus.sh [OUTPUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/tests/fixtures/svg}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# matplotlib: a small line chart with a title and a legend, without the date in its metadata.
/usr/bin/python3 - "$out/matplotlib-line.svg" <<'PY'
import sys
import matplotlib
matplotlib.use("svg")
matplotlib.rcParams["svg.hashsalt"] = "quivane"
import matplotlib.pyplot as plt
fig, ax = plt.subplots(figsize=(3, 2))
ax.plot([0, 1, 2, 3], [1, 3, 2, 4], label="series")
ax.set_title("Title")
ax.legend()
fig.savefig(sys.argv[1], metadata={"Date": None})
PY

# Inkscape: the drawing beside this corpus, opened and saved again.
export HOME="$work" # Inkscape keeps its preferences there
inkscape --export-type=svg --export-plain-svg -o "$out/inkscape-plain.svg" "$out/drawing-source.svg" 2>/dev/null
inkscape --export-type=svg -o "$out/inkscape.svg" "$out/drawing-source.svg" 2>/dev/null

# Icons as the theme ships them.
icons=/usr/share/icons/Adwaita/scalable
for icon in places/folder-symbolic legacy/gnome-power-manager-symbolic status/printer-error-symbolic \
    status/network-wired-offline-symbolic; do
    cp "$icons/$icon.svg" "$out/adwaita-${icon#*/}.svg"
done
