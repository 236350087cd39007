#!/bin/bash
# Every hostile input of the reliability review at full size, run one after the other with each given
# program: elapsed seconds, peak resident memory, exit status, the first line of standard error, and for a
# run that wrote its output whether the file is sound (SVG well-formed XML, PDF accepted by qpdf --check).
# Most documents are rendered to SVG; the rows marked png or pdf export to that format, a row marked with a
# size runs under that QUIVANE_MEMORY_LIMIT, and a fourth field OPTION=VALUE is passed as two arguments
# (--dpi=3600: --dpi 3600). A run that passes
# the virtual memory cap (VMEM_KB, default 8,000,000 KB) or the timeout (TIMEOUT seconds, default 30) shows
# as such.
#
#   bench/reliability.sh [PROGRAM...]        default: build-release/cli/quivane
#   ONLY="csv-ones list-100mb" bench/reliability.sh ...   only these documents
set -uo pipefail

vmem=${VMEM_KB:-8000000}
limit=${TIMEOUT:-30}
source "$(dirname "$0")/programs.sh"
source "$(dirname "$0")/helpers/capped_run.sh"
cd "$work"

canvas='c = canvas(size = (100mm, 100mm))'
doc() { printf '%s\n' "$canvas" "$2" > "$1.qui"; }
doc text-doubling 's = "a"
for i in range(40) { s = s + s }'
doc append-self 'l = [1]
for i in range(10000) { l = append(l, l) }'
doc rects-200k 'for i in range(400) { for j in range(500) { c.add(rect(size = (1mm, 1mm), fill = "#ff0000"), anchor = "top_left", target = c.top_left, offset = (j * 0.1mm, i * 0.1mm)) } }'
awk 'BEGIN { print "v"; for (i = 0; i < 50000000; i++) print "1" }' > ones.csv # 100 MB
doc csv-ones 't = table("ones.csv")'
awk 'BEGIN { printf "["; for (i = 0; i < 30000000; i++) printf (i ? ",1" : "1"); print "]" }' > ones.json # 60 MB
doc json-array 'a = array("ones.json")'
{ echo "$canvas"; awk 'BEGIN { for (i = 0; i < 10000000; i++) print "x=1" }'; } > statements-10m.qui # 40 MB
doc ellipse-double 'c.add(ellipse(size = (1e9, 1e9), border_style = "double", border_color = "#ff0000"))'
doc arc-double 'c.add(path(commands = [move_to(0, 0), arc_to(30, 5, 0, true, false, 4, 1e12)], border_style = "double", border_color = "#ff0000"))'
printf '%s\nc.add(rect(size = (5, 5), fill_rule = "a\\u0001b"))\n' "$canvas" > fill-rule.qui
printf '%s\nstyle { rect { border-cap: a\001b; } }\nc.add(rect(size = (5, 5)))\n' "$canvas" > border-cap.qui
doc star-huge 'c.add(star(points = 5, outer_radius = 1e308, inner_radius = 1))'
doc forged-line 'x = cmap("viridis\nevil.qui:9:9: E_FAKE: …\u001b[31m")'
{ echo "$canvas"; printf 'x = 1'; for i in $(seq 1024); do printf ' + 1'; done; echo; } > chain-1024.qui

# The limit cases of the second review: a list literal of 100 MB, 10.5 million statements, curves that the
# drawing library would flatten without end (through the SVG reader or drawn by the module directly),
# numbers past what PDF readers take, a JPEG whose header claims 9000 x 9000 pixels in 653 bytes, a quoted
# CSV cell left open.
{ echo "$canvas"; awk 'BEGIN { printf "x = ["; for (i = 0; i < 50000000; i++) printf (i ? ",1" : "1"); print "]" }'; } \
    > list-100mb.qui
{ echo "$canvas"; awk 'BEGIN { for (i = 0; i < 10500000; i++) print "x=1" }'; } > statements-10m5.qui
doc ellipse-1e9 'c.add(ellipse(size = (1e9, 1e9)))'
doc formula-1e300 'c.add(formula("x^2", font_size = 1e300mm))'
doc formula-far 'c.add(formula("x^2"), offset = (5, 1e20))'
doc arc-1e15 'c.add(path(commands = [move_to(0, 0), arc_to(30, 5, 0, true, false, 4, 1e15)], border_color = "#ff0000"))'
python3 - << 'PY'
import struct
seg = lambda m, body: b"\xff" + bytes([m]) + struct.pack(">H", len(body) + 2) + body
data = bytes(500)
jpeg = (b"\xff\xd8" + seg(0xDB, b"\x00" + bytes([1] * 64)) + seg(0xC0, struct.pack(">BHHB", 8, 9000, 9000, 1) + b"\x01\x11\x00")
        + seg(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00") + seg(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\x00")
        + seg(0xDA, b"\x01\x01\x00\x00\x3f\x00") + data + b"\xff\xd9")
