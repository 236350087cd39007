#!/usr/bin/env python3
"""PNG and PDF output of the real program, read back with independent readers: the PNG chunks and pixels
with zlib, the PDF with the poppler tools (pdfinfo, pdffonts, pdftotext, pdftoppm).

    tests/render_native/export_tools.py QUIVANE_BINARY FIXTURES_DIR
"""
import base64
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unicodedata
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import png_rows  # noqa: E402

BIN = os.path.realpath(sys.argv[1])
FIXTURES = os.path.realpath(sys.argv[2])
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def run(args, cwd):
    env = dict(os.environ, QUIVANE_NO_SYSTEM_FONTS="1")
    return subprocess.run([BIN] + args, cwd=cwd, env=env, capture_output=True, text=True)


def chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    at, out = 8, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8].decode()
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        check(zlib.crc32(data[at + 4:at + 8 + length]) == crc, f"CRC of {kind}")
        out.append((kind, body))
        at += 12 + length
    return out


def unfiltered_rows(parts, w, h, bpp):
    """The image rows of an 8-bit PNG with `bpp` bytes per pixel, its row filters undone."""
    return png_rows.unfiltered_rows(b"".join(body for kind, body in parts if kind == "IDAT"), w, h, bpp)


def pixels(data):
    """Decoded RGBA rows of an 8-bit colour-type-6 PNG."""
    parts = chunks(data)
    w, h = struct.unpack(">II", parts[0][1][:8])
    rows = unfiltered_rows(parts, w, h, 4)
    return w, h, rows


def pixel(rows, x, y):
    return tuple(rows[y][x * 4:x * 4 + 4])


def export(work, name, source, output, extra=()):
    with open(os.path.join(work, name + ".qui"), "w") as f:
        f.write(source)
    result = run(["render", name + ".qui", "-o", output, *extra], work)
    check(result.returncode == 0, f"{name} -> {output}: {result.returncode} {result.stderr}")
    with open(os.path.join(work, output), "rb") as f:
        return f.read()


