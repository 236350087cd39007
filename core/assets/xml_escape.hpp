#pragma once
// Escaping of texts written into XML markup.

#include <string>
#include <string_view>

namespace quivane::core {

// "&", "<", ">" and the double quotation mark become entities, in one pass; the apostrophe stays. For text
// content and attribute values between double quotation marks. Characters that XML 1.0 does not allow in a
// document at all (C0 controls other than tab, line feed and carriage return; U+FFFE and U+FFFF; bytes that
// are not UTF-8, each byte on its own) become U+FFFD, so the markup stays well-formed whatever the text.
std::string escape_xml_text(std::string_view text);
void append_escaped_xml_text(std::string& out, std::string_view text);

// As escape_xml_text, and the apostrophe becomes "&apos;": for attribute values between apostrophes, where
// an unescaped apostrophe would end the value.
std::string escape_xml_attribute(std::string_view text);
void append_escaped_xml_attribute(std::string& out, std::string_view text);

} // namespace quivane::core
