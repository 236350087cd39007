#!/usr/bin/env bash
# Time and peak memory of loading large data files through the data built-ins, by whole `validate` runs of
# the optimised program:
# - `table()` on a CSV of 10 million rows of two numeric columns ("123.25,0.5"), about 110 MB;
# - `table()` on a CSV of 50 million rows of "1", 100 MB;
# - `array()` on a JSON list of 30 million numbers ("[1,1,...]"), 60 MB.
# Each line gives the wall-clock seconds, the processor seconds (user and system; steadier than the wall
# clock on a busy machine), the peak resident memory and that memory per input byte. The target for the
# first file is under 2 s and under 8 bytes of memory per input byte.
#
#   bench/data_memory.sh [PROGRAM...]   PROGRAM defaults to build-release/cli/quivane; several programs
#                                       (e.g. an older build) are measured one after another on the same files
#
# Every run is capped (ulimit -v, default 4000000 KB; timeout 60 s): a run over the cap prints its failure
# instead of its figures. ROWS scales the first file (default 10000000). The files are written to a
# temporary directory and removed at the end.
set -euo pipefail
rows=${ROWS:-10000000}
cap_kb=${CAP_KB:-4000000}
source "$(dirname "$0")/programs.sh"

awk -v n="$rows" 'BEGIN { print "a,b"; for (i = 0; i < n; i++) print "123.25,0.5" }' >"$work/two.csv"
awk 'BEGIN { print "x"; for (i = 0; i < 52428799; i++) print "1" }' >"$work/ones.csv"
awk 'BEGIN { printf "["; for (i = 1; i < 31457280; i++) printf "1,"; printf "1]" }' >"$work/list.json"
printf 'c = canvas(size = (10, 10))\nt = table("two.csv")\nn = len(t["a"])\n' >"$work/two.qui"
printf 'c = canvas(size = (10, 10))\nt = table("ones.csv")\nn = len(t["x"])\n' >"$work/ones.qui"
printf 'c = canvas(size = (10, 10))\na = array("list.json")\nn = len(a)\n' >"$work/list.qui"

# Prints one line: name, seconds, processor seconds, peak KB, bytes of memory per input byte.
measure() {
    local program=$1 name=$2 doc=$3 data=$4
    local bytes status figures
    bytes=$(stat -c %s "$data")
    status=0
    figures=$( (
        ulimit -v "$cap_kb"
        /usr/bin/time -f "%e %U %S %M" timeout 60 "$program" validate "$doc" 2>&1 >/dev/null
    ) 2>&1) || status=$?
    if [ "$status" -ne 0 ]; then
        printf '%-28s failed (exit %s): %s\n' "$name" "$status" "$(echo "$figures" | head -n 1)"
        return
    fi
    echo "$figures" | tail -n 1 | awk -v name="$name" -v bytes="$bytes" '{
        printf "%-27s %6.2f s (cpu %5.2f s) %9d KB %6.2f bytes/input byte (%d MB input)\n",
            name, $1, $2 + $3, $4, $4 * 1024 / bytes, bytes / 1048576 }'
}

for program in "$@"; do
    echo "program: $program"
    measure "$program" "table() 2 numeric columns" "$work/two.qui" "$work/two.csv"
    measure "$program" "table() rows of 1" "$work/ones.qui" "$work/ones.csv"
    measure "$program" "array() list of numbers" "$work/list.qui" "$work/list.json"
done
