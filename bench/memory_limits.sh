#!/bin/bash
# Full-size documents whose values grow without bound, run to the memory ceiling: elapsed time, peak
# resident memory, exit status and the diagnostic, measured with /usr/bin/time around
# `quivane validate doc.qui`.
#
#   bench/memory_limits.sh [BINARY...]                    default: build-release/cli/quivane
#   QUIVANE_MEMORY_LIMIT=1G bench/memory_limits.sh        another ceiling than the default
#
# Documents:
#   text-doubling   s = "a", then 40 rounds of s = s + s (a text of 1 TiB if nothing stopped it)
#   append-self     l = [1], then 10,000 rounds of l = append(l, l) (quadratic: each round copies the list)
#   contourf-20     filled contours of 20 levels over a 1000 × 1000 field of uniform noise (read from a JSON
#                   file), then the plot placed: hundreds of thousands of rings, prepared at the call and again
#                   at the placement (under QUIVANE_MEMORY_LIMIT=1G the call passes and the placement meets the
#                   ceiling)
#   contourf-97     the same with 97 levels (under the default ceiling of 4 GiB the placement meets it)
# Before the blocks that preparing a large layer freed were handed back ahead of drawing it, resident memory
# passed the ceiling at the placement: contourf-20 under 1 GiB peaked at 1207 MB, contourf-97 under 4 GiB at
# 4.87 GiB; now 1002 MB and 4.06 GiB.
# Each run has a virtual memory cap (VMEM_KB, default 6,000,000 KB: above the default ceiling of 4 GiB, so
# that the ceiling, not the cap, ends the run) and a timeout (TIMEOUT seconds, default 120). The documents run
# one after the other, never together.
set -uo pipefail

vmem=${VMEM_KB:-6000000}
limit=${TIMEOUT:-120}
source "$(dirname "$0")/programs.sh"

canvas='c = canvas(size = (40, 30))'
printf '%s\ns = "a"\nfor i in range(40) {\n    s = s + s\n}\n' "$canvas" > "$work/text-doubling.qui"
printf '%s\nl = [1]\nfor i in range(10000) {\n    l = append(l, l)\n}\n' "$canvas" > "$work/append-self.qui"
awk 'BEGIN { srand(7); n = 1000; printf "["
    for (r = 0; r < n; r++) { printf "%s[", (r ? "," : ""); for (c = 0; c < n; c++) printf "%s%.4f", (c ? "," : ""), rand(); printf "]" }
    printf "]" }' > "$work/noise.json"
for levels in 20 97; do
    {
        echo "$canvas"
        echo 'p = plot(size = (30, 20))'
        echo 'z = array(src = "noise.json")'
        printf 'p.contourf(z = z, levels = [%s])\n' \
            "$(awk -v n=$levels 'BEGIN { for (i = 0; i < n; i++) printf "%s%.5f", (i ? ", " : ""), 0.005 + 0.99 * i / (n - 1) }')"
        echo 'c.add(p, offset = (5, 5))'
    } > "$work/contourf-$levels.qui"
done

echo "ceiling: ${QUIVANE_MEMORY_LIMIT:-default}; cap ${vmem} KB; timeout ${limit} s"
printf '%-14s | %-7s | %9s | %10s | %s\n' document binary seconds "peak MB" "exit: diagnostic"
for doc in text-doubling append-self contourf-20 contourf-97; do
    b=0
    for bin in "$@"; do
        b=$((b + 1))
        (
            ulimit -v "$vmem"
            /usr/bin/time -f "%e %M" -o "$work/time" timeout "$limit" "$bin" validate "$work/$doc.qui" \
                > "$work/out" 2> "$work/err"
        )
        status=$? # 124: timed out; 128 + N: killed by signal N (134: abort)
        read -r seconds kb < <(tail -n 1 "$work/time")
        # The last line of standard error, without the temporary directory.
        message=$(grep -v '^Command ' "$work/err" | tail -n 1 | sed "s|$work/||")
        [ -n "$message" ] || message=$(tail -n 1 "$work/out" | sed "s|$work/||")
        printf '%-14s | %-7s | %9s | %10.1f | %s: %s\n' "$doc" "$b" "$seconds" \
            "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" "$status" "$message"
    done
done
for ((b = 1; b <= $#; b++)); do echo "binary $b: ${!b}"; done
