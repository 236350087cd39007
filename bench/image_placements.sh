#!/bin/bash
# Whole-process cost of one picture placed many times: a noisy PNG of 400 × 300 pixels (about 360 KB, which
# does not compress; PIXELS=1200x800 makes it 2.9 MB) placed 1, 10, 100 and 1,000 times, as an image
# ("image"), as an image paint ("fill"), as images that name the same file by two names in turn ("names")
# as one crop of it ("crop") and as the background of texts that a stylesheet's rule paints with it
# ("text"), validated and written to SVG, PNG and PDF by every given program: elapsed
# seconds, peak resident memory and the output's bytes. A picture placed a thousand times should cost about
# what it costs once.
# A run past TIMEOUT seconds (default 300) shows as "time"; every run is capped at VMEM_KB of address space
# (default 8,000,000).
#
#   bench/image_placements.sh [PROGRAM...]       default: build-release/cli/quivane
#   COUNTS="1 10" FORMATS="svg png" KINDS="image" PIXELS=1200x800 bench/image_placements.sh ...
set -uo pipefail

limit=${TIMEOUT:-300}
vmem=${VMEM_KB:-8000000}
counts=${COUNTS:-1 10 100 1000}
formats=${FORMATS:-validate svg png pdf}
kinds=${KINDS:-image fill names crop text}
pixels=${PIXELS:-400x300}
source "$(dirname "$0")/programs.sh"
source "$(dirname "$0")/helpers/capped_run.sh"
cd "$work"

python3 - "$counts" "$pixels" << 'PY'
import random, struct, sys, zlib

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

width, height = map(int, sys.argv[2].split("x"))
noise = random.Random(7)
rows = b"".join(b"\x00" + noise.randbytes(width * 3) for _ in range(height))
header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
with open("photo.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 6)) +
            chunk(b"IEND", b""))
with open("photo.png", "rb") as f, open("copy.png", "wb") as g:
    g.write(f.read())
for n in map(int, sys.argv[1].split()):
    columns = max(1, int(n ** 0.5))
    step = 190 / columns
    for kind, statement in (("image", "c.add(pic, size = (6mm, 4mm), offset = ({x}mm, {y}mm))"),
                            ("fill", "c.add(rect(size = (6mm, 4mm), fill = paint), offset = ({x}mm, {y}mm))"),
                            ("names", "c.add(pic{i2}, size = (6mm, 4mm), offset = ({x}mm, {y}mm))"),
                            ("crop", "c.add(pic, crop = box(offset = (0.25, 0.25), size = (0.5, 0.5)), "
                                     "size = (6mm, 4mm), offset = ({x}mm, {y}mm))"),
                            ("text", "c.add(text(\"Ab\", font_size = 12, class = \"t\"), offset = ({x}mm, {y}mm))")):
        with open(f"{kind}-{n}.qui", "w") as f:
            f.write('c = canvas(size = (200mm, 200mm), background = "#ffffff")\n'
                    'pic = image("photo.png")\npic1 = image("./photo.png")\npic2 = image("copy.png")\n'
                    'paint = image_fill(src = "photo.png", fit = "stretch")\n')
            if kind == "text":
                f.write('style { text.t { background: image("photo.png", cover); } }\n')
            for i in range(n):
                f.write(statement.format(x=round(i % columns * step, 3), y=round(i // columns * step, 3),
                                         i2=i % 2 + 1) + "\n")
PY

printf '%-12s | %-8s | %-3s | %8s | %8s | %12s | %-4s\n' document format bin seconds "peak MB" bytes exit
for kind in $kinds; do
    for n in $counts; do
        for format in $formats; do
            b=0
            for bin in "$@"; do
                b=$((b + 1))
                rm -f out.*
                if [ "$format" = validate ]; then
                    capped_run "$bin" validate "$kind-$n.qui"
                    bytes=-
                else
                    capped_run "$bin" render "$kind-$n.qui" -o "out.$format"
                    bytes=$(stat -c %s "out.$format" 2> /dev/null || echo -)
                fi
                printf '%-12s | %-8s | #%-2s | %8s | %8.0f | %12s | %-4s\n' "$kind-$n" "$format" "$b" \
                    "${seconds:-?}" "$(( ${kb:-0} / 1024 ))" "$bytes" "$status"
            done
        done
    done
done
for ((b = 1; b <= $#; b++)); do echo "#$b: ${!b}"; done
