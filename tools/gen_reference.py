#!/usr/bin/env python3
"""Writes docs/reference.md, the reference of the language, from the files the program embeds.

Sources: core/engine/api_catalog.json (functions, methods, parameters, geometry types, style properties,
predefined words), core/colormap/colormaps.json (colormaps) and the plot part names of the stylesheet
reader (core/style/stylesheet_parser.cpp). The text is English with the catalog's Chinese beside it.

    tools/gen_reference.py                 rewrite docs/reference.md
    tools/gen_reference.py --output PATH   write the reference to PATH (the build does, into its tree)
    tools/gen_reference.py --check         exit 1 (with a diff) when docs/reference.md is not current
"""
import difflib
import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(ROOT, "docs", "reference.md")

UNITS = {
    "geometry": "length: the canvas unit when bare",
    "pt": "length: pt when bare",
    "angle": "angle: degrees when bare",
    "deg": "degrees",
    "data": "data values",
    "scalar": "plain number",
    "none": "",
}


def cell(text):
    # Inside a table only the bar needs its backslash (also in code spans); a backslash itself stays as
    # written, so that an example reads exactly as it is typed.
    return str(text).replace("|", "\\|").replace("\n", " ")


def code(text):
    text = str(text)
    fence = "``" if "`" in text else "`"
    pad = " " if text.startswith("`") or text.endswith("`") else ""
    return f"{fence}{pad}{text}{pad}{fence}"


def both(en, zh):
    if en and zh and en != zh:
        return f"{en} / {zh}"
    return en or zh or ""


def part_names():
    source = open(os.path.join(ROOT, "core", "style", "stylesheet_parser.cpp"), encoding="utf-8").read()
    match = re.search(r"kPartNames\s*=\s*\{([^}]*)\}", source)
    if not match:
        raise SystemExit("gen_reference.py: the plot part names were not found in stylesheet_parser.cpp")
    return re.findall(r'"([^"]+)"', match.group(1))


# Positional arguments the binding takes although the catalog lists no parameter for them.
UNLISTED_POSITIONAL = {"plot.colorbar": ["layer"]}


def signature(entry):
    """The call with its positional and required parameters; "..." when it takes more."""
    positional = entry.get("positional", UNLISTED_POSITIONAL.get(entry["name"], []))
    required = entry.get("required", [])
    parts = list(positional)
    parts += [f"{name}=…" for name in required if name not in positional]
    if entry.get("variadic") or len(parts) < len(entry["parameters"]):
        parts.append("...")
    return f"{entry['name']}({', '.join(parts)})"


def allowed(p):
    values = p.get("values")
    if not values:
        return ""
    notes = p.get("valueDescriptions", {})
    out = []
    for value in values:
        note = notes.get(value)
        out.append(code(value) + (f" ({both(note.get('en'), note.get('zh'))})" if note else ""))
    return ", ".join(out)


VALUE_TEXT = re.compile(r"""^(-?[0-9.]+[a-z]*|true|false|null|\(.*\)|\[.*\]|".*")$""")


def default(p):
    """The default as it would be written in a call: words are texts ("solid"); a default that is a
    description rather than a value (it holds " / ", English and Chinese) is prose."""
    if "default" in p:
        value = str(p["default"])
        if " / " in value:
            return value
        return code(value if VALUE_TEXT.match(value) else f'"{value}"')
    if "defaultFrom" in p:
        return f"from {code(p['defaultFrom'])}"
    return ""


