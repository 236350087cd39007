#!/usr/bin/env bash
# The whole-process cost of small exports, where loading the drawing modules and their libraries is most of
# the work: a figure of a few shapes and no text, and a one-word text in the fixture face (system fonts
# off), each to PNG and to PDF; wall-clock milliseconds (median and mean of RUNS runs, default 40) and the
# number of shared libraries the process initialises (from the dynamic loader's own report).
#
#   bench/export_startup.sh [PROGRAM...]     PROGRAM defaults to build-release/cli/quivane (built by ./quivane)
#
# Programs are measured in turn, so compare them in one run of the script.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${RUNS:-40}
if [ $# -eq 0 ]; then
    "$root/quivane" --version >/dev/null # builds when needed, so that the runs below measure no build
    set -- "$root/build-release/cli/quivane"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/tests/fixtures/fonts/DejaVuSans.ttf" "$work/"
cat >"$work/shapes.qui" <<'QUI'
c = canvas(size = (80mm, 60mm), background = "#ffffff")
for i in [0, 1, 2, 3] {
    c.add(rect(size = (10mm, 8mm), fill = "#3366cc", border_color = "#000000"), anchor = "center", target = c.center, offset = (i * 12mm - 18mm, 0mm))
}
c.add(ellipse(size = (12mm, 12mm), fill = "#ffcc00"), anchor = "center", target = c.center, offset = (0mm, 15mm))
QUI
cat >"$work/word.qui" <<'QUI'
c = canvas(size = (80mm, 30mm), background = "#ffffff")
c.add(text("office", font_family = "DejaVuSans.ttf", font_size = 14pt), anchor = "center", target = c.center)
QUI
export QUIVANE_NO_SYSTEM_FONTS=1

source "$(dirname "$0")/wall_times.sh"

cd "$work"
for program in "$@"; do
    echo "$runs runs each, program: $program"
    for doc in shapes word; do
        for format in png pdf; do
            read -r med mean < <(wall_times "$program" render "$doc.qui" -o "out.$format")
            libraries=$(LD_DEBUG=libs "$program" render "$doc.qui" -o "out.$format" 2>&1 | grep -c 'calling init:' || true)
            printf '%-14s median %7.2f ms   mean %7.2f ms   %3d libraries\n' "$doc.$format" "$med" "$mean" "$libraries"
        done
    done
done
