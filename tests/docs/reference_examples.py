#!/usr/bin/env python3
"""Evaluates every example and every default of docs/reference.md in a call of its own built-in.

A parameter row of the reference that ends in "Example: `...`", and one whose default is a value written as
code (`1`, `"solid"`, `(0, 0)`; a default in prose such as "继承 / inherit" is not a value), is put into a call
of the section's built-in (`formula(source = "\\frac{a}{b}")`, `p.line(x = [0, 1, 2])`,
`zip([1, 2], ["a", "b"])`), with the other required arguments filled in, inside a small document that binds
the names examples refer to (`r`, `a`, `l1`, `l2`, ...). A plot method is called on a plot of the first kind
the row names (cartesian, polar or radar). Each document must validate without an error or a warning: an
example or a default that fails when copied fails the build. Files that examples name (photo.png, data.csv,
figure.qcss) are made beside it.

Usage: reference_examples.py QUIVANE ROOT [--batch VALIDATE_BATCH]
(with --batch, the test program validate_batch checks the documents in a few processes instead of one
`quivane validate` each)
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

FONT = 'style { canvas { font_family: "DejaVuSans.ttf"; } }\n'
# The names that examples refer to, bound before the call: `p`, `pp` and `pr` are a cartesian, a polar and a
# radar plot.
PRELUDE = """r = c.add(rect(size = (20, 10), fill = "#cccccc"), offset = (10, 10))
a = r.center
p = plot(size = (60, 40))
pp = plot(size = (60, 40), projection = "polar")
pr = plot(size = (60, 40), projection = "radar", categories = ["a", "b", "c"])
l1 = p.line(x = [0, 1, 2], y = [1, 4, 9], label = "one")
l2 = p.scatter(x = [0, 1, 2], y = [2, 3, 4], label = "two")
d = {"name": "quivane"}
m = cmap("viridis")
"""
CANVAS = 'c = canvas(size = (120, 80), background = "#ffffff")\n'
# Required arguments that the section's own example does not give, by built-in.
FILLERS = {
    "text": {"content": '"Hello"'},
    "span": {"content": '"Hello"'},
    "image": {"src": '"photo.png"'},
    "image_fill": {"src": '"photo.png"'},
    "formula": {"source": '"x^2"'},
    "rect": {"size": "(20, 10)"},
    "ellipse": {"size": "(20, 10)"},
    "box": {"size": "(20, 10)"},
    "line": {"length": "20"},
    "path": {"commands": "[move_to(0, 0), line_to(10, 0)]"},
    "polygon": {"points": "[(0, 0), (10, 0), (5, 8)]"},
    "polyline": {"points": "[(0, 0), (10, 0), (5, 8)]"},
    "arc": {"radius": "10", "start": "0", "end": "90"},
    "sector": {"radius": "10", "start": "0", "end": "90"},
    "star": {"points": "5", "outer_radius": "10", "inner_radius": "4"},
    "ring": {"outer_radius": "10", "inner_radius": "4"},
    "add": {"material": 'rect(size = (5, 5), fill = "#336699")'},
    "fuse": {"points": "(r.top_left, r.top_right)"},
    "linear_gradient": {"stops": '[(0, "#ffffff"), (1, "#000080")]'},
    "radial_gradient": {"stops": '[(0, "#ffff00"), (1, "#ff0000")]'},
    "table": {"src": '"data.csv"'},
    "plot": {"size": "(80, 60)"},
    "axis": {"range": "(0, 10)"},
    "color_scale": {"vmin": "0", "vmax": "1"},
    "legend": {"layers": "[l1, l2]"},
    "colorbar": {"scale": 'color_scale(cmap = "magma", vmin = 0, vmax = 1)'},
    "plot.add_axis": {"name": '"right_axis"', "side": '"right"', "axis": "axis()"},
    "plot.colorbar": {"scale": 'color_scale(cmap = "magma", vmin = 0, vmax = 1)'},
    "plot.legend": {"layers": "[l1, l2]"},
    "ray": {"origin": "r.center", "direction": "(0, 1)"},
    "path.intersections": {"ray": "ray(origin = a, direction = (0, 1))"},
    "path.between": {"start": "r.path.at(fraction = 0.1)", "end": "r.path.at(fraction = 0.6)"},
    "rgb": {"r": "255", "g": "128", "b": "0"},
    "hsv": {"h": "120deg", "s": "0.5", "v": "0.8"},
    "oklch": {"l": "0.7", "c": "0.1", "h": "200deg"},
    "dict.get": {"key": '"name"'},
    "cmap.sample": {"t": "0.5"},
    "range": {"start": "0", "stop": "3"},
    "enumerate": {"seq": "[1, 2]"},
    "instance.data": {"x": "1", "y": "2"},
}
# The data of plot layers, by layer and plot kind (a layer absent here takes x and y).
LAYER_DATA = {
    ("plot.errorbar", "cartesian"): {"x": "[0, 1, 2]", "y": "[1, 2, 3]", "yerr": "0.5"},
    ("plot.band", "cartesian"): {"x": "[0, 1, 2]", "lower": "[0, 1, 2]", "upper": "[1, 2, 3]"},
    ("plot.hline", "cartesian"): {"y": "1"},
    ("plot.vline", "cartesian"): {"x": "1"},
    ("plot.bar", "cartesian"): {"positions": "[0, 1, 2]", "values": "[1, 2, 3]"},
    ("plot.bar", "polar"): {"positions": "[0, 90, 180]", "values": "[1, 2, 3]"},
    ("plot.hist", "cartesian"): {"values": "[1, 2, 2]"},
    ("plot.boxplot", "cartesian"): {"values": "[1, 2, 2, 3, 3, 4]"},
    ("plot.violin", "cartesian"): {"values": "[1, 2, 2, 3, 3, 4]"},
    ("plot.ecdf", "cartesian"): {"values": "[1, 2, 3]"},
    ("plot.heatmap", "cartesian"): {"z": "[[1, 2], [3, 4]]"},
    ("plot.contour", "cartesian"): {"z": "[[1, 2, 3], [2, 3, 4], [3, 4, 5]]", "levels": "[2, 3]"},
    ("plot.contourf", "cartesian"): {"z": "[[1, 2, 3], [2, 3, 4], [3, 4, 5]]", "levels": "[2, 3]"},
    ("plot.errorbar", "polar"): {"theta": "[0, 90, 180]", "r": "[1, 2, 3]", "rerr": "0.5"},
    ("plot.band", "polar"): {"theta": "[0, 90, 180]", "lower": "[0, 1, 2]", "upper": "[1, 2, 3]"},
    ("plot.hist", "polar"): {"values": "[10, 20, 30]"},
    ("plot.heatmap", "polar"): {"theta_edges": "[0, 90, 180]", "r_edges": "[0, 1, 2]",
                                "z": "[[1, 2], [3, 4]]"},
    ("plot.contour", "polar"): {"theta": "[0, 90, 180]", "r": "[1, 2, 3]",
                                "z": "[[1, 2, 3], [2, 3, 4], [3, 4, 5]]", "levels": "[2, 3]"},
    ("plot.contourf", "polar"): {"theta": "[0, 90, 180]", "r": "[1, 2, 3]",
                                 "z": "[[1, 2, 3], [2, 3, 4], [3, 4, 5]]", "levels": "[2, 3]"},
}
DEFAULT_DATA = {"cartesian": {"x": "[0, 1, 2]", "y": "[1, 4, 9]"},
                "polar": {"theta": "[0, 90, 180]", "r": "[1, 2, 3]"},
                "radar": {"values": "[1, 2, 3]"}}
# Options of a plot read by polar plots only (other plots refuse them).
POLAR_PLOT_OPTIONS = {"angle_unit", "theta_zero", "theta_direction", "inner_radius", "theta_range",
                      "r_label_angle"}
# Options of a plot read by radar plots only.
RADAR_PLOT_OPTIONS = {"radar_frame", "category_labels"}
# How a method is called: on which bound name.
RECEIVERS = {"plot": "p", "path": "r.path", "dict": "d", "cmap": "m", "anchor": "r.path.at(fraction = 0.5)",
             "instance": "placed"}
PLOT_RECEIVERS = {"cartesian": "p", "polar": "pp", "radar": "pr"}
HEADING = re.compile(r"^### (\S+)$")
EXAMPLE = re.compile(r"Example: (``?)(.+?)\1\.$")
CELL = re.compile(r"(?<!\\)\|")


def row_cells(line):
    """The cells of a table row, stripped; the pipes of code cells are escaped as `\\|`."""
    return [c.strip() for c in CELL.split(line)[1:-1]]


def code_value(text):
    """The text of a cell that is one code span, unescaped; None for prose or an empty cell."""
    match = re.fullmatch(r"(``?)(.+?)\1", text)
    return match.group(2).strip().replace("\\|", "|") if match else None


class Row:
    """One parameter row of a built-in's table."""

    def __init__(self, name, cells, header):
        by = dict(zip(header, cells))
        self.parameter = code_value(by["parameter"])
        self.type = code_value(by["type"]) or ""
        self.unit = by.get("unit", "")
        self.default = code_value(by.get("default", ""))
        self.plots = [k.strip() for k in by["plots"].split(",")] if "plots" in by else None
        # The reference says of some options that the built-in refuses them (they do not apply to it).
        self.refused = "(refused)" in by.get("description", "")
        example = EXAMPLE.search(by.get("description", ""))
        self.example = example.group(2).strip().replace("\\|", "|") if example else None


