#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/analysis/highlight_tokens.hpp"

using namespace quivane::language;

namespace {

struct TokenView {
    std::string kind;
    std::string text;
    std::size_t start;

    bool operator==(const TokenView&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TokenView& t) {
    return out << t.kind << " '" << t.text << "' @" << t.start;
}

std::vector<TokenView> token_views(std::string_view text) {
    std::vector<TokenView> out;
    for (const HighlightToken& t : scan_highlight_tokens(text)) {
        EXPECT_EQ(t.text, text.substr(t.start, t.end - t.start));
        out.push_back({std::string(highlight_kind_name(t.kind)), t.text, t.start});
    }
    return out;
}

} // namespace

TEST(HighlightTokens, KindsAndBounds) {
    struct Case {
        std::string text;
        std::vector<TokenView> tokens;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {" \t\r\n ", {}},
        {"a # note\nb", {{"name", "a", 0}, {"comment", "# note", 2}, {"name", "b", 9}}},
        {"# c\r\nx", {{"comment", "# c\r", 0}, {"name", "x", 5}}},
        // An unterminated quote runs to the end of the text, later lines included.
        {"x = \"abc\ny = 1", {{"name", "x", 0}, {"punctuation", "=", 2}, {"string", "\"abc\ny = 1", 4}}},
        {"/* open\nx", {{"comment", "/* open\nx", 0}}},
        {"/* a */x", {{"comment", "/* a */", 0}, {"name", "x", 7}}},
        {"a//b", {{"name", "a", 0}, {"punctuation", "/", 1}, {"punctuation", "/", 2}, {"name", "b", 3}}},
        {"ab_1.2", {{"name", "ab_1", 0}, {"punctuation", ".", 4}, {"number", "2", 5}}},
        {"2.5mm", {{"number", "2.5", 0}, {"name", "mm", 3}}},
        {"1.5e3", {{"number", "1.5", 0}, {"name", "e3", 3}}},
        {"1..2", {{"number", "1..2", 0}}},
        {".5", {{"punctuation", ".", 0}, {"number", "5", 1}}},
        {"a<=b", {{"name", "a", 0}, {"punctuation", "<", 1}, {"punctuation", "=", 2}, {"name", "b", 3}}},
        {"f\"x{1 + \"}\"}\"", {{"string", "f\"x{1 + \"}\"}\"", 0}}},
        {"format(1)",
         {{"name", "format", 0}, {"punctuation", "(", 6}, {"number", "1", 7}, {"punctuation", ")", 8}}},
        {"r'a\\'b' c", {{"string", "r'a\\'b'", 0}, {"name", "c", 8}}},
        {"'''a\nb''' c", {{"string", "'''a\nb'''", 0}, {"name", "c", 10}}},
        // The prefix of an unterminated literal is a name of its own.
        {"f\"abc", {{"name", "f", 0}, {"string", "\"abc", 1}}},
        // U+00A0 and U+3000 separate tokens; a CJK character is one punctuation token of three bytes.
        {"a\u00a0b\u3000c", {{"name", "a", 0}, {"name", "b", 3}, {"name", "c", 7}}},
        {"\u56fex\u3002", {{"punctuation", "\u56fe", 0}, {"name", "x", 3}, {"punctuation", "\u3002", 4}}},
        // Broken UTF-8 never fails: each stray byte is a token of its own.
        {"a\xff\xe5\x9b",
         {{"name", "a", 0},
          {"punctuation", "\xff", 1},
          {"punctuation", "\xe5", 2},
          {"punctuation", "\x9b", 3}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(token_views(c.text), c.tokens) << "text: " << c.text;
}

TEST(HighlightTokens, HexadecimalColoursOfStyleBlocks) {
    struct Case {
        std::string text;
        std::vector<TokenView> tokens;
    };
    const std::vector<Case> cases = {
        // Inside a style block a "#" with a hexadecimal digit is a colour: the braces after it on its line
        // close the rule and the block, and a "#" after the block starts a comment again.
        {"style { a { fill: #336699; } } # c",
         {{"name", "style", 0},
          {"punctuation", "{", 6},
          {"name", "a", 8},
          {"punctuation", "{", 10},
          {"name", "fill", 12},
          {"punctuation", ":", 16},
          {"number", "#336699", 18},
          {"punctuation", ";", 25},
          {"punctuation", "}", 27},
          {"punctuation", "}", 29},
          {"comment", "# c", 31}}},
        {"style { fill: #1a1A1a }",
         {{"name", "style", 0},
          {"punctuation", "{", 6},
          {"name", "fill", 8},
          {"punctuation", ":", 12},
          {"number", "#1a1A1a", 14},
          {"punctuation", "}", 22}}},
        // Any other "#" stays a comment, inside a block or not.
        {"style { # x }", {{"name", "style", 0}, {"punctuation", "{", 6}, {"comment", "# x }", 8}}},
        {"style { #g }", {{"name", "style", 0}, {"punctuation", "{", 6}, {"comment", "#g }", 8}}},
        {"x = #abc }", {{"name", "x", 0}, {"punctuation", "=", 2}, {"comment", "#abc }", 4}}},
        // Only "style" opens a block; nested braces keep it open.
        {"styles { #abc }", {{"name", "styles", 0}, {"punctuation", "{", 7}, {"comment", "#abc }", 9}}},
        {"style { a { } #abc }",
         {{"name", "style", 0},
          {"punctuation", "{", 6},
          {"name", "a", 8},
          {"punctuation", "{", 10},
          {"punctuation", "}", 12},
          {"number", "#abc", 14},
          {"punctuation", "}", 19}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(token_views(c.text), c.tokens) << "text: " << c.text;
}

TEST(HighlightTokens, StyleBlockBounds) {
    const std::string text = "style {\n  fill: red;\n}\nx = 1";
    const std::size_t close = text.find('}');
    struct Case {
        std::string text;
        std::size_t offset;
        std::optional<std::size_t> inner;
    };
    const std::vector<Case> cases = {
        {text, 7, 7},
        {text, close, 7},
        {text, 0, std::nullopt},
        {text, close + 1, std::nullopt},
        {text, text.size(), std::nullopt},
        {"style {\n a", 10, 7}, // unclosed: to the end of the text
        {"style { a { } b }", 15, 7},
        {"style { a = \"}\" b }", 16, 7}, // a brace inside a string does not count
        {"style /* c */ { a }", 16, std::nullopt},
        {"x = 1\nstyle { a }\nstyle { b }", 24, std::nullopt}, // on the second opening brace
        {"x = 1\nstyle { a }\nstyle { b }", 26, 25},
        {"style { style { a } b }", 20, 7},   // nested: the outer block, found first
        {"style { x { style { a } }", 20, 7}, // an unclosed outer block holds a closed inner one
        {"} style { a }", 10, 9},             // a stray closing brace before the block
        {"style { a } }", 12, std::nullopt},
        // A rule closed on the line of its hexadecimal colour closes the block too.
        {"style { a { fill: #336699; } }\nx = 1", 33, std::nullopt},
        {"style { a { fill: #336699; } }\nx = 1", 28, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(style_block_start_at(c.text, c.offset), c.inner) << c.text << " @" << c.offset;

    // 20,000 nested blocks, each closed before the cursor: found in one walk (each block walked to its own
    // end made this quadratic).
    std::string nested;
    for (int i = 0; i < 20000; ++i)
        nested += "style { ";
    std::size_t inside = nested.size();
    for (int i = 0; i < 20000; ++i)
        nested += "} ";
    EXPECT_EQ(style_block_start_at(nested, inside), 7u);
    EXPECT_EQ(style_block_start_at(nested, nested.size()), std::nullopt);
}

TEST(HighlightTokens, WordAtOffset) {
    struct Case {
        std::string text;
        std::size_t offset;
        std::size_t start;
        std::size_t end;
        std::string word;
    };
    const std::vector<Case> cases = {
        {"font-size: 2", 3, 0, 9, "font-size"},
        {"font-size: 2", 0, 0, 9, "font-size"},
        {"font-size: 2", 9, 0, 9, "font-size"}, // just after the word
        {"font-size: 2", 10, 10, 10, ""},
        {"font-size: 2", 99, 11, 12, "2"}, // clamped to the end
        {"var(--accent)", 6, 4, 12, "--accent"},
        {"", 0, 0, 0, ""},
        {"a \u56fe b", 3, 3, 3, ""},
    };
    for (const Case& c : cases) {
        WordSpan w = word_at_offset(c.text, c.offset);
        EXPECT_EQ(w.start, c.start) << c.text << " @" << c.offset;
        EXPECT_EQ(w.end, c.end) << c.text << " @" << c.offset;
        EXPECT_EQ(w.word, c.word) << c.text << " @" << c.offset;
    }
}

TEST(HighlightTokens, UnclosedInterpolationsOnEveryLine) {
    // Each line starts an interpolated literal whose brace never closes (its scan fails only at the end of
    // the text), and then a plain literal that closes: the failing scans are bounded in total, and every
    // line still gives the name f and the string "{".
    std::string text;
    for (int i = 0; i < 20'000; ++i)
        text += "f\"{\"\n";
    std::vector<HighlightToken> tokens = scan_highlight_tokens(text);
    ASSERT_EQ(tokens.size(), 40'000u);
    for (std::size_t i : {std::size_t{0}, tokens.size() - 2}) {
        EXPECT_EQ(tokens[i].kind, HighlightKind::Name);
        EXPECT_EQ(tokens[i].text, "f");
        EXPECT_EQ(tokens[i + 1].kind, HighlightKind::String);
        EXPECT_EQ(tokens[i + 1].text, "\"{\"");
    }
    // A closed interpolated literal is one string token.
    EXPECT_EQ(scan_highlight_tokens("f\"{\"}\"}\" x").size(), 2u);
}

TEST(HighlightTokens, CodePrefixReadsTheFactsOfTheWholeText) {
    // At every offset of each text: the same tokens as scanning the prefix (comments left out), and the
    // brackets open at its end innermost first, as a stack over those tokens gives them.
    const std::vector<std::string> texts = {
        "f(a, [b, {c: \"d(\"}], g(h",
        "x = f\"{a}\" + 'q' # c(\nstyle { .a { fill: #f0f; } } y(z /* (( */ ]",
        "a(b) ] ) c[d(e}",
        "style {\n .x { #abc",
        "s = \"un(closed\nt = f\"{u",
        "\xe5\x9b\xbe(\xe5\x9b\xbe, \"\xf0\x9f\x98\x80\"",
    };
    for (const std::string& text : texts) {
        for (std::size_t end = 0; end <= text.size(); ++end) {
            std::vector<TokenSpan> expected = prefix_token_spans(text, end);
            std::erase_if(expected, [](const TokenSpan& t) { return t.kind == HighlightKind::Comment; });
            const CodePrefix prefix(text, end);
            ASSERT_EQ(prefix.size(), expected.size()) << text << " @" << end;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(prefix[i].start, expected[i].start) << text << " @" << end;
                EXPECT_EQ(prefix[i].end, expected[i].end) << text << " @" << end;
                EXPECT_EQ(prefix[i].kind, expected[i].kind) << text << " @" << end;
            }
            std::vector<std::size_t> stack;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                if (expected[i].end != expected[i].start + 1)
                    continue;
                char c = text[expected[i].start];
                if (c == '(' || c == '[' || c == '{') {
                    stack.push_back(i);
                } else if (c == ')' || c == ']' || c == '}') {
                    char opener = c == ')' ? '(' : c == ']' ? '[' : '{';
                    for (std::size_t k = stack.size(); k-- > 0;)
                        if (text[expected[stack[k]].start] == opener) {
                            stack.resize(k);
                            break;
                        }
                }
            }
            std::vector<std::size_t> open;
            for (std::size_t e = prefix.innermost_open(); e != TextFacts::kNone; e = prefix.enclosing_open(e))
                open.push_back(e);
            EXPECT_EQ(open, std::vector<std::size_t>(stack.rbegin(), stack.rend())) << text << " @" << end;
        }
    }
}
