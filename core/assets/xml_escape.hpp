#pragma once
// Escaping of texts written into XML markup.

#include <string>
#include <string_view>

namespace quivane::core {

// "&", "<", ">" and the double quotation mark become entities, in one pass; the apostrophe stays. For text
// content and attribute values between double quotation marks.
std::string escape_xml_text(std::string_view text);
void append_escaped_xml_text(std::string& out, std::string_view text);

// As escape_xml_text, and the apostrophe becomes "&apos;": for attribute values between apostrophes, where
// an unescaped apostrophe would end the value.
std::string escape_xml_attribute(std::string_view text);
void append_escaped_xml_attribute(std::string& out, std::string_view text);

} // namespace quivane::core
