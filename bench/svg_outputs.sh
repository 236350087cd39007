#!/bin/bash
# Whole-process cost and size of the SVG files of the examples and the gallery (examples/*.qui and
# docs/gallery/*.qui that make a canvas, each rendered in its own folder, the system's fonts in use as a user
# has them), each program in turn: per document the SVG bytes and the best of RUNS wall-clock times, then the
# totals. Embedded faces dominate these files' size: the rows show what reducing them costs or saves.
#
#   bench/svg_outputs.sh [BINARY...]                 default: build-release/cli/quivane
#   RUNS=5 bench/svg_outputs.sh /work/main/build-release/cli/quivane build-release/cli/quivane
set -euo pipefail

runs=${RUNS:-3}
source "$(dirname "$0")/programs.sh"
unset QUIVANE_NO_SYSTEM_FONTS # the fonts a user's figures embed

docs=()
for doc in "$here"/examples/*.qui "$here"/docs/gallery/*.qui; do
    grep -q 'canvas(' "$doc" && docs+=("$doc")
done

printf '%-34s' document
for i in "${!programs[@]}"; do printf ' | %14s %9s' "bytes ($((i + 1)))" "s ($((i + 1)))"; done
printf '\n'
declare -A total_bytes total_seconds
for doc in "${docs[@]}"; do
    name=${doc#"$here"/}
    printf '%-34s' "$name"
    for i in "${!programs[@]}"; do
        bin=${programs[$i]}
        out="$work/out-$i.svg"
        cd "$(dirname "$doc")"
        best_of "$runs" "$bin" render "$(basename "$doc")" -o "$out"
        cd "$here"
        bytes=$(stat -c %s "$out" 2> /dev/null || echo 0)
        total_bytes[$i]=$(( ${total_bytes[$i]:-0} + bytes ))
        total_seconds[$i]=$(awk -v a="${total_seconds[$i]:-0}" -v b="$best" 'BEGIN { printf "%.3f", a + b }')
        printf ' | %14s %9s' "$bytes" "$best${failed:+ ($failed)}"
    done
    printf '\n'
done
for i in "${!programs[@]}"; do echo "($((i + 1))) ${programs[$i]}" >&2; done
printf '%-34s' "total (${#docs[@]} documents)"
for i in "${!programs[@]}"; do printf ' | %14s %9s' "${total_bytes[$i]}" "${total_seconds[$i]}"; done
printf '\n'
