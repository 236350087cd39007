#!/usr/bin/env bash
# Start-up cost of whole processes, in wall-clock milliseconds (median and mean of RUNS runs, default 50):
# - `validate` of a trivial document (a canvas and one rectangle) by the optimised program;
# - `--version` by the same program, the floor of any command;
# - the ./quivane wrapper running `--version` when nothing changed since its last build, and the wrapper's
#   own share (the difference of the medians).
#
#   bench/startup.sh [PROGRAM]     PROGRAM defaults to build-release/cli/quivane (built by ./quivane)
#
# The figures depend on the machine and its load: compare programs in one run of the script, e.g.
# `bench/startup.sh old/quivane` after `bench/startup.sh`.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${RUNS:-50}

"$root/quivane" --version >/dev/null # builds when needed, so that the runs below measure no build
program=${1:-$root/build-release/cli/quivane}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
doc="$work/trivial.qui"
printf 'c = canvas(size = (40, 40))\nc.add(rect(size = (3, 2)))\n' >"$doc"
"$program" validate "$doc" >/dev/null

source "$(dirname "$0")/wall_times.sh"

report() {
    printf '%-34s median %7.2f ms   mean %7.2f ms\n' "$1" $2 $3
}

read -r v_med v_mean < <(wall_times "$program" validate "$doc")
read -r n_med n_mean < <(wall_times "$program" --version)
read -r w_med w_mean < <(wall_times "$root/quivane" --version)
echo "$runs runs each, program: $program"
report "validate trivial document" "$v_med" "$v_mean"
report "--version" "$n_med" "$n_mean"
report "./quivane --version (no build)" "$w_med" "$w_mean"
printf '%-34s median %7.2f ms\n' "wrapper overhead" "$(awk -v a="$w_med" -v b="$n_med" 'BEGIN { print a - b }')"
