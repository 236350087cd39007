/*
 * Exercises pattern compiling, searching and escaping on UTF-8 subjects, with the results spelled
 * out as literal text or byte offsets. Patterns pass through one helper that records a compile
 * failure along with the pattern; the malformed one calls the compiler directly to read its error.
 * A match is turned into text by handing group() the subject again, so it must be the same string
 * that was searched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/util/regex.hpp"

using namespace quivane::util;

namespace {

std::vector<std::string> whole_matches(const Regex& regex, std::string_view subject) {
    std::vector<std::string> out;
    for (const RegexMatch& m : regex.find_all(subject))
        out.emplace_back(m.group(subject, 0));
    return out;
}

Regex compiled(std::string_view pattern) {
    auto regex = Regex::compile(pattern);
    EXPECT_TRUE(regex.has_value()) << pattern;
    return *regex;
}

} // namespace

TEST(Regex, AllMatchesWithTheirGroups) {
    // The class shuts out newlines, so the quoted text broken across two lines yields no path. The
    // extension's group is non-capturing, which leaves the path as group 1 and the count at one.
    Regex refs = compiled(R"(["']([^"'\n]+\.(?:qui|qcss))["'])");
    std::string text = "import { a } from \"lib/a.qui\"\n# 'b.qcss' \"c.qui\nd.qui\" '图.qui'";
    std::vector<std::string> paths;
    for (const RegexMatch& m : refs.find_all(text))
        paths.emplace_back(m.group(text, 1));
    EXPECT_EQ(paths, (std::vector<std::string>{"lib/a.qui", "b.qcss", "图.qui"}));
    EXPECT_EQ(refs.group_count(), 1u);
}

TEST(Regex, UnicodeAwareAndDollarOnlyAtTheEnd) {
    EXPECT_EQ(whole_matches(compiled(R"(\w+)"), "ab 图表 Straße"),
              (std::vector<std::string>{"ab", "图表", "Straße"}));
    EXPECT_EQ(whole_matches(compiled(R"(\d)"), "1٣"), (std::vector<std::string>{"1", "٣"}));
    EXPECT_FALSE(compiled("a$").matches_somewhere("a\n"));
    EXPECT_TRUE(compiled("a$").matches_somewhere("ba"));
    EXPECT_EQ(whole_matches(compiled("."), "\xf0\x9f\x98\x80x"),
              (std::vector<std::string>{"\xf0\x9f\x98\x80", "x"}));
}

TEST(Regex, EmptyMatchesAdvanceByOneCharacter) {
    Regex star = compiled("a*");
    std::string subject = "b图aab";
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const RegexMatch& m : star.find_all(subject))
        spans.emplace_back(m.begin(), m.end());
    // Offsets are bytes: the empty match at 1 steps over the three bytes of 图 to 4, where "aa"
    // gives {4, 6}. Empty matches right after it and at the subject's end count too.
    EXPECT_EQ(spans,
              (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {1, 1}, {4, 6}, {6, 6}, {7, 7}}));
}

TEST(Regex, UnsetGroupsAndInvalidInput) {
    Regex alt = compiled("(a)|(b)");
    auto m = alt.find("b");
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->groups[1].has_value());
    ASSERT_TRUE(m->groups[2].has_value());
    // An unset group reads as empty text, so only has_value() tells it from a group that matched
    // nothing.
    EXPECT_EQ(m->group("b", 1), "");
    EXPECT_TRUE(compiled("x").find_all("x\xff x").empty()); // a subject that is not UTF-8 has no match
    EXPECT_EQ(compiled("x").find("\xe5\x9b\xbex", 1)->begin(), 3u); // a start inside a character moves on
    std::string error;
    EXPECT_FALSE(Regex::compile("(a", &error));
    EXPECT_NE(error.find("at 2"), std::string::npos) << error;
}

TEST(Regex, EscapedTextMatchesItselfOnly) {
    for (std::string text : {std::string(".*+?()[]{}|^$\\/#-~ 图"), std::string("a\nb\tc\x01"),
                             std::string("\\Q\\E"), std::string(1, '\0')}) {
        Regex literal = compiled(regex_escape(text));
        auto m = literal.find("x" + text + "y");
        ASSERT_TRUE(m) << text;
        EXPECT_EQ(m->begin(), 1u);
        EXPECT_EQ(m->end(), 1 + text.size());
    }
    EXPECT_FALSE(compiled(regex_escape("a.c")).matches_somewhere("abc"));
}

TEST(Regex, CatastrophicBacktrackingEndsTheWalk) {
    Regex nested = compiled("(a+)+$");
    // The final b rules out a match, yet 40 letters can be split among the nested repeats in 2^39
    // ways.
    std::string subject(40, 'a');
    subject += 'b';
    EXPECT_TRUE(nested.find_all(subject).empty());
}
