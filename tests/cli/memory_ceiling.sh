#!/bin/bash
# The memory ceiling holds for the drawing libraries' memory too, one road each, against the real program:
# the peak resident memory of the run (VmHWM, as /usr/bin/time reports it) stays near QUIVANE_MEMORY_LIMIT
# and the run ends in the ceiling's E_LIMIT line, never in the system's out-of-memory killer. A sanitized
# program carries its own shadow memory: ALLOWANCE_MB (default 150, 250 for a sanitized program) is added.
#
#   tests/cli/memory_ceiling.sh QUIVANE_BINARY
set -u
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export QUIVANE_NO_SYSTEM_FONTS=1
sanitized=0
grep -q __asan_init "$bin" && sanitized=1
allowance=${ALLOWANCE_MB:-$((sanitized ? 250 : 150))}
# A sanitizer's allocator keeps freed blocks back from reuse (256 MB of them): not the program's memory.
[ "$sanitized" -eq 1 ] && export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

canvas='c = canvas(size = (100mm, 100mm))'
# 30 dashed curves of 13 m: cairo cuts each into 184,000 dashes (under the 200,000 past which a stroke is
# drawn solid), 5.5 million in all, which a PDF records.
printf '%s\n%s\n' "$canvas" \
    'for i in range(30) { c.add(path(commands = [move_to(0, i), cubic_to(4000, i, 9000, i + 20, 13000, i)], border_dash = [0.1, 0.1], border_color = "#ff0000")) }' \
    > dashes.qui
# An SVG image of one path of 150,000 segments (3 MB): librsvg builds it anew to draw it.
python3 -c '
import random
random.seed(1)
d = " ".join("L %d %d" % (random.randint(0, 1000), random.randint(0, 1000)) for _ in range(150000))
open("path.svg", "w").write("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1000 1000\"><path stroke=\"black\" fill=\"none\" d=\"M 0 0 %s\"/></svg>" % d)
'
printf '%s\nc.add(image("path.svg"), size = (50mm, 50mm))\n' "$canvas" > svg-image.qui
# A PNG of 6000 x 6000 pixels of one colour (some kilobytes): 108 MB decoded, and the library's surface.
python3 -c '
import struct, zlib
def chunk(t, b): return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xffffffff)
w = h = 6000
c = zlib.compressobj(9)
data = b"".join(c.compress(bytes(3 * w + 1)) for _ in range(h)) + c.flush()
open("flat.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                             + chunk(b"IDAT", data) + chunk(b"IEND", b""))
'
printf '%s\nc.add(image("flat.png"), size = (50mm, 50mm))\n' "$canvas" > raster-image.qui

# An ordinary figure at 3600 DPI: 8504 x 8504 pixels, 290 MB of them and as much for the compressor's
# pieces, refused before they are mapped or anything is drawn. 10,000 gradient-filled squares and 10,000
# arrow heads, for which librsvg keeps elements, paint servers and outlines for the whole drawing (some
# 90 MB and 50 MB beyond what the program counts): both loads fit under their ceilings, their drawing not.
printf 'c = canvas(size = (60mm, 60mm))\nc.add(rect(size = (50mm, 50mm), fill = "#3366cc"))\n' > plain.qui
printf '%s\n%s\n' "$canvas" \
    'for i in range(100) { for j in range(100) { c.add(rect(size = (0.8mm, 0.8mm), fill = linear_gradient(stops = [(0, "#ff0000"), (1, "#0000ff")])), anchor = "top_left", target = c.top_left, offset = (j * 1mm, i * 1mm)) } }' \
    > gradients.qui
printf '%s\n%s\n' "$canvas" \
    'for i in range(100) { for j in range(100) { c.add(line(length = 0.6mm, line_width = 0.05mm, end_head = head()), anchor = "top_left", target = c.top_left, offset = (j * 1mm, i * 1mm)) } }' \
    > heads.qui

# document, output, limit in MiB, further arguments
roads=("dashes out.pdf 50" "svg-image out.png 100" "svg-image out.pdf 100" "raster-image out.png 250"
    "raster-image out.pdf 250" "plain out.png 64 --dpi 3600" "plain out.png 16 --dpi 3600"
    "gradients out.png 64" "heads out.png 48")
for road in "${roads[@]}"; do
    read -r doc out limit args <<< "$road"
    rm -f "$out"
    # shellcheck disable=SC2086 # the further arguments are words
    QUIVANE_MEMORY_LIMIT=${limit}M /usr/bin/time -f "%M" -o peak.txt "$bin" render "$doc.qui" -o "$out" $args \
        > /dev/null 2> err.txt
    status=$?
    peak_mb=$(($(tail -1 peak.txt) / 1024))
    [ "$status" -eq 1 ] || fail "$doc to $out under ${limit}M: status $status"
    grep -q "E_LIMIT: 内存用量超过上限 $limit MiB" err.txt || fail "$doc to $out under ${limit}M: $(head -1 err.txt)"
    [ "$peak_mb" -le $((limit + allowance)) ] || fail "$doc to $out under ${limit}M: peak $peak_mb MB"
    [ -e "$out" ] && fail "$doc to $out under ${limit}M: the output was written"
    echo "$doc to $out under ${limit}M: peak $peak_mb MB"
done
[ "$failures" -eq 0 ] || exit 1
echo "memory ceiling: ${#roads[@]} roads"