def sections(text):
    """Yields (name, positional parameter names, [Row]) of every built-in section."""
    name, positional, rows, header = None, [], [], None
    for line in text.split("\n"):
        heading = HEADING.match(line)
        if heading or line.startswith("## "):
            if name and rows:
                yield name, positional, rows
            name, positional, rows, header = (heading.group(1) if heading else None), [], [], None
            continue
        if name is None:
            continue
        if line.startswith("Positional: ") or "; positional: " in line.lower():
            positional = re.findall(r"`([^`]+)`", line.split("required:")[0].lower().split("positional:")[1])
        if line.startswith("| parameter |"):
            header = row_cells(line)
        elif header and line.startswith("| `"):
            rows.append(Row(name, row_cells(line), header))
    if name and rows:
        yield name, positional, rows


# Required arguments that stand for one another: an example of one needs no filler for the other.
ALTERNATIVES = {("text", "spans"): {"content"}, ("line", "dx"): {"length"}, ("line", "dy"): {"length"},
                ("color_scale", "boundaries"): {"vmin", "vmax"}}
# Arguments that a parameter is read with only: breaks of an axis, the exponent of offset notation.
CONTEXT = {("axis", "break_mark_size"): {"breaks": "[(3, 7)]"}, ("axis", "break_gap"): {"breaks": "[(3, 7)]"},
           ("axis", "segment_lengths"): {"breaks": "[(3, 7)]"},
           ("axis", "exponent"): {"notation": '"offset"'}, ("axis", "exponent_offset"): {"notation": '"offset"'},
           ("colorbar", "exponent"): {"notation": '"offset"'},
           ("colorbar", "exponent_offset"): {"notation": '"offset"'},
           ("plot.colorbar", "exponent"): {"notation": '"offset"'},
           ("plot.colorbar", "exponent_offset"): {"notation": '"offset"'},
           ("color_scale", "boundaries"): {"norm": '"boundary"'},
           ("plot", "categories"): {"projection": '"radar"'},
           ("plot.scatter", "c"): {"color_scale": "color_scale(vmin = 0, vmax = 3)"},
           ("line", "dx"): {"dy": "0"}, ("line", "dy"): {"dx": "1"}}


