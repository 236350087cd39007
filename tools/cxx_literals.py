"""Text as C++ source, shared by the table generators."""


def cxx_string_literal(text):
    """A C++ string literal of the UTF-8 bytes of `text`; octal escapes cannot swallow a following digit."""
    out = []
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char in '"\\':
            out.append("\\" + char)
        elif 0x20 <= byte < 0x7F:
            out.append(char)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'
