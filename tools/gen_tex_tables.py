#!/usr/bin/env python3
"""Writes the data tables of the TeX math engine (core/math/tex_tables.cpp) from KaTeX 0.16.4.

KaTeX (MIT licence, Copyright (c) 2013-2020 Khan Academy and other contributors) ships the font metrics of
its math fonts, the TeX font parameters, its symbol table, its built-in macro definitions and the SVG path
data of radical signs, stretchy arrows and braces as literal data in its JavaScript bundle. This script
takes that data and nothing else: it cuts the data definitions out of the bundle, evaluates them with node
against stubs that only record what they define, and writes C++ tables. The layout code of the engine is
our own.

    tools/gen_tex_tables.py [--katex PATH/katex.mjs] [--check]

The default bundle is Debian's libjs-katex (the same release as fonts-katex, whose fonts the build embeds).
--check exits 1 when the committed tables differ from what the bundle gives, 2 when the bundle is missing.
"""

import json
import os
import re
import subprocess
import sys

from cxx_literals import TextPool, cxx_string_literal

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(ROOT, "core", "math", "tex_tables.cpp")
DEFAULT_BUNDLE = "/usr/share/javascript/katex/katex.mjs"
VERSION = "0.16.4"


def fail(message, code=1):
    sys.stderr.write(f"gen_tex_tables: {message}\n")
    sys.exit(code)


def cut(source, start, end_pattern):
    """The text from the line that begins with `start` to the first match of `end_pattern` after it."""
    begin = source.find("\n" + start)
    if begin < 0:
        fail(f"bundle has no '{start}'")
    match = re.compile(end_pattern, re.MULTILINE).search(source, begin + 1)
    if not match:
        fail(f"bundle has no end for '{start}'")
    return source[begin + 1 : match.end()]


def statements(source, head):
    """Every top-level statement that begins a line with `head(`, up to its matching ')' and ';'."""
    out = []
    pos = 0
    while True:
        begin = source.find("\n" + head + "(", pos)
        if begin < 0:
            return out
        i = begin + 1 + len(head)
        depth = 0
        quote = None
        while i < len(source):
            c = source[i]
            if quote:
                if c == "\\":
                    i += 1
                elif c == quote:
                    quote = None
            elif c in "\"'`":
                quote = c
            elif source.startswith("//", i):
                i = source.find("\n", i)
            elif source.startswith("/*", i):
                i = source.find("*/", i) + 1
            elif c == "(":
                depth += 1
            elif c == ")":
                depth -= 1
                if depth == 0:
                    break
            i += 1
        out.append(source[begin + 1 : i + 1] + ";")
        pos = i


def extract(bundle):
    with open(bundle, encoding="utf-8") as f:
        source = f.read()
    if f'version: "{VERSION}"' not in source and f"version:\"{VERSION}\"" not in source:
        fail(f"bundle is not KaTeX {VERSION}")
    parts = [
        cut(source, "var fontMetricsData = {", r"^\};"),
        cut(source, "var sigmasAndXis = {", r"^\};"),
        cut(source, "var hLinePad = ", r";"),
        cut(source, "var sqrtMain = function", r"^\};"),
        cut(source, "var sqrtSize1 = function", r"^\};"),
        cut(source, "var sqrtSize2 = function", r"^\};"),
        cut(source, "var sqrtSize3 = function", r"^\};"),
        cut(source, "var sqrtSize4 = function", r"^\};"),
        cut(source, "var sqrtTall = function", r"^\};"),
        cut(source, "var innerPath = function", r"^\};"),
        cut(source, "var path = {", r"^\};"),
        cut(source, "var symbols = {", r"\nvar extraLatin[^\n]*\n(?:.*\n)*?\}\n"),
        cut(source, "var sizeToMaxHeight = ", r";"),
        cut(source, "var stackLargeDelimiters = ", r";"),
        cut(source, "var stackAlwaysDelimiters = ", r";"),
        cut(source, "var stackNeverDelimiters = ", r";"),
        cut(source, "var katexImagesData = {", r"^\};"),
    ]
    # A macro whose body is computed from the bundle's code (not a literal) is left out: it fails to evaluate.
    macros = statements(source, "defineMacro")
    program = "\n".join(parts) + """
var macroTable = {};
function defineMacro(name, body) { if (typeof body === "string") macroTable[name] = body; }
var macroStatements = """ + json.dumps(macros) + """;
macroStatements.forEach(function (m) { try { eval(m); } catch (e) {} });
var tallMarker = 999999;
var innerNames = ["\\u239c", "\\u2223", "\\u2225", "\\u239f", "\\u23a2", "\\u23a5", "\\u23aa", "\\u23d0", "\\u2016"];
var inner = {};
innerNames.forEach(function (n) { inner[n] = innerPath(n, tallMarker); });
process.stdout.write(JSON.stringify({
  metrics: fontMetricsData, sigmas: sigmasAndXis, symbols: symbols, macros: macroTable, paths: path,
  sqrt: {main: sqrtMain(0, hLinePad), size1: sqrtSize1(0, hLinePad), size2: sqrtSize2(0, hLinePad),
         size3: sqrtSize3(0, hLinePad), size4: sqrtSize4(0, hLinePad),
         tall: sqrtTall(0, hLinePad, tallMarker + 54 + hLinePad)},
  inner: inner, sizeToMaxHeight: sizeToMaxHeight,
  stretchy: katexImagesData,
  stackLarge: stackLargeDelimiters, stackAlways: stackAlwaysDelimiters, stackNever: stackNeverDelimiters
}));
"""
    try:
        result = subprocess.run(["node", "-"], input=program, capture_output=True, text=True, check=False)
    except FileNotFoundError:
        fail("node is not installed", 2)
    if result.returncode != 0:
        fail("evaluating the data definitions failed:\n" + result.stderr[-2000:])
    return json.loads(result.stdout)


