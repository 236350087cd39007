#pragma once
// A page's content stream checked as a PDF reader tokenises it: literal and hexadecimal strings, names,
// numbers, arrays and dictionaries, comments and inline images. The drawing library writes the content;
// this finds what a reader would refuse in it (an integer too large for any reader, a string or an array
// left open) without building an object for every token, which took longer than drawing a large figure.

#include <optional>
#include <string>
#include <string_view>

namespace quivane::render {

// Nothing when `content` (decoded) reads cleanly; else what is wrong and where.
std::optional<std::string> pdf_content_fault(std::string_view content);

} // namespace quivane::render
