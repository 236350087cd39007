#!/bin/bash
# Whole-process cost of raster images and image paints in PNG and PDF export, each input run once with every
# given program: elapsed seconds, peak resident memory, exit status, the first line of standard error, and
# for a PDF the number of image objects it holds.
#   - big-1, big-20: a 10,000 × 10,000 PNG (a few hundred kilobytes) placed once and 20 times;
#   - round-1000, round-5000 (square-…): a 276-byte SVG image placed that often with `border_radius = 3`
#     (`0`), under QUIVANE_MEMORY_LIMIT=512M;
#   - fill-100: 100 rectangles of 390 mm filled with a 16 × 16 PNG stretched over them;
#   - fill-round-3000: 3,000 such rectangles with rounded corners;
#   - gradient-5000: 5,000 translucent rounded rectangles of 390 mm filled with a gradient.
# A run past TIMEOUT seconds (default 120) shows as "time"; every run is capped at VMEM_KB of address space
# (default 8,000,000; "unlimited" for sanitizer builds).
#
#   bench/image_drawing.sh [PROGRAM...]          default: build-release/cli/quivane
#   ONLY="big-20 fill-100" bench/image_drawing.sh ...
set -uo pipefail

limit=${TIMEOUT:-120}
vmem=${VMEM_KB:-8000000}
source "$(dirname "$0")/programs.sh"
source "$(dirname "$0")/helpers/capped_run.sh"
cd "$work"

python3 - << 'PY'
import struct, zlib

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

def png(path, width, height, row):
    packer = zlib.compressobj(9)
    data = b"".join(packer.compress(row(y)) for y in range(height)) + packer.flush()
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b""))

# 10,000 × 10,000: each row one colour that changes down the image, stored with the Sub filter.
png("big.png", 10000, 10000,
    lambda y: b"\x01" + bytes([40 + y // 50, 120, 200 - y // 67]) + b"\x00" * 29997)
png("tile.png", 16, 16,
    lambda y: b"\x00" + b"".join(bytes([x * 16, y * 16, (x ^ y) * 8]) for x in range(16)))
open("badge.svg", "w").write(
    '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20" viewBox="0 0 40 20">'
    '<rect width="40" height="20" rx="3" fill="#2a7ae2"/><circle cx="10" cy="10" r="6" fill="#ffffff"/>'
    '<path d="M20 5 L36 5 L36 15 L20 15 Z" fill="#ffcc00" stroke="#333333" stroke-width="1"/></svg>\n')

def doc(name, size, body):
    open(f"{name}.qui", "w").write(f'c = canvas(size = ({size}mm, {size}mm), background = "#ffffff")\n{body}\n')

for rows, name in ((1, "big-1"), (4, "big-20")):
    columns = 1 if rows == 1 else 5
    doc(name, 200, f'pic = image("big.png")\nfor r in range({rows}) {{ for k in range({columns}) {{\n'
        '    c.add(pic, size = (40mm, 40mm), offset = (k * 40mm, r * 40mm))\n} }')
for n in (1000, 5000):
    for name, radius in (("round", 3), ("square", 0)):
        doc(f"{name}-{n}", 200, f'pic = image("badge.svg", border_radius = {radius})\n'
            f'for j in range({n // 1000}) {{ for r in range(40) {{ for k in range(25) {{\n'
            '    c.add(pic, size = (8mm, 4mm), offset = (k * 8mm + j * 0.5mm, r * 5mm))\n} } }')
fill = 'image_fill(src = "tile.png", fit = "stretch")'
doc("fill-100", 400, f'for i in range(100) {{\n    c.add(rect(size = (390mm, 390mm), fill = {fill}), '
    'offset = (i * 0.1mm, i * 0.1mm))\n}')
doc("fill-round-3000", 400, f'for i in range(3000) {{\n    c.add(rect(size = (390mm, 390mm), border_radius = 5mm, '
    f'fill = {fill}), offset = (i * 0.003mm, i * 0.003mm))\n}}')
doc("gradient-5000", 400, 'for i in range(5000) {\n    c.add(rect(size = (390mm, 390mm), border_radius = 5mm, '
    'fill = linear_gradient(stops = [(0, "#ff0000"), (1, "#0000ff")])), opacity = 0.5, '
    'offset = (i * 0.002mm, i * 0.002mm))\n}')
PY

runs=(big-1:pdf big-20:pdf big-20:png round-1000:png:512M round-1000:pdf:512M square-1000:png:512M
    round-5000:png square-5000:png round-5000:pdf fill-100:png fill-100:pdf fill-round-3000:png
    gradient-5000:png)
printf '%-24s | %-3s | %7s | %8s | %-4s | %6s | %s\n' document bin seconds "peak MB" exit images \
    "first line of standard error"
for run in "${runs[@]}"; do
    IFS=: read -r name format ceiling <<< "$run"
    [ -n "${ONLY:-}" ] && [[ " $ONLY " != *" $name "* ]] && continue
    b=0
    for bin in "$@"; do
        b=$((b + 1))
        out=out.$format
        rm -f "$out"
        if [ -n "$ceiling" ]; then
            capped_run QUIVANE_MEMORY_LIMIT="$ceiling" "$bin" render "$name.qui" -o "$out"
        else
            capped_run "$bin" render "$name.qui" -o "$out"
        fi
        images=-
        if [ "$format" = pdf ] && [ -f "$out" ]; then
            images=$(python3 -c 'import re, sys, zlib
data = open(sys.argv[1], "rb").read()
count = len(re.findall(rb"/Subtype\s*/Image", data))
for stream in re.findall(rb"stream\r?\n(.*?)endstream", data, re.S):
    try:
        count += len(re.findall(rb"/Subtype\s*/Image", zlib.decompress(stream)))
    except Exception:
        pass
print(count)' "$out")
        fi
        line=$(head -1 err.txt | sed "s|$work/||" | cut -c1-80)
        shown=$name
        [ -n "$ceiling" ] && shown="$shown@$ceiling"
        printf '%-24s | %-3s | %7s | %8.0f | %-4s | %6s | %s\n' "$shown ($format)" "#$b" "${seconds:-?}" \
            "$(( ${kb:-0} / 1024 ))" "$status" "$images" "$line"
    done
done
for ((b = 1; b <= $#; b++)); do echo "#$b: ${!b}"; done