def placement_context(name, parameter):
    """A style option of a placement is tried on a material that takes it: the line set on a line, the text
    options on a text (a rectangle takes the rest)."""
    if name != "add":
        return {}
    if parameter.startswith("line_") and parameter != "line_height":
        return {"material": "line(length = 20)"}
    if parameter.startswith("font_") or parameter in ("color", "line_height"):
        return {"material": "text(\"a\")"}
    return {}


def plot_kind(row):
    """The kind of plot a plot method's row is tried on: the first one it names."""
    return row.plots[0] if row.plots and row.plots[0] != "all" else "cartesian"


def fillers(name, row):
    if name.startswith("plot.") and name not in FILLERS:
        kind = plot_kind(row)
        data = LAYER_DATA.get((name, kind), DEFAULT_DATA[kind])
        return data
    return FILLERS.get(name, {})


def call_text(name, positional, parameter, value, row=None):
    """The call of `name` with `value` for `parameter` and the fillers of the other required ones;
    positional parameters are written positionally, in their order, as far as they are given."""
    given = {key: text for key, text in fillers(name, row).items()
             if key != parameter and key not in ALTERNATIVES.get((name, parameter), set())}
    given.update(CONTEXT.get((name, parameter), placement_context(name, parameter)))
    given[parameter] = value
    args = []
    for key in positional:
        if key not in given:
            break
        args.append(given.pop(key))
    args += [f"{key} = {text}" for key, text in given.items()]
    if "." in name:
        receiver, method = name.split(".", 1)
        callee = f"{PLOT_RECEIVERS[plot_kind(row)] if receiver == 'plot' and row else RECEIVERS[receiver]}.{method}"
    else:
        callee = name
    return f"{callee}({', '.join(args)})"


