#include <string>

#include <gtest/gtest.h>

#include "core/assets/xml_escape.hpp"

namespace quivane::core {
namespace {

TEST(XmlEscape, MarkupCharactersInTextAndAttributes) {
    struct Case {
        std::string in, text, attribute;
    };
    const Case cases[] = {
        {"", "", ""},
        {"M0,0 L10,0", "M0,0 L10,0", "M0,0 L10,0"},
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {"&&", "&amp;&amp;", "&amp;&amp;"},
        {"'", "'", "&apos;"},
        {"<tail", "&lt;tail", "&lt;tail"},
        {"head>", "head&gt;", "head&gt;"},
        // A NUL is not cut off at, nor kept: XML has no place for it.
        {std::string("nul\0in", 6), "nul\uFFFDin", "nul\uFFFDin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_xml_text(c.in), c.text);
        EXPECT_EQ(escape_xml_attribute(c.in), c.attribute);
        std::string appended = "x";
        append_escaped_xml_text(appended, c.in);
        EXPECT_EQ(appended, "x" + c.text);
    }
}

// Whatever the text, the escaped form is something an XML 1.0 parser accepts: the characters that XML
// forbids become U+FFFD, one for each code point or for each byte that is not UTF-8; everything XML allows
// (tab, line feed, carriage return, DEL, C1 controls, non-characters other than U+FFFE and U+FFFF, a U+FFFD
// in the text) is kept.
TEST(XmlEscape, CharactersXmlForbidsBecomeTheReplacementCharacter) {
    struct Case {
        std::string in, out;
    };
    const std::string r = "\uFFFD";
    const Case cases[] = {
        {"a\x01"
         "b",
         "a" + r + "b"},
        {"\x1b[31m", r + "[31m"},
        {"\x08\x0b\x0c\x1f", r + r + r + r},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {"del\x7f", "del\x7f"},
        {"c1\u0085\u009b", "c1\u0085\u009b"},
        {"\uFFFD kept", "\uFFFD kept"},
        {"\uFFFE\uFFFF", r + r},
        {"\uFDD0\U0001FFFE", "\uFDD0\U0001FFFE"},
        {"\u4e2d\u6587 \U0001F600", "\u4e2d\u6587 \U0001F600"},
        // Bytes that are not UTF-8: a lone continuation byte, a truncated sequence, an over-long form, an
        // encoded surrogate, a code point above U+10FFFF, bytes that never occur.
        {"x\x80y", "x" + r + "y"},
        {"\xe4\xb8", r + r},
        {"\xc0\xaf", r + r},
        {"\xed\xa0\x80", r + r + r},
        {"\xf4\x90\x80\x80", r + r + r + r},
        {"\xfe\xff", r + r},
        // Escapes and replacements side by side.
        {"<\x01&\xff>", "&lt;" + r + "&amp;" + r + "&gt;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_xml_text(c.in), c.out) << ::testing::PrintToString(c.in);
        EXPECT_EQ(escape_xml_attribute(c.in), c.out) << ::testing::PrintToString(c.in);
    }
}

} // namespace
} // namespace quivane::core
