#include "core/assets/xml_escape.hpp"

#include <array>

#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Whether an ASCII byte may stand in an XML 1.0 document: tab, line feed, carriage return and every byte
// from the space up.
constexpr bool is_xml_ascii(unsigned char c) {
    return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
}

// Bytes that may need more than copying: markup characters, ASCII controls and every non-ASCII byte.
constexpr std::array<bool, 256> kLookAgain = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = c >= 0x80 || !is_xml_ascii(static_cast<unsigned char>(c)) || c == '&' || c == '<' ||
                   c == '>' || c == '"' || c == '\'';
    return table;
}();

// Runs of characters that need no escape are appended whole: path data is escaped by the kilobyte.
void append_escaped(std::string& out, std::string_view text, bool apostrophe) {
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!kLookAgain[c]) {
            ++i;
            continue;
        }
        std::size_t next = i;
        std::string_view escape;
        if (c >= 0x80) {
            char32_t cp = util::decode_utf8(text, next);
            // decode_utf8 reads a byte that starts no valid sequence as U+FFFD and moves one byte on; a
            // U+FFFD written in the text takes three bytes and is kept.
            bool invalid = cp == 0xFFFD && next == i + 1;
            if (invalid || cp == 0xFFFE || cp == 0xFFFF)
                escape = kReplacement;
        } else {
            ++next;
            switch (c) {
            case '&':
                escape = "&amp;";
                break;
            case '<':
                escape = "&lt;";
                break;
            case '>':
                escape = "&gt;";
                break;
            case '"':
                escape = "&quot;";
                break;
            case '\'':
                if (apostrophe)
                    escape = "&apos;";
                break;
            default:
                if (!is_xml_ascii(c))
                    escape = kReplacement;
                break;
            }
        }
        if (!escape.empty()) {
            out.append(text.data() + run, i - run);
            out += escape;
            run = next;
        }
        i = next;
    }
    out.append(text.data() + run, text.size() - run);
}

} // namespace

void append_escaped_xml_text(std::string& out, std::string_view text) {
    append_escaped(out, text, false);
}
void append_escaped_xml_attribute(std::string& out, std::string_view text) {
    append_escaped(out, text, true);
}

std::string escape_xml_text(std::string_view text) {
    std::string s;
    append_escaped(s, text, false);
    return s;
}

std::string escape_xml_attribute(std::string_view text) {
    std::string s;
    append_escaped(s, text, true);
    return s;
}

} // namespace quivane::core
