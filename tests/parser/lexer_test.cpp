#include <gtest/gtest.h>

#include <random>

#include "core/parser/line_index.hpp"
#include "core/util/utf8.hpp"
#include "parser_test_util.hpp"

namespace quivane::core {
namespace {

using testing::error_text;
using testing::repeat;
using testing::token_result;

struct LexCase {
    std::string text;
    std::string expected;
};

TEST(Lexer, TokenTable) {
    const LexCase cases[] = {
        {"", ""},
        {"  \t\r\n\f# only a comment", ""},
        {"a # note\nb", "a b"},
        {"3em", "3e m"},
        {"1e+", "1e+"},
        {"1E-3x", "1E-3 x"},
        {"1.2.3 5.", "1.2.3 5."},
        {".5", ".5"},
        {"a.5", "a .5"},
        {"x.y", "x . y"},
        {"a<=b==c>=d!=e", "a <= b == c >= d != e"},
        {"=<>+-*/.,:(){}[]", "= < > + - * / . , : ( ) { } [ ]"},
        {"_x9 y_", "_x9 y_"},
        {"rf\"a\" FR'b' ff\"c\"", "S:rf\"a\" S:FR'b' S:ff\"c\""},
        {"rb\"x\"", "rb S:\"x\""},
        {"fff\"x\"", "fff S:\"x\""},
        {"\"a\\\"b\" c", "S:\"a\\\"b\" c"},
        {"'''a\nb''' x", "S:'''a\nb''' x"},
        {"\"\"\"a\"\"\"", "S:\"\"\"a\"\"\""},
        {"\"\" x", "S:\"\" x"},
        // A quoted key inside an interpolation does not end the literal.
        {"f\"{d[\"k\"]}\" x", "S:f\"{d[\"k\"]}\" x"},
        // A doubled brace is a literal brace, not an interpolation.
        {"f\"{{\" x", "S:f\"{{\" x"},
        // A closing brace at depth 0 is an ordinary byte.
        {"f\"}\"", "S:f\"}\""},
        // Inside an interpolation, neither the delimiter nor a line feed ends the literal.
        {"f'{\n}'", "S:f'{\n}'"},
        {"style{}", "@style"},
        {"style\n{a: b}", "@stylea: b"},
        {"style = 1", "style = 1"},
        {"x style", "x style"},
        {"style # c\n{}", "style { }"},
        {"styles{}", "styles { }"},
        {"style { a: \"}\" }", "@style a: \"}\" "},
        {"style { /* } */ }", "@style /* } */ "},
        {"style { a { b } } x", "@style a { b }  x"},
        {"style {#}\n}", "@style# }"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(token_result(c.text), c.expected) << c.text;
}

// The kind the lexer gives each token: the parsers branch on it alone, so a word read as a name (or a name
// read as a word) changes the meaning of a document.
TEST(Lexer, TokenKinds) {
    using K = TokenKind;
    struct KindCase {
        std::string text;
        std::vector<K> kinds;
    };
    const KindCase cases[] = {
        {"or and not in if else for while", {K::Or, K::And, K::Not, K::In, K::If, K::Else, K::For, K::While}},
        {"function return break continue import export true false",
         {K::Function, K::Return, K::Break, K::Continue, K::Import, K::Export, K::True, K::False}},
        // Only the exact words: other letter cases, longer and shorter names are names.
        {"If TRUE iff fo whiles functions _in",
         {K::Name, K::Name, K::Name, K::Name, K::Name, K::Name, K::Name}},
        {"from as style inf nan", {K::Name, K::Name, K::Name, K::Name, K::Name}},
        // A prefix letter without a quote starts a name; with one, a literal.
        {"f r fr rf'x' f\"y\"", {K::Name, K::Name, K::Name, K::String, K::String}},
        {"style {a: b} x", {K::StyleBlock, K::Name}},
        {"1 .5 1e3 1.2.3", {K::Number, K::Number, K::Number, K::Number}},
        {"a.b", {K::Name, K::Dot, K::Name}},
        {"= < > + - * / , : ( ) { } [ ]",
         {K::Assign, K::Less, K::Greater, K::Plus, K::Minus, K::Star, K::Slash, K::Comma, K::Colon,
          K::LeftParen, K::RightParen, K::LeftBrace, K::RightBrace, K::LeftBracket, K::RightBracket}},
        {"== != <= >= =<", {K::Equal, K::NotEqual, K::LessEqual, K::GreaterEqual, K::Assign, K::Less}},
    };
    for (const KindCase& c : cases) {
        auto tokens = tokenize(c.text, "t.qui");
        ASSERT_TRUE(tokens.ok()) << c.text;
        std::vector<K> kinds;
        for (const Token& t : tokens.value())
            kinds.push_back(t.kind);
        ASSERT_FALSE(kinds.empty());
        EXPECT_EQ(kinds.back(), K::End) << c.text;
        kinds.pop_back();
        EXPECT_EQ(kinds, c.kinds) << c.text;
    }
    EXPECT_EQ(token_result("a ! b"), "1:3: E_SYNTAX: Unexpected character !");
}

TEST(Lexer, ErrorTable) {
    const LexCase cases[] = {
        {"x = 1 ;", "1:7: E_SYNTAX: Unexpected character ;"},
        {"s = \"abc", "1:5: E_SYNTAX: Unexpected character \""},
        {"!", "1:1: E_SYNTAX: Unexpected character !"},
        {"a % b", "1:3: E_SYNTAX: Unexpected character %; % is not an operator of the language (there is no "
                  "remainder operator)"},
        {"&", "1:1: E_SYNTAX: Unexpected character &"},
        {"|", "1:1: E_SYNTAX: Unexpected character |"},
        {"\v", "1:1: E_SYNTAX: Unexpected character \v"},
        {"a\n é", "2:2: E_SYNTAX: Unexpected character é"},
        {"\xc2\xa0", "1:1: E_SYNTAX: Unexpected character \xc2\xa0"},
        {"x 😀", "1:3: E_SYNTAX: Unexpected character 😀"},
        // After literals of characters of several bytes on the same line.
        {"\"é😀\" + \"中\" % 2",
         "1:13: E_SYNTAX: Unexpected character %; % is not an operator of the language "
         "(there is no remainder operator)"},
        {"\"中\" é", "1:5: E_SYNTAX: Unexpected character é"},
        {"'ab\ncd'", "1:1: E_SYNTAX: Unexpected character '"},
        {"\"ab\ncd\"", "1:1: E_SYNTAX: Unexpected character \""},
        // With a prefix, the letters become an identifier and the quote fails next.
        {"f'ab", "1:2: E_SYNTAX: Unexpected character '"},
        {"\"ab\\", "1:1: E_SYNTAX: Unexpected character \""},
        {"\"ab\\\"", "1:1: E_SYNTAX: Unexpected character \""},
        {"f\"{", "1:2: E_SYNTAX: Unexpected character \""},
        {"style {", "1:1: E_SYNTAX: Unclosed style block"},
        {"x\n  style { a { }", "2:3: E_SYNTAX: Unclosed style block"},
        {"style { /* }", "1:1: E_SYNTAX: Unclosed style block"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(token_result(c.text), c.expected) << c.text;
}

TEST(Lexer, TokenPositionsAndEnd) {
    auto r = tokenize("ab \"😀\" cd\n\"\xe4\xb8\xad\" = style {x}", "f.qui");
    ASSERT_TRUE(r.ok());
    const auto& t = r.value();
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0].loc, (Loc{1, 1, 0}));
    EXPECT_EQ(t[0].end_offset, 2u);
    EXPECT_EQ(t[1].loc, (Loc{1, 4, 3}));
    EXPECT_TRUE(t[1].is_string);
    // The astral character counts two UTF-16 units.
    EXPECT_EQ(t[2].loc, (Loc{1, 9, 10}));
    EXPECT_EQ(t[3].loc, (Loc{2, 1, 13}));
    EXPECT_EQ(t[3].end_offset, 18u);
    // The Chinese character counts one unit.
    EXPECT_EQ(t[4].loc, (Loc{2, 5, 19}));
    // A style block sits at the first byte after its brace and ends after its closing brace.
    EXPECT_EQ(t[5].text, "@stylex");
    EXPECT_EQ(t[5].loc, (Loc{2, 14, 28}));
    EXPECT_EQ(t[5].end_offset, 30u);
    EXPECT_TRUE(t[6].is_end());
    EXPECT_EQ(t[6].end_offset, 30u);
    EXPECT_EQ(t[6].loc, (Loc{2, 16, 30}));

    auto empty = tokenize("", "f.qui");
    ASSERT_TRUE(empty.ok());
    ASSERT_EQ(empty.value().size(), 1u);
    EXPECT_EQ(empty.value()[0].loc, (Loc{1, 1, 0}));

    auto trailing_lf = tokenize("a\n", "f.qui");
    ASSERT_TRUE(trailing_lf.ok());
    EXPECT_EQ(trailing_lf.value().back().loc, (Loc{2, 1, 2}));
}

// Every token sits where the general count of lines and UTF-16 columns puts its first byte, also after
// literals and style blocks that hold line feeds or characters of several bytes, after comments, carriage
// returns and tabs, and on the lines that follow them.
TEST(Lexer, TokenPositionsFollowTheGeneralCount) {
    const std::string texts[] = {
        "a = \"\xe4\xb8\xad\xf0\x9f\x98\x80\" + b\nc = d",
        "x = \"\"\"one\ntwo \xc3\xa9\"\"\" + y(z)\n  w",
        "s = f\"{\"\xc3\xa9\"} {q}\" .. t\n\tu",
        "# \xc3\xa9\xc3\xa9 comment\nk = 1 # tail \xf0\x9f\x98\x80\n m",
        "p = 1\r\nq = 2\r\n\r\n  r",
        "style {\n .a { fill: \"\xc3\xa9\"; }\n} after = 1\nnext",
        "v = r'\xc3\xa9' w\n\n\n   x # \xc3\xa9",
        "\"\xc3\xa9\" \"\xc3\xa9\" e\nf\ng \"\"\"\n\n\"\"\" h i",
        "a = \"plain\" + f'x{y}' (b)\nc \"\"\"ab\ncd\"\"\" e f\ng",
        "f(\"\xc3\xa9\", \"\xf0\x9f\x98\x80\xe4\xb8\xad\", x = r\"\xc3\xa9\") + 1.5 # \xc3\xa9\n\"\xc3\xa9\" "
        "y",
        "a \"\xc3\xa9\" \"\"\"b\n\xc3\xa9\"\"\" c \"\xe4\xb8\xad\" d\ne \"\xc3\xa9\" style {\n}\n x",
    };
    for (const std::string& text : texts) {
        auto r = tokenize(text, "p.qui");
        ASSERT_TRUE(r.ok()) << text;
        for (const Token& t : r.value()) {
            const std::size_t offset = t.is_style_block() ? t.loc.offset : t.end_offset - t.text.size();
            EXPECT_EQ(t.loc, offset_to_loc(text, t.is_end() ? text.size() : offset))
                << text << " at " << t.text;
        }
    }
}

// One token at a time: after the last token the end token repeats; a failure ends the tokens with the end
// token and keeps its diagnostic.
TEST(Lexer, TokensOneAtATime) {
    Lexer lexer("a 1", "f.qui");
    EXPECT_EQ(lexer.next().text, "a");
    EXPECT_EQ(lexer.next().text, "1");
    for (int i = 0; i < 2; ++i) {
        const Token end = lexer.next();
        EXPECT_TRUE(end.is_end());
        EXPECT_EQ(end.loc, (Loc{1, 4, 3}));
    }
    EXPECT_EQ(lexer.error(), nullptr);

    Lexer failing("a ; b", "f.qui");
    EXPECT_EQ(failing.next().text, "a");
    EXPECT_TRUE(failing.next().is_end());
    EXPECT_TRUE(failing.next().is_end());
    ASSERT_NE(failing.error(), nullptr);
    EXPECT_EQ(error_text(*failing.error()), "1:3: E_SYNTAX: Unexpected character ;");

    // finish() reads what is left, so the failure becomes known without taking the tokens.
    Lexer rest("a b\n c ;", "f.qui");
    EXPECT_EQ(rest.next().text, "a");
    rest.finish();
    ASSERT_NE(rest.error(), nullptr);
    EXPECT_EQ(error_text(*rest.error()), "2:4: E_SYNTAX: Unexpected character ;");
}

// A style block's text is "@style" and its inner text, which alone is in the source; it equals no other text.
TEST(Lexer, StyleBlockText) {
    auto r = tokenize("style {+}", "f.qui");
    ASSERT_TRUE(r.ok());
    const Token& block = r.value()[0];
    EXPECT_TRUE(block.is_style_block());
    EXPECT_EQ(block.text.source(), "+");
    EXPECT_EQ(block.text.size(), 7u);
    EXPECT_EQ(block.text.str(), "@style+");
    EXPECT_TRUE(token_is(block, "@style+"));
    for (const char* other : {"+", "@style", "@style+ ", "style+", ""})
        EXPECT_FALSE(token_is(block, other)) << other;
    std::string joined = "<";
    joined += block.text;
    EXPECT_EQ(joined, "<@style+");
}

TEST(Lexer, ScanStringLiteral) {
    struct Case {
        std::string text;
        std::size_t offset;
        std::optional<std::size_t> end;
    };
    const Case cases[] = {
        {"x = \"ab\" y", 4, 8},
        {"x", 5, std::nullopt},
        {"f", 0, std::nullopt},
        {"fr", 0, std::nullopt},
        {"Rf'a'", 0, 5},
        {"frr'a'", 0, std::nullopt},
        {"'''a'''", 0, 7},
        {"''", 0, 2},
        {"'''", 0, std::nullopt},
        {"\"a\\\"b\"", 0, 6},
        {"f\"{\"}\"}\"", 0, 8},
        {"f\"{x}\"", 0, 6},
        {"f\"{x\"", 0, std::nullopt},
        {"f'{'''\n'''}'", 0, 12},
        // An inner literal that does not end is read as code of the interpolation, which may then end.
        {"f\"{ 'x }\"", 0, 9},
        {"f\"{f'{ \"x }'}\"", 0, 14},
        {"f\"{f\"{f\"{ 'x }\"}\"}\"", 0, 19},
        // Unterminated literals nested in one another: each is scanned once, not again for every enclosing
        // literal (which took exponential time; found by the lexer's fuzz target).
        {repeat("f\"{", 40) + "'x", 0, std::nullopt},
        {repeat("f'{", 30) + repeat("f\"{", 30) + "'x}", 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scan_string_literal(c.text, c.offset), c.end) << c.text;
}

// Builds f"{f"{ ... "x" ... }"}" with `levels` literals in all.
std::string nested_literal(std::size_t levels) {
    return repeat("f\"{", levels - 1) + "\"x\"" + repeat("}\"", levels - 1);
}

TEST(Lexer, NestedLiteralsAreBounded) {
    const std::string ok = nested_literal(kMaxStringNesting);
    EXPECT_EQ(scan_string_literal(ok, 0), ok.size());
    EXPECT_EQ(token_result(ok), "S:" + ok);

    const std::string deep = nested_literal(kMaxStringNesting + 1);
    EXPECT_EQ(scan_string_literal(deep, 0), std::nullopt);
    auto r = tokenize("x = " + deep, "f.qui");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "E_SYNTAX");
    EXPECT_EQ(r.error().message, "String literal nesting exceeds 256");
    // Reported at the innermost literal, the one that is one level too deep.
    EXPECT_EQ(r.error().loc.offset, 4 + 3 * kMaxStringNesting);

    // Far deeper input fails the same way without exhausting the stack.
    EXPECT_FALSE(tokenize(nested_literal(100000), "f.qui").ok());
}

TEST(Lexer, OffsetToLoc) {
    const std::string text = "a\r\n\xe4\xb8\xad😀b\n";
    EXPECT_EQ(offset_to_loc(text, 0), (Loc{1, 1, 0}));
    EXPECT_EQ(offset_to_loc(text, 2), (Loc{1, 3, 2})); // CR is an ordinary character
    EXPECT_EQ(offset_to_loc(text, 3), (Loc{2, 1, 3}));
    EXPECT_EQ(offset_to_loc(text, 6), (Loc{2, 2, 6}));   // a Chinese character counts 1
    EXPECT_EQ(offset_to_loc(text, 10), (Loc{2, 4, 10})); // a character above U+FFFF counts 2
    EXPECT_EQ(offset_to_loc(text, text.size()), (Loc{3, 1, static_cast<std::uint32_t>(text.size())}));

    // The incremental cursor agrees with the one-shot conversion in any order of offsets.
    const std::string mixed = repeat("ab\xe4\xb8\xad\n😀x\ny", 20);
    std::vector<std::size_t> boundaries;
    for (std::size_t i = 0; i <= mixed.size(); ++i) {
        if (i == mixed.size() || (static_cast<unsigned char>(mixed[i]) & 0xC0) != 0x80)
            boundaries.push_back(i);
    }
    std::mt19937 rng(7);
    LocCursor cursor(mixed);
    for (int i = 0; i < 500; ++i) {
        const std::size_t off = boundaries[rng() % boundaries.size()];
        EXPECT_EQ(cursor.at(off), offset_to_loc(mixed, off));
    }
}

TEST(Lexer, LineIndexGivesTheSamePositions) {
    // CR LF lines, characters of one to four bytes, a line longer than the index's stride with characters
    // above U+FFFF across its stride boundaries, empty lines and a text without a final line feed.
    const std::vector<std::string> texts = {
        "",
        "\n",
        "a\r\n\xe4\xb8\xad😀b\n",
        repeat("ab\xe4\xb8\xad\n😀x\r\ny", 40),
        "a" + repeat("😀", 300) + "\n\n" + repeat("\xe4\xb8\xadz", 200),
    };
    for (const std::string& text : texts) {
        LineIndex index(text);
        std::size_t feeds = 0;
        for (std::size_t off = 0; off <= text.size(); ++off) {
            if (off < text.size() && (static_cast<unsigned char>(text[off]) & 0xC0) == 0x80)
                continue;
            ASSERT_EQ(index.at(off), offset_to_loc(text, off)) << off;
            ASSERT_EQ(index.utf16_offset(off), quivane::util::utf16_length(text.substr(0, off))) << off;
            if (off > 0 && text[off - 1] == '\n') {
                EXPECT_EQ(index.line_start(++feeds), off);
            }
        }
        EXPECT_EQ(index.line_count(), feeds + 1);
        EXPECT_EQ(index.line_start(feeds + 1), text.size()); // beyond the last line: the end
        EXPECT_EQ(index.at(text.size() + 5), offset_to_loc(text, text.size()));
    }
    // In the long line, after 64 emoji (byte 257, across the first stride boundary) the column is
    // 1 + 1 + 128.
    const std::string long_line = "a" + repeat("😀", 300);
    EXPECT_EQ(LineIndex(long_line).at(257), (Loc{1, 130, 257}));
}

TEST(Lexer, CursorOperations) {
    auto r = tokenize("( f\"x\"", "c.qui");
    ASSERT_TRUE(r.ok());
    Parser p{std::move(r).value(), "c.qui"};
    EXPECT_EQ(p.current_token_text(), "(");
    EXPECT_TRUE(p.expect_token("(").ok());
    // A prefixed string literal is not an identifier.
    auto id = p.expect_identifier();
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(error_text(id.error()), "1:3: E_SYNTAX: Expected identifier");
    EXPECT_EQ(id.error().file, "c.qui");
    p.take_token();
    // At the end token, take_token does not move.
    EXPECT_TRUE(p.take_token().is_end());
    EXPECT_TRUE(p.take_token().is_end());
    EXPECT_EQ(p.pos, 2u);
    auto missing = p.expect_token(")");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "Expected ), found end of file");
    EXPECT_EQ(missing.error().loc, (Loc{1, 7, 6}));
}

TEST(Lexer, UnitWordMayEnd) {
    auto r = tokenize("a\n) ] xs \"s\" ==", "u.qui");
    ASSERT_TRUE(r.ok());
    const auto& t = r.value();
    EXPECT_TRUE(unit_word_may_end(1, t[1]));  // a later line
    EXPECT_TRUE(unit_word_may_end(2, t[1]));  // ")"
    EXPECT_TRUE(unit_word_may_end(2, t[2]));  // "]"
    EXPECT_FALSE(unit_word_may_end(2, t[3])); // a name on the same line
    EXPECT_FALSE(unit_word_may_end(2, t[4])); // a string
    EXPECT_TRUE(unit_word_may_end(2, t[5]));  // "=="
    EXPECT_TRUE(unit_word_may_end(2, t[6]));  // the end token
}

} // namespace
} // namespace quivane::core
