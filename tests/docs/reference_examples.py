#!/usr/bin/env python3
"""Evaluates every example of docs/reference.md in a call of its own built-in.

A parameter row of the reference that ends in "Example: `...`" is put into a call of the section's built-in
(`formula(source = "\\frac{a}{b}")`, `p.line(x = [0, 1, 2])`, `zip([1, 2], ["a", "b"])`), with the other
required arguments filled in, inside a small document that binds the names examples refer to (`r`, `a`,
`l1`, `l2`, ...). Each document must validate without an error or a warning: an example that fails when
copied fails the build. Files that examples name (photo.png, data.csv, figure.qcss) are made beside it.

Usage: reference_examples.py QUIVANE ROOT
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

FONT = 'style { canvas { font_family: "DejaVuSans.ttf"; } }\n'
# The names that examples refer to, bound before the call.
PRELUDE = """r = c.add(rect(size = (20, 10), fill = "#cccccc"), offset = (10, 10))
a = r.center
p = plot(size = (60, 40))
l1 = p.line(x = [0, 1, 2], y = [1, 4, 9], label = "one")
l2 = p.scatter(x = [0, 1, 2], y = [2, 3, 4], label = "two")
d = {"name": "quivane"}
m = cmap("viridis")
"""
CANVAS = 'c = canvas(size = (120, 80), background = "#ffffff")\n'
# Required arguments that the section's own example does not give, by built-in.
FILLERS = {
    "text": {"content": '"Hello"'},
    "image": {"src": '"photo.png"'},
    "formula": {"source": '"x^2"'},
    "rect": {"size": "(20, 10)"},
    "line": {"length": "20"},
    "path": {"commands": "[move_to(0, 0), line_to(10, 0)]"},
    "polygon": {"points": "[(0, 0), (10, 0), (5, 8)]"},
    "add": {"material": 'rect(size = (5, 5), fill = "#336699")'},
    "linear_gradient": {"stops": '[(0, "#ffffff"), (1, "#000080")]'},
    "radial_gradient": {"stops": '[(0, "#ffff00"), (1, "#ff0000")]'},
    "table": {"src": '"data.csv"'},
    "plot": {"size": "(80, 60)"},
    "axis": {"range": "(0, 10)"},
    "color_scale": {"vmin": "0", "vmax": "1"},
    "legend": {"layers": "[l1, l2]"},
    "colorbar": {"scale": 'color_scale(cmap = "magma")'},
    "plot.add_axis": {"name": '"right_axis"', "side": '"right"', "axis": "axis()"},
    "plot.line": {"x": "[0, 1, 2]", "y": "[1, 4, 9]"},
    "plot.errorbar": {"x": "[0, 1]", "y": "[1, 2]"},
    "plot.bar": {"positions": "[0, 1]", "values": "[1, 2]"},
    "plot.hist": {"values": "[1, 2, 2, 3, 3, 3]"},
    "ray": {"origin": "r.center", "direction": "(0, 1)"},
    "path.intersections": {"ray": "ray(origin = a, direction = (0, 1))"},
    "rgb": {"r": "255", "g": "128", "b": "0"},
    "hsv": {"h": "120deg", "s": "0.5", "v": "0.8"},
    "oklch": {"l": "0.7", "c": "0.1", "h": "200deg"},
    "dict.get": {"key": '"name"'},
    "cmap.sample": {"t": "0.5"},
}
# How a method is called: on which bound name.
RECEIVERS = {"plot": "p", "path": "r.path", "dict": "d", "cmap": "m", "anchor": "a", "instance": "placed"}
HEADING = re.compile(r"^### (\S+)$")
SIGNATURE = re.compile(r"^`[^`(]+\((.*)\)`$")
ROW = re.compile(r"^\| `([^`]+)` \|.*Example: (``?)(.+?)\2\. \|$")


def sections(text):
    """Yields (name, positional parameter names, [(parameter, example)]) of every built-in section."""
    name, positional, examples = None, [], []
    for line in text.split("\n"):
        heading = HEADING.match(line)
        if heading or line.startswith("## "):
            if name and examples:
                yield name, positional, examples
            name, positional, examples = (heading.group(1) if heading else None), [], []
            continue
        if name is None:
            continue
        if line.startswith("Positional: ") or "; positional: " in line.lower():
            positional = re.findall(r"`([^`]+)`", line.split("required:")[0].lower().split("positional:")[1])
        row = ROW.match(line)
        if row:
            examples.append((row.group(1), row.group(3).strip().replace("\\|", "|")))
    if name and examples:
        yield name, positional, examples


# Required arguments that stand for one another: an example of one needs no filler for the other.
ALTERNATIVES = {("text", "spans"): {"content"}}


def call_text(name, positional, parameter, example):
    """The call of `name` with the example for `parameter` and the fillers of the other required ones;
    positional parameters are written positionally, in their order, as far as they are given."""
    given = {key: value for key, value in FILLERS.get(name, {}).items()
             if key != parameter and key not in ALTERNATIVES.get((name, parameter), set())}
    given[parameter] = example
    args = []
    for key in positional:
        if key not in given:
            break
        args.append(given.pop(key))
    args += [f"{key} = {value}" for key, value in given.items()]
    if "." in name:
        receiver, method = name.split(".", 1)
        callee = f"{RECEIVERS[receiver]}.{method}"
    else:
        callee = name
    return f"{callee}({', '.join(args)})"


def document(name, positional, parameter, example):
    """A whole document that evaluates the example; the call's line comes last."""
    if name == "canvas":
        call = call_text(name, positional, parameter, example)
        if parameter != "size":
            call = call.replace("canvas(", "canvas(size = (120, 80), ", 1)
        return FONT + f"c = {call}\nc.add(rect(size = (5, 5), fill = \"#336699\"))\n"
    body = FONT + CANVAS + PRELUDE
    if name.startswith("instance."):
        body += "placed = c.add(p, offset = (30, 20))\n"
    call = call_text(name, positional, parameter, example)
    if name == "add":
        return body + call.replace("add(", "c.add(", 1) + "\n"
    return body + f"example = {call}\n"


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    reference = open(os.path.join(root, "docs", "reference.md"), encoding="utf-8").read()
    failures = []
    count = 0
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(os.path.join(root, "tests", "fixtures", "fonts", "DejaVuSans.ttf"), work)
        shutil.copy(os.path.join(root, "examples", "tile.png"), os.path.join(work, "photo.png"))
        with open(os.path.join(work, "data.csv"), "w", encoding="utf-8") as f:
            f.write("t,value\n0,1\n1,2\n")
        with open(os.path.join(work, "figure.qcss"), "w", encoding="utf-8") as f:
            f.write("rect { border_width: 0.5pt; }\n")
        env = dict(os.environ, QUIVANE_NO_SYSTEM_FONTS="1")
        for name, positional, examples in sections(reference):
            for parameter, example in examples:
                count += 1
                text = document(name, positional, parameter, example)
                path = os.path.join(work, "example.qui")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                run = subprocess.run([program, "validate", path], cwd=work, env=env, capture_output=True,
                                     text=True, timeout=60)
                if run.returncode != 0 or run.stderr.strip():
                    last = text.rstrip("\n").split("\n")[-1]
                    failures.append(f"{name}({parameter}): {last}\n    {run.stderr.strip()}")
    for failure in failures:
        print(failure)
    print(f"{count - len(failures)} of {count} reference examples evaluate")
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
