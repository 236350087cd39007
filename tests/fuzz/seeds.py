#!/usr/bin/env python3
"""Writes the seed inputs and the dictionary of one fuzz target, taken from the tree at run time.

    seeds.py TARGET OUT_DIR DICT_FILE

Seeds are the documents, stylesheets and data files of tests/cases and examples, and the raw string
literals (R"(...)") of the unit tests that hold the same kind of text. The dictionary (libFuzzer's format)
lists the names the built-in catalog knows, so that mutations reach calls and options quickly.
"""

import codecs
import hashlib
import json
import pathlib
import re
import struct
import sys
import warnings
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
MAX_SEED = 8192  # bytes; longer files are left out (libFuzzer would cut them at -max_len anyway)

RAW_STRING = re.compile(r'R"([^(\s]{0,16})\((.*?)\)\1"', re.S)
STRING = re.compile(r'(?<![R\w])"((?:[^"\\\n]|\\.)*)"')


def tree_files(*patterns):
    for folder in ("tests", "examples"):
        for pattern in patterns:
            yield from sorted((ROOT / folder).rglob(pattern))


def raw_strings(folders, keep):
    for folder in folders:
        for path in sorted((ROOT / "tests" / folder).glob("*.cpp")):
            for match in RAW_STRING.finditer(path.read_text(encoding="utf-8", errors="replace")):
                if keep(match.group(2)):
                    yield match.group(2).encode()


def string_literals(folders, keep):
    """Ordinary string literals of the unit tests (escapes decoded) that `keep` accepts."""
    for folder in folders:
        for path in sorted((ROOT / "tests" / folder).glob("*.cpp")):
            for match in STRING.finditer(path.read_text(encoding="utf-8", errors="replace")):
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")  # C++ escapes Python does not know (\\u) stay as written
                    text = codecs.escape_decode(match.group(1).encode())[0]
                if keep(text):
                    yield text


def style_blocks(text):
    """The inner text of each `style { ... }` block of a document (braces balanced, quotes ignored)."""
    for match in re.finditer(r"\bstyle\s*\{", text):
        depth, i = 1, match.end()
        while i < len(text) and depth:
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        if depth == 0:
            yield text[match.end():i - 1].encode()


def document_seeds():
    for path in tree_files("*.qui"):
        yield path.read_bytes()
    yield from raw_strings(["engine", "scene", "parser", "validation", "style", "inspect", "cli"],
                           lambda s: "=" in s or "(" in s)


def analysis_seeds():
    yield from document_seeds()
    # The documents of the analysis tables: calls with named arguments, unfinished calls, chains.
    yield from string_literals(["analysis"], lambda b: b"(" in b or b"=" in b)


def stylesheet_seeds():
    for path in tree_files("*.qcss"):
        yield path.read_bytes()
    for path in tree_files("*.qui"):
        yield from style_blocks(path.read_text(encoding="utf-8", errors="replace"))
    yield from raw_strings(["style"], lambda s: ":" in s)
    yield from string_literals(["style"], lambda b: b"{" in b or b";" in b)


def csv_seeds():
    for path in tree_files("*.csv"):
        yield path.read_bytes()
    yield from raw_strings(["assets"], lambda s: "," in s and not s.lstrip().startswith(("{", "[")))
    yield from string_literals(["assets"], lambda b: b"\n" in b and not b.lstrip().startswith((b"{", b"[")))


def json_seeds():
    for path in tree_files("*.json"):
        yield path.read_bytes()
    yield from raw_strings(["assets"], lambda s: s.lstrip().startswith(("{", "[")))
    yield from string_literals(["assets"], lambda b: b.lstrip().startswith((b"{", b"[")))


def lsp_seeds():
    """One input per transcript of tests/lsp: its sent lines, framed and joined."""
    for path in sorted((ROOT / "tests" / "lsp" / "cases").glob("*.lsp")):
        stream = b""
        for line in path.read_text(encoding="utf-8").splitlines():
            if line.startswith("> "):
                body = line[2:].replace("{dir}", "/tmp").encode()
                stream += b"Content-Length: %d\r\n\r\n" % len(body) + body
            elif line.startswith(">raw ") and "\\*" not in line:
                stream += codecs.escape_decode(line[5:].encode())[0]
        if stream:
            yield stream
