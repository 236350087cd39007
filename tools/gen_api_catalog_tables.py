#!/usr/bin/env python3
"""Writes the C++ tables of the built-in catalog that the interpreter reads on every call.

The build runs this script on core/engine/api_catalog.json, so that binding and checking a call costs no JSON
parsing: the tables are constant data of the program, ready before main(). Only the parts a call needs are
written (names, positional order, required arguments, parameter types, units and enumerations, the
predefined words and the style property names); whoever needs the whole catalog parses the embedded JSON.

    tools/gen_api_catalog_tables.py CATALOG.json OUTPUT.cpp

A catalog of an unexpected shape stops the build with a message: the catalog is part of the program.
"""

import json
import sys

from cxx_literals import TextPool, cxx_string_literal


def fail(message):
    sys.exit(f"gen_api_catalog_tables: {message}")


def cxx_string(text):
    return cxx_string_literal(text) + "sv"


def text_member(obj, key, where, default=None):
    value = obj.get(key, default)
    if not isinstance(value, str):
        fail(f"{where}: {key} is not a text")
    return value


def text_list(obj, key, where):
    value = obj.get(key, [])
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        fail(f"{where}: {key} is not a list of texts")
    return value


class Words:
    """One array of every list of words; a list is a run in it, and equal lists share their run."""

    def __init__(self):
        self.items = []
        self.starts = {}

    def run(self, words):
        if not words:
            return "{}"
        key = tuple(words)
        if key not in self.starts:
            self.starts[key] = len(self.items)
            self.items.extend(words)
        return f"{{{small(self.starts[key], 'the word list')}, {small(len(words), 'a word run')}}}"


def small(number, what):
    """`number` as a table entry holds it: runs are kept in 16 bits."""
    if number >= 1 << 16:
        fail(f"{what} is too long for the tables ({number})")
    return str(number)


def first_by_name(items):
    """(name, item) pairs ordered by byte order of the name; of equal names only the first one."""
    seen = {}
    for name, item in items:
        seen.setdefault(name, item)
    return sorted(seen.items(), key=lambda pair: pair[0].encode("utf-8"))


def generate(catalog):
    if not isinstance(catalog, dict):
        fail("the catalog is not a JSON object")
    api = catalog.get("api")
    if not isinstance(api, list):
        fail("the catalog has no api array")
    variables = catalog.get("predefinedVariables")
    if not isinstance(variables, list):
        fail("the catalog has no predefinedVariables array")

    words = Words()
    pool = TextPool()
    parameters = []
    signatures = []
    for index, entry in enumerate(api):
        where = f"api[{index}]"
        if not isinstance(entry, dict):
            fail(f"{where} is not an object")
        name = text_member(entry, "name", where)
        where = f"api entry {name}"
        params = entry.get("parameters")
        if not isinstance(params, list):
            fail(f"{where}: parameters is not an array")
        first_param = len(parameters)
        for param in params:
            if not isinstance(param, dict):
                fail(f"{where}: a parameter is not an object")
            pname = text_member(param, "name", where)
            pwhere = f"{where}, parameter {pname}"
            enumerated = "values" in param
            values = text_list(param, "values", pwhere)
            parameters.append(
                f"    {{{pool.place(pname)}, {pool.place(text_member(param, 'type', pwhere, ''))}, "
                f"{pool.place(text_member(param, 'unit', pwhere, ''))}, {words.run(values)}, "
                f"{'true' if enumerated else 'false'}}},")
        param_run = f"{small(first_param, 'the parameter list')}, {small(len(params), 'a parameter list')}"
        signatures.append(
            f"    {{{pool.place(name)}, {param_run}, {words.run(text_list(entry, 'positional', where))}, "
            f"{words.run(text_list(entry, 'required', where))}}},")

    predefined = []
    for index, var in enumerate(variables):
        where = f"predefinedVariables[{index}]"
        if not isinstance(var, dict):
            fail(f"{where} is not an object")
        value = var.get("value")
        predefined.append((text_member(var, "name", where), value if isinstance(value, str) else None))

    if not isinstance(catalog.get("styleProperties"), list):
        fail("the catalog has no styleProperties array")
    style = text_list(catalog, "styleProperties", "the catalog")

    by_name = first_by_name((text_member(e, "name", ""), i) for i, e in enumerate(api))
    words_by_name = first_by_name((n, v) for n, v in predefined)
    predefined_lines = []
    for name, value in words_by_name:
        if value is None:
            predefined_lines.append(f"    {{{pool.place(name)}, {{}}, false}},")
        else:
            predefined_lines.append(f"    {{{pool.place(name)}, {pool.place(value)}, true}},")
    by_name_lines = [f"    {{{pool.place(n)}, {i}}}," for n, i in by_name]
    lines = [
        "// Generated by tools/gen_api_catalog_tables.py from core/engine/api_catalog.json. Do not edit.",
        '#include "core/engine/api_catalog_tables.hpp"',
        "",
        "namespace quivane::core::catalog_tables {",
        "",
        "using namespace std::string_view_literals;",
        "",
    ]
    lines.extend(pool.definition("const char kText[]"))
    lines.append("")
    lines.append(f"const std::string_view kWords[{max(len(words.items), 1)}] = {{")
    lines.extend(f"    {cxx_string(w)}," for w in words.items)
    lines += ["};", ""]
    lines.append(f"const ApiParameter kParameters[{max(len(parameters), 1)}] = {{")
    lines.extend(parameters)
    lines += ["};", "", "namespace {", ""]
    lines.append(f"constexpr ApiSignature kSignatures[{max(len(signatures), 1)}] = {{")
    lines.extend(signatures)
    lines += ["};", ""]
    lines.append(f"constexpr NamedIndex kSignaturesByName[{max(len(by_name), 1)}] = {{")
    lines.extend(by_name_lines)
    lines += ["};", ""]
    lines.append(f"constexpr PredefinedWord kPredefinedByName[{max(len(words_by_name), 1)}] = {{")
    lines.extend(predefined_lines)
    lines += ["};", ""]
    style_sorted = [n for n, _ in first_by_name((n, None) for n in style)]
    lines.append(f"constexpr std::string_view kStylePropertiesByName[{max(len(style_sorted), 1)}] = {{")
    lines.extend(f"    {cxx_string(n)}," for n in style_sorted)
    lines += ["};", "", "} // namespace", ""]
    lines += [
        f"std::span<const ApiSignature> signatures() {{ return {{kSignatures, {len(signatures)}}}; }}",
        f"std::span<const NamedIndex> signatures_by_name() {{ return {{kSignaturesByName, {len(by_name)}}}; }}",
        "std::span<const PredefinedWord> predefined_by_name() {",
        f"    return {{kPredefinedByName, {len(words_by_name)}}};",
        "}",
        "std::span<const std::string_view> style_properties_by_name() {",
        f"    return {{kStylePropertiesByName, {len(style_sorted)}}};",
        "}",
        "",
        "} // namespace quivane::core::catalog_tables",
        "",
    ]
    return "\n".join(lines)


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: gen_api_catalog_tables.py CATALOG.json OUTPUT.cpp")
    with open(argv[1], encoding="utf-8") as f:
        catalog = json.load(f)
    text = generate(catalog)
    with open(argv[2], "w", encoding="utf-8") as f:
        f.write(text)

if __name__ == "__main__":
    main(sys.argv)
