# Sourced by the whole-process scripts that run quivane beside a peer program: `source
# "$(dirname "$0")/peer_rows.sh"` after programs.sh (which sets $work and the programs). Defines `row`, which
# runs each program and the peer taking turns and prints one table row of median times and peak memory.
# `row` reads $programs (from programs.sh) and $work.

# One run of a command: appends its elapsed seconds (measured here, so that nothing else is started with
# it) to the file named first; with "memory" before the file, the run goes through /usr/bin/time for its
# peak resident set instead, which is appended as "KB" to the file's .kb twin.
timed() {
    local start end status=0
    if [ "$1" = memory ]; then
        /usr/bin/time -f "%M" -o "$work/time" "${@:3}" > /dev/null 2> "$work/err" || status=$?
        tail -1 "$work/time" >> "$2.kb"
    else
        start=$EPOCHREALTIME
        "${@:2}" > /dev/null 2> "$work/err" || status=$?
        end=$EPOCHREALTIME
        echo $(((${end/./} - ${start/./}))) >> "$1"
    fi
    if [ "$status" -ne 0 ]; then
        echo "  failed: ${*:2}" >&2
        head -3 "$work/err" >&2
    fi
}

# Median seconds and largest MB of a row's files.
summary() {
    local s m
    s=$(sort -n "$1" | awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
                                                 printf "%.4f", m / 1e6 }')
    m=$(sort -n "$1.kb" | tail -1 | awk '{ printf "%.1f", $1 / 1024 }')
    echo "$s $m"
}

# A row: runs each of quivane's programs (with ARGS, %O replaced by an output name) and the peer taking turns.
row() { # name count peer-command-or-empty quivane-args...
    local name=$1 count=$2 peer=$3 r b
    shift 3
    rm -f "$work"/row-*
    cd "$work"
    for ((r = -1; r < count; r++)); do # run -1 measures memory (and warms the caches)
        local mode=()
        [ "$r" -ge 0 ] || mode=(memory)
        b=0
        for bin in "${programs[@]}"; do
            b=$((b + 1))
            timed "${mode[@]}" "$work/row-$b" "$bin" "${@//%O/$name-$b}"
        done
        [ -z "$peer" ] || timed "${mode[@]}" "$work/row-peer" $peer
    done
    printf '%-9s' "$name"
    for ((c = 1; c <= b; c++)); do
        read -r s m < <(summary "$work/row-$c")
        printf ' | %8s s %7s MB' "$s" "$m"
    done
    if [ -n "$peer" ]; then
        read -r ps pm < <(summary "$work/row-peer")
        read -r s m < <(summary "$work/row-$b")
        printf ' | %8s s %7s MB | %5s  %5s' "$ps" "$pm" "$(awk -v a="$s" -v p="$ps" 'BEGIN { printf "%.2f", a / p }')" \
            "$(awk -v a="$m" -v p="$pm" 'BEGIN { printf "%+.1f", a - p }')"
    fi
    printf '\n'
    for ((c = 2; c <= b; c++)); do
        if [ -f "$name-1.svg" ] && ! cmp -s "$name-1.svg" "$name-$c.svg"; then
            echo "  $name: the SVG of program $c differs from program 1's"
        fi
    done
    cd - > /dev/null
}