def sfnt(tables):
    """A font file of the given tables (tag -> bytes), each padded to 4 bytes."""
    import struct
    offset = 12 + 16 * len(tables)
    records, body = b"", b""
    for tag, data in sorted(tables.items()):
        records += struct.pack(">4sIII", tag, 0, offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return struct.pack(">IHHHH", 0x00010000, len(tables), 16, 0, 0) + records + body


def font_seeds():
    """Small synthetic fonts (the fixtures are larger than libFuzzer's input limit): the tables our reader
    reads, a Unicode character map for A to Z, and a two-face collection."""
    import struct
    head = struct.pack(">IIIIHH", 0x00010000, 0, 0, 0x5F0F3CF5, 0, 1000) + b"\0" * 34
    hhea = struct.pack(">Ihh", 0x00010000, 800, -200) + b"\0" * 26 + struct.pack(">H", 27)
    maxp = struct.pack(">IH", 0x00005000, 27)
    os2 = struct.pack(">HhHHH", 4, 500, 400, 5, 0x0000) + b"\0" * 52 + struct.pack(">H", 0x0080) + b"\0" * 4 \
        + struct.pack(">hhhHH", 780, -220, 0, 800, 200)
    post = struct.pack(">Ii", 0x00030000, -12 << 16) + b"\0" * 24
    name_strings = ["Seed Sans".encode("utf-16-be"), "SeedSans-Regular".encode("utf-16-be")]
    name = struct.pack(">HHH", 0, 2, 6 + 12 * 2)
    name += struct.pack(">HHHHHH", 3, 1, 0x409, 1, len(name_strings[0]), 0)
    name += struct.pack(">HHHHHH", 3, 1, 0x409, 6, len(name_strings[1]), len(name_strings[0]))
    name += b"".join(name_strings)
    segments = [(0x41, 0x5A, 1 - 0x41), (0xFFFF, 0xFFFF, 1)]
    seg = len(segments)
    cmap4 = struct.pack(">HHHHHHH", 4, 16 + 8 * seg, 0, 2 * seg, 2, 0, 0)
    cmap4 += b"".join(struct.pack(">H", e) for _, e, _ in segments) + b"\0\0"
    cmap4 += b"".join(struct.pack(">H", s) for s, _, _ in segments)
    cmap4 += b"".join(struct.pack(">h", ((d + 0x8000) & 0xFFFF) - 0x8000) for _, _, d in segments)
    cmap4 += b"\0\0" * seg
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + cmap4
    hmtx = struct.pack(">Hh", 600, 0) * 27
    tables = {b"head": head, b"hhea": hhea, b"maxp": maxp, b"OS/2": os2, b"post": post, b"name": name,
              b"cmap": cmap, b"hmtx": hmtx}
    plain = sfnt(tables)
    yield plain
    yield sfnt({**tables, b"fvar": struct.pack(">HHHHHHHH", 1, 0, 16, 2, 1, 20, 0, 8) +
                struct.pack(">4siiiHH", b"wght", 100 << 16, 400 << 16, 900 << 16, 0, 256)})
    yield sfnt({k: v for k, v in tables.items() if k != b"OS/2"})
    # A collection of two faces sharing nothing: the second directory follows the first file's bytes.
    second = sfnt({**tables, b"OS/2": os2[:8]})
    header = 12 + 8
    def moved(font, by):
        count = struct.unpack(">H", font[4:6])[0]
        out = bytearray(font)
        for k in range(count):
            at = 12 + 16 * k + 8
            struct.pack_into(">I", out, at, struct.unpack(">I", font[at:at + 4])[0] + by)
        return bytes(out)
    first_at = header
    second_at = header + len(plain)
    yield struct.pack(">4sIIII", b"ttcf", 0x00010000, 2, first_at, second_at) + moved(plain, first_at) + \
        moved(second, second_at)
# Two 8 x 8 JPEG files written by libjpeg: RGB with an EXIF orientation, and Adobe YCCK.
JPEG_SEEDS = [
    bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffe1002245786966000049492a0008000000010012010300010000000600"
    "000000000000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d283a333d3c3933383740485c4e40"
    "4457453738506d51575f626768673e4d71797064785c656763ffdb0043011112121815182f1a1a2f63423842636363636363"
    "6363636363636363636363636363636363636363636363636363636363636363636363636363636363636363ffc000110800"
    "08000803012200021101031101ffc4001f0000010501010101010100000000000000000102030405060708090a0bffc400b5"
    "100002010303020403050504040000017d01020300041105122131410613516107227114328191a1082342b1c11552d1f024"
    "33627282090a161718191a25262728292a3435363738393a434445464748494a535455565758595a636465666768696a7374"
    "75767778797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9ca"
    "d2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffc4001f0100030101010101010101010000000000"
    "000102030405060708090a0bffc400b511000201020404030407050404000102770001020311040521310612415107617113"
    "22328108144291a1b1c109233352f0156272d10a162434e125f11718191a262728292a35363738393a434445464748494a53"
    "5455565758595a636465666768696a737475767778797a82838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aa"
    "b2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9faffda000c03"
    "010002110311003f001afbde8a28ad15389ebc327c25be13ffd9"),
    bytes.fromhex(
    "ffd8ffee000e41646f626500640000000002ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123251d283a"
    "333d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c656763ffdb0043011112121815182f1a"
    "1a2f634238426363636363636363636363636363636363636363636363636363636363636363636363636363636363636363"
    "636363636363ffc00014080008000804012200021101031101042200ffc4001f000001050101010101010000000000000000"
    "0102030405060708090a0bffc400b5100002010303020403050504040000017d010203000411051221314106135161072271"
    "14328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435363738393a434445464748494a535455"
    "565758595a636465666768696a737475767778797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4"
    "b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffc4001f0100"
    "030101010101010101010000000000000102030405060708090a0bffc400b511000201020404030407050404000102770001"
    "02031104052131061241510761711322328108144291a1b1c109233352f0156272d10a162434e125f11718191a262728292a"
    "35363738393a434445464748494a535455565758595a636465666768696a737475767778797a82838485868788898a929394"
    "95969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9"
    "eaf2f3f4f5f6f7f8f9faffda000e040100021103110400003f00c5a28a2bcb3ef0483c1dff004cff004a28a2bfffd9"),
]


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_seed(width, height, colour_type, depth, raw, extra=b""):
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + extra + png_chunk(b"IDAT", zlib.compress(raw))
            + png_chunk(b"IEND", b""))


