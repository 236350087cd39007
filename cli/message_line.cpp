#include "cli/message_line.hpp"

#include <fmt/format.h>

#include "core/util/utf8.hpp"

namespace quivane::cli {

namespace {

// Besides the controls, the marks that reorder bidirectional text: printed raw they would make a file name
// or a quoted word show its characters in another order than they have (an embedding or override, an
// isolate, a left-to-right, right-to-left or Arabic letter mark); and the characters that print as nothing
// (a byte-order mark, a zero-width space, a word joiner or invisible operator, a soft hyphen, the Mongolian
// vowel separator), which would make a quoted value look like another.
bool needs_escape(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0x061C ||
           cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) ||
           cp == 0xFEFF || cp == 0x200B || (cp >= 0x2060 && cp <= 0x2064) || cp == 0x00AD || cp == 0x180E;
}

} // namespace

std::string message_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t run = 0; // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            ++i;
            continue;
        }
        std::size_t next = i;
        const char32_t cp = util::decode_utf8(text, next);
        // decode_utf8 reads a byte that starts no valid sequence as U+FFFD and moves one byte on.
        const bool invalid = cp == 0xFFFD && next == i + 1;
        if (!invalid && !needs_escape(cp)) {
            i = next;
            continue;
        }
        out.append(text, run, i - run);
        if (invalid)
            out += fmt::format("\\x{{{:x}}}", byte);
        else if (cp == '\n')
            out += "\\n";
        else if (cp == '\r')
            out += "\\r";
        else if (cp == '\t')
            out += "\\t";
        else
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        i = next;
        run = i;
    }
    out.append(text, run, text.size() - run);
    return out;
}

} // namespace quivane::cli
