#pragma once
// Messages printed on the terminal carry text that a document chose: its file names, its strings, palette
// names. Each message must stay one line and must not drive the terminal.

#include <string>
#include <string_view>

namespace quivane::cli {

// `text` with every character that could break the line or reach the terminal as a command written out:
// line feed, carriage return and tab as "\n", "\r" and "\t"; the other C0 controls, DEL, the C1 controls
// the line and paragraph separators U+2028 and U+2029 and the bidirectional marks, embeddings, overrides and
// isolates (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) as "\u{1b}" (lower-case hexadecimal); each
// byte that is not UTF-8 as "\x{ff}". Everything else, backslashes included, is kept as it is.
std::string message_line(std::string_view text);

} // namespace quivane::cli
