#include "cli/message_line.hpp"

#include <fmt/format.h>

#include "core/util/utf8.hpp"

namespace quivane::cli {

namespace {

// Besides the controls, the marks that reorder bidirectional text and the characters that print as
// nothing (util::is_hidden_in_messages).
bool needs_escape(char32_t cp) {
    return util::is_hidden_in_messages(cp);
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
