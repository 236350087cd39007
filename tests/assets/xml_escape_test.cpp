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
        {std::string("nul\0in", 6), std::string("nul\0in", 6), std::string("nul\0in", 6)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_xml_text(c.in), c.text);
        EXPECT_EQ(escape_xml_attribute(c.in), c.attribute);
        std::string appended = "x";
        append_escaped_xml_text(appended, c.in);
        EXPECT_EQ(appended, "x" + c.text);
    }
}

} // namespace
} // namespace quivane::core
