#!/usr/bin/env python3
"""Checks the type that docs/reference.md states for each parameter against what a call accepts.

For every parameter row, one value of each kind below is put into a call of the section's built-in (built as
reference_examples.py builds the calls of examples): a bare number, a length, a boolean, a list of numbers
and a list of texts. A kind that the stated type names (`number`, `length`, `boolean`, `number[]`, ...) must
validate; for a type that is one number, integer, angle, length or boolean, every other kind must be refused
with an error. Other types (lists, alternatives, and kinds this test does not try: `axis`, `color`,
`string`, an enumeration) are checked in the accepting direction only.

Usage: reference_types.py QUIVANE ROOT [--batch VALIDATE_BATCH]
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference_examples  # noqa: E402

# One value of each kind tried, as written in a call.
PROBES = {
    "number": "2",
    "length": "2mm",
    "boolean": "true",
    "numbers": "[1, 2, 3]",
    "texts": '["a", "b", "c"]',
}
# The kinds each word of a stated type admits. A qualified number ("number > 0", "number 0–1",
# "number (data units)") is a number: the probe 2 is replaced by a value in range where the range is stated.
ADMITS = {
    "number": {"number"}, "integer": {"number"}, "angle": {"number"},
    "length": {"number", "length"}, "boolean": {"boolean"},
    "number[]": {"numbers"}, "integer[]": {"numbers"}, "length[]": {"numbers"},
    "(string | text | formula)[]": {"texts"}, "string[]": {"texts"},
}
# Values in range for the number probe, by qualifier of the stated type.
IN_RANGE = {"number 0–1": "0.5", "number ≥ 1": "2", "number > 0": "2", "number ≥ 0": "2"}
# Parameters whose value the probe 2 cannot stand for (a font weight, a count of points a shape needs at
# least), with the number to try instead.
NUMBER_BY_PARAMETER = {("star", "points"): "5", ("plot.violin", "points"): "20", ("plot.errorbar", "rerr"): "0.5"}
NUMBER_BY_NAME = {"font_weight": "400", "alpha": "0.5", "opacity": "0.5", "s": "0.5", "v": "0.5", "l": "0.5",
                  "vmin": "0.5"}
# The same for lists: dash patterns come in pairs, a direction has two items, one gap per break.
LIST_BY_TYPE = {"length[]": "[2, 1]"}
LIST_BY_PARAMETER = {("ray", "direction"): "[0, 1]", ("axis", "range"): "[1, 3]", ("axis", "break_gap"): "[1]",
                     ("axis", "segment_lengths"): "[1, 2]", ("canvas", "stylesheet"): '["figure.qcss"]',
                     ("plot.line", "marker_size"): "[2, 1, 2]", ("plot.scatter", "marker_size"): "[2, 1, 2]",
                     ("plot.errorbar", "marker_size"): "[2, 1, 2]",
                     # A placement lays out its text: the fonts must be there.
                     ("add", "font_family"): '["DejaVuSans.ttf", "DejaVuSans.ttf"]'}
# Parameters read only in a state the probes do not make: `t` of a path's `at` names a place on one segment
# of a path, which a rectangle's outline is not.
SKIP = {("path.at", "t")}


def alternatives(stated):
    """The words of a stated type, split at the top-level bars."""
    out, depth, word = [], 0, ""
    for ch in stated:
        if ch in "([":
            depth += 1
        elif ch in ")]":
            depth -= 1
        if ch == "|" and depth == 0:
            out.append(word.strip())
            word = ""
        else:
            word += ch
    out.append(word.strip())
    return out


# The single kinds the argument check of every built-in holds to: a parameter of one of these types refuses
# every other kind at the call.
SCALARS = {"number", "integer", "angle", "length", "boolean"}


def kinds_of(stated):
    """(kinds the type admits, whether the type is one scalar word, whose call refuses the other kinds)."""
    admitted, words = set(), alternatives(stated)
    bases = []
    for word in words:
        base = word
        if base.startswith("number ") or base.startswith("integer "):
            base = base.split(" ", 1)[0]
        bases.append(base)
        admitted |= ADMITS.get(base, set())
    return admitted, len(bases) == 1 and bases[0] in SCALARS


def probe_value(name, row, kind):
    if kind == "number":
        if (name, row.parameter) in NUMBER_BY_PARAMETER:
            return NUMBER_BY_PARAMETER[(name, row.parameter)]
        if row.parameter in NUMBER_BY_NAME:
            return NUMBER_BY_NAME[row.parameter]
        for word in alternatives(row.type):
            if word in IN_RANGE:
                return IN_RANGE[word]
    if kind in ("numbers", "texts"):
        if (name, row.parameter) in LIST_BY_PARAMETER:
            return LIST_BY_PARAMETER[(name, row.parameter)]
        for word in alternatives(row.type):
            if word in LIST_BY_TYPE and kind == "numbers":
                return LIST_BY_TYPE[word]
    return PROBES[kind]


def main():
    parsed = reference_examples.arguments(__doc__)
    if parsed is None:
        return 2
    program, root, batch = parsed
    reference = open(os.path.join(root, "docs", "reference.md"), encoding="utf-8").read()
    trials = []  # (label, document, whether it must validate)
    for name, positional, rows in reference_examples.sections(reference):
        for row in rows:
            admitted, known = kinds_of(row.type)
            if not admitted or (name, row.parameter) in SKIP:
                continue
            for kind in PROBES:
                # An option the reference says is refused is refused whatever its value.
                accept = kind in admitted and not row.refused
                if not accept and not known and not row.refused:
                    continue
                value = probe_value(name, row, kind)
                text = reference_examples.document(name, positional, row.parameter, value, row)
                trials.append((f"{name}({row.parameter}: {row.type}) = {value}", text, accept))
    failures = []
    with tempfile.TemporaryDirectory() as work:
        reference_examples.prepare(work, root)
        results = reference_examples.validate_all(program, work, [t for _, t, _ in trials], batch=batch)
        for (label, _, accept), (_, status, stderr) in zip(trials, results):
            if accept and (status != 0 or stderr):
                failures.append(f"{label}: refused, but the reference says the type takes it\n    {stderr}")
            elif not accept and status == 0:
                failures.append(f"{label}: accepted, but the reference's type does not take it")
    for failure in failures:
        print(failure)
    print(f"{len(trials) - len(failures)} of {len(trials)} parameter types agree with the program")
    return 1 if failures or not trials else 0


if __name__ == "__main__":
    sys.exit(main())
