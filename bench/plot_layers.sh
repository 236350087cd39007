#!/bin/bash
# Whole-process cost of checking a plot layer call over a generated table: `quivane validate` of a
# document whose scatter layer reads 100,000 rows of "pts.csv" (the layer is prepared on trial at its call).
# Elapsed time (best of RUNS runs) and peak resident memory, capped at 4 GB and 120 seconds.
#
#   bench/plot_layers.sh [BINARY...]        default: build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-3}
source "$(dirname "$0")/programs.sh"

rows=${ROWS:-100000}
awk -v n="$rows" 'BEGIN { print "x,y"; for (i = 0; i < n; i++) printf "%d,%.6f\n", i, sin(i * 0.01) }' \
    > "$work/pts.csv"
cat > "$work/doc.qui" <<'QUI'
c = canvas(size = (100, 80))
p = plot(size = (80, 60))
t = table("pts.csv")
p.scatter(x = t["x"], y = t["y"])
QUI
cd "$work"
for bin in "$@"; do
    best=""
    for ((r = 0; r < runs; r++)); do
        out=$( (ulimit -v 4000000; /usr/bin/time -f "%e s %M KB" timeout 120 "$bin" validate doc.qui) 2>&1 >/dev/null \
            | tail -1)
        t=${out%% s*}
        if [ -z "$best" ] || awk -v a="$t" -v b="${best%% s*}" 'BEGIN { exit !(a < b) }'; then best=$out; fi
    done
    echo "$bin: scatter of $rows table rows: $best"
done
