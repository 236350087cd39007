#include <string>

#include <gtest/gtest.h>

#include "cli/message_line.hpp"

namespace quivane::cli {
namespace {

// A message is one line on the terminal whatever text of the document it carries: every character that
// could start a new line or drive the terminal is written out; the rest stays as it is.
TEST(MessageLine, ControlCharactersAreWrittenOut) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"a.qui:1:7: E_SYNTAX: Unexpected character ;", "a.qui:1:7: E_SYNTAX: Unexpected character ;"},
        {"未知配色 viridis", "未知配色 viridis"},
        {"未知配色 viridis\nevil.qui:9:9: E_FAKE: x\x1b[31m",
         "未知配色 viridis\\nevil.qui:9:9: E_FAKE: x\\u{1b}[31m"},
        {"a\r\tb", "a\\r\\tb"},
        {std::string("nul\0", 4), "nul\\u{0}"},
        {"\x7f", "\\u{7f}"},
        {"c1 \u0085\u009b", "c1 \\u{85}\\u{9b}"},
        {"line\u2028para\u2029", "line\\u{2028}para\\u{2029}"},
        // Marks that would reorder what the terminal shows: a file name "evil\u202Egpj.qui" reads as
        // "eviliuq.jpg".
        {"evil\u202egpj.qui", "evil\\u{202e}gpj.qui"},
        {"\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069",
         "\\u{61c}\\u{200e}\\u{200f}\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{2066}\\u{2067}\\u{2068}\\u{"
         "2069}"},
        // Neighbours of those ranges stay: the zero-width joiner and the Arabic letters around U+061C.
        {"\u200d\u2029\u2065\u206a\u061b\u061d", "\u200d\\u{2029}\u2065\u206a\u061b\u061d"},
        // Bytes that are not UTF-8, one by one.
        {"bad \xff\xe4\xb8", "bad \\x{ff}\\x{e4}\\x{b8}"},
        // Backslashes and other printable text are not touched.
        {"C:\\dir\\n.qui \u00e9 \U0001F600", "C:\\dir\\n.qui \u00e9 \U0001F600"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(message_line(c.in), c.out) << testing::PrintToString(c.in);
}

} // namespace
} // namespace quivane::cli