open("lying.jpg", "wb").write(jpeg)
PY
doc jpeg-lying 'c.add(image("lying.jpg"), size = (50mm, 50mm))'
printf 'a,b\n1,"abc' > open.csv
doc csv-open 't = table("open.csv")'

# Data files whose kind shows before their size: a CSV header of 5.5 million names without a data row
# (48 MB), and an 18 MB JSON matrix given to table(), which takes an object of columns.
awk 'BEGIN { for (i = 0; i < 5500000; i++) printf (i ? ",c%d" : "c%d"), i; print "" }' > wide-header.csv
doc csv-wide-header 't = table("wide-header.csv")'
awk 'BEGIN { printf "["; for (i = 0; i < 1200000; i++) printf (i ? ",[%d,%d]" : "[%d,%d]"), i, i; print "]" }' \
    > matrix.json
doc json-matrix-table 't = table("matrix.json")'

# SVG images that ask the drawing library for minutes or gigabytes: a 15 MB path, a gradient of 200,000
# stops, 300,000 rectangles and 200,000 emoji, each placed once and exported to PNG.
python3 - << 'PY'
import random
random.seed(7)
head = '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">'
points = " ".join(f"L{random.uniform(0, 100):.3f} {random.uniform(0, 100):.3f}" for _ in range(1_000_000))
open("path-15mb.svg", "w").write(f'{head}<path d="M0 0 {points}" stroke="#000" fill="none"/></svg>')
stops = "".join(f'<stop offset="{i / 200000:.6f}" stop-color="#{i % 4096:03x}"/>' for i in range(200_000))
open("stops-200k.svg", "w").write(f'{head}<linearGradient id="g">{stops}</linearGradient>'
                                  '<rect width="100" height="100" fill="url(#g)"/></svg>')
rects = "".join(f'<rect x="{i % 1000 / 10}" y="{i // 1000 / 3}" width="0.1" height="0.3" fill="#f00"/>'
                for i in range(300_000))
open("rects-300k.svg", "w").write(f"{head}{rects}</svg>")
open("emoji-200k.svg", "w").write(f'{head}<text x="0" y="10" font-size="2">{chr(0x1F600) * 200_000}</text></svg>')
PY
for svg in path-15mb stops-200k rects-300k emoji-200k; do
    doc "svg-$svg" "c.add(image(\"$svg.svg\"), size = (50mm, 50mm))"
done

# The third review: image decoding bombs (a zTXt chunk that inflates to 200 MB, placed three times; 10000 x
# 9999 pixels of one colour in 290 KB, also under a ceiling of 400M), geometry queries on a cubic that reaches 1e200 (one, and a loop of
# 10,000), an ellipse 1e300 in tall (drawn, and fused in a reused group), and library memory under a
# ceiling (a dashed curve of 1 km to PDF under 50M, the SVG image of one 15 MB path above to PNG under 200M).
python3 - << 'PY'
import random, struct, zlib
def chunk(t, b): return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xffffffff)
def png(w, h, colour, channels, extra=b""):
    c = zlib.compressobj(9)
    data = b"".join(c.compress(bytes(channels * w + 1)) for _ in range(h)) + c.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour, 0, 0, 0)) + extra
            + chunk(b"IDAT", data) + chunk(b"IEND", b""))
