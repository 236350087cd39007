#!/usr/bin/env python3
"""Runs every document shown in the README and docs/ through the real program.

Links to headings and files must lead somewhere. A fenced block marked ```qui is a whole document. Each one is written into a fresh copy of examples/
(so that the files it names, such as tile.png or common.qui, are found), validated, and rendered to SVG;
the SVG must draw something visible besides the canvas background, and any warning fails the block, so a
README that drifts from the program fails the build. System fonts are left out: the canvas's default font
is the fixture DejaVu Sans, set by a style block put in front of the first line (line numbers stay).

Usage: readme_snippets.py QUIVANE ROOT [MARKDOWN...]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
DRAWN = {"path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "text", "image", "use"}
HIDDEN = {"defs", "clipPath", "mask", "symbol", "pattern", "linearGradient", "radialGradient", "title"}
FONT = 'style { canvas { font_family: "DejaVuSans.ttf"; } } '
FENCE = re.compile(r"^```qui[ \t]*$")


def blocks(path):
    """Yields (line number, text) of every ```qui block of a Markdown file."""
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        if FENCE.match(lines[i]):
            start = i + 1
            j = start
            while j < len(lines) and lines[j].rstrip() != "```":
                j += 1
            if j == len(lines):
                raise SystemExit(f"{path}:{i + 1}: unclosed ```qui block")
            yield start, "\n".join(lines[start:j]) + "\n"
            i = j
        i += 1


def slug(heading):
    """The anchor a Markdown viewer gives a heading: lower case, spaces to hyphens, punctuation dropped."""
    text = re.sub(r"[`*]", "", heading.strip().lower())
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def broken_links(path, root):
    """Links of a Markdown file to a heading that is not there or to a file that does not exist."""
    text = open(path, encoding="utf-8").read()
    prose = re.sub(r"```.*?```", "", text, flags=re.S)
    anchors = {slug(h) for h in re.findall(r"^#+ (.*)$", prose, flags=re.M)}
    found = []
    for target in re.findall(r"\]\(([^)\s]+)\)", prose):
        if re.match(r"[a-z]+:", target):
            continue
        file, _, anchor = target.partition("#")
        where = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
        if file and not os.path.exists(where):
            found.append(f"{os.path.relpath(path, root)}: link to a missing file {target}")
        elif anchor and not file and anchor not in anchors:
            found.append(f"{os.path.relpath(path, root)}: link to a missing heading {target}")
    return found


def style_of(element):
    props = {}
    for item in element.get("style", "").split(";"):
        if ":" in item:
            key, value = item.split(":", 1)
            props[key.strip()] = value.strip()
    for key in ("fill", "stroke", "stroke-width", "opacity", "fill-opacity", "stroke-opacity"):
        if element.get(key) is not None:
            props.setdefault(key, element.get(key))
    return props


def number(text, default):
    try:
        return float(text)
    except (TypeError, ValueError):
        return default


def visible(element, props):
    if number(props.get("opacity"), 1) <= 0:
        return False
    tag = element.tag.removeprefix(SVG)
    if tag in ("image", "use"):
        return True
    fill = props.get("fill", "none" if tag in ("line",) else "black")
    stroke = props.get("stroke", "none")
    painted_fill = fill != "none" and fill != "transparent" and number(props.get("fill-opacity"), 1) > 0
    painted_stroke = (stroke != "none" and number(props.get("stroke-width"), 1) > 0
                      and number(props.get("stroke-opacity"), 1) > 0)
    return painted_fill or painted_stroke


def drawn_elements(svg_path):
    """Counts drawn elements with visible paint, leaving out the canvas background."""
    root = ET.parse(svg_path).getroot()
    view = root.get("viewBox", "").split()
    count = 0

    def walk(element, top):
        nonlocal count
        tag = element.tag.removeprefix(SVG)
        if tag in HIDDEN:
            return
        props = style_of(element)
        if number(props.get("opacity"), 1) <= 0:
            return
        if tag in DRAWN:
            background = (top and tag == "rect" and len(view) == 4 and element.get("x") is None
                          and element.get("width") == view[2] and element.get("height") == view[3])
            if not background and visible(element, props):
                count += 1
        for child in element:
            walk(child, False)

    for child in root:
        walk(child, True)
    return count


def main():
    quivane, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    files = sys.argv[3:] or [os.path.join(root, "README.md")] + sorted(
        os.path.join(root, "docs", name) for name in os.listdir(os.path.join(root, "docs"))
        if name.endswith(".md") and name != "reference.md")
    env = dict(os.environ, QUIVANE_NO_SYSTEM_FONTS="1")
    env.pop("QUIVANE_WARNINGS", None)
    failures = []
    total = 0
    with tempfile.TemporaryDirectory() as scratch:
        for path in files:
            for line, text in blocks(path):
                total += 1
                where = f"{os.path.relpath(path, root)}:{line}"
                work = os.path.join(scratch, str(total))
                shutil.copytree(os.path.join(root, "examples"), work)
                shutil.copy(os.path.join(root, "tests", "fixtures", "fonts", "DejaVuSans.ttf"), work)
                doc = os.path.join(work, "snippet.qui")
                with open(doc, "w", encoding="utf-8") as out:
                    out.write(FONT + text)
                problems = []
                for args in (["validate", doc], ["render", doc, "-o", os.path.join(work, "out.svg")]):
                    run = subprocess.run([quivane, *args, "--warnings", "show"], env=env, cwd=work,
                                         capture_output=True, text=True)
                    if run.returncode != 0 or run.stderr:
                        problems.append(f"{args[0]} exit {run.returncode}: " + " | ".join(run.stderr.splitlines()))
                        break
                else:
                    if drawn_elements(os.path.join(work, "out.svg")) == 0:
                        problems.append("the rendered SVG draws nothing visible")
                if problems:
                    failures.append(f"{where}: " + "; ".join(problems))
    for path in files:
        failures += broken_links(path, root)
    for failure in failures:
        print(failure)
    print(f"{total} documents and the links of {len(files)} files checked, {len(failures)} failures")
    return 1 if failures or total == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
