# Sourced by the whole-process bench scripts: `source "$(dirname "$0")/programs.sh"` right after reading
# their own options. Turns the script's arguments into the programs to compare (default: the optimised
# build), by absolute path, each checked to be executable; makes a scratch folder $work, removed on exit;
# and keeps the runs off the system's fonts.
here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
    set -- "$here/build-release/cli/quivane"
fi
programs=()
for bin in "$@"; do
    [ -x "$bin" ] || { echo "not an executable: $bin" >&2; exit 2; }
    programs+=("$(realpath "$bin")")
done
set -- "${programs[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUIVANE_NO_SYSTEM_FONTS=1

# Runs a command RUNS times, each under a 4 GB address-space cap and a timeout of TIMEOUT seconds (default
# 120), its output discarded:
# `best_of RUNS COMMAND...`. Sets `best` (the fastest wall-clock time, in seconds), `peak` (the largest
# resident set, in KB) and `failed` (empty when every run succeeded, else the error code of a failed run,
# or "failed" when it printed none).
best_of() {
    local count=$1 r seconds kb
    shift
    best="" peak=0 failed=""
    for ((r = 0; r < count; r++)); do
        if ! (
            ulimit -v 4000000
            /usr/bin/time -f "%e %M" -o "$work/time" timeout "${TIMEOUT:-120}" "$@" > /dev/null 2> "$work/err"
        ); then
            failed=$(grep -o 'E_[A-Z_]*' "$work/err" | head -1 || true)
            failed=${failed:-failed}
        fi
        read -r seconds kb < <(tail -1 "$work/time")
        if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$seconds; fi
        if [ "$kb" -gt "$peak" ]; then peak=$kb; fi
    done
}

# Prints the table of `render $work/DOC.qui -o $work/DOC-B.svg` for every DOC of the array `docs` (rows) and
# every program given (columns): the best time of $runs runs (see best_of) and the peak memory, or the error
# code of a failed run, and a line for each program whose SVG differs from the first one's; then which
# program each column is. `render_table "$@"`.
render_table() {
    local b bin doc
    printf '%-15s' document
    for ((b = 1; b <= $#; b++)); do printf ' | %-24s' "binary $b: s, MB"; done
    printf '\n'
    for doc in "${docs[@]}"; do
        printf '%-15s' "$doc"
        b=0
        for bin in "$@"; do
            b=$((b + 1))
            best_of "$runs" "$bin" render "$work/$doc.qui" -o "$work/$doc-$b.svg"
            if [ -z "$failed" ]; then
                printf ' | %8s s %9.1f MB   ' "$best" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
            else
                printf ' | %-24s' "failed: $failed"
            fi
        done
        printf '\n'
        for ((b = 2; b <= $#; b++)); do
            cmp -s "$work/$doc-1.svg" "$work/$doc-$b.svg" || echo "  $doc: the SVG of binary $b differs from binary 1"
        done
    done
    for ((b = 1; b <= $#; b++)); do echo "binary $b: ${!b}"; done
}
