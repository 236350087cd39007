#include <gtest/gtest.h>

#include <random>

#include "core/migration/arrow_migration.hpp"
#include "parser_test_util.hpp"

namespace quivane::core {
namespace {

// Random short texts over the bytes that matter to the lexer and parser: every outcome must be a tree or a
// diagnostic with a position inside the text, never a crash (the tests run under the sanitizers).
TEST(Robustness, RandomTextsParseOrFailCleanly) {
    static const char* const pieces[] = {
        "a",      "b1",       "_",      "f",    "r",  "style",  "if",       "else",
        "for",    "in",       "not",    "and",  "or", "while",  "function", "return",
        "break",  "continue", "import", "from", "as", "export", "true",     "3",
        "1e",     ".5",       "5.",     "mm",   "=",  "==",     "!=",       "<=",
        "<",      "+",        "-",      "*",    "/",  ".",      ",",        ":",
        "(",      ")",        "{",      "}",    "[",  "]",      "\"",       "'",
        "\"\"\"", "\\",       "$",      "#",    " ",  "\n",     "\t",       "\xe4\xb8\xad",
        "😀",      "!"};
    std::mt19937 rng(12345);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int n = static_cast<int>(rng() % 24);
        for (int k = 0; k < n; ++k)
            text += pieces[rng() % std::size(pieces)];
        auto module = parse_module_text(text, "r.qui");
        if (!module.ok()) {
            EXPECT_LE(module.error().loc.offset, text.size()) << text;
            EXPECT_EQ(module.error().code, "E_SYNTAX") << text;
            EXPECT_EQ(module.error().loc, offset_to_loc(text, module.error().loc.offset)) << text;
        } else {
            // Copies of the tree print the same.
            std::vector<Stmt> copy = module.value();
            for (std::size_t s = 0; s < copy.size(); ++s) {
                EXPECT_EQ(stmt_debug_text(copy[s]), stmt_debug_text(module.value()[s]));
            }
        }
        auto e = parse_expression_text(text, "r.qui");
        if (!e.ok()) {
            EXPECT_LE(e.error().loc.offset, text.size()) << text;
        }
        for (const auto& edit : find_arrow_migrations(text)) {
            EXPECT_LE(edit.start, edit.end);
            EXPECT_LE(edit.end, text.size());
        }
    }
}

// The statements of a text parsed over its finished token list, joined like module_result.
std::string module_result_over_token_list(std::string_view text) {
    auto tokens = tokenize(text, "t.qui");
    if (!tokens.ok())
        return testing::error_text(tokens.error());
    Parser parser(std::move(tokens).value(), "t.qui");
    auto r = parse_statements(parser, false);
    return r.ok() ? testing::statements_text(r.value()) : testing::error_text(r.error());
}

// The parse that takes tokens from the lexer as it goes (and drops those of finished statements) gives the
// same trees and the same first diagnostic as a parse over the whole token list. A text that does not split
// into tokens reports that failure when the parse reached it, and otherwise the parse error met before it:
// the same error as the text cut just before the failure gives.
void expect_streamed_parse_agrees(const std::string& text) {
    const std::string streamed = testing::module_result(text);
    auto tokens = tokenize(text, "t.qui");
    if (tokens.ok()) {
        EXPECT_EQ(streamed, module_result_over_token_list(text)) << text;
        return;
    }
    if (streamed == testing::error_text(tokens.error()))
        return;
    EXPECT_EQ(streamed, testing::module_result(text.substr(0, tokens.error().loc.offset))) << text;
}

TEST(Robustness, ParsingAsTokensComeAgreesWithTheTokenList) {
    // Pieces that start, continue and end statements, and a few that fail to lex, joined by nothing, a space
    // or a line feed.
    static const char* const pieces[] = {
        "a",          "b",        "x =",      "1",    "2 mm",   "f(",         "g.h(k =", ")",    "[",
        "]",          "{",        "}",        ",",    "+",      "*",          "not in",  "if a", "else",
        "for p in q", "while",    "function", "f(x)", "return", "import {a}", "from",    "'m'",  "f\"{a}\"",
        "style {s}",  "style{+}", "# c",      ";",    "'",      "$"};
    static const char* const separators[] = {"", " ", "\n"};
    std::mt19937 rng(777);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int n = static_cast<int>(rng() % 32);
        for (int k = 0; k < n; ++k) {
            text += pieces[rng() % std::size(pieces)];
            text += separators[rng() % std::size(separators)];
        }
        expect_streamed_parse_agrees(text);
    }

    // Long statements and many of them, with failures near the end.
    std::string doc;
    for (int i = 0; i < 2000; ++i) {
        doc += "v" + std::to_string(i) + " = [" + testing::repeat("f(a.b[1], k = 2 mm) + ", i % 50) +
               "1]\nstyle { a {} }\n";
    }
    for (const std::string tail : {"", "x = (", "y = 1 ;", "if a { b = 1 } else"}) {
        expect_streamed_parse_agrees(doc + tail);
    }
}

} // namespace
} // namespace quivane::core