c = zlib.compressobj(9)
text = c.compress(bytes(200 << 20)) + c.flush()
open("ztxt.png", "wb").write(png(1, 1, 0, 1, chunk(b"zTXt", b"Comment\x00\x00" + text)))
open("zeros.png", "wb").write(png(10000, 9999, 2, 3))
PY
doc png-ztxt 'for i in range(3) { c.add(image("ztxt.png"), size = (10mm, 10mm)) }'
doc png-zeros 'c.add(image("zeros.png"), size = (50mm, 50mm))'
curve='w = c.add(path(commands = [move_to(0, 0), cubic_to(1e12, 0, 40, 60, 1e200, 30)], border_color = "#3366cc"))'
doc query-1e200 "$curve
p = w.path.at(fraction = 0.3)"
doc query-loop-1e200 "$curve
for i in range(10000) { p = w.path.at(fraction = 0.3 + i / 100000) }"
doc ellipse-1e300in 'c.add(ellipse(size = (8mm, 1e300in)))'
sed 's/ellipse(size = (8mm, 8mm)/ellipse(size = (8mm, 1e300in)/' "$here/examples/groups.qui" > fuse-1e300in.qui
doc dash-1km 'c.add(path(commands = [move_to(0, 0), cubic_to(300000, 0, 700000, 1000, 1000000, 0)], border_dash = [0.1, 0.1], border_color = "#ff0000"))'

# The fourth review: buffers and library memory outside the count: a plain figure at 3600 DPI (290 MB of
# pixels) under 64M, 40,000 gradient-filled squares under 200M, 100,000 arrow heads under 512M, to PNG.
printf 'c = canvas(size = (60mm, 60mm))\nc.add(rect(size = (50mm, 50mm), fill = "#3366cc"))\n' > plain-3600dpi.qui
doc gradients-40k 'for i in range(200) { for j in range(200) { c.add(rect(size = (0.4mm, 0.4mm), fill = linear_gradient(stops = [(0, "#ff0000"), (1, "#0000ff")])), anchor = "top_left", target = c.top_left, offset = (j * 0.5mm, i * 0.5mm)) } }'
doc heads-100k 'for i in range(250) { for j in range(400) { c.add(line(length = 0.2mm, line_width = 0.05mm, end_head = head()), anchor = "top_left", target = c.top_left, offset = (j * 0.25mm, i * 0.4mm)) } }'

runs=(text-doubling append-self rects-200k csv-ones json-array statements-10m ellipse-double arc-double
    fill-rule border-cap star-huge forged-line chain-1024 list-100mb statements-10m5 ellipse-1e9:png
    ellipse-1e9:pdf formula-1e300:png formula-1e300:pdf formula-far:pdf arc-1e15:png arc-1e15:pdf jpeg-lying
    csv-open csv-wide-header json-matrix-table svg-path-15mb:png svg-stops-200k:png svg-rects-300k:png
    svg-emoji-200k:png png-ztxt png-zeros:png png-zeros:pdf png-zeros:png:400M png-zeros:pdf:400M query-1e200
    query-loop-1e200 ellipse-1e300in fuse-1e300in dash-1km:pdf:50M svg-path-15mb:png:200M
    plain-3600dpi:png:64M:--dpi=3600 gradients-40k:png:200M heads-100k:png:512M)
printf '%-24s | %-3s | %7s | %8s | %-4s | %s\n' document bin seconds "peak MB" exit "first line of standard error"
for run in "${runs[@]}"; do
    IFS=: read -r name format ceiling option <<< "$run"
    format=${format:-svg}
    [ -n "${ONLY:-}" ] && [[ " $ONLY " != *" $name "* ]] && continue
    b=0
    for bin in "$@"; do
        b=$((b + 1))
        out=out.$format
        rm -f "$out"
        capped_run ${ceiling:+QUIVANE_MEMORY_LIMIT=$ceiling} "$bin" render "$name.qui" -o "$out" \
            ${option:+"${option%%=*}" "${option#*=}"}
        line=$(head -1 err.txt | sed "s|$work/||" | cut -c1-90 | tr '\001\033' '??')
        if [ -f "$out" ] && [ "$format" = svg ]; then
            if python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$out" 2>/dev/null; then
                line="$line [SVG well-formed]"
            else
                line="$line [SVG NOT well-formed]"
            fi
        elif [ -f "$out" ] && [ "$format" = pdf ] && command -v qpdf > /dev/null; then
            if qpdf --check "$out" > /dev/null 2>&1; then
                line="$line [PDF passes qpdf --check]"
            else
                line="$line [PDF FAILS qpdf --check]"
            fi
        fi
        name_shown=$name
        [ "$format" != svg ] && name_shown="$name_shown ($format)"
        [ -n "$ceiling" ] && name_shown="$name_shown $ceiling"
        printf '%-24s | %-3s | %7s | %8.0f | %-4s | %s\n' "$name_shown" "#$b" "${seconds:-?}" \
            "$(( ${kb:-0} / 1024 ))" "$status" "$line"
    done
done
