#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "core/util/memory_budget.hpp"
#include "parser_test_util.hpp"

namespace quivane::core {
namespace {

using testing::expr_result;
using testing::module_result;
using testing::repeat;

struct StmtCase {
    std::string text;
    std::string expected;
};

TEST(StatementParser, Forms) {
    const StmtCase cases[] = {
        {"", ""},
        {"# only\n# comments\n", ""},
        {"x = 1 y = 2", "Bind(x, Number(1)) | Bind(y, Number(2))"},
        {"x = 1\ny = 2", "Bind(x, Number(1)) | Bind(y, Number(2))"},
        {"x = 5 y = 3", "Bind(x, Number(5)) | Bind(y, Number(3))"},
        {"x = 5 mm = 3", "Bind(x, Number(5)) | Bind(mm, Number(3))"},
        {"x = 5 mm y = 3", R"(Bind(x, Number(5, "mm")) | Bind(y, Number(3)))"},
        {"if a { } else if b { } else { }", "If(Ref(a) {}, Ref(b) {}, else {})"},
        {"if a { x = 1 }", "If(Ref(a) { Bind(x, Number(1)) }, else {})"},
        {"for a, b in pairs { }", "For(Tuple(a, b), Ref(pairs), {})"},
        {"for (a, b,) in pairs { }", "For(Tuple(a, b), Ref(pairs), {})"},
        {"for (a) in x { }", "For(Tuple(a), Ref(x), {})"},
        {"for (a, (b, c)) in x { }", "For(Tuple(a, Tuple(b, c)), Ref(x), {})"},
        {"for _, _ in pairs { }", "For(Tuple(_, _), Ref(pairs), {})"},
        {"for i in range(3) { break continue }", "For(i, Call(range, [Number(3)]), { Break; Continue })"},
        {"while x < 3 { x = x + 1 }",
         R"(While(Binary("<", Ref(x), Number(3)), { Bind(x, Binary("+", Ref(x), Number(1))) }))"},
        {"function f(a, b = 2,) { return a }", "Function(f, [a, b=Number(2)], { Return(Ref(a)) })"},
        {"function f() { }", "Function(f, [], {})"},
        {"import { a, b as c } from \"lib/m.qui\"", R"(Import([a, b as c], "lib/m.qui"))"},
        {"import { a } from 'x\\u0041.qui'", R"(Import([a], "xA.qui"))"},
        {"a[0] = 1", "SetIndex(Index(Ref(a), Number(0)), Number(1))"},
        {"a.b[0] = 1", "SetIndex(Index(Ref(a.b), Number(0)), Number(1))"},
        {"c.add(r)", "Expr(Call(c.add, [Ref(r)]))"},
        {"export x = 1", "export Bind(x, Number(1))"},
        {"export function f() { }", "export Function(f, [], {})"},
        {"export if a { }", "If(Ref(a) {}, else {})"},
        {"export f(x)", "Expr(Call(f, [Ref(x)]))"},
        {"export export = 1", "export Bind(export, Number(1))"},
        {"x = 1 style { a: b } y = 2", R"(Bind(x, Number(1)) | Style(" a: b ") | Bind(y, Number(2)))"},
        {"f(x) g(y)", "Expr(Call(f, [Ref(x)])) | Expr(Call(g, [Ref(y)]))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(module_result(c.text), c.expected) << c.text;
}

TEST(StatementParser, Errors) {
    const StmtCase cases[] = {
        {"for a, (b, a) in pairs { }", "1:15: E_SYNTAX: Duplicate loop binding"},
        {"for a, a in pairs { }", "1:10: E_SYNTAX: Duplicate loop binding"},
        {"if a { } else x = 1", "1:15: E_SYNTAX: Expected {, found x"},
        {"for a, b, in pairs { }", "1:14: E_SYNTAX: Expected in, found pairs"},
        {"for () in x { }", "1:6: E_SYNTAX: Expected identifier"},
        {"for a b { }", "1:7: E_SYNTAX: Expected in, found b"},
        {"function f() { return }", "1:23: E_SYNTAX: Expected expression, found }"},
        {"function () { }", "1:10: E_SYNTAX: Expected identifier"},
        {"function f(a b) { }", "1:14: E_SYNTAX: Expected ), found b"},
        {"function f(1) { }", "1:12: E_SYNTAX: Expected identifier"},
        {"import { } from 'm'", "1:10: E_SYNTAX: Expected identifier"},
        {"import { a, } from 'm'", "1:13: E_SYNTAX: Expected identifier"},
        {"import { a as } from 'm'", "1:15: E_SYNTAX: Expected identifier"},
        {"import a from 'm'", "1:8: E_SYNTAX: Expected {, found a"},
        {"import { a } 'm'", "1:14: E_SYNTAX: Expected from, found 'm'"},
        {"import { a } from m x = 1", "1:21: E_SYNTAX: Expected module path"},
        {"import { a } from m", "1:20: E_SYNTAX: Expected module path"},
        {"import { a } from", "1:18: E_SYNTAX: Expected module path"},
        {"import { a } from '\\q'", "1:19: E_SYNTAX: Invalid escape \\q; use a raw string"},
        {"a.b = 1", "1:7: E_SYNTAX: Assignment needs a dictionary index"
                    "; a.b is a member, and members cannot be assigned: give b in the call that makes a, as "
                    "in a = ...(b = ...), or for a dictionary write a[\"b\"] = ..."},
        {"f(x) = 1", "1:8: E_SYNTAX: Assignment needs a dictionary index"},
        // The call that made the owner, when the block bound it, is named.
        {"p = plot(size = (60, 30)) p.margins = 1",
         "1:39: E_SYNTAX: Assignment needs a dictionary index; p.margins is a member, and members cannot be "
         "assigned: give margins in the call that makes p, as in p = plot(margins = ...), or for a "
         "dictionary "
         "write p[\"margins\"] = ..."},
        {"export a[0] = 1", "1:15: E_SYNTAX: Assignment needs a dictionary index"},
        {"a.b = )", "1:7: E_SYNTAX: Assignment needs a dictionary index"
                    "; a.b is a member, and members cannot be assigned: give b in the call that makes a, as "
                    "in a = ...(b = ...), or for a dictionary write a[\"b\"] = ..."},
        {"1 = 2", "1:1: E_SYNTAX: Expected identifier"},
        {"\"s\" = 2", "1:1: E_SYNTAX: Expected identifier"},
        {"if = 1", "1:4: E_SYNTAX: Expected expression, found ="},
        {"}", "1:1: E_SYNTAX: Expected expression, found }"},
        {"if a {", "1:7: E_SYNTAX: Expected } to close the { of line 1, found end of file"},
        {"while a { x = 1\n", "2:1: E_SYNTAX: Expected } to close the { of line 1, found end of file"},
        {"return", "1:7: E_SYNTAX: Expected expression, found "},
        {"x = ", "1:5: E_SYNTAX: Expected expression, found "},
        {"x = 1 ;", "1:7: E_SYNTAX: Unexpected character ;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(module_result(c.text), c.expected) << c.text;
}

// A style block token reads as "@style" followed by its inner text; whatever that inner text is, the block is
// never an operator, a unit word, a closing symbol, a name or a module path.
TEST(StatementParser, StyleBlocksAreNoOtherToken) {
    const StmtCase cases[] = {
        {"style{}", R"(Style(""))"},
        {"x = 1 style{mm}", R"(Bind(x, Number(1)) | Style("mm"))"},
        {"x = 1\nstyle{+}\ny = 2", R"(Bind(x, Number(1)) | Style("+") | Bind(y, Number(2)))"},
        {"x = a style{+} b", R"(Bind(x, Ref(a)) | Style("+") | Expr(Ref(b)))"},
        {"x = 1 style{in} y", R"(Bind(x, Number(1)) | Style("in") | Expr(Ref(y)))"},
        {"x = 2 style{} in y", R"(Bind(x, Number(2)) | Style("") | Expr(Ref(in)) | Expr(Ref(y)))"},
        {"f(1 style{)}", "1:11: E_SYNTAX: Expected ), found @style)"},
        {"x = [1 style{,} 2]", "1:14: E_SYNTAX: Expected ], found @style,"},
        {"x = style{a}", "1:11: E_SYNTAX: Expected expression, found @stylea"},
        {"style{x} = 1", "1:10: E_SYNTAX: Expected expression, found ="},
        {"for style{a} in x { }", "1:11: E_SYNTAX: Expected identifier"},
        {"f(style{a} = 1)", "1:9: E_SYNTAX: Expected identifier"},
        {"x.style{b}", "1:9: E_SYNTAX: Expected identifier"},
        {"function style{f}() { }", "1:16: E_SYNTAX: Expected identifier"},
        {"import { a } from style{'m'}", "1:29: E_SYNTAX: Expected module path"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(module_result(c.text), c.expected) << c.text;

    const StmtCase expressions[] = {
        {"style{a}", "1:7: E_SYNTAX: Expected expression, found @stylea"},
        {"1 style{mm}", "1:9: E_SYNTAX: Unexpected trailing expression"},
        {"a style{+} b", "1:9: E_SYNTAX: Unexpected trailing expression"},
    };
    for (const auto& c : expressions)
        EXPECT_EQ(expr_result(c.text), c.expected) << c.text;
}

// The parser takes tokens as the lexer produces them: a failure to split the text into tokens that the parse
// reached is reported, even where the parse error it caused points earlier in the text; a parse that failed
// before the lexer came to a failure later in the text reports its own error, the first of the file.
// The first mistake of the file is the one reported, whichever of the lexer and the parser meets it, and
// however far the parser has read ahead when it stops.
TEST(StatementParser, TheFirstFailureOfTheFileComesFirst) {
    const StmtCase cases[] = {
        {"x = )\ny = 1 ;", "1:5: E_SYNTAX: Expected expression, found )"},
        {"x = )\nstyle {", "1:5: E_SYNTAX: Expected expression, found )"},
        {"if a {\n}\n}\n'ab", "3:1: E_SYNTAX: Expected expression, found }"},
        {"1 = 2 $", "1:1: E_SYNTAX: Expected identifier"},
        // A parse that runs into the end of the tokens has met the failure of the tokens.
        {"x = [\n1,\n2 !", "3:3: E_SYNTAX: Unexpected character !"},
        {"x = " + repeat("f\"{", kMaxStringNesting) + "\"x\"" + repeat("}\"", kMaxStringNesting),
         "1:" + std::to_string(5 + 3 * kMaxStringNesting) + ": E_SYNTAX: String literal nesting exceeds 256"},
        {"x = (1 $", "1:8: E_SYNTAX: Unexpected character $"},
        // Without a failure in the rest of the text the parse error stands.
        {"x = 1\n  y = (\n f\"{\" ", "3:3: E_SYNTAX: Expected ), found \"{\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(module_result(c.text), c.expected) << c.text;

    // A bracket left open in statements of every shape, before and after a character that no token takes.
    // The parser reads tokens ahead of the one it looks at, so the character is near enough to be read
    // before the parse stops in some shapes and not in others; the order in the file alone decides.
    struct Shape {
        std::string text;     // ends with a bracket left open
        std::string expected; // its failure when the next line starts with x
    };
    const Shape shapes[] = {
        {"c = 1\nc.add(rect(size = (10, 10))",
         "2:6: E_SYNTAX: Expected ), found x; the ( here is not closed"},
        {"c = canvas(size = (80, 40))\nc.add(rect(size = (10, 10), fill = \"#336699\")",
         "2:6: E_SYNTAX: Expected ), found x; the ( here is not closed"},
        {"y = [1, 2", "1:5: E_SYNTAX: Expected ], found x; the [ here is not closed"},
        {"if a {\n  b = f(1\n}", "2:8: E_SYNTAX: Expected ), found }; the ( here is not closed"},
        {"for i in [1, 2 {\n}", "1:16: E_SYNTAX: Expected ], found {"},
        {"style { text { color: red; } }\nf(1, 2",
         "2:2: E_SYNTAX: Expected ), found x; the ( here is not closed"},
        {"function f(a, b) {\n  return g(a\n}",
         "2:11: E_SYNTAX: Expected ), found }; the ( here is not closed"},
    };
    for (const Shape& shape : shapes) {
        EXPECT_EQ(module_result(shape.text + "\nx = 1 $ 2\n"), shape.expected) << shape.text;
        EXPECT_EQ(module_result("x = 1 $ 2\n" + shape.text + "\n"), "1:7: E_SYNTAX: Unexpected character $")
            << shape.text;
    }

    const StmtCase expressions[] = {
        // An expression parsed alone (an expression string) follows the same order.
        {"1 2 ;", "1:3: E_SYNTAX: Unexpected trailing expression"},
        {"(1 $", "1:4: E_SYNTAX: Unexpected character $"},
        {") 'x", "1:1: E_SYNTAX: Expected expression, found )"},
        {"a b", "1:3: E_SYNTAX: Unexpected trailing expression"},
        {"f(1, ) $", "1:8: E_SYNTAX: Unexpected character $"},
        {"f(1 2) $", "1:5: E_SYNTAX: Expected ), found 2; a comma is missing before 2"},
        {"[1 2] 'x", "1:4: E_SYNTAX: Expected ], found 2; a comma is missing before 2"},
        {"[1, 2 'x", "1:7: E_SYNTAX: Unexpected character '"},
        {"$ (", "1:1: E_SYNTAX: Unexpected character $"},
    };
    for (const auto& c : expressions)
        EXPECT_EQ(expr_result(c.text), c.expected) << c.text;
}

// The budgets of one parse end it where they are passed, before the rest of the text is read: the token
// past the token budget, the top-level statement past the statement budget (nested statements do not
// count; each top-level statement runs at least once, so a text with more could never finish).
TEST(StatementParser, BudgetsEndTheParseWhereTheyArePassed) {
    constexpr auto english = util::MessageLanguage::English;
    struct Case {
        std::string text;
        ParseLimits limits;
        std::string expected;
    } cases[] = {
        {"x = [1, 2]", {7, 10}, "Bind(x, List[Number(1), Number(2)])"},
        {"x = [1, 2, 3]", {7, 10}, "1:12: E_LIMIT: 词法单元超过 7"},
        {"x = [" + repeat("1,", 3000) + "1]", {1000, 10}, "1:1003: E_LIMIT: 词法单元超过 1,000"},
        // The budget passed is a failure of the tokens like any other: the first failure of the text is the
        // one reported.
        {"x = )\ny = 1 2 3 4 5 6", {8, 10}, "1:5: E_SYNTAX: Expected expression, found )"},
        {"y = 1 2 3 4 5 6\nx = )", {8, 10}, "2:1: E_LIMIT: 词法单元超过 8"},
        {"a = 1\nb = 2\nc = 3", {100, 3}, "Bind(a, Number(1)) | Bind(b, Number(2)) | Bind(c, Number(3))"},
        {"a = 1\nb = 2\nc = 3\n  d = 4\ne = 5", {100, 3}, "4:3: E_LIMIT: 执行步骤超过 1,000,000"},
        // The language tools' English answers word the same failures in English.
        {"x = [1, 2, 3]", {7, 10, kHeldTokensBeforeReadAhead, english}, "1:12: E_LIMIT: More than 7 tokens"},
        {"a = 1\nb = 2\nc = 3\n  d = 4\ne = 5",
         {100, 3, kHeldTokensBeforeReadAhead, english},
         "4:3: E_LIMIT: More than 1,000,000 execution steps"},
        {"if true {\n a = 1\n b = 2\n c = 3\n d = 4\n}\nx = 1",
         {100, 2},
         "If(Bool(true) { Bind(a, Number(1)); Bind(b, Number(2)); Bind(c, Number(3)); Bind(d, Number(4)) }, "
         "else {}) "
         "| Bind(x, Number(1))"},
    };
    for (const Case& c : cases) {
        auto r = parse_module_text(c.text, "t.qui", c.limits);
        EXPECT_EQ(r.ok() ? testing::statements_text(r.value()) : testing::error_text(r.error()), c.expected)
            << c.text.substr(0, 60);
    }
}

// A text past the token budget fails before much of its tree is built: once one statement holds many
// tokens, the rest of the text is read ahead, so that a list literal, a dict literal or an operator chain
// whose tree would take megabytes fails where the budget is passed, within a ceiling of a few hundred
// kilobytes. A rest that stays within the budget is parsed as before.
TEST(StatementParser, TextPastTheTokenBudgetFailsBeforeItsTreeIsBuilt) {
    struct Case {
        std::string text;
        ParseLimits limits;
        std::string expected;
    } cases[] = {
        {"x = [" + repeat("1,", 150'000) + "1]",
         {200'000, 10, 1000},
         "1:200003: E_LIMIT: 词法单元超过 200,000"},
        {"x = {" + repeat("\"k\": 1, ", 50'000) + "}",
         {200'000, 10, 1000},
         "1:400001: E_LIMIT: 词法单元超过 200,000"},
        {"x = 1" + repeat(" + 1", 120'000), {200'000, 10, 1000}, "1:400001: E_LIMIT: 词法单元超过 200,000"},
        {"if true { " + repeat("x = 1 ", 100'000) + "}",
         {200'000, 10, 1000},
         "1:400005: E_LIMIT: 词法单元超过 200,000"},
        // Longer in bytes than the budget, yet within it in tokens.
        {"x = [" + repeat("123456789,", 500) + "1]", {1500, 10, 100}, "parsed"},
    };
    for (const Case& c : cases) {
        std::string result = "past the memory ceiling";
        try {
            util::ScopedMemoryLimit ceiling(util::memory_in_use() + (std::size_t{256} << 10));
            auto r = parse_module_text(c.text, "t.qui", c.limits);
            result = r.ok() ? "parsed" : testing::error_text(r.error());
        } catch (const std::bad_alloc&) {
        }
        EXPECT_EQ(result, c.expected) << c.text.substr(0, 40);
    }
}

TEST(StatementParser, Positions) {
    auto r = parse_module_text("x = 1\n  export y = 2\nstyle {a}\nif a { b = 1 }", "s.qui");
    ASSERT_TRUE(r.ok());
    const auto& s = r.value();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].loc, (Loc{1, 1, 0}));
    EXPECT_EQ(s[1].loc, (Loc{2, 3, 8}));  // the export keyword
    EXPECT_EQ(s[2].loc, (Loc{3, 8, 28})); // first byte of the block's inner text
    const auto* branch_body = &s[3].as<stmt::If>()->branches[0].body;
    EXPECT_EQ((*branch_body)[0].loc, (Loc{4, 8, 38}));
}

TEST(StatementParser, OneLineAndManyLinesAgree) {
    std::string one_line;
    std::string many_lines;
    for (int i = 0; i < 1000; ++i) {
        const std::string s = "v" + std::to_string(i) + " = " + std::to_string(i) + " mm";
        one_line += s + " ";
        many_lines += s + "\n";
    }
    EXPECT_EQ(module_result(one_line), module_result(many_lines));
    auto r = parse_module_text(one_line, "s.qui");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().size(), 1000u);
}

TEST(StatementParser, FunctionBodiesAreShared) {
    auto r = parse_module_text("function f(a = 1) { return a }", "s.qui");
    ASSERT_TRUE(r.ok());
    const Stmt copy = r.value()[0];
    const auto* original = r.value()[0].as<stmt::Function>();
    const auto* copied = copy.as<stmt::Function>();
    EXPECT_EQ(original->body.get(), copied->body.get());
    EXPECT_EQ(original->params.get(), copied->params.get());
    ASSERT_EQ(original->params->size(), 1u);
    EXPECT_TRUE((*original->params)[0].default_value.has_value());
}

TEST(StatementParser, PatternNesting) {
    auto pattern_loop = [](std::size_t n) {
        return "for " + repeat("(", n) + "a" + repeat(")", n) + " in x { }";
    };
    EXPECT_EQ(module_result(pattern_loop(256)).substr(0, 10), "For(Tuple(");
    EXPECT_EQ(module_result(pattern_loop(257)), "1:262: E_SYNTAX: Pattern nesting exceeds 256");
    EXPECT_EQ(module_result(pattern_loop(100000)), "1:262: E_SYNTAX: Pattern nesting exceeds 256");

    auto r = parse_module_text("for (a, (b, c)) in x { }", "s.qui");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(collect_pattern_names(r.value()[0].as<stmt::For>()->pattern),
              (std::vector<std::string>{"a", "b", "c"}));
}

TEST(StatementParser, BlockNesting) {
    auto nested_ifs = [](std::size_t n) { return repeat("if a { ", n) + repeat("} ", n); };
    EXPECT_TRUE(parse_module_text(nested_ifs(kMaxBlockNesting), "s.qui").ok());
    EXPECT_EQ(module_result(nested_ifs(kMaxBlockNesting + 1)),
              "1:" + std::to_string(7 * kMaxBlockNesting + 6) + ": E_SYNTAX: Block nesting exceeds 256");
    EXPECT_FALSE(parse_module_text(nested_ifs(100000), "s.qui").ok());
    auto nested_functions = repeat("function f() { ", 300) + repeat("} ", 300);
    EXPECT_EQ(module_result(nested_functions).substr(0, 8), "1:3854: ");
}

// Trees are released where their owners drop them, not where they were parsed: the language server parses on
// a background thread. A tree of many blocks' worth of nodes, parsed on a thread that then ends, copied in
// part and released on another, must give back every block once (the sanitizers report a double release or
// a leaked block).
TEST(StatementParser, TreesOutliveTheThreadThatParsedThem) {
    const std::string text = repeat("v = (1 + 2 * 3) - x[0].f(a + b)\n", 4000);
    Result<std::vector<Stmt>> parsed = std::vector<Stmt>();
    std::thread parse([&] { parsed = parse_module_text(text, "t.qui"); });
    parse.join();
    ASSERT_TRUE(parsed.ok());
    std::vector<Stmt> statements = std::move(parsed).value();
    ASSERT_EQ(statements.size(), 4000u);
    const std::string first = stmt_debug_text(statements.front());
    Stmt kept = statements[1234];
    statements.erase(statements.begin(), statements.begin() + 2000);
    std::thread release([&] { statements.clear(); });
    release.join();
    EXPECT_EQ(stmt_debug_text(kept), first);
}

} // namespace
} // namespace quivane::core
