#include <gtest/gtest.h>

#include "core/util/ascii.hpp"

namespace quivane::util {
namespace {

TEST(AsciiCase, OnlyAsciiLettersChangeCase) {
    // "Ä" is C3 84 in UTF-8 and "ß" C3 9F: bytes outside 'A'-'Z' and 'a'-'z' pass through untouched.
    EXPECT_EQ(ascii_lower("Ab-Z@[`{\xC3\x84\xC3\x9F"), "ab-z@[`{\xC3\x84\xC3\x9F");
    EXPECT_EQ(ascii_upper("aB-z@[`{\xC3\x84\xC3\x9F"), "AB-Z@[`{\xC3\x84\xC3\x9F");
    EXPECT_EQ(ascii_lower(std::string_view("A\0B", 3)), std::string("a\0b", 3));
}

TEST(AsciiCase, EqualsIgnoringCase) {
    struct Case {
        std::string_view text;
        std::string_view lower;
        bool equal;
    };
    const Case
        cases[] =
            {
                {"NaN", "nan", true},   {"INFINITY", "infinity", true},
                {"inf", "inf", true},   {"", "", true},
                {"in", "inf", false},   {"infs", "inf", false},
                {"nan", "NaN", false}, // the second text is the lower-case pattern
                {".CSV", ".csv", true}, {"\xC3\x84", "\xC3\xA4", false},
                {"n@n", "n`n", false},
            };
    for (const Case& c : cases)
        EXPECT_EQ(equals_ignoring_ascii_case(c.text, c.lower), c.equal) << c.text << " / " << c.lower;
}

} // namespace
} // namespace quivane::util
