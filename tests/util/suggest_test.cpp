#include "core/util/suggest.hpp"

#include <array>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quivane::util {
namespace {

TEST(EditDistance, CountsEditsByCodePointWithoutAsciiCase) {
    struct Case {
        std::string_view a, b;
        std::size_t distance;
    };
    const Case cases[] = {
        {"", "", 0},
        {"", "abc", 3},
        {"fill", "fill", 0},
        {"fil", "fill", 1},       // a letter left out
        {"centre", "center", 1},  // two neighbours swapped
        {"Center", "center", 0},  // ASCII case does not count
        {"kitten", "sitting", 3}, // substitutions and an insertion
        {"线宽", "线框", 1},      // one code point, three bytes
        {"bottom_left", "top_left", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(edit_distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(NearestName, SuggestsOnlyNamesNearEnoughToBeMisspellings) {
    constexpr std::array<std::string_view, 7> kNames = {"linear", "log", "symlog",    "fill",
                                                        "center", "x",   "top_center"};
    struct Case {
        std::string_view given;
        std::optional<std::string_view> nearest;
    };
    const Case cases[] = {
        {"fil", "fill"},
        {"centre", "center"},
        {"CENTER", "center"},   // case only
        {"logarithmic", "log"}, // starts with a name of three letters or more
        {"lin", "linear"},      // a name starts with it
        {"sym_log", "symlog"},
        {"y", std::nullopt},           // one letter: no edit allowed
        {"lo", std::nullopt},          // two letters allow no edit and no prefix
        {"plot_center", std::nullopt}, // three edits from "top_center", two allowed at ten letters
        {"banana", std::nullopt},
        {"fill", std::nullopt}, // the word itself is no suggestion
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearest_name(c.given, kNames), c.nearest) << c.given;
}

TEST(NearestName, PrefersFewerEditsAndThenTheFirstOffered) {
    NearestName nearest("lines");
    nearest.offer("lin");   // a prefix costs more than any allowed edit
    nearest.offer("linez"); // one edit
    nearest.offer("line");  // one edit as well, offered later
    EXPECT_EQ(nearest.best(), std::optional<std::string_view>("linez"));
}

TEST(NearestName, NamesOfSeveralWordsFirstByTheirWords) {
    constexpr std::array<std::string_view, 10> kAnchors = {
        "top_left",     "top_center",  "top_right",     "middle_left",  "center",
        "middle_right", "bottom_left", "bottom_center", "bottom_right", "x"};
    struct Case {
        std::string_view given;
        std::optional<std::string_view> nearest;
    };
    const Case cases[] = {
        {"center_right", "middle_right"}, // "center" and "middle" are one word; "center" is only a prefix
        {"right_top", "top_right"},       // the same words in another order
        {"top_middle", "top_center"},
        {"left_middle", "middle_left"},
        {"bottom_centre", "bottom_center"}, // no word match: the fewest edits
        {"plot_center", std::nullopt},      // one word of two shared is no match
        {"right", std::nullopt},            // a single word is compared by edits alone
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearest_name(c.given, kAnchors), c.nearest) << c.given;
}

TEST(MessageParts, QuoteListAndSuggestAlike) {
    constexpr std::array<std::string_view, 3> kScales = {"linear", "log", "symlog"};
    EXPECT_EQ(describe_unknown_word("未知轴尺度", "logarithmic", kScales),
              "未知轴尺度 \"logarithmic\"，是否指 \"log\"？可选：linear、log、symlog");
    EXPECT_EQ(describe_unknown_word("未知轴尺度", "banana", kScales),
              "未知轴尺度 \"banana\"；可选：linear、log、symlog");
    EXPECT_EQ(unknown_word_hint("Log", kScales), "，是否指 \"log\"？可选：linear、log、symlog");

    // Past kListedChoices names only the suggestion is given.
    std::array<std::string_view, kListedChoices + 1> many{};
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = i == 0 ? std::string_view("center") : std::string_view("other");
    EXPECT_EQ(unknown_word_hint("centre", many), "，是否指 \"center\"？");
    EXPECT_EQ(unknown_word_hint("zzz", many), "");
    EXPECT_EQ(format_choices(many, 2), "center、other、…");

    // The same parts in English words, for the language tools' English answers.
    constexpr auto english = MessageLanguage::English;
    EXPECT_EQ(unknown_word_hint("Log", kScales, english),
              ", did you mean \"log\"? Choices: linear, log, symlog");
    EXPECT_EQ(unknown_word_hint("banana", kScales, english), "; choices: linear, log, symlog");
    EXPECT_EQ(unknown_word_hint("centre", many, english), ", did you mean \"center\"?");
    EXPECT_EQ(unknown_word_hint("zzz", many, english), "");
    EXPECT_EQ(format_choices(many, 2, english), "center, other, …");
}

TEST(MessageParts, QuotedWordsAreEscapedAndCut) {
    EXPECT_EQ(quote_word("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
    EXPECT_EQ(quote_word(std::string_view("\x01", 1)), "\"\\u0001\"");
    EXPECT_EQ(quote_word(std::string(45, 'x')), "\"" + std::string(40, 'x') + "…\"");
    EXPECT_EQ(quote_word("图层"), "\"图层\"");
    // Invisible characters and bidirectional marks take the language's own escape, which reads back as the
    // same text: four hexadecimal digits after \u.
    EXPECT_EQ(quote_word("a\u200bc\u202ed\ufeff"), "\"a\\u200bc\\u202ed\\ufeff\"");
    EXPECT_EQ(quote_word("\u00ad\u061c\u2066"), "\"\\u00ad\\u061c\\u2066\"");
    EXPECT_EQ(quote_word("a\u200db"), "\"a\u200db\""); // a joiner shapes text and stays
}

} // namespace
} // namespace quivane::util