# The shape of the values of parameters the catalog types only as `value`: by (built-in, parameter) first,
# then by parameter name.
SHAPE_BY_ENTRY = {
    ("legend", "position"): "anchor name | (number, number)",
    ("plot.legend", "position"): "anchor name | (number, number)",
    ("plot.boxplot", "position"): "number (data units)",
    ("plot.violin", "position"): "number (data units)",
    ("plot.violin", "points"): "integer",
    ("fuse", "points"): "(anchor, anchor)",
    ("instance.data", "value"): "number",
    ("len", "value"): "string | list | dict",
    ("abs", "value"): "number | length",
    ("range", "start"): "integer",
    ("color_scale", "center"): "number",
    ("colorbar", "scale"): "color_scale(...)",
    ("plot.colorbar", "scale"): "color_scale(...)",
}
SHAPE_BY_NAME = {
    "angle_width": "angle", "axis": "axis(...)", "bandwidth": "number > 0",
    "border_miter_limit": "number ≥ 1", "line_miter_limit": "number ≥ 1",
    "border_opacity": "number 0–1", "line_opacity": "number 0–1", "break_mark_size": "length",
    "category": "string", "color_scale": "color_scale(...)", "constant": "number > 0",
    "content": "string", "data_width": "number (data units)", "default": "any value", "end": "angle",
    "start": "angle", "exponent": "integer", "fill_rule": "enum", "fraction": "number 0–1",
    "grid_line_dash": "length[]", "hatch": "hatch(...)", "hatch_spacing": "length", "junction": "string",
    "key": "string", "layout_dpi": "number > 0", "list": "list", "outliers": "boolean",
    "over": "color", "under": "color", "points": "(length, length)[]", "r_edges": "number[]",
    "theta_edges": "number[]", "rerr": "number | number[] | (number[], number[])",
    "thetaerr": "number | number[] | (number[], number[])", "spine": "boolean", "step": "integer",
    "stop": "integer", "t": "number 0–1", "tick_text": "(string | text | formula)[], one per tick",
    "value": "any value", "vmax": "number", "vmin": "number", "whisker": "number ≥ 0",
    "width_unit": "string", "x_axis": "string (axis name)", "y_axis": "string (axis name)",
}
SAMPLE_LAYERS = {"plot.hist", "plot.boxplot", "plot.violin", "plot.ecdf"}


def shape(entry, p):
    """The type column: the catalog's type, or for `value` the shape the call reads."""
    if p["type"] != "value":
        # A single number keeps the range the call holds it to ("number 0–1").
        found = SHAPE_BY_ENTRY.get((entry["name"], p["name"])) or SHAPE_BY_NAME.get(p["name"])
        if found and found.split(" ")[0] == p["type"]:
            return found
        return p["type"]
    if p["name"] == "values":
        if entry["name"] in SAMPLE_LAYERS:
            return "number[] (the samples)"
        return "number[] (one per radar category)"
    if p.get("values"):
        return "enum"
    found = SHAPE_BY_ENTRY.get((entry["name"], p["name"])) or SHAPE_BY_NAME.get(p["name"])
    if not found:
        raise SystemExit(f"gen_reference.py: no shape for {entry['name']}({p['name']}); add it to SHAPE_BY_NAME")
    return found


# The plot kinds that draw each layer; the others refuse the call.
POLAR_LAYERS = {"line", "scatter", "step", "errorbar", "area", "band", "bar", "hist", "heatmap", "contour",
                "contourf", "legend", "colorbar"}
RADAR_LAYERS = {"line", "scatter", "area", "legend"}
KINDS = ("cartesian", "polar", "radar")
# Parameters read on some kinds only: the cartesian data and axes (refused on polar and radar plots), the
# polar data, and how polar and radar layers join their points.
CARTESIAN_ONLY = {"x", "y", "x_axis", "y_axis", "xerr", "yerr", "x_edges", "y_edges", "orientation",
                  "data_width"}
POLAR_ONLY = {"theta", "r", "theta_edges", "r_edges", "thetaerr", "rerr", "angle_width", "periodic"}
NOT_CARTESIAN = {"wrap", "interpolation", "closed"}


def layer_kinds(entry):
    """The plot kinds a plot method works on; None for built-ins that are not plot methods."""
    name = entry["name"]
    if not name.startswith("plot."):
        return None
    method = name[len("plot."):]
    kinds = ["cartesian"]
    if method in POLAR_LAYERS:
        kinds.append("polar")
    if method in RADAR_LAYERS:
        kinds.append("radar")
    return kinds


def parameter_kinds(entry, p, kinds):
    """The kinds of `kinds` on which the layer reads the parameter."""
    name = p["name"]
    out = set(kinds)
    if name in CARTESIAN_ONLY:
        out &= {"cartesian"}
    if name in POLAR_ONLY:
        out &= {"polar"}
    if name in NOT_CARTESIAN:
        out -= {"cartesian"}
    if name == "values" and entry["name"] not in SAMPLE_LAYERS:
        out &= {"radar"}
    return [k for k in KINDS if k in out]