def tiff_seed(samples, photometric, pixels, width=2, height=2):
    """A little-endian single-strip TIFF with 8-bit samples."""
    entries = [(256, 3, 1, width), (257, 3, 1, height), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, photometric),
               (273, 4, 1, 0), (274, 3, 1, 6), (277, 3, 1, samples), (278, 3, 1, height),
               (279, 4, 1, len(pixels))]
    ifd_size = 2 + 12 * len(entries) + 4
    data_at = 8 + ifd_size
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        ifd += struct.pack("<HHII", tag, kind, count, data_at if tag == 273 else value)
    return b"II*\0" + struct.pack("<I", 8) + ifd + struct.pack("<I", 0) + pixels


def image_seeds():
    """Raster files behind a selector byte: 0 PNG, 1 JPEG, 2 TIFF (as the target reads them)."""
    for path in tree_files("*.png"):
        yield b"\0" + path.read_bytes()
    yield b"\0" + png_seed(3, 2, 3, 8, b"\0\0\1\2\0\2\1\0",
                           png_chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255])) + png_chunk(b"tRNS", b"\x80"))
    yield b"\0" + png_seed(2, 2, 0, 16, b"\0\x12\x34\xff\xff\0\0\0\0\1")
    yield b"\0" + png_seed(2, 1, 4, 8, b"\0\x10\x80\x20\xff", png_chunk(b"eXIf", b"MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x08\0\0\0\0\0\0"))
    for seed in JPEG_SEEDS:
        yield b"\1" + seed
    yield b"\2" + tiff_seed(3, 2, bytes(range(12)))
    yield b"\2" + tiff_seed(1, 1, bytes([0, 80, 160, 240]))


