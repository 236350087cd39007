#include <gtest/gtest.h>

#include <string>

#include "core/fonts/unicode_lower.hpp"

using quivane::core::unicode_lower;

// Names are compared in lower case by the full Unicode mappings of the root locale.
TEST(UnicodeLower, FullMappingsOfTheRootLocale) {
    const struct {
        const char* name;
        std::string text;
        std::string lower;
    } cases[] = {
        {"ASCII", "DejaVu Sans.TTF", "dejavu sans.ttf"},
        {"Latin-1", "ÀÉÎÕÜ Straße", "àéîõü straße"},
        {"dotted capital I lengthens", "İstanbul", "i\xCC\x87stanbul"},
        {"final sigma at word ends", "ΟΔΟΣ ΟΔΟΣ", "οδο\xCF\x82 οδο\xCF\x82"},
        {"Cyrillic", "ШРИФТ", "шрифт"},
        {"no case", "宋体 مرحبا", "宋体 مرحبا"},
        {"a malformed byte reads as U+FFFD",
         "A\xFF"
         "B",
         "a\xEF\xBF\xBD"
         "b"},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unicode_lower(c.text), c.lower) << c.name;
}