def function_section(entry, out):
    out.append(f"### {entry['name']}")
    out.append("")
    out.append(code(signature(entry)))
    out.append("")
    out.append(both(entry.get("descriptionEn", ""), entry.get("description", "")))
    out.append("")
    returns = entry.get("returns") or {}
    kind = entry.get("returnType")
    text = both(returns.get("en", ""), returns.get("zh", ""))
    if kind or text:
        line = "Returns: " + ", ".join(x for x in (code(kind) if kind else "", text) if x)
        out.append(line if line[-1] in ".。" else line + ".")
        out.append("")
    flags = []
    if entry.get("positional"):
        flags.append("positional: " + ", ".join(code(n) for n in entry["positional"]))
    if entry.get("required"):
        flags.append("required: " + ", ".join(code(n) for n in entry["required"]))
    if entry.get("variadic"):
        flags.append("takes any number of positional arguments")
    if flags:
        out.append("; ".join(flags).capitalize() + ".")
        out.append("")
    kinds = layer_kinds(entry)
    rows = [(p, parameter_kinds(entry, p, kinds) if kinds else None) for p in entry["parameters"]]
    rows = [(p, k) for p, k in rows if k is None or k]
    if kinds and entry["parameters"]:
        out.append("Plots: " + ", ".join(kinds) + (
            "; " + ", ".join(k for k in KINDS if k not in kinds) + " plots refuse it." if len(kinds) < 3 else "."))
        out.append("")
        lines = []
        for kind in kinds:
            own = [code(p["name"]) for p, k in rows if len(k) < len(kinds) and kind in k]
            if own:
                lines.append(f"- On {kind} plots also: " + ", ".join(own) + ".")
        if lines:
            out += lines + [""]
    if rows:
        head = "| parameter | type | unit | default | allowed values |" + (" plots |" if kinds else "")
        out.append(head + " description |")
        out.append("|---" * (head.count("|")) + "|")
        for p, k in rows:
            desc = both(p.get("descriptionEn", ""), p.get("description", ""))
            if "example" in p:
                desc += f" Example: {code(p['example'])}."
            cells = [code(p["name"]), code(shape(entry, p)), UNITS.get(p["unit"], p["unit"]), default(p),
                     allowed(p)]
            if kinds:
                cells.append("all" if len(k) == len(kinds) else ", ".join(k))
            out.append("| " + " | ".join(cell(x) for x in cells + [desc]) + " |")
        out.append("")


def type_table(types, members_heading, out):
    """A table of the members and methods of runtime types."""
    out.append(f"| type | description | {members_heading} | methods (result) | index gives |")
    out.append("|---|---|---|---|---|")
    for name, t in types.items():
        members = ", ".join(f"{code(m)} ({k})" for m, k in t.get("members", {}).items())
        methods_text = ", ".join(f"{code(m)} ({k})" for m, k in t.get("methods", {}).items())
        out.append("| " + " | ".join(cell(x) for x in (
            code(name), both(t.get("descriptionEn", ""), t.get("description", "")), members, methods_text,
            t.get("index", ""))) + " |")
    out.append("")


