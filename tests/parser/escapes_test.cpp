/*
 * Checks the decoding of string literal tokens: first the text that escapes, formulas between
 * dollar signs and the different quote forms give, then the raw and interpolated flags that the
 * prefix letters set. Both tests hand complete tokens, quotes and prefix included, straight to
 * unescape_string_token without running the lexer.
 */
#include <gtest/gtest.h>

#include "parser_test_util.hpp"

namespace quivane::core {
namespace {

// Both members are std::string rather than C strings because one row expects a single NUL byte,
// which a C string would cut to nothing.
struct EscapeCase {
    std::string token;
    std::string expected; // decoded text, or "ERR message"
};

// Folds success and failure into one string, so a single table column can expect either. A failure
// also has its position and code checked here.
std::string decode(const std::string& token) {
    auto r = unescape_string_token(token, "e.qui", Loc{2, 3, 9});
    if (!r.ok()) {
        EXPECT_EQ(r.error().loc, (Loc{2, 3, 9})) << token; // always the whole token's position
        EXPECT_EQ(r.error().code, "E_SYNTAX");
        return "ERR " + r.error().message;
    }
    return r.value().text;
}

TEST(Escapes, DecodeTable) {
    const EscapeCase cases[] = {
        {R"("a\nb")", "a\nb"},
        {R"("\"")", "\""},
        {R"('\'')", "'"},
        {R"("\\")", "\\"},
        {R"("\r\t")", "\r\t"},
        {R"("$\alpha$")", "$\\alpha$"},
        {R"("\alpha")", "ERR Invalid escape \\a; use a raw string"},
        {R"("x$\alpha$\n")", "x$\\alpha$\n"},
        // A "$$" pair toggles the formula flag once.
        {R"("$$\n$$\n")", "$$\\n$$\n"},
        // Three dollars toggle it twice: off again.
        {R"("$$$\n")", "$$$\n"},
        // An escaped dollar stays as written and leaves the flag alone, outside and inside a formula.
        {R"("\$\n")", "\\$\n"},
        {R"("$\$\n$")", "$\\$\\n$"},
        {R"("$\é$")", "$\\é$"},
        {R"("\u0041")", "A"},
        {R"("\u41")", "A"},
        {R"("\u41xy")", "ERR Invalid Unicode escape"},
        {R"("\u+041")", "A"},
        {R"("\u+")", "ERR Invalid Unicode escape"},
        {R"("\u-041")", "ERR Invalid Unicode escape"},
        {R"("\uD800")", "ERR Invalid Unicode escape"},
        {R"("\udfff")", "ERR Invalid Unicode escape"},
        {R"("\u")", "ERR Invalid Unicode escape"},
        {R"("\u00e9z")", "éz"},
        {R"("\u4e2d")", "\xe4\xb8\xad"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\é")", "ERR Invalid escape \\é; use a raw string"},
        {"\"\"\"a\\\nb\"\"\"", "ab"},
        {"\"\"\"a\\\r\nb\"\"\"", "ERR Invalid escape \\\r; use a raw string"},
        {R"("")", ""},
        {R"("""""")", ""},
        {R"('''it's''')", "it's"},
        {R"(f"{x}\n")", "{x}\n"},
        // Runs of plain text between escapes and formulas, in several scripts.
        {R"("Label 漢字 fi $x\,y$ office\t#0 नमस्ते")", "Label 漢字 fi $x\\,y$ office\t#0 नमस्ते"},
        {R"("ab\\cd$e$fg\"h")", "ab\\cd$e$fg\"h"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.token), c.expected) << c.token;
}

TEST(Escapes, PrefixFlags) {
    struct Case {
        std::string token;
        std::string text;
        bool raw;
        bool interpolated;
    };
    // Letter case and order of the prefix do not matter. A raw literal keeps the backslash even
    // before a quote, so r"""a\"b""" yields a, backslash, quote, b.
    const Case cases[] = {
        {R"(r"a\n")", "a\\n", true, false},    {R"(R'\q')", "\\q", true, false},
        {R"(f"a")", "a", false, true},         {R"(F"a")", "a", false, true},
        {R"(rf"\{x}")", "\\{x}", true, true},  {R"(fR"x")", "x", true, true},
        {R"("plain")", "plain", false, false}, {R"(r"""a\"b""")", "a\\\"b", true, false},
    };
    for (const auto& c : cases) {
        auto r = unescape_string_token(c.token, "e.qui", Loc{});
        ASSERT_TRUE(r.ok()) << c.token;
        EXPECT_EQ(r.value().text, c.text) << c.token;
        EXPECT_EQ(r.value().raw, c.raw) << c.token;
        EXPECT_EQ(r.value().interpolated, c.interpolated) << c.token;
    }
}

} // namespace
} // namespace quivane::core
