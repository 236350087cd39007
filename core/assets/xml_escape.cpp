#include "core/assets/xml_escape.hpp"

namespace quivane::core {

namespace {

void append_escaped(std::string& out, std::string_view text, bool apostrophe) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'':
            if (apostrophe) out += "&apos;";
            else out += c;
            break;
        default: out += c;
        }
    }
}

} // namespace

void append_escaped_xml_text(std::string& out, std::string_view text) { append_escaped(out, text, false); }
void append_escaped_xml_attribute(std::string& out, std::string_view text) { append_escaped(out, text, true); }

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
