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
import sys
import warnings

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


TARGETS = {
    "lexer": (document_seeds, catalog_words),
    "parser": (document_seeds, catalog_words),
    "analysis": (document_seeds, lambda: catalog_words() + ["##", "## @param ", "## @lang ", "## @returns {",
                                                            "## @type ", "## @example", "## @see ", " as ",
                                                            "import { ", '} from "lib.qui"', "export ", "--",
                                                            "style {", "/*", "*/"]),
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
