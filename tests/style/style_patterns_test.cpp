// The selector patterns read by hand for ASCII texts give the regular expression's answers: every text of
// up to four characters over the characters that matter to them, and a few longer and non-ASCII ones.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/style/style_text.hpp"

namespace {

using quivane::core::style_pattern_matches;
using quivane::core::style_pattern_matches_by_expression;
using quivane::core::StylePattern;

constexpr StylePattern kPatterns[] = {StylePattern::PartText, StylePattern::Compound,
                                      StylePattern::LeadingWord, StylePattern::LengthToken};

void expect_same(std::string_view text) {
    for (StylePattern pattern : kPatterns)
        ASSERT_EQ(style_pattern_matches(pattern, text), style_pattern_matches_by_expression(pattern, text))
            << "pattern " << static_cast<int>(pattern) << " on \"" << text << "\"";
}

TEST(StylePatterns, AsciiReadingAgreesWithTheExpression) {
    const std::string alphabet = "aZ0_-.*() >\n#";
    std::string text;
    // Every text of up to four characters of the alphabet, as digits of a number in its base.
    for (std::size_t length = 0; length <= 4; ++length) {
        std::size_t count = 1;
        for (std::size_t i = 0; i < length; ++i)
            count *= alphabet.size();
        for (std::size_t n = 0; n < count; ++n) {
            text.clear();
            for (std::size_t i = 0, rest = n; i < length; ++i, rest /= alphabet.size())
                text += alphabet[rest % alphabet.size()];
            expect_same(text);
        }
    }
    for (std::string_view longer : {"rect.swatch.big", "*.a-b_c", "label(major-ticks)", "a(b)c", "é.x",
                                    ".a\xC3\xA9", "\xCC\x81x", "rect.a7", "12.5mm", "-.5pt"})
        expect_same(longer);
}

} // namespace