def main():
    work = tempfile.mkdtemp()
    try:
        shutil.copy(os.path.join(FIXTURES, "fonts", "DejaVuSans.ttf"), work)
        shutil.copy(os.path.join(FIXTURES, "fonts", "devanagari.ttf"), work)
        shutil.copy(os.path.join(FIXTURES, "fonts", "thai.ttf"), work)

        # Pixel size, chunk sequence and resolution at the document's DPI and at 300.
        empty = "c = canvas(size = (80, 60))\n"
        for dpi, size, per_metre in ((None, (302, 227), 3780), ("300", (945, 709), 11811)):
            data = export(work, "empty", empty, "a.png", ("--dpi", dpi) if dpi else ())
            parts = chunks(data)
            kinds = [k for k, _ in parts]
            check(kinds[:3] == ["IHDR", "pHYs", "sRGB"] and kinds[-1] == "IEND" and
                  set(kinds[3:-1]) == {"IDAT"}, f"chunk order {kinds}")
            w, h, depth, colour, comp, filt, interlace = struct.unpack(">IIBBBBB", parts[0][1])
            check((w, h, depth, colour, comp, filt, interlace) == (*size, 8, 6, 0, 0, 0), f"IHDR {w}x{h}")
            check(struct.unpack(">IIB", parts[1][1]) == (per_metre, per_metre, 1), f"pHYs {parts[1][1]!r}")
            check(parts[2][1] == b"\x00", "sRGB intent")
        _, _, rows = pixels(export(work, "empty", empty, "a.png"))
        check(all(set(row) == {0} for row in rows), "empty canvas is transparent")

        # A background fills every pixel; a filled rect shows in the middle, transparency outside.
        _, _, rows = pixels(export(work, "bg", 'c = canvas(size = (20, 10), background = "#336699")\n', "b.png"))
        check(all(row == bytes((0x33, 0x66, 0x99, 255)) * (len(row) // 4) for row in rows), "background fill")
        rect = ('c = canvas(size = (40, 40))\n'
                'c.add(rect(size = (20, 20), fill = "#ff0000", border_width = 0), anchor = "center", '
                'target = c.center)\n')
        w, h, rows = pixels(export(work, "rect", rect, "r.png"))
        check(pixel(rows, w // 2, h // 2) == (255, 0, 0, 255), f"rect centre {pixel(rows, w // 2, h // 2)}")
        check(pixel(rows, 2, 2) == (0, 0, 0, 0), f"outside the rect {pixel(rows, 2, 2)}")

        # Every pixel of the rect's rows and columns, away from its anti-aliased edges: rows are converted
        # and filtered in place from the bottom up, so a row out of place shows here.
        inside = range(w // 4 + 2, 3 * w // 4 - 1), range(h // 4 + 2, 3 * h // 4 - 1)
        outside = [p for p in range(w) if p < w // 4 - 2 or p > 3 * w // 4 + 2]
        check(all(pixel(rows, x, y) == (255, 0, 0, 255) for y in inside[1] for x in inside[0]), "rect inside")
        check(all(pixel(rows, x, y) == (0, 0, 0, 0) for y in range(h) for x in outside), "rect outside")

        # Half-covered pixels are stored with straight colour: half-transparent red stays full red.
        half = ('c = canvas(size = (40, 40))\n'
                'c.add(rect(size = (20, 20), fill = "#ff0000", border_width = 0), anchor = "center", '
                'target = c.center, opacity = 0.5)\n')
        w, h, rows = pixels(export(work, "half", half, "h.png", ("--dpi", "300")))
        r, g, b, a = pixel(rows, w // 2, h // 2)
        check((r, g, b) == (255, 0, 0) and 126 <= a <= 129, f"half-transparent rect {(r, g, b, a)}")

        # Images in a drawn figure: a PNG (left red, right blue) and an SVG, decoded by the image codecs and
        # drawn by the drawing module, in one process.
        with open(os.path.join(work, "rb.png"), "wb") as f:
            f.write(png_file(2, 1, bytes((255, 0, 0, 0, 0, 255))))
        with open(os.path.join(work, "plain.svg"), "w") as f:
            f.write('<svg width="20" height="10"><rect width="20" height="10" fill="#3366cc"/></svg>')
        images = ('c = canvas(size = (40, 10))\n'
                  'c.add(image("rb.png"), size = (20mm, 10mm), anchor = "top_left", target = c.top_left)\n'
                  'c.add(image("plain.svg"), size = (20mm, 10mm), anchor = "top_right", target = c.top_right)\n')
        for dpi in ("96", "300"):
            w, h, rows = pixels(export(work, "images", images, "i.png", ("--dpi", dpi)))
            for x, colour in ((w // 16, (255, 0, 0, 255)), (7 * w // 16, (0, 0, 255, 255)),
                              (3 * w // 4, (0x33, 0x66, 0xcc, 255))):
                got = pixel(rows, x, h // 2)
                check(all(abs(p - q) <= 2 for p, q in zip(got, colour)), f"image pixel at {x} ({dpi} DPI): {got}")

        # A heat map's cells are flat: away from their edges every pixel holds exactly a cell's colour (the
        # colours of the cells are those of the image in the SVG output), at any resolution.
        heat = ('c = canvas(size = (60, 60), background = "#ffffff")\n'
                'p = plot(size = (50mm, 50mm))\n'
                'p.heatmap(z = [[0, 1], [2, 3]])\n'
                'c.add(p)\n')
        svg = export(work, "heat", heat, "heat.svg").decode()
        cells_png = base64.b64decode(re.search(r"data:image/png;base64,([A-Za-z0-9+/=]+)", svg).group(1))
        cw, ch, cell_rows = pixels(cells_png)
        cells = {pixel(cell_rows, x, y) for x in range(cw) for y in range(ch)}
        check(len(cells) == 4, f"heat map cells {cells}")

        def flat_cells(rows, dpi, what):
            counts = {}
            for row in rows:
                for x in range(0, len(row), 4):
                    p = tuple(row[x:x + 4])
                    counts[p] = counts.get(p, 0) + 1
            # Cells of a quarter of 36 mm square each; greys are the axes, the labels and the background. Other
            # colours lie only along the six cell edges of 36 mm, at most two pixels wide (a smoothed image
            # blends most of its pixels).
            side = 36 * dpi / 25.4
            check(all(counts.get(c, 0) > 0.8 * (side / 2) ** 2 for c in cells), f"flat cells: {what}")
            blended = sum(n for p, n in counts.items() if p not in cells and not p[0] == p[1] == p[2])
            check(blended < 12 * side, f"{blended} blended heat map pixels: {what}")

        for dpi in ("96", "300"):
            flat_cells(pixels(export(work, "heat", heat, "heat.png", ("--dpi", dpi)))[2], int(dpi), f"PNG {dpi}")
        # The SVG file as librsvg draws it, which smooths every image: each cell is many pixels of the image.
        if shutil.which("rsvg-convert"):
            subprocess.run(["rsvg-convert", "heat.svg", "-o", "heat-svg.png"], cwd=work, check=True)
            with open(os.path.join(work, "heat-svg.png"), "rb") as f:
                flat_cells(pixels(f.read())[2], 96, "SVG file in librsvg")

        client_outputs(work)

        # The same document twice gives the same bytes, in both formats.
        for out in ("r.png", "r.pdf"):
            first = export(work, "rect", rect, out)
            check(first == export(work, "rect", rect, out), f"{out} bytes differ between runs")

        if shutil.which("pdfinfo") is None:
            print("poppler tools missing: PDF checks skipped (tools/packages.txt installs poppler-utils)")
            return
        info = subprocess.run(["pdfinfo", "r.pdf"], cwd=work, capture_output=True, text=True).stdout
        check(re.search(r"^Pages:\s+1$", info, re.M), f"one page {info}")
        check(re.search(r"^Page size:\s+113.386 x 113.386 pts", info, re.M), f"page size {info}")
        export(work, "a4", "c = canvas(size = (210, 297))\n", "a4.pdf")
        info = subprocess.run(["pdfinfo", "a4.pdf"], cwd=work, capture_output=True, text=True).stdout
        check("595.276 x 841.89 pts" in info, f"A4 page size {info}")

        # The page at 96 DPI is the PNG within anti-aliasing.
        w, h, drawn = pixels(export(work, "rect", rect, "r.png"))
        check(close_images(page_pixels(work, "r.pdf", w, h), drawn), "PDF page differs from the PNG")

        # Text is embedded and extractable; a formula's source is found in the invisible layer.
        text = ('c = canvas(size = (60, 30))\n'
                'c.add(text("Hello", font_family = "DejaVuSans.ttf", font_size = 12pt))\n')
        export(work, "text", text, "t.pdf")
        fonts = subprocess.run(["pdffonts", "t.pdf"], cwd=work, capture_output=True, text=True).stdout
        check("DejaVuSans" in fonts and " yes " in fonts, f"embedded font {fonts}")
        words = subprocess.run(["pdftotext", "t.pdf", "-"], cwd=work, capture_output=True, text=True).stdout
        check("Hello" in words, f"text {words!r}")

        formula = 'c = canvas(size = (40, 20))\nc.add(formula("x^2"), anchor = "center", target = c.center)\n'
        export(work, "formula", formula, "f.pdf")
        words = subprocess.run(["pdftotext", "f.pdf", "-"], cwd=work, capture_output=True, text=True).stdout
        check("x^2" in words, f"formula text {words!r}")
        # The layer is invisible: the page looks the same as the PNG of the document.
        w, h, drawn = pixels(export(work, "formula", formula, "f.png"))
        check(close_images(page_pixels(work, "f.pdf", w, h), drawn),
              "PDF page with the formula layer differs from the PNG")

        # Formula glyphs are glyphs of the built-in math faces, each face one subset however many formulas
        # use it (written as at most a simple and a composite font), and carry no text of their own: a reader
        # that reads the marked content's actual text finds the formulas' sources and nothing else, and one
        # that does not finds the glyphs' own characters beside them, never a replacement character. The
        # page (formulas turned, coloured, translucent, in a group) still shows what the PNG shows.
        sources = [r"x_{i}^2", r"\mathbb{R}\mathcal{L}", r"\frac{a}{b}", r"\Bigg(\sum_k\Bigg]", r"\mathsf{s}"]
        faces = ["AMS-Regular", "Caligraphic-Regular", "Main-Regular", "Math-Italic", "SansSerif-Regular",
                 "Size1-Regular", "Size4-Regular"]
        lines = ['c = canvas(size = (64, 40), background = "#ffffff")', "g = group()"]
        for i, source in enumerate(sources * 2):
            options = ["", ', color = "#cc2200"', ""][i % 3]
            place = f"offset = ({2 + (i % 5) * 12}, {3 + (i // 5) * 18})"
            if i % 4 != 3:
                place = f'anchor = "top_left", target = c.top_left, {place}, rotation = {(i % 3) * 20}'
            lines.append(f'{"g" if i % 4 == 3 else "c"}.add(formula(r"{source}", font_size = 3.5{options}), '
                         f"{place}, opacity = {1 if i % 2 else 0.6})")
        lines.append("c.add(g, offset = (0, 0), opacity = 0.8)")
        many = "\n".join(lines) + "\n"
        export(work, "faces", many, "faces.pdf")
        fonts = subprocess.run(["pdffonts", "faces.pdf"], cwd=work, capture_output=True, text=True).stdout
        for face in faces:
            # A subset's name is its tag, "+" and the face's name; the formula layer's whole face has none.
            embedded = len(re.findall(r"^[A-Z]{6}\+KaTeX_" + face + " ", fonts, re.M))
            check(embedded in (1, 2), f"math face {face} embedded {embedded} times:\n{fonts}")
        words = subprocess.run(["pdftotext", "faces.pdf", "-"], cwd=work, capture_output=True, text=True).stdout
        check(sorted(words.split()) == sorted(s.replace(" ", "") for s in sources * 2),
              f"formula text {words!r}")
        plain = subprocess.run(["mutool", "draw", "-F", "txt", "faces.pdf"], cwd=work, capture_output=True,
                               text=True).stdout
        check("\ufffd" not in plain and all(s in plain for s in sources),
              f"formula text without actual text {plain!r}")
        w, h, drawn = pixels(export(work, "faces", many, "faces.png"))
        check(close_images(page_pixels(work, "faces.pdf", w, h), drawn), "PDF page of math faces differs from the PNG")
        # The file grows by the formulas' placements, not by their glyphs' outlines.
        placed = lambda n: "".join(
            [f'c = canvas(size = (300, {5 + n // 40 * 6}))\n'] +
            [f'c.add(formula("x_{{i}}^2", font_size = 6), anchor = "top_left", target = c.top_left, '
             f'offset = ({5 + (k % 40) * 7}, {5 + k // 40 * 6}))\n' for k in range(n)])
        grown = (len(export(work, "many", placed(200), "m.pdf")) - len(export(work, "few", placed(20), "m.pdf"))) / 180
        check(grown < 250, f"a formula costs {grown:.0f} bytes of the PDF")

        # The heat map's image is written without interpolation; the page shows flat cells.
        pdf = export(work, "heat", heat, "heat.pdf")
        check(b"/Interpolate true" not in pdf and b"/Interpolate false" in pdf, "heat map image interpolated")

        # An SVG image is drawn as vectors: no raster image in the file, its text extractable, and its edges
        # sharp at 300 DPI (no pixel of a colour between its two fills inside either).
        with open(os.path.join(work, "logo.svg"), "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="60" height="20">'
                    '<defs><linearGradient id="clip-0"><stop offset="0" stop-color="#0000ff"/>'
                    '<stop offset="1" stop-color="#0000ff"/></linearGradient></defs>'
                    '<rect width="30" height="20" fill="url(#clip-0)"/><rect x="30" width="30" height="20" '
                    'fill="#ff0000"/><text x="2" y="15" font-size="12" fill="#ffffff">Logo</text></svg>')
        # The image's text takes a face of the document (the math faces are never a fallback for text).
        logo = ('c = canvas(size = (60, 20), background = "#ffffff")\n'
                'c.add(text(" ", font_family = "DejaVuSans.ttf"))\n'
                'c.add(image("logo.svg"), size = (60mm, 20mm), anchor = "top_left", target = c.top_left)\n')
        pdf = export(work, "logo", logo, "logo.pdf")
        check(b"/Image" not in pdf, "raster image in the PDF of an SVG image")
        words = subprocess.run(["pdftotext", "logo.pdf", "-"], cwd=work, capture_output=True, text=True).stdout
        check("Logo" in words, f"SVG image text: pdftotext read {words.strip()!r} (empty: no text in the PDF)")
        subprocess.run(["pdftoppm", "-r", "300", "-png", "-singlefile", "logo.pdf", "logo300"], cwd=work,
                       check=True)
        w, h, rows = pixels(strip_to_rgba(os.path.join(work, "logo300.png")))
        # The blue half's gradient is its own (an id of the document that the image does not replace).
        check(pixel(rows, w // 20, h - 4)[:3] == (0, 0, 255), f"SVG image fill {pixel(rows, w // 20, h - 4)}")
        purple = sum(1 for y in range(h) for x in range(w // 2 - 20, w // 2 + 20)
                     if 40 < pixel(rows, x, y)[0] < 215 and 40 < pixel(rows, x, y)[2] < 215)
        check(purple <= 2 * h, f"{purple} blurred pixels at the SVG image's inner edge")
        # An SVG image's text asks for its families as the document's text does: a face the document has
        # (here the file a text material names) is found by its family name and embedded, in PDF and PNG alike.
        with open(os.path.join(work, "named.svg"), "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="60" height="20"><g font-family="DejaVu Sans">'
                    '<text x="2" y="15" font-size="12">Named</text></g></svg>')
        named = ('c = canvas(size = (60, 40), background = "#ffffff")\n'
                 'c.add(text("x", font_family = "DejaVuSans.ttf"), anchor = "top_left", target = c.top_left)\n'
                 'c.add(image("named.svg"), size = (60mm, 20mm), anchor = "bottom_left", target = c.bottom_left)\n')
        export(work, "named", named, "named.pdf")
        fonts = subprocess.run(["pdffonts", "named.pdf"], cwd=work, capture_output=True, text=True).stdout
        check("DejaVuSans" in fonts and "KaTeX" not in fonts, f"SVG image text face {fonts}")
        words = subprocess.run(["pdftotext", "named.pdf", "-"], cwd=work, capture_output=True, text=True).stdout
        check("Named" in words, f"SVG image text: pdftotext read {words.strip()!r} (empty: no text in the PDF)")

        # The symbolic icons of an icon theme draw their colours: fills set through a class selector, on a
        # group, and under a colour property that nothing reads.
        for icon, colours in (("adwaita-folder-symbolic.svg", [(0x2e, 0x34, 0x36)]),
                              ("adwaita-printer-error-symbolic.svg", [(0x2e, 0x34, 0x36), (0xe0, 0x1b, 0x24)]),
                              ("adwaita-gnome-power-manager-symbolic.svg", [(0x47, 0x47, 0x47)]),
                              ("adwaita-network-wired-offline-symbolic.svg", [(0x47, 0x47, 0x47)])):
            shutil.copy(os.path.join(FIXTURES, "svg", icon), work)
            doc = f'c = canvas(size = (20, 20))\nc.add(image("{icon}"), size = (16mm, 16mm), anchor = "center", target = c.center)\n'
            w, h, rows = pixels(export(work, "icon", doc, "icon.png", ("--dpi", "192")))
            for colour in colours:
                solid = sum(1 for y in range(h) for x in range(w)
                            if pixel(rows, x, y)[3] == 255 and all(abs(p - q) <= 2 for p, q in zip(pixel(rows, x, y), colour)))
                check(solid > 100, f"{icon}: {solid} pixels of {colour}")

        # An image fill of an SVG document without text is drawn as vectors too.
        filled = ('c = canvas(size = (60, 30))\n'
                  'c.add(ellipse(size = (50, 20), fill = image_fill(src = "plain.svg")), anchor = "center", '
                  'target = c.center)\n')
        check(b"/Image" not in export(work, "filled", filled, "filled.pdf"), "raster image in an SVG image fill")

        # A hatch is seamless at 300 DPI: inside the hatched rect no pixel shows the white canvas between
        # its lines and its yellow background.
        hatched = ('c = canvas(size = (60, 40), background = "#ffffff")\n'
                   'c.add(rect(size = (50, 30), border_width = 0, fill = hatch(color = "#000000", '
                   'background = "#ffcc00", spacing = 2mm)), anchor = "center", target = c.center)\n')
        export(work, "hatched", hatched, "hatched.pdf")
        subprocess.run(["pdftoppm", "-r", "300", "-png", "-singlefile", "hatched.pdf", "hatched300"], cwd=work,
                       check=True)
        w, h, rows = pixels(strip_to_rgba(os.path.join(work, "hatched300.png")))
        inner_x, inner_y = range(w // 12 + 8, w - w // 12 - 8), range(h // 8 + 8, h - h // 8 - 8)
        seams = sum(1 for y in inner_y for x in inner_x if pixel(rows, x, y)[2] > 100)
        check(seams == 0, f"{seams} seam pixels in the hatch at 300 DPI")

        hatch_directions(work)
        plot_paints(work)
        pdf_markers(work)
        pdf_text_settings(work)
        ligature_lines(work)
        text_extraction(work)
        reordered_text_extraction(work)
        cluster_text_extraction(work)
        pdf_text_operators(work)
        text_free_libraries(work)
    finally:
        shutil.rmtree(work)


def cmap_characters(font):
    """The characters that the 'cmap' table of a TrueType or OpenType file maps (formats 4 and 12)."""
    (count,) = struct.unpack(">H", font[4:6])
    tables = {font[12 + 16 * i:16 + 16 * i]: struct.unpack(">II", font[20 + 16 * i:28 + 16 * i])
              for i in range(count)}
    at, _ = tables[b"cmap"]
    (subtables,) = struct.unpack(">H", font[at + 2:at + 4])
    out = set()
    for i in range(subtables):
        (offset,) = struct.unpack(">I", font[at + 8 + 8 * i:at + 12 + 8 * i])
        sub = at + offset
        (form,) = struct.unpack(">H", font[sub:sub + 2])
        if form == 4:
            (segments,) = struct.unpack(">H", font[sub + 6:sub + 8])
            segments //= 2
            ends = struct.unpack(f">{segments}H", font[sub + 14:sub + 14 + 2 * segments])
            starts = struct.unpack(f">{segments}H", font[sub + 16 + 2 * segments:sub + 16 + 4 * segments])
            out.update(c for a, b in zip(starts, ends) for c in range(a, b + 1) if c != 0xFFFF)
        elif form == 12:
            (groups,) = struct.unpack(">I", font[sub + 12:sub + 16])
            for g in range(groups):
                a, b, _ = struct.unpack(">III", font[sub + 16 + 12 * g:sub + 28 + 12 * g])
                out.update(range(a, b + 1))
    return out


def client_outputs(work):
    """What readers other than browsers and poppler need of an SVG or PDF file, one case a row: ids of the
    file's own (figures inlined in one HTML page share one id space), images under xlink:href (SVG 1.1
    readers such as Inkscape), translucent colours as an opaque colour and an opacity (Inkscape and
    LibreOffice draw rgba() opaque), embedded faces holding only the glyphs the text draws, a transparency
    group only on a page that draws something translucent (pdfTeX warns for every further group that it
    places on one page), and formula text that every reader copies through the font's map to Unicode."""
    gradient = ('c = canvas(size = (40, 20))\n'
                'c.add(rect(size = (30, 10), fill = linear_gradient(stops = [(0, "{}"), (1, "#ffffff")])), '
                'anchor = "center", target = c.center)\n'
                'c.add(image("rb.png"), size = (8mm, 8mm), fit = "cover", anchor = "top_left", target = c.top_left)\n')
    translucent = ('c = canvas(size = (40, 20), background = "#ffffff")\n'
                   'c.add(rect(size = (30, 10), fill = "#00ff0040", border_color = "rgba(0, 0, 255, 0.5)", '
                   'border_width = 1), anchor = "center", target = c.center)\n'
                   'c.add(ellipse(size = (10, 10), fill = radial_gradient(stops = [(0, "#ff000080"), (1, "#ffffff")])))\n'
                   'c.add(text("T", font_family = "DejaVuSans.ttf", color = "#0000ff80"))\n')
    formula = 'c = canvas(size = (40, 20))\nc.add(formula("x^2"), anchor = "center", target = c.center)\n'

    def ids():
        files = [export(work, f"ids{i}", gradient.format(colour), f"ids{i}.svg").decode()
                 for i, colour in enumerate(("#ff0000", "#0000ff"))]
        prefixes = []
        for svg in files:
            defined = re.findall(r"\bid='([^']*)'", svg)
            used = set(re.findall(r"url\(#([^)]*)\)", svg))
            found = {d[:10] for d in defined}
            if len(defined) < 2 or len(found) != 1 or not re.fullmatch(r"q[0-9a-f]{8}-", found.pop()):
                return f"ids without one prefix of the file's own: {defined}"
            if not used <= set(defined):
                return f"references {used} to ids {defined}"
            prefixes.append(defined[0][:10])
        if prefixes[0] == prefixes[1]:
            return f"two documents share the id prefix {prefixes[0]}"
        if export(work, "ids0", gradient.format("#ff0000"), "ids0.svg").decode() != files[0]:
            return "the ids differ between two runs"

    def images():
        source = gradient.format("#ff0000") + ('c.add(ellipse(size = (10, 10), fill = image_fill(src = "rb.png")), '
                                               'anchor = "bottom_right", target = c.bottom_right)\n')
        svg = export(work, "href", source, "href.svg").decode()
        # The picture of the image and of the paint is carried once, and both refer to it.
        if (svg.count(" xlink:href='data:image/png;base64,") != 1 or svg.count("<use xlink:href='#") != 2
                or " href=" in svg):
            return "images not written under xlink:href alone"

    def colours():
        svg = export(work, "alpha", translucent, "alpha.svg").decode()
        # Quotes either way; the stroke's width stands between its colour and its opacity.
        wanted = ("fill=.#00ff00. fill-opacity=.0.25098039215686274.", "stroke=.#0000ff. [^>]*stroke-opacity=.0.5.",
                  "stop-color=.#ff0000. stop-opacity=.0.5019607843137255.",
                  "fill=.#0000ff. fill-opacity=.0.5019607843137255.")
        missing = [w for w in wanted if not re.search(w, svg)]
        if "rgba(" in svg or missing:
            return f"rgba() colours or missing {missing}"

    def subset_faces():
        source = 'c = canvas(size = (40, 20))\nc.add(text("Ab", font_family = "DejaVuSans.ttf"))\n'
        svg = export(work, "ab", source, "ab.svg").decode()
        faces = re.findall(r"src:url\(data:font/ttf;base64,([A-Za-z0-9+/=]*)\)", svg)
        if len(faces) != 1:
            return f"{len(faces)} embedded faces"
        face = base64.b64decode(faces[0])
        whole = os.path.getsize(os.path.join(work, "DejaVuSans.ttf"))
        if len(face) > whole // 20 or not {ord("A"), ord("b")} <= cmap_characters(face):
            return f"a face of {len(face)} bytes (the file has {whole}) mapping {sorted(cmap_characters(face))[:8]}"
        if export(work, "ab", source, "ab.svg").decode() != svg:
            return "the embedded face differs between two runs"

    def page_groups():
        opaque = export(work, "opaque", 'c = canvas(size = (20, 10), background = "#336699")\n', "opaque.pdf")
        clear = export(work, "clear", translucent, "clear.pdf")
        with_formula = export(work, "formula_group", formula, "formula_group.pdf")
        groups = [b"/Group" in pdf for pdf in (opaque, with_formula, clear)]
        if groups != [False, False, True]:
            return f"page groups (opaque, formula, translucent): {groups}"

    def formula_text():
        export(work, "copied", formula, "copied.pdf")
        subprocess.run(["qpdf", "--qdf", "--object-streams=disable", "copied.pdf", "copied-qdf.pdf"], cwd=work,
                       check=True)
        with open(os.path.join(work, "copied-qdf.pdf"), "rb") as f:
            pdf = f.read().decode("latin-1")
        maps = dict(re.findall(r"<([0-9A-F]{4})> <([0-9A-F]{4,8})>\n", pdf))
        shown = re.search(r"/QvFormula [0-9.]+ Tf\n[^<]*<([0-9A-Fa-f]*)> Tj", pdf)
        if not shown:
            return "no formula text"
        codes = re.findall("....", shown.group(1).upper())
        copied = "".join(chr(int(maps[c], 16)) if c in maps else "?" for c in codes)
        if copied != "x^2":
            return f"the formula's codes map to {copied!r}"
        # The layer's face is a subset: named as one, and holding only the few glyphs the source draws.
        if not re.search(r"/FontName /[A-Z]{6}\+KaTeX_Main-Regular", pdf):
            return "the formula face is not named as a subset"
        sizes = [int(n) for n in re.findall(r"/Length1 (\d+)", pdf)]
        if not sizes or max(sizes) > 12000:
            return f"embedded face files of {sizes} bytes"

    rows = (("SVG ids of the file's own", ids), ("images under xlink:href", images),
            ("colours without rgba()", colours), ("faces reduced to their glyphs", subset_faces),
            ("page groups only for translucency", page_groups), ("formula text through ToUnicode", formula_text))
    for what, case in rows:
        if what.startswith("formula") and shutil.which("qpdf") is None:
            print(f"qpdf missing: {what} skipped")
            continue
        problem = case()
        check(problem is None, f"{what}: {problem}")


def line_directions(rows, box):
    """How much the pixels of `box` (x0, y0, x1, y1) differ from their neighbour about 3 px away along the
    directions 0, 45, 90 and 135 degrees (counter-clockwise on the page): lines show least difference along
    themselves. Returns the directions, the least different first."""
    steps = {0: (3, 0), 45: (2, -2), 90: (0, -3), 135: (-2, -2)}
    x0, y0, x1, y1 = box
    score = {}
    for angle, (dx, dy) in steps.items():
        total = 0
        for y in range(y0 + 3, y1 - 3):
            for x in range(x0 + 3, x1 - 3):
                total += abs(pixel(rows, x, y)[1] - pixel(rows, x + dx, y + dy)[1])
        score[angle] = total
    return sorted(score, key=score.get)


def hatch_directions(work):
    """`angle` of a hatch paint is the direction of its lines on the page (45, a "/", when not given), in
    the PNG and in the PDF alike; a cross draws that direction and the one across it."""
    for pattern, angle, expected in (("slash", None, {45}), ("slash", 0, {0}), ("slash", 45, {45}),
                                     ("slash", 90, {90}), ("slash", 135, {135}), ("slash", -45, {135}),
                                     ("cross", 0, {0, 90}), ("cross", None, {45, 135})):
        given = "" if angle is None else f", angle = {angle}"
        source = ('c = canvas(size = (60, 40), background = "#ffffff")\n'
                  'c.add(rect(size = (50, 30), border_width = 0, fill = hatch(pattern = "' + pattern +
                  '", color = "#000000", spacing = 3mm, line_width = 0.6mm' + given +
                  ')), anchor = "center", target = c.center)\n')
        w, h, png = pixels(export(work, "angle", source, "angle.png"))
        export(work, "angle", source, "angle.pdf")
        pdf = page_pixels(work, "angle.pdf", w, h)
        box = (w // 12 + 4, h // 8 + 4, w - w // 12 - 4, h - h // 8 - 4)
        for what, rows in (("PNG", png), ("PDF", pdf)):
            found = set(line_directions(rows, box)[:len(expected)])
            check(found == expected, f"{what} hatch {pattern} angle {angle}: lines along {found}, not {expected}")


def plot_paints(work):
    """Paints given to plot layers are drawn as given: a bar's `hatch(...)` keeps its pattern, colour and
    angle (red horizontal and vertical lines over a white bar), and `marker_fill` as a list colours each
    marker."""
    bar = ('c = canvas(size = (80, 60), background = "#ffffff")\n'
           'p = plot(size = (80, 60), margins = [5, 5, 5, 5], x = axis(range = [0, 1], tick_labels = false), '
           'y = axis(range = [0, 1], tick_labels = false))\n'
           'p.bar(positions = [0.5], values = [1], data_width = 1, fill = "#ffffff", border_width = 0, '
           'hatch = hatch(pattern = "cross", color = "#ff0000", angle = 0, spacing = 3mm, line_width = 0.6mm))\n'
           'c.add(p)\n')
    w, h, rows = pixels(export(work, "bar", bar, "bar.png"))
    box = (w // 8, h // 8, w - w // 8, h - h // 8)
    red = sum(1 for y in range(box[1], box[3]) for x in range(box[0], box[2])
              if pixel(rows, x, y)[0] > 200 and pixel(rows, x, y)[1] < 120)
    check(red > (box[2] - box[0]) * (box[3] - box[1]) // 10, f"{red} red hatch pixels in the bar")
    found = set(line_directions(rows, box)[:2])
    check(found == {0, 90}, f"bar hatch lines along {found}, not 0 and 90")

    markers = ('c = canvas(size = (80, 60), background = "#ffffff")\n'
               'p = plot(size = (80, 60), margins = [5, 5, 5, 5], x = axis(range = [0, 4], tick_labels = false), '
               'y = axis(range = [0, 1], tick_labels = false))\n'
               'p.scatter(x = [1, 2, 3], y = [0.5, 0.5, 0.5], marker_size = 6mm, '
               'marker_fill = ["#ff0000", "#00ff00", "#0000ff"])\n'
               'c.add(p)\n')
    w, h, rows = pixels(export(work, "markers", markers, "markers.png"))
    px_per_mm = w / 80
    for i, colour in enumerate(((255, 0, 0), (0, 255, 0), (0, 0, 255))):
        x = round((5 + 70 * (i + 1) / 4) * px_per_mm)
        y = round(30 * px_per_mm)
        got = pixel(rows, x, y)[:3]
        check(all(abs(a - b) <= 8 for a, b in zip(got, colour)), f"marker {i} drawn in {got}, not {colour}")


def pdf_markers(work):
    """A scatter's PDF places one form per marker shape at every point: the page looks like the PNG (opaque
    and translucent fills, outlined translucent markers, which the reader paints as a group each, and a
    marker set inside a translucent layer), and the file grows by a few bytes a marker rather than by a path
    each."""
    count = 1500
    with open(os.path.join(work, "pts.csv"), "w") as f:
        f.write("x,y,c\n")
        for i in range(count):
            f.write(f"{(i * 0.618034) % 1:.5f},{(i * 0.414214 + 0.3 * (i % 7) / 7) % 1:.5f},{i % 4}\n")
    fills = ", ".join('"' + ("#1f77b4", "#ff7f0e80", "#2ca02c", "#d62728")[i % 4] + '"' for i in range(count))
    source = ('c = canvas(size = (90, 70), background = "#ffffff")\n'
              'p = plot(size = (80, 60))\n'
              't = table("pts.csv")\n'
              'p.scatter(x = t["x"], y = t["y"], marker_size = 1.2, marker_fill = [' + fills + '])\n'
              'p.scatter(x = t["y"], y = t["x"], marker_size = 1.6, marker = "diamond", opacity = 0.5, '
              'marker_border_color = "#000000", marker_border_width = 0.25)\n'
              'p.scatter(x = [0.2, 0.5, 0.8], y = [0.5, 0.5, 0.5], marker_size = 6mm, marker = "triangle", '
              'opacity = 0.7)\n'
              'c.add(p, offset = (5, 5))\n')
    pdf = export(work, "scatter", source, "scatter.pdf")
    w, h, drawn = pixels(export(work, "scatter", source, "scatter.png"))
    # Thousands of anti-aliased edges over each other, rasterised by two libraries: the mean difference and
    # the share of channels far off are what tell a wrong colour, size or opacity (each flagged some 20 % of
    # the channels), where the exact tolerance of `close_images` would flag every edge.
    mean, far = image_difference(page_pixels(work, "scatter.pdf", w, h), drawn)
    check(mean < 8 and far < 0.03, f"scatter PDF page differs from the PNG: mean {mean:.2f}, {far:.3%} far off")
    # Drawn as a path each, the markers took some 250 bytes each.
    markers = 2 * count + 3
    check(len(pdf) < 30000 + 20 * markers, f"scatter PDF of {len(pdf)} bytes for {markers} markers")


def pdf_text_settings(work):
    """Text in many sizes, colours and turns in one document is drawn from one embedded copy of its face
    (not one per setting), and its words are found in the PDF."""
    lines = ['c = canvas(size = (120, 90), background = "#ffffff")']
    words = []
    for i in range(60):
        word = f"word{i}x"
        words.append(word)
        lines.append(f'c.add(text("{word} Label", font_family = "DejaVuSans.ttf", font_size = {4 + i * 0.25}pt, '
                     f'color = "#{(i * 37) % 256:02x}{(i * 91) % 256:02x}{(i * 53) % 200:02x}"), '
                     f'offset = ({(i % 4) * 30}, {(i // 4) * 5 + 3}), rotation = {(i % 3) * 10})')
    source = "\n".join(lines) + "\n"
    export(work, "settings", source, "settings.pdf")
    fonts = subprocess.run(["pdffonts", "settings.pdf"], cwd=work, capture_output=True, text=True).stdout
    check(fonts.count("DejaVuSans") == 1, f"one embedded face for every setting: {fonts}")
    text = subprocess.run(["pdftotext", "settings.pdf", "-"], cwd=work, capture_output=True, text=True).stdout
    # Text turned by other than quarter turns comes out of pdftotext in pieces: the upright words are read.
    missing = [w for i, w in enumerate(words) if i % 3 == 0 and w not in text]
    check(not missing, f"words not found in the PDF's text: {missing}")


def ink_right_edges(rows, bpp, dpi, tops, height):
    """Per band of rows (top and height in millimetres), the rightmost column whose pixel is darker than
    mid-grey over white; None for a band without ink."""
    edges = []
    for top in tops:
        right = None
        for y in range(round(top * dpi / 25.4), min(len(rows), round((top + height) * dpi / 25.4))):
            row = rows[y]
            for x in range(len(row) // bpp - 1, -1, -1):
                if right is not None and x <= right:
                    break
                value = row[x * bpp]
                if bpp == 4:
                    alpha = row[x * bpp + 3] / 255
                    value = value * alpha + 255 * (1 - alpha)
                if value < 128:
                    right = x
                    break
        edges.append(right)
    return edges


def ligature_lines(work):
    """Right-aligned lines full of ligatures end where layout ended them, in the PNG and on the PDF page,
    and their words come out of the PDF whole. Layout shapes with the standard ligatures; a drawing that
    shaped again without them set each "ffi", "ffl", "fi" and "fl" wider and ran past the right edge (some
    5 pixels at 200 DPI here). The last line ends in the same glyphs without a ligature: its ink edge is
    where all three must end."""
    lines = ["official affluent fifty staffing", "ffi ffl fi fl ffi ffl fi fl sing", "sing"]
    tops = [5 + 20 * k for k in range(len(lines))]
    source = 'c = canvas(size = (200, 65), background = "#ffffff")\n' + "".join(
        f'c.add(text("{line}", font_family = "DejaVuSans.ttf", font_size = 32pt, align = "right", '
        f'size = (190mm, auto)), offset = (5mm, {top}mm))\n' for line, top in zip(lines, tops))
    dpi = 200
    _, _, rows = pixels(export(work, "ligatures", source, "ligatures.png", ("--dpi", str(dpi))))
    png = ink_right_edges(rows, 4, dpi, tops, 16)
    check(None not in png, f"ligature lines: a line without ink in the PNG {png}")
    if None in png:
        return
    for line, edge in zip(lines, png):
        check(abs(edge - png[-1]) <= 1.5, f"PNG: {line!r} ends at pixel {edge}, the laid-out edge is {png[-1]}")
    if shutil.which("pdftoppm") is None:
        return
    export(work, "ligatures", source, "ligatures.pdf")
    subprocess.run(["pdftoppm", "-r", str(dpi), "-png", "-singlefile", "ligatures.pdf", "ligatures-page"],
                   cwd=work, check=True)
    with open(os.path.join(work, "ligatures-page.png"), "rb") as f:
        parts = chunks(f.read())
    w, h = struct.unpack(">II", parts[0][1][:8])
    page = ink_right_edges(unfiltered_rows(parts, w, h, 3), 3, dpi, tops, 16)
    check(None not in page, f"ligature lines: a line without ink on the PDF page {page}")
    if None in page:
        return
    # poppler draws the glyphs up to three pixels from where cairo does (its own rasteriser): each line is held
    # to the page's own edge of the last line, and to the PNG within that.
    for line, edge, drawn in zip(lines, page, png):
        check(abs(edge - page[-1]) <= 1.5 and abs(edge - drawn) <= 3.5,
              f"PDF: {line!r} ends at pixel {edge} (PNG {drawn}), the laid-out edge is {page[-1]}")
    text = subprocess.run(["pdftotext", "ligatures.pdf", "-"], cwd=work, capture_output=True, text=True).stdout
    words = " ".join(text.split())
    for line in lines:
        check(line in words, f"PDF text: {line!r} not found in {words!r}")


def text_extraction(work):
    """The text of a PDF comes back letter for letter from readers that take it from the fonts' character
    maps (mutool) and from those that prefer a marked actual text (pdftotext): ligatures, a run of a single
    digit beside them, Latin with Greek (a face that cairo writes as a simple and a composite font) and
    Hebrew with digits. pdftotext gives mixed-direction lines in reading order, mutool in an order of its own
    (as it does for cairo's ordinary text from librsvg): its words are looked for one by one. Every font of the face carries its map to the text, and the face
    is at most two fonts, whatever the number of runs."""
    readers = [("pdftotext", ["pdftotext", "faces.pdf", "-"], False)]
    if shutil.which("mutool"):
        readers.append(("mutool", ["mutool", "draw", "-q", "-F", "txt", "-o", "-", "faces.pdf"], True))
    rows = (("ligatures", ["office fluffy"]),
            ("a lone digit beside ligatures", ["5", "official"]),
            ("Latin and Greek", ["naïve Ωmega"]),
            ("Hebrew with digits", ["שלום עולם 12"]),
            ("Vietnamese, letters with two marks", ["Tiếng Việt ở đây"]))
    for what, lines in rows:
        source = 'c = canvas(size = (120, 60), background = "#ffffff")\n' + "".join(
            f'c.add(text("{line}", font_family = "DejaVuSans.ttf", font_size = 12pt), offset = (5mm, {5 + 15 * k}mm))\n'
            for k, line in enumerate(lines))
        export(work, "faces", source, "faces.pdf")
        listed = subprocess.run(["pdffonts", "faces.pdf"], cwd=work, capture_output=True, text=True).stdout
        # name, type words, encoding, then the emb, sub, uni columns and the object's number
        fonts = [line.split() for line in listed.splitlines()[2:] if line.strip()]
        check(1 <= len(fonts) <= 2 and all(f[0].endswith("+DejaVuSans") and f[-3] == "yes" for f in fonts),
              f"{what}: the fonts of the PDF are {listed!r}")
        for reader, command, by_word in readers:
            text = subprocess.run(command, cwd=work, capture_output=True, text=True).stdout
            # pdftotext marks right-to-left stretches with embedding controls
            words = " ".join(re.sub("[\u200e\u200f\u202a-\u202e]", "", text).split())
            for part in [w for line in lines for w in line.split()] if by_word else lines:
                check(part in words, f"{what}: {reader} gives {words!r}, without {part!r}")


def pdf_objects(data):
    """The objects of a PDF file as written without object streams: number -> (dictionary text, decoded
    stream or None)."""
    objects = {}
    for m in re.finditer(rb"(\d+) 0 obj(.*?)endobj", data, re.S):
        body = m.group(2)
        at = body.find(b"stream")
        if at < 0:
            objects[int(m.group(1))] = (body, None)
            continue
        start = at + len(b"stream") + (2 if body[at + 6:at + 8] == b"\r\n" else 1)
        stream = body[start:body.rfind(b"endstream")]
        if b"/FlateDecode" in body[:at]:
            stream = zlib.decompressobj().decompress(stream)
        objects[int(m.group(1))] = (body[:at], stream)
    return objects


def literal_bytes(text):
    """The bytes of a PDF literal string's body."""
    out, i = bytearray(), 0
    while i < len(text):
        c = text[i]
        if c == 0x5C:
            n = text[i + 1]
            if 0x30 <= n <= 0x37:
                digits = re.match(rb"[0-7]{1,3}", text[i + 1:i + 4]).group(0)
                out.append(int(digits, 8) & 0xFF)
                i += 1 + len(digits)
                continue
            out.append({0x6E: 10, 0x72: 13, 0x74: 9, 0x62: 8, 0x66: 12}.get(n, n))
            i += 2
            continue
        out.append(c)
        i += 1
    return bytes(out)


def mapped_text(data):
    """The page's text as a reader that goes by the fonts' maps to text alone reads it: every shown string's
    codes through its font's ToUnicode map, in the order the content shows them (marked actual text
    ignored), each text object on a line of its own."""
    objects = pdf_objects(data)
    maps = {}  # font resource name -> (code width in bytes, {code: text})
    for number, (head, _) in objects.items():
        for name, ref in re.findall(rb"/([A-Za-z][\w.+-]*) (\d+) 0 R", head):
            font = objects.get(int(ref), (b"", None))[0]
            if b"/Type /Font" not in font and b"/Type/Font" not in font:
                continue
            unicode = re.search(rb"/ToUnicode (\d+) 0 R", font)
            table = {}
            if unicode:
                cmap = objects[int(unicode.group(1))][1].decode("latin-1")
                for block in re.findall(r"beginbfchar(.*?)endbfchar", cmap, re.S):
                    for code, text in re.findall(r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]*)>", block):
                        table[int(code, 16)] = bytes.fromhex(text).decode("utf-16-be", "replace")
                for block in re.findall(r"beginbfrange(.*?)endbfrange", cmap, re.S):
                    for lo, hi, text in re.findall(r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>", block):
                        for k in range(int(lo, 16), int(hi, 16) + 1):
                            table[k] = chr(int(text, 16) + k - int(lo, 16))
            maps[name.decode()] = (2 if b"/Type0" in font else 1, table)
    lines = []
    for _, (head, stream) in sorted(objects.items()):
        if stream is None or b" Tf" not in stream:
            continue
        width, table = 1, {}
        stream = re.sub(rb"<<.*?>>\s*BDC", b"", stream, flags=re.S)  # the marked actual text is not read
        for token in re.finditer(rb"/([\w.+-]+)\s+[\d.]+\s+Tf|<([0-9a-fA-F]*)>|\(((?:\\.|[^\\)])*)\)|\bBT\b", stream):
            if token.group(0) == b"BT":
                lines.append("")
            elif token.group(1):
                width, table = maps.get(token.group(1).decode(), (1, {}))
            else:
                codes = bytes.fromhex(token.group(2).decode()) if token.group(2) is not None else \
                    literal_bytes(token.group(3))
                for k in range(0, len(codes) - width + 1, width):
                    lines[-1] += table.get(int.from_bytes(codes[k:k + width], "big"), "\ufffd")
    return lines


def reordered_text_extraction(work):
    """Devanagari whose glyphs stand in another order than their characters (the vowel sign of कि drawn
    before its consonant, the conjunct of त्रि after it) or overlap them without an advance (the conjunct
    of द्वा), beside the same glyphs in their own order (क, त): every reader gives back the words, both those
    that take the text from the fonts' character maps alone (mutool) and those that prefer a marked actual
    text (pdftotext). The map can give each glyph one text only, so a glyph that stands for other
    characters in another place (the ह of हिं, a glyph of the face's own character map, which gives ह
    elsewhere) is drawn from another font of the face."""
    lines = ["कि क त्रि त", "नमस्ते द्वारा कि", "हिंदी"]
    source = 'c = canvas(size = (120, 60), background = "#ffffff")\n' + "".join(
        f'c.add(text("{line}", font_family = "devanagari.ttf", font_size = 12pt), offset = (5mm, {5 + 15 * k}mm))\n'
        for k, line in enumerate(lines))
    data = export(work, "devanagari", source, "devanagari.pdf")
    # The fonts' maps alone give the words in the order the glyphs are drawn.
    mapped = " ".join(mapped_text(data))
    for word in [w for line in lines for w in line.split()]:
        check(word in mapped, f"Devanagari: the fonts' maps give {mapped!r}, without {word!r}")
    readers = [("pdftotext", ["pdftotext", "devanagari.pdf", "-"])]
    if shutil.which("mutool"):
        readers.append(("mutool", ["mutool", "draw", "-q", "-F", "txt", "-o", "-", "devanagari.pdf"]))
    if shutil.which("gs"):
        readers.append(("gs", ["gs", "-q", "-sDEVICE=txtwrite", "-o", "-", "devanagari.pdf"]))
    for reader, command in readers:
        text = subprocess.run(command, cwd=work, capture_output=True, text=True).stdout
        words = " ".join(text.split())
        for word in [w for line in lines for w in line.split()]:
            check(word in words.split(), f"Devanagari: {reader} gives {words!r}, without {word!r}")
    listed = subprocess.run(["pdffonts", "devanagari.pdf"], cwd=work, capture_output=True, text=True).stdout
    fonts = [line.split() for line in listed.splitlines()[2:] if line.strip()]
    check(all(f[-3] == "yes" for f in fonts) and len(fonts) <= 4,
          f"Devanagari: the fonts of the PDF are {listed!r}")


def cluster_text_extraction(work):
    """Clusters of more glyphs than characters come back letter for letter from the fonts' maps: Thai "ำ"
    (drawn as a ring and a vowel, a tone mark between; the ring stands for no text) and stacked tone marks.
    Each reader on the machine is asked: pdftotext, mutool (which copies through the maps alone) and
    Ghostscript's txtwrite."""
    thai = ["น้ำใส ทำงาน คำถาม ที่", "ที่นี่ กิน"]
    lines = [(line, "thai.ttf") for line in thai]
    source = 'c = canvas(size = (120, 75), background = "#ffffff")\n' + "".join(
        f'c.add(text("{line}", font_family = "{face}", font_size = 12pt), offset = (5mm, {5 + 15 * k}mm))\n'
        for k, (line, face) in enumerate(lines))
    data = export(work, "clusters", source, "clusters.pdf")
    # The fonts' maps alone, the glyphs in the order they are drawn (a glyph that stands for no text ends a
    # text object: the pieces are joined as they come).
    mapped = "".join(mapped_text(data))
    check("\ufffd" not in mapped, f"clusters: the fonts' maps give {mapped!r}, with a replacement character")
    for word in [w for line, _ in lines for w in line.split()]:
        check(word in mapped, f"clusters: the fonts' maps give {mapped!r}, without {word!r}")
    readers = [("pdftotext", ["pdftotext", "clusters.pdf", "-"], thai)]
    if shutil.which("mutool"):
        readers.append(("mutool", ["mutool", "draw", "-q", "-F", "txt", "-o", "-", "clusters.pdf"], thai))
    if shutil.which("gs"):
        readers.append(("gs", ["gs", "-q", "-sDEVICE=txtwrite", "-o", "-", "clusters.pdf"], thai))
    for reader, command, wanted in readers:
        text = subprocess.run(command, cwd=work, capture_output=True, text=True).stdout
        words = " ".join(text.split()).split()
        for word in [w for line in wanted for w in line.split()]:
            check(word in words, f"clusters: {reader} gives {words!r}, without {word!r}")


def font_table(font, tag):
    """The bytes of one table of a TrueType file."""
    (count,) = struct.unpack(">H", font[4:6])
    for i in range(count):
        if font[12 + 16 * i:16 + 16 * i] == tag:
            at, length = struct.unpack(">II", font[20 + 16 * i:28 + 16 * i])
            return font[at:at + length]
    return b""


def font_glyph_metrics(font):
    """A TrueType file's units per em, its map from characters to glyphs (format 4) and its advances."""
    (upem,) = struct.unpack(">H", font_table(font, b"head")[18:20])
    (metrics,) = struct.unpack(">H", font_table(font, b"hhea")[34:36])
    hmtx = font_table(font, b"hmtx")
    advances = [struct.unpack(">H", hmtx[4 * i:4 * i + 2])[0] for i in range(metrics)]
    cmap = font_table(font, b"cmap")
    glyphs = {}
    (subtables,) = struct.unpack(">H", cmap[2:4])
    for i in range(subtables):
        (offset,) = struct.unpack(">I", cmap[8 + 8 * i:12 + 8 * i])
        if struct.unpack(">H", cmap[offset:offset + 2])[0] != 4:
            continue
        sub = cmap[offset:]
        segments = struct.unpack(">H", sub[6:8])[0] // 2
        ends = struct.unpack(f">{segments}H", sub[14:14 + 2 * segments])
        starts = struct.unpack(f">{segments}H", sub[16 + 2 * segments:16 + 4 * segments])
        deltas = struct.unpack(f">{segments}h", sub[16 + 4 * segments:16 + 6 * segments])
        ranges_at = 16 + 6 * segments
        ranges = struct.unpack(f">{segments}H", sub[ranges_at:ranges_at + 2 * segments])
        for k, (a, b, d, r) in enumerate(zip(starts, ends, deltas, ranges)):
            for c in range(a, min(b, 0xFFFE) + 1):
                if r == 0:
                    glyphs[chr(c)] = (c + d) & 0xFFFF
                else:
                    at = ranges_at + 2 * k + r + 2 * (c - a)
                    g = struct.unpack(">H", sub[at:at + 2])[0]
                    glyphs[chr(c)] = (g + d) & 0xFFFF if g else 0
        break
    return upem, glyphs, advances


def width_entries(body):
    """The widths by code of a CID font's /W array body: "first [w1 w2 ...]" and "first last w" entries."""
    table, tokens = {}, re.findall(rb"\[[^\]]*\]|[-+\d.]+", body)
    i = 0
    while i + 1 < len(tokens):
        if tokens[i + 1].startswith(b"["):
            for k, value in enumerate(tokens[i + 1][1:-1].split()):
                table[int(tokens[i]) + k] = float(value)
            i += 2
        elif i + 2 < len(tokens):
            for code in range(int(tokens[i]), int(tokens[i + 1]) + 1):
                table[code] = float(tokens[i + 2])
            i += 3
        else:
            break
    return table


def shown_widths(data):
    """The widths by code of the page's CID-keyed fonts (their /W arrays and default widths)."""
    objects = pdf_objects(data)
    out = {}
    for head, _ in objects.values():
        if b"/CIDFontType2" not in head:
            continue
        default = re.search(rb"/DW ([\d.]+)", head)
        w = re.search(rb"/W \[(.*)\]", head, re.S)
        table = width_entries(w.group(1) if w else b"")
        out.update(table)
        out["default"] = float(default.group(1)) if default else 1000.0
    return out


def shown_glyphs(data):
    """Every glyph that the page's text operators show: (font resource name, code, x, y on the page in
    points), read by value from the content (q, Q, cm, Tf, Tm, TJ and Tj of two-byte codes) and the
    fonts' widths."""
    objects = pdf_objects(data)
    widths = {}  # font resource name -> {code: width}
    for _, (head, _) in objects.items():
        for name, ref in re.findall(rb"/([A-Za-z][\w.+-]*) (\d+) 0 R", head):
            font = objects.get(int(ref), (b"", None))[0]
            descendant = re.search(rb"/DescendantFonts \[\s*(\d+) 0 R", font)
            if not descendant:
                continue
            w = re.search(rb"/W \[(.*)\]", objects[int(descendant.group(1))][0], re.S)
            table = width_entries(w.group(1) if w else b"")
            default = re.search(rb"/DW ([\d.]+)", objects[int(descendant.group(1))][0])
            table["default"] = float(default.group(1)) if default else 1000.0
            widths[name.decode()] = table
    out = []
    token = re.compile(rb"/[^\s/\[\]<>()]+|<[0-9A-Fa-f]*>|\((?:\\.|[^\\)])*\)|\[|\]|[-+]?(?:\d+\.?\d*|\.\d+)|"
                       rb"[A-Za-z'\"*]+")

    def multiply(a, b):
        return [a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
                a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]]

    for _, (head, stream) in sorted(objects.items()):
        if stream is None or b" Tf" not in stream:
            continue
        ctm, stack, operands, array, font, tm, pen = [1, 0, 0, 1, 0, 0], [], [], None, None, None, 0.0
        for m in token.finditer(stream):
            t = m.group(0)
            if t == b"[":
                array = []
            elif t == b"]":
                operands.append(array)
                array = None
            elif t[:1] in b"</(" or t[:1].isdigit() or t[:1] in b"-+.":
                value = t if t[:1] in b"</(" else float(t)
                (array if array is not None else operands).append(value)
            else:
                if t == b"q":
                    stack.append(ctm)
                elif t == b"Q":
                    ctm = stack.pop()
                elif t == b"cm":
                    ctm = multiply(operands[-6:], ctm)
                elif t == b"Tf":
                    font = operands[-2].decode()[1:]
                elif t == b"Tm":
                    tm, pen = operands[-6:], 0.0
                elif t in (b"TJ", b"Tj") and operands and tm:
                    items = operands[-1] if t == b"TJ" else [operands[-1]]
                    for item in items:
                        if isinstance(item, float):
                            pen -= item / 1000
                            continue
                        if not item.startswith(b"<"):
                            continue  # one-byte codes of a simple font: no glyph index
                        codes = bytes.fromhex(item[1:-1].decode())
                        for k in range(0, len(codes) - 1, 2):
                            code = int.from_bytes(codes[k:k + 2], "big")
                            page = multiply(multiply([1, 0, 0, 1, pen, 0], tm), ctm)
                            out.append((font, code, page[4], page[5]))
                            table = widths.get(font, {})
                            pen += table.get(code, table.get("default", 1000)) / 1000
                operands = []
    return out


def pdf_text_operators(work):
    """Glyph runs of a face that the PDF writer embeds itself are text objects of the page: each glyph
    shown by its glyph index (a font of Identity encoding over a CID-keyed TrueType subset of the face),
    where layout put it, and mapped to its character. A run without kerning stands glyph by glyph at the
    advances of the face (read from the fixture's own tables); "AV" is kerned closer than A's advance;
    the ligature of "fi" maps to its letters (its presentation form, which readers expand); no placeholder
    image is left in the file."""
    with open(os.path.join(FIXTURES, "fonts", "DejaVuSans.ttf"), "rb") as f:
        upem, cmap, advances = font_glyph_metrics(f.read())
    size = 20  # points
    rows = (("plain", "HIN", (5, 10)), ("kerned", "AV", (5, 25)), ("ligature", "fish", (60, 25)))
    source = 'c = canvas(size = (120, 40), background = "#ffffff")\n' + "".join(
        f'c.add(text("{t}", font_family = "DejaVuSans.ttf", font_size = {size}pt), offset = ({x}mm, {y}mm))\n'
        for _, t, (x, y) in rows)
    data = export(work, "operators", source, "operators.pdf")
    objects = pdf_objects(data)
    check(not any(b"/Subtype /Image" in head for head, _ in objects.values()),
          "text operators: a placeholder image is left in the file")
    fonts = [head for head, _ in objects.values() if b"/Subtype /Type0" in head]
    check(fonts and all(b"/Identity-H" in head and b"/ToUnicode" in head for head in fonts),
          f"text operators: the fonts are {fonts!r}")
    check(any(b"/CIDFontType2" in head and b"/CIDToGIDMap" in head for head, _ in objects.values()),
          "text operators: no CID-keyed TrueType font with a map from codes to glyphs")
    shown = shown_glyphs(data)
    by_code = {}
    for _, code, x, y in shown:
        by_code.setdefault(code, []).append((x, y))
    # Each code is the face's glyph index: its width in the font is that glyph's advance.
    widths = shown_widths(data)
    for c in "HINAV":
        w = widths.get(cmap[c], widths.get("default"))
        check(w is not None and abs(w - advances[cmap[c]] * 1000 / upem) < 0.01,
              f"text operators: the width of code {cmap[c]} ({c!r}) is {w}, not its glyph's advance")
    mm = 72 / 25.4
    # The plain run: its glyphs, in order, at the advances of the face from the run's left edge.
    plain = [cmap[c] for c in "HIN"]
    at = [(code, x, y) for _, code, x, y in shown if code in plain]
    check([code for code, _, _ in at] == plain, f"text operators: the plain run shows {at}, not the glyphs {plain}")
    if [code for code, _, _ in at] == plain:
        expected = 5 * mm
        for (code, x, y), c in zip(at, "HIN"):
            check(abs(x - expected) < 0.01 and abs(y - at[0][2]) < 1e-6,
                  f"text operators: {c!r} at ({x:.4f}, {y:.4f}), expected x {expected:.4f} on the run's baseline")
            expected += advances[min(cmap[c], len(advances) - 1)] * size / upem
    a, v = by_code.get(cmap["A"]), by_code.get(cmap["V"])
    check(a and v and 0 < v[0][0] - a[0][0] < advances[cmap["A"]] * size / upem - 0.1,
          f"text operators: A at {a}, V at {v}: not kerned closer than A's advance")
    # The map to text: every glyph's code gives back its character; the ligature its letters.
    text = unicodedata.normalize("NFKC", "".join(mapped_text(data)))
    for _, t, _ in rows:
        check(t in text, f"text operators: the fonts' maps give {text!r}, without {t!r}")
    for c in "HINAVsh":
        check(cmap[c] in by_code, f"text operators: {c!r} is not shown by its glyph index {cmap[c]}")
    # Every code of the maps stands for one character: the ligature's glyph for "f", a code without advance
    # for "i" (Ghostscript reads an entry of several characters wrongly).
    longer = [t for t in re.findall(r"<[0-9A-Fa-f]{4}> <([0-9A-Fa-f]*)>", "".join(
        stream.decode("latin-1") for _, stream in objects.values() if stream and b"beginbfchar" in stream))
        if len(bytes.fromhex(t).decode("utf-16-be", "replace")) != 1]
    check(not longer, f"text operators: map entries of other than one character: {longer}")
    check("fish" in "".join(mapped_text(data)), f"text operators: the maps alone give {mapped_text(data)!r}")
    if shutil.which("gs"):
        text = subprocess.run(["gs", "-q", "-sDEVICE=txtwrite", "-o", "-", "operators.pdf"], cwd=work,
                              capture_output=True, text=True).stdout
        check("fish" in text.split(), f"text operators: Ghostscript gives {text!r}")


def text_free_libraries(work):
    """An export of a figure without text opens neither HarfBuzz nor Pango, nor reads fontconfig's
    configuration (which it would complain of, named by a file that is not there); a figure with text opens
    HarfBuzz, which shows that the dynamic loader's report would name them."""
    def initialised(name, source, output):
        with open(os.path.join(work, name + ".qui"), "w") as f:
            f.write(source)
        env = dict(os.environ, QUIVANE_NO_SYSTEM_FONTS="1", LD_DEBUG="libs",
                   FONTCONFIG_FILE=os.path.join(work, "absent", "fonts.conf"))
        result = subprocess.run([BIN, "render", name + ".qui", "-o", output], cwd=work, env=env,
                                capture_output=True, text=True)
        check(result.returncode == 0, f"{name} -> {output}: {result.returncode} {result.stderr[-300:]}")
        check("Fontconfig" not in result.stderr, f"{name} -> {output}: fontconfig read its configuration")
        return {os.path.basename(line.split("calling init:")[1].strip()).split(".so")[0]
                for line in result.stderr.splitlines() if "calling init:" in line}
    shapes = ('c = canvas(size = (40, 30), background = "#ffffff")\n'
              'c.add(rect(size = (20mm, 10mm), fill = "#3366cc", border_color = "#000000"), anchor = "center", '
              'target = c.center)\n')
    for output in ("shapes.png", "shapes.pdf"):
        loaded = initialised("shapes", shapes, output)
        text = {name for name in loaded if name.startswith(("libharfbuzz", "libpango"))}
        check("libcairo" in loaded and not text, f"a figure without text to {output} loads {sorted(text)}")
    words = ('c = canvas(size = (40, 30))\n'
             'c.add(text("Hi", font_family = "DejaVuSans.ttf"), anchor = "center", target = c.center)\n')
    check("libharfbuzz" in initialised("words", words, "words.png"), "text to PNG: HarfBuzz not seen loading")


def png_file(w, h, rgb):
    """A PNG file of 8-bit RGB rows, unfiltered."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + rgb[y * w * 3:(y + 1) * w * 3] for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def page_pixels(work, pdf, w, h):
    """The page rasterised at 96 DPI to exactly the PNG's pixel size."""
    subprocess.run(["pdftoppm", "-r", "96", "-scale-to-x", str(w), "-scale-to-y", str(h), "-png", "-singlefile",
                    pdf, "page"], cwd=work, check=True)
    return pixels(strip_to_rgba(os.path.join(work, "page.png")))[2]


def strip_to_rgba(path):
    """pdftoppm writes RGB: re-encode as RGBA with alpha 255 over white for comparison."""
    with open(path, "rb") as f:
        data = f.read()
    parts = chunks(data)
    w, h, depth, colour = struct.unpack(">IIBB", parts[0][1][:10])
    assert depth == 8 and colour == 2
    out = bytearray()
    for line in unfiltered_rows(parts, w, h, 3):
        out.append(0)
        for x in range(w):
            out += line[x * 3:x * 3 + 3] + b"\xff"
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(out))) + chunk(b"IEND", b"")


def image_difference(page_rows, png_rows):
    """The PNG composited over white against the opaque page, of equal size: the mean difference of the
    channels and the share of them off by more than 64."""
    far = total = 0
    summed = 0.0
    for a_row, b_row in zip(page_rows, png_rows):
        for i in range(0, len(a_row), 4):
            alpha = b_row[i + 3] / 255
            for k in range(3):
                d = abs(a_row[i + k] - (b_row[i + k] * alpha + 255 * (1 - alpha)))
                summed += d
                far += d > 64
            total += 3
    return summed / total, far / total


def close_images(page_rows, png_rows):
    """The PNG composited over white against the opaque page: equal size, and at most 2 % of the channels
    off by more than 8 (the two rasterisers anti-alias edges differently)."""
    if len(page_rows) != len(png_rows) or len(page_rows[0]) != len(png_rows[0]):
        return False
    off = total = 0
    for a_row, b_row in zip(page_rows, png_rows):
        for i in range(0, len(a_row), 4):
            alpha = b_row[i + 3] / 255
            for k in range(3):
                over_white = b_row[i + k] * alpha + 255 * (1 - alpha)
                d = abs(a_row[i + k] - over_white)
                if d > 8:
                    off += 1
            total += 3
    return off <= total * 0.02


main()
if failures:
    sys.exit(1)
print("export checks passed")
