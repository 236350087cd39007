#!/bin/bash
# Inputs whose work grew without a limit, each run once with every given program: elapsed seconds, peak
# resident memory, exit status, the first line of standard error and the number of W_PLOT_LAYOUT lines. Queries
# of the ink and the nearest point of paths of many overlapping curves, in loops; 8,000 to 32,000 explicit
# ticks (16,000 and 32,000 took 6.7 s and 25 s when their cost grew with the square); style rules by class over as many classed shapes; an SVG image whose `*` rule the sanitiser
# would fold into every element; dashed circles to PNG; radar plots of a thousand categories and more; the
# document colours of a document of 150,000 colour texts asked of the language server; dashed lines with a
# round end cap or a head at a shallow angle, one and 2,000; ordinary figures at 600 dpi that the bound on
# painted pixels must draw; images and heat maps longer than 32,767 pixels to PNG and PDF; a JPEG whose
# conversion meets the memory ceiling (before and after: the 200 mm dashed line with a round cap 58.9 s to
# 2.4 s, with a head 21.1 s to 1.0 s, 2,000 of them past 60 s to E_LIMIT in 12 s; the A4 stacked areas and
# the histogram refused at 600 dpi, then drawn in 3.0 s and 4.2 s; the long image and heat map E_RENDER,
# then drawn; the JPEG E_ASSET, then E_LIMIT). The sizes differ
# from those of the tests. A run past TIMEOUT seconds (default 60) shows as "time"; every run is capped at
# VMEM_KB of address space (default 8,000,000).
#
#   bench/hostile_work.sh [PROGRAM...]          default: build-release/cli/quivane
#   ONLY="ticks-16k ticks-32k" bench/hostile_work.sh ...
set -uo pipefail

limit=${TIMEOUT:-60}
vmem=${VMEM_KB:-8000000} # "unlimited" for sanitizer builds
source "$(dirname "$0")/programs.sh"
source "$(dirname "$0")/helpers/capped_run.sh"
cd "$work"
cp "$here/tests/fixtures/fonts/DejaVuSans.ttf" .

python3 - << 'PY'
canvas = "c = canvas(size = (200mm, 200mm))\n"
def doc(name, text):
    open(f"{name}.qui", "w").write(canvas + text + "\n")

def overlapping(n):
    curves = ", ".join(f"cubic_to({20 + i % 7}, {i % 13}, {i % 11}, {30 - i % 5}, {30 + i % 3}, {15 + i % 9})"
                       for i in range(n))
    return f'w = c.add(path(commands = [move_to(0, 0), {curves}], border_color = "#3366cc", border_width = 0.5))'
doc("ink-1000", overlapping(1000) + "\nfor i in range(20) { b = w.ink.bounds }")
doc("ink-300", overlapping(300) + "\nfor i in range(200) { b = w.ink.bounds }")
# A query's answer is worked out when it is used: `[0].x` asks for it. The curves all pass close by (31, 19),
# so every segment is searched.
doc("nearest-9999", overlapping(9999) + "\nfor i in range(10000) { p = w.path.nearest(to = (31 + i * 0.0001, 19))[0].x }")

def ticks(n):
    values = ", ".join(str(i) for i in range(n))
    return (f"p = plot(size = (180, 120), font_family = \"DejaVuSans.ttf\", x = axis(range = [0, {n}], ticks = [{values}]))\n"
            f"p.line(x = [0, {n}], y = [0, 1])\nc.add(p)")
doc("ticks-8k", ticks(8000))
doc("ticks-16k", ticks(16000))
doc("ticks-24k", ticks(24000))
doc("ticks-32k", ticks(32000))

