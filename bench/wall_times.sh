# Sourced by the start-up benches: one way of timing a short command many times; reads $runs.

# `wall_times COMMAND...` prints "median mean" in milliseconds of $runs runs of the command, after two
# warm-up runs.
wall_times() {
    local i start end
    local -a times=()
    "$@" >/dev/null 2>&1 || true
    "$@" >/dev/null 2>&1 || true
    for ((i = 0; i < runs; i++)); do
        start=$EPOCHREALTIME
        "$@" >/dev/null 2>&1 || true
        end=$EPOCHREALTIME
        times+=($(((${end/./} - ${start/./}))))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1; sum += $1 }
        END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2;
              printf "%.2f %.2f\n", m / 1000, sum / NR / 1000 }'
}