def cstr(text):
    return cxx_string_literal(text)


def num(value):
    text = repr(float(value))
    return text[:-2] if text.endswith(".0") else text


FONTS = [
    "AMS-Regular", "Caligraphic-Regular", "Fraktur-Regular", "Main-Bold", "Main-BoldItalic", "Main-Italic",
    "Main-Regular", "Math-BoldItalic", "Math-Italic", "SansSerif-Bold", "SansSerif-Italic",
    "SansSerif-Regular", "Script-Regular", "Size1-Regular", "Size2-Regular", "Size3-Regular",
    "Size4-Regular", "Typewriter-Regular",
]
GROUPS = ["accent-token", "bin", "close", "inner", "mathord", "op-token", "open", "punct", "rel", "spacing",
          "textord"]
SIGMAS = ["slant", "space", "stretch", "shrink", "xHeight", "quad", "extraSpace", "num1", "num2", "num3",
          "denom1", "denom2", "sup1", "sup2", "sup3", "sub1", "sub2", "supDrop", "subDrop", "delim1", "delim2",
          "axisHeight", "defaultRuleThickness", "bigOpSpacing1", "bigOpSpacing2", "bigOpSpacing3",
          "bigOpSpacing4", "bigOpSpacing5", "sqrtRuleThickness", "ptPerEm", "doubleRuleSep",
          "arrayRuleWidth", "fboxsep", "fboxrule"]