def document(name, positional, parameter, value, row=None):
    """A whole document that evaluates `parameter = value` in a call of `name`; the call's line comes last."""
    if name == "canvas":
        call = call_text(name, positional, parameter, value, row)
        if parameter != "size":
            call = call.replace("canvas(", "canvas(size = (120, 80), ", 1)
        return FONT + f"c = {call}\nc.add(rect(size = (5, 5), fill = \"#336699\"))\n"
    body = FONT + CANVAS + PRELUDE
    if name.startswith("instance."):
        body += "placed = c.add(p, offset = (30, 20))\n"
    call = call_text(name, positional, parameter, value, row)
    if name == "add":
        return body + call.replace("add(", "c.add(", 1) + "\n"
    if name == "plot" and parameter in POLAR_PLOT_OPTIONS:
        call = call.replace("plot(", 'plot(projection = "polar", ', 1)
    if name == "plot" and parameter in RADAR_PLOT_OPTIONS:
        call = call.replace("plot(", 'plot(projection = "radar", categories = ["a", "b", "c"], ', 1)
    return body + f"example = {call}\n"


def prepare(work, root):
    """The files that examples name, and the fixture font, in `work`."""
    shutil.copy(os.path.join(root, "tests", "fixtures", "fonts", "DejaVuSans.ttf"), work)
    shutil.copy(os.path.join(root, "examples", "tile.png"), os.path.join(work, "photo.png"))
    with open(os.path.join(work, "data.csv"), "w", encoding="utf-8") as f:
        f.write("t,value\n0,1\n1,2\n")
    with open(os.path.join(work, "figure.qcss"), "w", encoding="utf-8") as f:
        f.write("rect { border_width: 0.5pt; }\n")


