#include "core/assets/xml_escape.hpp"

namespace quivane::core {

namespace {

// Runs of characters that need no escape are appended whole: path data is escaped by the kilobyte.
void append_escaped(std::string& out, std::string_view text, bool apostrophe) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* escape = nullptr;
        switch (text[i]) {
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
            break;
        }
        if (escape == nullptr)
            continue;
        out.append(text.data() + run, i - run);
        out += escape;
        run = i + 1;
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
