#!/usr/bin/env python3
"""Every default that docs/reference.md states is the value the program uses.

For each parameter row whose default is a value written as code, two documents are rendered to SVG: one that
draws the section's built-in with the default written (`ring(..., fill_rule = "nonzero")`, a plot with
`p.band(..., opacity = 1)` placed, a rectangle filled with `linear_gradient(..., start = (0, 0.5))`) and the
same document with the option left out. The two files must be the same, byte for byte, but for the hash in
their ids (which follows the document's text); a pair that differs is rendered to PNG as well, and passes
when the pictures are the same pixel for pixel (an option written can add a group that draws nothing, such
as a box decoration of no background and no border). Built-ins whose value
is not drawn (numbers, lists, anchors) are drawn as the text of the value where they can be; rows where
neither document renders are not compared (reference_examples.py requires each default to evaluate).

Usage: reference_defaults.py QUIVANE ROOT [--batch VALIDATE_BATCH]
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference_examples as ref  # noqa: E402

MATERIALS = {"text", "image", "formula", "rect", "ellipse", "line", "path", "polygon", "polyline", "arc",
             "sector", "star", "ring", "legend", "colorbar", "group"}
PAINTS = {"linear_gradient", "radial_gradient", "hatch", "image_fill"}
LAYER_OF = {"cartesian": "line(x = [0, 1, 2], y = [1, 4, 9])", "polar": "line(theta = [0, 90, 180], r = [1, 2, 3])",
            "radar": "line(values = [1, 2, 3])"}
# Values that cannot be drawn or compared this way: places in a placed plot, paths and their anchors.
SKIPPED_PREFIXES = ("instance.", "path.", "anchor.", "ray")


# The documents draw on a grey canvas (a white background written or left out shows), and shapes are filled
# (a fill rule shows).
ref.CANVAS = 'c = canvas(size = (120, 80), background = "#dddddd")\n'
for _shape in ("rect", "ellipse", "path", "polygon", "sector", "star", "ring"):
    ref.FILLERS[_shape] = dict(ref.FILLERS.get(_shape, {}), fill='"#336699"')


def drawing(name, row):
    """The lines that draw `example` (the call's result) after the call, or None when it is not drawn."""
    if name in ("canvas", "add"):
        return ""
    if name.startswith(SKIPPED_PREFIXES) or name in ("box", "color_scale", "fuse"):
        return None
    if name.startswith("plot."):
        return f"c.add({ref.PLOT_RECEIVERS[ref.plot_kind(row)]}, offset = (40, 10))\n"
    if name == "plot":
        kind = ("polar" if row.parameter in ref.POLAR_PLOT_OPTIONS else
                "radar" if row.parameter in ref.RADAR_PLOT_OPTIONS else "cartesian")
        return f"example.{LAYER_OF[kind]}\nc.add(example, offset = (40, 10))\n"
    if name == "axis":
        return f"q = plot(size = (60, 40), x = example)\nq.{LAYER_OF['cartesian']}\nc.add(q, offset = (40, 10))\n"
    if name == "plot_style":
        return f"q = plot(size = (60, 40), style = example)\nq.{LAYER_OF['cartesian']}\nc.add(q, offset = (40, 10))\n"
    if name in MATERIALS:
        return "c.add(example, offset = (40, 10))\n"
    if name in PAINTS:
        return "c.add(rect(size = (30, 20), fill = example), offset = (40, 10))\n"
    if name == "head":
        return "c.add(line(length = 30, end_head = example), offset = (40, 10))\n"
    if name == "span":
        return "c.add(text(spans = [example]), offset = (40, 10))\n"
    return "c.add(text(str(example)), offset = (40, 10))\n"


def pair(name, row):
    """(with the default, without it) as document texts, or None."""
    draw = drawing(name, row)
    if draw is None:
        return None
    written = f"{row.parameter} = {row.default}"
    with_default = ref.document(name, [], row.parameter, row.default, row)
    # Every argument is written by keyword, the row's own last: leaving it out leaves the others as they are.
    if written not in with_default:
        return None
    at = with_default.rindex(written)
    before, after = with_default[:at], with_default[at + len(written):]
    if before.endswith(", "):
        before = before[:-2]
    elif after.startswith(", "):
        after = after[2:]
    return with_default + draw, before + after + draw


# The hash that the ids of a document's definitions carry (it follows the document's text).
ID_HASH = re.compile(rb"q[0-9a-f]{8}-")


def output(work, i):
    path = os.path.join(work, f"doc{i}.qui.svg")
    return ID_HASH.sub(b"q-", open(path, "rb").read()) if os.path.exists(path) else b""


def picture(program, work, i):
    """The document's PNG at 50 dpi, or None when it does not render."""
    path = os.path.join(work, f"doc{i}.qui")
    env = dict(os.environ, QUIVANE_NO_SYSTEM_FONTS="1")
    done = subprocess.run([program, "render", path, "-o", path + ".png", "--dpi", "50"], cwd=work, env=env,
                          capture_output=True, timeout=120)
    return open(path + ".png", "rb").read() if done.returncode == 0 else None


def main():
    parsed = ref.arguments(__doc__)
    if parsed is None:
        return 2
    program, root, batch = parsed
    reference = open(os.path.join(root, "docs", "reference.md"), encoding="utf-8").read()
    trials = []
    for name, _, rows in ref.sections(reference):
        for row in rows:
            if row.default is None or row.refused:
                continue
            texts = pair(name, row)
            if texts:
                trials.append((f"{name}({row.parameter} = {row.default})", texts))
    # The rows of one built-in share the document that leaves their option out: each distinct text is
    # rendered once.
    texts, number = [], {}
    for _, pair_texts in trials:
        for text in pair_texts:
            if text not in number:
                number[text] = len(texts)
                texts.append(text)
    pictures = {}

    def picture_of(i):
        if i not in pictures:
            pictures[i] = picture(program, work, i)
        return pictures[i]

    differ, compared = [], 0
    with tempfile.TemporaryDirectory() as work:
        ref.prepare(work, root)
        results = list(ref.validate_all(program, work, texts, batch=batch, render=True))
        for label, (with_default, without) in trials:
            a, b = number[with_default], number[without]
            (_, status_a, _), (_, status_b, _) = results[a], results[b]
            if status_a != 0 and status_b != 0:
                continue
            compared += 1

            if status_a != status_b or (output(work, a) != output(work, b) and picture_of(a) != picture_of(b)):
                differ.append(f"{label}: the output differs when the default is written\n"
                              f"    {with_default.rstrip().splitlines()[-2 if with_default.count(chr(10)) > 1 else -1]}")
    for line in differ:
        print(line)
    print(f"{compared - len(differ)} of {compared} stated defaults draw what leaving the option out draws")
    return 1 if differ or compared == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