def validate_all(program, work, texts, jobs=4, batch=None, render=False):
    """Validates each document text in a file of its own; yields (text, exit status, standard error).
    With `render`, each is rendered to SVG instead, beside it (docN.qui.svg).

    With `batch` (the validate_batch test program, which runs the program's own main in a process forked
    for each file), each of `jobs` processes validates a share of the documents, so that the start of a
    sanitized program is paid a few times instead of once a document. A document whose run ends by a signal
    fails the whole check, named with its text."""
    env = dict(os.environ, QUIVANE_NO_SYSTEM_FONTS="1")
    paths = []
    for index, text in enumerate(texts):
        path = os.path.join(work, f"doc{index}.qui")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        paths.append(path)

    def crashed(path, how, stderr):
        with open(path, encoding="utf-8") as f:
            return RuntimeError(f"validating {path} ended by {how}:\n{f.read()}\n{stderr}")

    def run(path):
        command = [program, "render", path, "-o", path + ".svg"] if render else [program, "validate", path]
        done = subprocess.run(command, cwd=work, env=env, capture_output=True, text=True, timeout=120)
        if done.returncode < 0:
            raise crashed(path, f"signal {-done.returncode}", done.stderr)
        return done.returncode, done.stderr.strip()


    def run_share(share):
        done = subprocess.run([batch, *(["--render"] if render else []), *share], cwd=work, env=env,
                              capture_output=True, timeout=1800)
        out, at, results, crashes = done.stdout, 0, [], []
        while at < len(out) and out.find(b"\n", at) >= 0:
            end = out.index(b"\n", at)
            status, size = out[at:end].decode().split()
            stderr = out[end + 1:end + 1 + int(size)].decode("utf-8").strip()
            if status.startswith("signal:"):
                # Each document runs in a process of its own: one that dies is named, the others answer.
                crashes.append(crashed(share[len(results)], status[len("signal:"):], stderr))
                status = -1
            results.append((int(status), stderr))
            at = end + 1 + int(size)
        if crashes:
            raise RuntimeError("\n".join(str(crash) for crash in crashes))
        if done.returncode != 0:
            # The documents answer in order: the first without an answer is the one that ended the process.
            culprit = share[len(results)] if len(results) < len(share) else None
            named = ""
            if culprit:
                with open(culprit, encoding="utf-8") as f:
                    named = f" while validating {culprit}:\n{f.read()}\n"
            raise RuntimeError(f"{batch} failed with status {done.returncode}{named}: "
                               f"{done.stderr.decode(errors='replace')}")
        if len(results) != len(share):
            raise RuntimeError(f"{batch} answered {len(results)} of {len(share)} documents")
        return results

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        if batch:
            shares = [paths[i::jobs] for i in range(jobs)]
            answers = list(pool.map(run_share, shares))
            results = [answers[i % jobs][i // jobs] for i in range(len(paths))]
        else:
            results = list(pool.map(run, paths))
    for text, (status, stderr) in zip(texts, results):
        yield text, status, stderr


def arguments(doc):
    """(program, root, batch program or None) from the command line, or None when it is not understood."""
    args = sys.argv[1:]
    batch = None
    if len(args) == 4 and args[2] == "--batch":
        batch = os.path.abspath(args[3])
        args = args[:2]
    if len(args) != 2:
        print(doc)
        return None
    return os.path.abspath(args[0]), os.path.abspath(args[1]), batch


def main():
    parsed = arguments(__doc__)
    if parsed is None:
        return 2
    program, root, batch = parsed
    reference = open(os.path.join(root, "docs", "reference.md"), encoding="utf-8").read()
    trials = []
    for name, positional, rows in sections(reference):
        for row in rows:
            for what, value in (("example", row.example), ("default", row.default)):
                if value is not None:
                    trials.append((f"{name}({row.parameter}) {what}", document(name, positional,
                                                                               row.parameter, value, row),
                                   row.refused))
    failures = []
    with tempfile.TemporaryDirectory() as work:
        prepare(work, root)
        for (label, _, refused), (text, status, stderr) in zip(
                trials, validate_all(program, work, [t for _, t, _ in trials], batch=batch)):
            if refused:
                if status == 0:
                    failures.append(f"{label}: accepted, but the reference says it is refused")
            elif status != 0 or stderr:
                last = text.rstrip("\n").split("\n")[-1]
                failures.append(f"{label}: {last}\n    {stderr}")
    for failure in failures:
        print(failure)
    print(f"{len(trials) - len(failures)} of {len(trials)} reference examples and defaults evaluate")
    return 1 if failures or not trials else 0


if __name__ == "__main__":
    sys.exit(main())