def generate():
    catalog = json.load(open(os.path.join(ROOT, "core", "engine", "api_catalog.json"), encoding="utf-8"))
    colormaps = json.load(open(os.path.join(ROOT, "core", "colormap", "colormaps.json"), encoding="utf-8"))
    api = catalog["api"]
    functions = [e for e in api if "." not in e["name"] and e["name"] not in ("add", "fuse")]
    methods = [e for e in api if "." in e["name"] or e["name"] in ("add", "fuse")]

    out = [
        "# quivane language reference",
        "",
        "<!-- Generated by tools/gen_reference.py from the built-in catalog; edit the catalog, not this file. -->",
        "",
        "Every built-in function and method with its parameters, the members of placed material (anchor",
        "names included), the style properties and selectors, the predefined words and the colormaps, as the",
        "program itself knows them. Descriptions are given in English and Chinese, as the built-in catalog",
        "holds them. Units: a bare number is a length in the canvas unit (mm by default) where the unit column",
        "says so, and points for font sizes and line widths.",
        "",
        "- [Functions](#functions)",
        "- [Methods](#methods)",
        "- [Members of placed material and geometry](#members-of-placed-material-and-geometry)",
        "- [Value types](#value-types)",
        "- [Style properties](#style-properties)",
        "- [Selectors and plot parts](#selectors-and-plot-parts)",
        "- [Predefined words](#predefined-words)",
        "- [Colormaps](#colormaps)",
        "",
        "## Functions",
        "",
        ", ".join(f"[{e['name']}](#{e['name']})" for e in functions),
        "",
    ]
    for entry in functions:
        function_section(entry, out)

    out += ["## Methods", "",
            "`add` and `fuse` are methods of the canvas and of groups; `plot.*` of plots, `instance.*` of placed "
            "plots, `path.*` and `anchor.*` of geometry queries, `dict.*` and `cmap.*` of dictionaries and "
            "colormaps.", ""]
    out.append(", ".join(f"[{e['name']}](#{e['name'].replace('.', '')})" for e in methods))
    out.append("")
    for entry in methods:
        function_section(entry, out)

    out += ["## Members of placed material and geometry", "",
            "A member or method on a placed instance is a geometry query. The nine anchor names are "
            + ", ".join(code(a) for a in ("top_left", "top_center", "top_right", "middle_left", "center",
                                          "middle_right", "bottom_left", "bottom_center", "bottom_right"))
            + ".", ""]
    type_table(catalog["geometryTypes"], "members (type)", out)
    out += ["## Value types", ""]
    type_table(catalog["valueTypes"], "members", out)

    first = {}
    for entry in api:
        for p in entry["parameters"]:
            first.setdefault(p["name"], p)
    out += ["## Style properties", "",
            "Written in stylesheets (`.qcss` files and `style { }` blocks) with `-` or `_` "
            "(`font-size` or `font_size`); the same names are options of the functions above. A rule for a kind "
            "of shape (`rect`, `line`, `image`, ...) takes only the properties that kind's function takes "
            "(a rect's colour is `fill`; `color` is the colour of text).", "",
            "Colours (`color` type) are hex codes (`#rrggbb` and its short and alpha forms), `rgb(...)` "
            "(channels 0–255), `hsv(...)`, `oklch(...)` or `none`, in arguments and stylesheets alike. CSS "
            "colour names (`red`, `steelblue`) are accepted in stylesheets only; an argument that gives one is "
            "refused with the colour's code.", "",
            "| property | type | allowed values | description |", "|---|---|---|---|"]
    for prop in catalog["styleProperties"]:
        p = first.get(prop, {})
        out.append("| " + " | ".join(cell(x) for x in (
            code(prop.replace("_", "-")), code(p["type"]) if p else "", allowed(p) if p else "",
            both(p.get("descriptionEn", ""), p.get("description", "")) if p else "")) + " |")
    out.append("")

    out += ["## Selectors and plot parts", "",
            "A selector is a type name (the function that made the material: "
            + ", ".join(code(n) for n in ("rect", "ellipse", "text", "span", "line", "path", "group", "plot",
                                          "canvas"))
            + ", ...), a class (`.note`), both (`rect.note`), a child relation (`group > rect`), or a plot "
            "part after `::`. Part names, compared exactly:", ""]
    out.append(", ".join(code(p) for p in part_names()))
    out += ["",
            "An axis part may name its axis in parentheses: `plot::tick-label(x)`, `plot.main::axis(y)`.", ""]

    out += ["## Predefined words", "",
            "Bare words that stand for the text of the same name (`anchor = top_left` is "
            "`anchor = \"top_left\"`):", ""]
    words = []
    for v in catalog["predefinedVariables"]:
        words.append(code(v["name"]) + (f" (\"{v['value']}\")" if v["value"] != v["name"] else ""))
    out.append(", ".join(words))
    out.append("")

    out += ["## Colormaps", "",
            "Names for `cmap(...)`, `palette(...)`, `cmap = ...` and `color_scale(cmap = ...)`; every name "
            "with `_r` appended is the reversed map. Aliases: "
            + ", ".join(f"{code(a)} → {code(b)}" for a, b in colormaps["aliases"].items()) + ".", "",
            f"Source: {colormaps['source']}.", "", "| category | names |", "|---|---|"]
    by_category = {}
    for preset in colormaps["presets"]:
        by_category.setdefault(preset.get("category", ""), []).append(preset["name"])
    for category, names in by_category.items():
        out.append(f"| {category} | " + ", ".join(code(n) for n in names) + " |")
    out.append("")
    return "\n".join(out)


def main():
    text = generate()
    if "--check" in sys.argv[1:]:
        current = open(OUTPUT, encoding="utf-8").read() if os.path.exists(OUTPUT) else ""
        if current != text:
            sys.stdout.writelines(difflib.unified_diff(
                current.splitlines(True), text.splitlines(True), "docs/reference.md", "generated", n=1))
            print("\ndocs/reference.md is not current: run tools/gen_reference.py")
            return 1
        return 0
    args = sys.argv[1:]
    output = args[args.index("--output") + 1] if "--output" in args[:-1] else OUTPUT
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