def write(data):
    out = ["// Generated by tools/gen_tex_tables.py from KaTeX " + VERSION + " (MIT licence, Copyright (c) 2013-2020",
           "// Khan Academy and other contributors): font metrics, font parameters, symbols, macros and path data.",
           "// Do not edit; run the script again.",
           "// clang-format off",
           '#include "core/math/tex_tables.hpp"', "", "namespace quivane::core::math {", "", "namespace {", ""]
    metrics = data["metrics"]
    if sorted(metrics) != sorted(FONTS):
        fail("unexpected metric fonts: " + ", ".join(sorted(metrics)))
    for index, font in enumerate(FONTS):
        rows = sorted((int(cp), v) for cp, v in metrics[font].items())
        out.append(f"constexpr CharMetrics kMetrics{index}[] = {{")
        for cp, v in rows:
            if len(v) != 5:
                fail(f"{font} {cp}: metric of {len(v)} values")
            out.append(f"    {{{cp}, {num(v[0])}, {num(v[1])}, {num(v[2])}, {num(v[3])}, {num(v[4])}}},")
        out.append("};")
    out.append("")
    out.append("constexpr FontMetricsTable kFonts[] = {")
    for index, font in enumerate(FONTS):
        out.append(f"    {{{cstr(font)}, kMetrics{index}, std::size(kMetrics{index})}},")
    out.append("};")
    out.append("")

    symbols = []
    for mode in ("math", "text"):
        for name, entry in data["symbols"][mode].items():
            if entry["group"] not in GROUPS:
                fail(f"unknown symbol group {entry['group']}")
            if entry["font"] not in ("main", "ams"):
                fail(f"unknown symbol font {entry['font']}")
            replace = entry.get("replace") or ""
            symbols.append((mode == "text", name.encode("utf-8"), name, entry["font"] == "ams",
                            GROUPS.index(entry["group"]), replace))
    symbols.sort(key=lambda s: (s[0], s[1]))
    pool = TextPool()
    out.append("constexpr SymbolEntry kSymbols[] = {")
    for text_mode, _, name, ams, group, replace in symbols:
        out.append(f"    {{{'true' if text_mode else 'false'}, {'true' if ams else 'false'}, "
                   f"SymbolGroup({group}), {pool.place(name)}, {pool.place(replace)}}},")
    out.append("};")
    out.append("")

    macros = sorted(data["macros"].items(), key=lambda m: m[0].encode("utf-8"))
    out.append("constexpr MacroEntry kMacros[] = {")
    for name, body in macros:
        out.append(f"    {{{pool.place(name)}, {pool.place(body)}}},")
    out.append("};")
    out.append("")

    paths = sorted(data["paths"].items(), key=lambda p: p[0].encode("utf-8"))
    sqrt = data["sqrt"]
    for key in ("main", "size1", "size2", "size3", "size4", "tall"):
        paths.append(("sqrt" + key[0].upper() + key[1:], sqrt[key]))
    for key, value in data["inner"].items():
        paths.append(("inner" + "".join(f"{ord(c):04X}" for c in key), value))
    paths.sort(key=lambda p: p[0].encode("utf-8"))
    out.append("constexpr PathEntry kPaths[] = {")
    for name, d in paths:
        out.append(f"    {{{pool.place(name)}, {pool.place(' '.join(d.split()))}}},")
    out.append("};")
    out.append("")
    stretchy = sorted(data["stretchy"].items(), key=lambda p: p[0].encode("utf-8"))
    out.append("constexpr StretchyEntry kStretchy[] = {")
    for name, (names, min_width, height, *align) in stretchy:
        if len(names) > 3:
            fail(f"stretchy {name}: {len(names)} paths")
        parts = ", ".join(pool.place(n) for n in names + [""] * (3 - len(names)))
        out.append(f"    {{{pool.place(name)}, {{{parts}}}, {num(min_width)}, {num(height)}, "
                   f"{pool.place(align[0] if align else '')}}},")
    out.append("};")
    out.append("")
    out.append("} // namespace")
    out.append("")
    out.extend(pool.definition("const char kTexTableText[]"))
    out.append("")

    sigmas = data["sigmas"]
    if sorted(sigmas) != sorted(SIGMAS):
        fail("unexpected font parameters: " + ", ".join(sorted(sigmas)))
    out.append("const FontParams kFontParams[3] = {")
    for size in range(3):
        out.append("    {" + ", ".join(num(sigmas[k][size]) for k in SIGMAS) + "},")
    out.append("};")
    out.append("")
    out.append("const double kSizeToMaxHeight[5] = {" + ", ".join(num(v) for v in data["sizeToMaxHeight"]) + "};")
    for key, name in (("stackLarge", "kStackLarge"), ("stackAlways", "kStackAlways"),
                      ("stackNever", "kStackNever")):
        out.append(f"const std::string_view {name}[] = {{" + ", ".join(cstr(v) for v in data[key]) + "};")
        out.append(f"const std::size_t {name}Count = {len(data[key])};")
    out.append("")
    out.append("std::span<const FontMetricsTable> font_metric_tables() { return kFonts; }")
    out.append("std::span<const SymbolEntry> symbol_table() { return kSymbols; }")
    out.append("std::span<const MacroEntry> macro_table() { return kMacros; }")
    out.append("std::span<const PathEntry> path_table() { return kPaths; }")
    out.append("std::span<const StretchyEntry> stretchy_table() { return kStretchy; }")
    out.append("")
    out.append("} // namespace quivane::core::math")
    out.append("// clang-format on")
    return "\n".join(out) + "\n"


def main(argv):
    bundle = DEFAULT_BUNDLE
    if "--katex" in argv:
        bundle = argv[argv.index("--katex") + 1]
    if not os.path.exists(bundle):
        fail(f"{bundle} is missing (apt-get install libjs-katex)", 2)
    text = write(extract(bundle))
    if "--check" in argv:
        with open(OUTPUT, encoding="utf-8") as f:
            if f.read() != text:
                fail("core/math/tex_tables.cpp is not current; run tools/gen_tex_tables.py")
        return
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv)