def svg_seeds():
    for path in tree_files("*.svg"):
        yield path.read_bytes()
    yield from raw_strings(["assets"], lambda s: "<svg" in s)
    yield from string_literals(["assets"], lambda b: b"<svg" in b)
    for line in (ROOT / "tests/cases/images").glob("*.case"):
        for text in re.findall(r"^write: \S+\.svg \d+ (.*)$", line.read_text(encoding="utf-8"), re.M):
            yield text.encode()


def catalog_words():
    catalog = json.loads((ROOT / "core/engine/api_catalog.json").read_text(encoding="utf-8"))
    words = set()
    for entry in catalog["api"]:
        words.add(entry["name"] + "(")
        for parameter in entry.get("parameters", []):
            words.add(parameter["name"] + " = ")
            for value in parameter.get("values", []):
                words.add(f'"{value}"')
    for variable in catalog.get("predefinedVariables", []):
        words.add(variable["name"])
    keywords = ["if", "else", "for", "in", "while", "function", "return", "break", "continue", "import",
                "export", "from", "as", "and", "or", "not", "style", "mm", "cm", "pt", "px", "deg", "f\"",
                "r\"", "{", "}", "[", "]", "(", ")", ".add(", "canvas(size = (80, 60))"]
    return sorted(words) + keywords


def style_words():
    catalog = json.loads((ROOT / "core/engine/api_catalog.json").read_text(encoding="utf-8"))
    words = {p.replace("_", "-") + ":" for p in catalog["styleProperties"]}
    words |= {entry["name"] for entry in catalog["api"]}
    return sorted(words) + ["@import", "var(--", "::", ".", "#", "{", "}", ";", "!important", "url("]


def text_seeds():
    """Texts for layout: the first byte picks alignment and wrap width (see text_layout.cpp)."""
    texts = ["a $x^2$ b", "price \\$5 $$\\sum$$ end", "a\r\nb\n\nc\td", "ab \u05d0\u05d1\u05d2 \u05d3 cd",
             "\u05d0\u05d1 abc 123", "\u4e2d\u6587\u4e2d\u6587 mixed", "e\u0301 \U0001F1E9\U0001F1EA \U0001F600",
             "aaa bbb ccc ddd eee fff ggg hhh iii", "W", "", "  \n  ", "\u202eRLO\u202c \u2067iso\u2069"]
    for flags in (0, 3, 7, 13, 255):
        for text in texts:
            yield bytes([flags]) + text.encode("utf-8")
def tex_seeds():
    """The lines of the formula corpus."""
    for line in (ROOT / "tests/formula/corpus.txt").read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            yield line.encode()


def tex_words():
    words = ["\\frac{", "\\sqrt[", "\\left(", "\\right)", "\\middle|", "\\big(", "\\Bigg]", "^{", "_{",
             "\\limits", "\\nolimits", "\\sum", "\\int", "\\text{", "\\color{red}", "\\mathbb{",
             "\\hat{", "\\overline{", "\\operatorname*{", "\\mathchoice{", "\\kern-1em", "\\hskip",
             "\\not", "\\over", "\\binom{", "\\displaystyle", "\\scriptscriptstyle", "'", "{", "}", "&",
             "\\\\", "%", "#1"]
    return words


