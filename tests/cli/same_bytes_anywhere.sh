#!/bin/bash
# The same document and side files give the same SVG bytes wherever they lie and whatever the document is
# called, and with its calls on other lines: the ids' prefix is made from what is drawn (a gradient, an
# image paint, an image, text in a face named by its file), never from paths or source places. A document
# that draws something else gets other ids, so that figures inlined in one page keep their own definitions.
# A picture placed several times is carried once, in one definition that every placement refers to, and so
# is a formula glyph's outline.
#
#   tests/cli/same_bytes_anywhere.sh QUIVANE_BINARY FIXTURES_FOLDER
set -u
bin=$(realpath "$1")
fixtures=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export QUIVANE_NO_SYSTEM_FONTS=1
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

mkdir -p one two/deeper
# A 2 × 2 PNG of four colours.
python3 -c 'import struct, zlib, sys
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
rows = b"\x00\xff\x00\x00\x00\x00\xff" + b"\x00\x00\xff\x00\xff\xff\x00"
sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)) +
    chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))' > one/pic.png
cp "$fixtures/fonts/DejaVuSans.ttf" one/
cp one/pic.png one/DejaVuSans.ttf two/deeper/
body='c.add(rect(size = (20mm, 10mm), fill = linear_gradient(stops = [(0, "#ff0000"), (1, "#0000ff")])), offset = (2mm, 2mm))
c.add(rect(size = (20mm, 10mm), fill = image_fill(src = "pic.png")), offset = (30mm, 2mm))
pic = image("pic.png")
for i in range(3) {
    c.add(pic, size = (8mm, 8mm), offset = (2mm + i * 10mm, 14mm))
}
c.add(text("Hello", font_family = "DejaVuSans.ttf", font_size = 12), offset = (40mm, 16mm))'
head='c = canvas(size = (60mm, 30mm), background = "#ffffff")'
printf '%s\n%s\n' "$head" "$body" > one/figure.qui
printf '%s\n\n\n%s\n' "$head" "$body" > two/deeper/moved.qui
printf '%s\n%s\n' "$head" "${body/Hello/Hullo}" > one/other.qui

(cd one && "$bin" render figure.qui -o ../a.svg > /dev/null 2>&1) || fail "figure.qui does not render"
(cd two/deeper && "$bin" render moved.qui -o ../../b.svg > /dev/null 2>&1) || fail "moved.qui does not render"
"$bin" render one/figure.qui -o c.svg > /dev/null 2>&1 || fail "one/figure.qui does not render"
(cd one && "$bin" render other.qui -o ../d.svg > /dev/null 2>&1) || fail "other.qui does not render"
cmp -s a.svg b.svg || fail "another folder, name and lines give other bytes"
cmp -s a.svg c.svg || fail "a run from the parent folder gives other bytes"
prefix() { grep -o "id='q[0-9a-f]\{8\}-" "$1" | head -1; }
[ -n "$(prefix a.svg)" ] || fail "a.svg has no prefixed ids"
[ "$(prefix a.svg)" != "$(prefix d.svg)" ] || fail "a document with other text has the same id prefix"
count() { grep -o "$2" "$1" | wc -l; }
# One definition of the picture for the paint and the three images, and a reference from each.
[ "$(count a.svg 'data:image/png;base64,')" = 1 ] || fail "the picture is carried $(count a.svg 'data:image/png;base64,') times"
[ "$(count a.svg '<use xlink:href=')" = 4 ] || fail "$(count a.svg '<use xlink:href=') references to the picture"

# A formula's glyphs refer to outlines defined once, under the document's prefix: x and + are two outlines,
# drawn at two sizes (the superscript x smaller), and placed four times.
formula='c = canvas(size = (40mm, 20mm))
c.add(formula(r"x + x^{x}"), offset = (2mm, 2mm))'
printf '%s\n' "$formula" > one/formula.qui
printf '\n\n%s\n' "$formula" > two/deeper/moved_formula.qui
printf '%s\n' "${formula/x + x/y + y}" > one/other_formula.qui
(cd one && "$bin" render formula.qui -o ../f.svg > /dev/null 2>&1) || fail "formula.qui does not render"
(cd two/deeper && "$bin" render moved_formula.qui -o ../../g.svg > /dev/null 2>&1) ||
    fail "moved_formula.qui does not render"
(cd one && "$bin" render other_formula.qui -o ../h.svg > /dev/null 2>&1) || fail "other_formula.qui does not render"
cmp -s f.svg g.svg || fail "a formula in another folder, name and lines gives other bytes"
glyph_prefix() { grep -o 'id="q[0-9a-f]\{8\}-glyph-' "$1" | head -1; }
[ -n "$(glyph_prefix f.svg)" ] || fail "f.svg has no prefixed glyph ids"
[ "$(glyph_prefix f.svg)" != "$(glyph_prefix h.svg)" ] || fail "another formula has the same id prefix"
[ "$(count f.svg '<path id=')" = 2 ] || fail "$(count f.svg '<path id=') glyph outlines defined"
[ "$(count f.svg '<use id=')" = 3 ] || fail "$(count f.svg '<use id=') glyph sizes defined"
[ "$(count f.svg '<use xlink:href=')" = 4 ] || fail "$(count f.svg '<use xlink:href=') glyphs placed"

[ "$failures" = 0 ] && echo "same bytes anywhere: all checks passed"
[ "$failures" = 0 ]
