"""Text as C++ source, shared by the table generators."""


def cxx_bytes_literal(raw):
    """A C++ string literal of the bytes `raw`; octal escapes cannot swallow a following digit."""
    out = []
    for byte in raw:
        char = chr(byte)
        if char in '"\\':
            out.append("\\" + char)
        elif 0x20 <= byte < 0x7F:
            out.append(char)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'


def cxx_string_literal(text):
    """A C++ string literal of the UTF-8 bytes of `text`."""
    return cxx_bytes_literal(text.encode("utf-8"))


class TextPool:
    """The texts of a generated table gathered into one character block, each distinct text once, named by
    its byte offset and length (a `util::PooledText`): the table then holds no pointers, which the loader
    would have to patch at every start of the program."""

    def __init__(self):
        self.data = bytearray()
        self.places = {}

    def place(self, text):
        """The initialiser `{offset, size}` of `text` in the block."""
        raw = text.encode("utf-8")
        if raw not in self.places:
            if len(self.data) + len(raw) >= 1 << 32:
                raise ValueError("text pool over 4 GiB")
            self.places[raw] = (len(self.data), len(raw))
            self.data += raw
        offset, size = self.places[raw]
        return f"{{{offset}, {size}}}"

    def definition(self, declaration):
        """The block as the lines of `declaration = "…" "…";`, written in pieces of about 100 bytes."""
        lines = [declaration + " ="]
        pieces = [self.data[i:i + 100] for i in range(0, len(self.data), 100)] or [b""]
        for index, piece in enumerate(pieces):
            lines.append("    " + cxx_bytes_literal(piece) + (";" if index == len(pieces) - 1 else ""))
        return lines