def styled(rules, shapes):
    sheet = "\n".join(f"rect.k{i} {{ fill: #{i % 4096:03x}; }}" for i in range(rules))
    open(f"rules-{rules}.qcss", "w").write(sheet + "\n")
    rows = max(1, shapes // 10000)
    per = shapes // rows
    return (f'c = canvas(size = (200mm, 200mm), stylesheet = "rules-{rules}.qcss")\n'
            f'for j in range({rows}) {{ for i in range({per}) {{ c.add(rect(size = (1, 1), class = "k" + str(i * {rows} + j)), '
            f'anchor = "top_left", target = c.top_left, offset = (i * 0.02mm, j * 0.5mm)) }} }}')
open("style-10k.qui", "w").write(styled(10000, 10000))
open("style-100k.qui", "w").write(styled(100000, 10000))

def universal(rules, elements):
    sheet = " ".join(f"* {{ stroke-width: {i % 9 + 1}; }}" for i in range(rules))
    rects = "".join(f'<rect x="{i % 50}" y="{i // 50}" width="1" height="1"/>' for i in range(elements))
    open(f"universal-{rules}.svg", "w").write(
        f'<svg xmlns="http://www.w3.org/2000/svg" width="50" height="50"><style>{sheet}</style>{rects}</svg>')
    return f'c.add(image("universal-{rules}.svg"), size = (50mm, 50mm))'
doc("svg-universal-1500", universal(1500, 2500))

def dashed(n):
    return (f"for i in range({n}) {{ c.add(ellipse(size = (120mm, 120mm), border_color = \"#336699\", "
            f"border_dash = [0.01mm, 0.01mm]), offset = (i * 0.01mm, 0)) }}")
doc("dash-2000", dashed(2000))

def radar(n, labelled=True):
    cats = ", ".join(f'"category {i}"' if labelled else '""' for i in range(n))
    values = ", ".join(str(i % 5 + 1) for i in range(n))
    return f"p = plot(size = (150, 150), projection = \"radar\", font_family = \"DejaVuSans.ttf\", categories = [{cats}])\np.line(values = [{values}])\nc.add(p)"
doc("radar-1200", radar(1200))
doc("radar-2400", radar(2400))

# A dashed line of some 28,000 dashes at a shallow angle with a round end cap or a head: its outline is
# made of every dash, united (the sweep along y met every dash on every scan line); and 2,000 such lines.
def dashed_line(end, count=1):
    line = (f'line(length = 200mm, angle = 1, line_style = "dashed", line_dash = [0.01, 0.01], {end})')
    if count == 1:
        return f"c.add({line}, offset = (0mm, 50mm))"
    return f"for i in range({count}) {{ c.add({line}, offset = (0mm, i * 0.05mm)) }}"
doc("dash-round-cap", dashed_line('end_cap = "round"'))
doc("dash-head", dashed_line("end_head = head()"))
doc("dash-round-cap-2000", dashed_line('end_cap = "round"', 2000))

# Ordinary print figures that the bound on painted pixels must not refuse at 600 dpi: an A4 stacked-area
# chart of 30 translucent areas, and a histogram of ten samples in 70,000 bins.
xs = list(range(101))
base = [0.0] * len(xs)
areas = []
for k in range(30):
    top = [round(b + 1 + (i * (k + 3) % 7) * 0.3, 3) for i, b in enumerate(base)]
    areas.append(f"p.area(x = {xs}, y = {top}, baseline = {[round(b, 3) for b in base]}, opacity = 0.6)")
    base = top
open("stacked-30.qui", "w").write('c = canvas(size = (210mm, 297mm), background = "#ffffff")\n'
                                  'p = plot(size = (190, 270))\n' + "\n".join(areas) + "\nc.add(p, offset = (10, 10))\n")
samples = [0.13, 0.85, 0.76, 0.25, 0.49, 0.44, 0.65, 0.79, 0.09, 0.02]
open("hist-70000.qui", "w").write('c = canvas(size = (180mm, 120mm), background = "#ffffff")\n'
                                  f'p = plot(size = (170, 110))\np.hist(values = {samples}, bins = 70000)\n'
                                  'c.add(p, offset = (5, 5))\n')

# Images with a side past 32,767 pixels: a 40,000 x 2 PNG placed at 90 mm, and a heat map of 2 x 40,000
# cells.
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
rows = b"".join(b"\x00" + bytes(c for x in range(40000) for c in (x * 255 // 40000, 120, 255 - x * 255 // 40000))
                for y in range(2))
open("long.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 40000, 2, 8, 2, 0, 0, 0))
                             + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
doc("long-image", 'c.add(image("long.png"), size = (90mm, 10mm), offset = (5mm, 5mm))')
cells = ", ".join(str(i * 7 % 13) for i in range(40000))
doc("long-heatmap", f"p = plot(size = (180, 60))\np.heatmap(z = [[{cells}], [{cells}]])\nc.add(p)")
PY

# A JPEG whose pixels fit under the memory ceiling and whose conversion to PNG does not: the ceiling's
# E_LIMIT, not a damaged file. Its input is written by bench/helpers/image_inputs.cpp.
c++ -O2 -std=c++17 -o image_inputs "$here/bench/helpers/image_inputs.cpp" -ljpeg -lpng
./image_inputs 6000 5000 photo.jpg photo.png
rm -f photo.png
printf 'c = canvas(size = (200mm, 150mm))\nc.add(image("photo.jpg"), size = (200mm, auto))\n' > jpeg-ceiling.qui

# The language server: a document of 150,000 colour texts opened, its colours asked for, then a shutdown.
cat > lsp.py << 'PY'
import json, subprocess, sys
program = sys.argv[1]
text = "\n".join(f'a{i} = "#{i % 4096:03x}"' for i in range(150000))
def frame(message):
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n%s" % (len(body), body)
uri = "file:///bench/colours.qui"
messages = [
    {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}},
    {"jsonrpc": "2.0", "method": "initialized", "params": {}},
    {"jsonrpc": "2.0", "method": "textDocument/didOpen",
     "params": {"textDocument": {"uri": uri, "languageId": "qui", "version": 1, "text": text}}},
    {"jsonrpc": "2.0", "id": 2, "method": "textDocument/documentColor", "params": {"textDocument": {"uri": uri}}},
    {"jsonrpc": "2.0", "id": 3, "method": "shutdown"},
    {"jsonrpc": "2.0", "method": "exit"},
]
run = subprocess.run([program, "lsp", "--stdio"], input=b"".join(frame(m) for m in messages), capture_output=True)
out = run.stdout.decode("utf-8", "replace")
answered = '"id":2' in out
sys.stderr.write(run.stderr.decode("utf-8", "replace"))
print(f"documentColor answered: {answered}, {len(out)} bytes out")
sys.exit(run.returncode)
PY

# NAME[:FORMAT[:SETTING]]: the setting is a resolution ("600dpi") or a memory ceiling ("mem=200M").
runs=(ink-1000 ink-300 nearest-9999 ticks-8k ticks-16k ticks-24k ticks-32k style-10k style-100k svg-universal-1500:svg
    svg-universal-1500:png dash-2000:png dash-2000:pdf radar-1200 radar-2400 lsp-colours dash-round-cap:svg
    dash-round-cap:png dash-head:svg dash-round-cap-2000:svg stacked-30:png:600dpi hist-70000:png:600dpi
    long-image:png long-image:pdf long-heatmap:png long-heatmap:pdf jpeg-ceiling:svg:mem=200M)
printf '%-22s | %-3s | %7s | %8s | %-4s | %6s | %s\n' document bin seconds "peak MB" exit layout "first line of standard error"
for run in "${runs[@]}"; do
    IFS=: read -r name format setting <<< "$run"
    format=${format:-svg}
    options=() env=()
    case "$setting" in
    *dpi) options=(--dpi "${setting%dpi}") ;;
    mem=*) env=(QUIVANE_MEMORY_LIMIT="${setting#mem=}") ;;
    esac
    [ -n "${ONLY:-}" ] && [[ " $ONLY " != *" $name "* ]] && continue
    b=0
    for bin in "$@"; do
        b=$((b + 1))
        out=out.$format
        rm -f "$out"
        if [ "$name" = lsp-colours ]; then
            capped_run GLIBC_TUNABLES=glibc.malloc.hugetlb=0 python3 lsp.py "$bin"
            cat stdout.txt >> err.txt
        else
            capped_run GLIBC_TUNABLES=glibc.malloc.hugetlb=0 "${env[@]}" "$bin" render "$name.qui" -o "$out" \
                "${options[@]}"
        fi
        warns=$(grep -c ': W_PLOT_LAYOUT' err.txt)
        line=$(grep -v '^Command exited' err.txt | grep -v ': W_' | head -1 | sed "s|$work/||" | cut -c1-80)
        [ -z "$line" ] && line=$(grep ': W_' err.txt | head -1 | sed "s|$work/||" | cut -c1-80)
        shown=$name
        [ "$format" != svg ] && shown="$shown ($format)"
        [ -n "$setting" ] && shown="$shown $setting"
        printf '%-22s | %-3s | %7s | %8.0f | %-4s | %6s | %s\n' "$shown" "#$b" "${seconds:-?}" \
            "$(( ${kb:-0} / 1024 ))" "$status" "$warns" "$line"
    done
done
for ((b = 1; b <= $#; b++)); do echo "#$b: ${!b}"; done
