#!/usr/bin/env bash
# Instructions spent reading documents into syntax trees (the lexer and both parsers, not running them), on
# documents of several shapes, for each program side by side. Counted by callgrind over parse_module_text
# only, so the figures repeat from run to run on a busy machine; the last column is last / first program.
# Every document is valid, so the whole text is read; `validate` then runs it, which is not counted.
#   rects      COUNT `c.add(rect(size = (w, h), fill = "#rrggbb"), offset = (x, y))` statements
#   loops      the same rectangles from three nested list literals, placed by two nested loops
#   functions  COUNT/3 functions with defaults, for, if / else if / else, while, dicts, f-strings, return
#   list       one list literal of 30 × COUNT numbers with three decimals
#   style      a style block of 19 × COUNT rules
#   bindings   19 × COUNT lines `vI = I + 1mm * 2` (with the default COUNT a document of about 5 MB)
#
#   bench/parse_documents.sh [PROGRAM...]            default: build-release/cli/quivane
#   COUNT=20000 DOCS="rects list" bench/parse_documents.sh /work/main/build-release/cli/quivane build-release/cli/quivane
set -euo pipefail
count=${COUNT:-10000}
docs=${DOCS:-rects loops functions list style bindings}
source "$(dirname "$0")/programs.sh"
command -v valgrind > /dev/null || { echo "valgrind is not installed (Debian: valgrind)"; exit 2; }

python3 - "$work" "$count" <<'PYEOF'
import random, sys
work, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(3)
rects = [(k % 100, k // 100, rng.randint(1, 19) / 10, rng.randint(1, 19) / 10, "#%06x" % rng.randrange(1 << 24))
         for k in range(count)]
rows = (count + 99) // 100

def write(name, text):
    with open(f"{work}/{name}.qui", "w") as f:
        f.write(text)

write("rects", f"c = canvas(size = (200, {rows * 2}))\n" + "".join(
    f'c.add(rect(size = ({w}, {h}), fill = "{f}"), offset = ({x * 2}, {y * 2}))\n' for x, y, w, h, f in rects))
lists = {name: [[] for _ in range(rows)] for name in ("ws", "hs", "fs")}
for x, y, w, h, f in rects:
    lists["ws"][y].append(str(w)); lists["hs"][y].append(str(h)); lists["fs"][y].append(f'"{f}"')
write("loops", f"c = canvas(size = (200, {rows * 2}))\n" + "".join(
    f"{name} = [" + ", ".join("[" + ", ".join(row) + "]" for row in rows_) + "]\n" for name, rows_ in lists.items())
    + f"for i in range({rows}) {{\n    for j in range(100) {{\n"
    + "        c.add(rect(size = (ws[i][j], hs[i][j]), fill = fs[i][j]), offset = (j * 2, i * 2))\n    }\n}\n")
write("functions", "c = canvas(size = (100mm, 100mm))\n" + "".join(
    f"function f{k}(a, b = {k % 7}mm, scale = 1.5) {{\n    total = 0mm\n"
    f"    for (i, v) in enumerate([a, b, a * scale]) {{\n"
    f"        if i == 0 and v > 1mm {{ total = total + v }} else if not (i in [1, 2]) {{ total = total - v / 2 }}"
    f" else {{ continue }}\n    }}\n    while total > 50mm {{ total = total - 10mm }}\n"
    f"    d = {{\"x\": total, \"y\": [1, 2, 3][0], 'name': f\"n{{total}}\"}}\n    return d[\"x\"]\n}}\n"
    for k in range(count // 3)))
write("list", "c = canvas(size = (20mm, 20mm))\nxs = [" + ", ".join(f"{rng.random() * 100:.3f}" for _ in range(30 * count)) + "]\n")
write("style", "c = canvas(size = (20mm, 20mm))\nstyle {\n" + "".join(
    f" .a{i} {{ fill: #369; }}\n" for i in range(19 * count)) + "}\n")
write("bindings", "c = canvas(size = (200mm, 150mm))\n" + "".join(
    f"v{i} = {i} + 1mm * 2\n" for i in range(19 * count)))
PYEOF

printf '%-10s %10s' document KB
for ((b = 1; b <= $#; b++)); do printf ' | %-16s' "program $b: M instr"; done
[ $# -gt 1 ] && printf ' | last / first'
printf '\n'
for doc in $docs; do
    printf '%-10s %10d' "$doc" $(($(stat -c %s "$work/$doc.qui") / 1024))
    first="" last=""
    for bin in "$@"; do
        instructions=$(valgrind --tool=callgrind --toggle-collect='quivane::core::parse_module_text*' \
            --callgrind-out-file="$work/callgrind.out" "$bin" validate "$work/$doc.qui" 2>&1 >/dev/null |
            awk '/Collected/ { print $4 }' || true)
        printf ' | %16.1f' "$(awk -v n="$instructions" 'BEGIN { print n / 1e6 }')"
        first=${first:-$instructions}
        last=$instructions
    done
    [ $# -gt 1 ] && printf ' | %12.2f' "$(awk -v a="$last" -v b="$first" 'BEGIN { print a / b }')"
    printf '\n'
done
for ((b = 1; b <= $#; b++)); do echo "program $b: ${!b}"; done