TARGETS = {
    "lexer": (document_seeds, catalog_words),
    "parser": (document_seeds, catalog_words),
    "analysis": (analysis_seeds, lambda: catalog_words() + ["##", "## @param ", "## @lang ", "## @returns {",
                                                            "## @type ", "## @example", "## @see ", " as ",
                                                            "import { ", '} from "lib.qui"', "export ", "--",
                                                            "style {", "/*", "*/", "width = ", "rgb(300, 0, 0)",
                                                            "line(length = 0, dx = 1)", ".path", "self.",
                                                            "fill = ", "colors = [", "#ff0000", "hsv(", "oklch(",
                                                            "fill: ", "--accent: ", "'#f00'", "120deg"]),
    "interpreter": (document_seeds, catalog_words),
    "stylesheet": (stylesheet_seeds, style_words),
    "csv": (csv_seeds, lambda: [",", "\"", "\"\"", "\r\n", "\n", "1e308", "-0", "nan", b"\xef\xbb\xbf"]),
    "lsp_framing": (lsp_seeds, lambda: ["Content-Length: ", "content-length:", "\r\n", "\r\n\r\n",
                                        '{"jsonrpc":"2.0","id":1,"method":"', '"params":', '"textDocument":',
                                        '"uri":"file:///t/a.qui"', '"position":', '"line":', '"character":',
                                        '"contentChanges":', '"range":', "initialize", "initialized", "shutdown",
                                        "exit", "textDocument/didOpen", "textDocument/didChange",
                                        "textDocument/didClose", "workspace/didChangeConfiguration",
                                        '"quivane/configuration"', '"capabilities":{"workspace":'
                                        '{"configuration":true}}', "\\ud800", "1e400", "-0"]),
    "font": (font_seeds, lambda: [b"ttcf", b"OTTO", b"\0\1\0\0", b"head", b"hhea", b"maxp", b"OS/2", b"post",
                                  b"name", b"cmap", b"fvar", b"hmtx", b"\xff\xff\xff\xff"]),
    "images": (image_seeds, lambda: ["IHDR", "IDAT", "IEND", "PLTE", "tRNS", "iCCP", "eXIf", b"\xff\xd8", b"\xff\xc0",
                                     b"\xff\xc2", b"\xff\xda", b"\xff\xd9", "Exif", "ICC_PROFILE", "Adobe", b"II*\0",
                                     b"MM\0*"]),
    "svg": (svg_seeds, lambda: ["<svg", "</svg>", "<use", "href=\"#", "xlink:href", "url(#", "style=\"",
                                "clip-path", "mask", "viewBox=\"", "xmlns=\"http://www.w3.org/2000/svg\"",
                                "xmlns:xlink=\"http://www.w3.org/1999/xlink\"", "<![CDATA[", "<!--", "&amp;",
                                "<linearGradient", "id=\""]),
    "text_layout": (text_seeds, lambda: ["$", "$$", "\\$", " ", "\n", "\r\n", "\t", "\u05d0", "\u0627", "\u4e2d",
                                        "\u0301", "\u200f", "\u202b", "\u2029", "\ufffc"]),
    "tex": (tex_seeds, tex_words),
    "json": (json_seeds, lambda: ["{", "}", "[", "]", ":", ",", "null", "true", "false", "1e308", "\\u0000",
                                  "\\ud800", "18446744073709551616", "-9223372036854775809"]),
}


def dictionary_entry(word):
    """A quoted dictionary entry: printable ASCII as it is, other bytes as \\xNN."""
    out = []
    for byte in word.encode("utf-8") if isinstance(word, str) else word:
        char = chr(byte)
        if char in '"\\':
            out.append("\\" + char)
        elif 32 <= byte < 127:
            out.append(char)
        else:
            out.append(f"\\x{byte:02x}")
    return '"' + "".join(out) + '"'


def main():
    target, out_dir, dict_file = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    seeds, words = TARGETS[target]
    out_dir.mkdir(parents=True, exist_ok=True)
    count = 0
    for seed in seeds():
        if 0 < len(seed) <= MAX_SEED:
            (out_dir / hashlib.sha1(seed).hexdigest()).write_bytes(seed)
            count += 1
    with open(dict_file, "w", encoding="utf-8") as out:
        for word in words():
            out.write(dictionary_entry(word) + "\n")
    print(f"{target}: {count} seeds", file=sys.stderr)


if __name__ == "__main__":
    main()
