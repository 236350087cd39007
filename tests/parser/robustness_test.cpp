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
        "😀",      "!",
    };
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

} // namespace
} // namespace quivane::core
