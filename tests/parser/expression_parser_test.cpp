/*
 * Feeds source texts to the expression parser and compares the tree it builds, printed as text, or
 * the diagnostic it returns, with what is expected. The table tests go through expr_result, which
 * gives either outcome as one string; the others call parse_expression_text and look at nodes,
 * positions and copies directly. Some of them test size rather than grammar: deep nesting,
 * operator chains around the limit of a million, and long lists of numbers. The final test leaves
 * the parser aside and exercises NamePath on its own.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "parser_test_util.hpp"

namespace quivane::core {
namespace {

using testing::expr_result;
using testing::repeat;

// `expected` is either the debug text of the whole tree or "line:column: code: message".
struct ExprCase {
    std::string text;
    std::string expected;
};

TEST(ExpressionParser, PrecedenceAndAssociativity) {
    // Comparisons, `in` and `not in` share one left-associative level, so "a < b < c" compares the
    // result of the first comparison with c. `not` binds tighter than they do: "not a == b"
    // negates a alone. For "2 ** 3" the first star is taken as multiplication, so the error sits
    // on the second, in column 4, where an operand should start.
    const ExprCase cases[] = {
        {"1 - 2 - 3", R"(Binary("-", Binary("-", Number(1), Number(2)), Number(3)))"},
        {"1 + 2 * 3", R"(Binary("+", Number(1), Binary("*", Number(2), Number(3))))"},
        {"a or b and c", R"(Binary("or", Ref(a), Binary("and", Ref(b), Ref(c))))"},
        {"a and b or c", R"(Binary("or", Binary("and", Ref(a), Ref(b)), Ref(c)))"},
        {"a < b < c", R"(Binary("<", Binary("<", Ref(a), Ref(b)), Ref(c)))"},
        {"a == b + 1", R"(Binary("==", Ref(a), Binary("+", Ref(b), Number(1))))"},
        {"-a * b", R"(Binary("*", Unary("-", Ref(a)), Ref(b)))"},
        {"not a == b", R"(Binary("==", Unary("not", Ref(a)), Ref(b)))"},
        {"- - a", R"(Unary("-", Unary("-", Ref(a))))"},
        {"a not in b", R"(Binary("not in", Ref(a), Ref(b)))"},
        {"a in b or c", R"(Binary("or", Binary("in", Ref(a), Ref(b)), Ref(c)))"},
        {"x / y / z", R"(Binary("/", Binary("/", Ref(x), Ref(y)), Ref(z)))"},
        {"a >= b != c <= d", R"(Binary("<=", Binary("!=", Binary(">=", Ref(a), Ref(b)), Ref(c)), Ref(d)))"},
        {"2 ** 3", "1:4: E_SYNTAX: Expected expression, found *; ** is not an operator of the language "
                   "(there is no power operator: write x * x)"},
        {"a not b", "1:3: E_SYNTAX: Unexpected trailing expression"},
        {"a +", "1:4: E_SYNTAX: Expected expression, found "},
        {"+a", "1:1: E_SYNTAX: Expected expression, found +"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expr_result(c.text), c.expected) << c.text;
}

TEST(ExpressionParser, NumbersAndUnits) {
    // A word after a number is its unit only if it is on the same line and made of letters; no
    // list of known units is consulted, so "5 furlong" passes. `in` can be a unit or an operator.
    // Written apart from the number, it is the operator when an operand follows on the same line,
    // as in "5 in xs" and "5 in [1]". Before the end, a line break, a closing bracket, a comma or
    // another operator it is inches. Joined to the number, as in "5in [1]", it is the unit, and
    // the bracket then indexes.
    const ExprCase cases[] = {
        {"10 mm", R"(Number(10, "mm"))"},
        {"10mm", R"(Number(10, "mm"))"},
        {"10\nmm", "2:1: E_SYNTAX: Unexpected trailing expression"},
        {"3 px2", "1:3: E_SYNTAX: Unexpected trailing expression"},
        {"2 deg2rad", "1:3: E_SYNTAX: Unexpected trailing expression"},
        {"2 _deg", "1:3: E_SYNTAX: Unexpected trailing expression"},
        {"2 \"mm\"", "1:3: E_SYNTAX: Unexpected trailing expression"},
        {"45 deg + 1", R"(Binary("+", Number(45, "deg"), Number(1)))"},
        {"5 furlong", R"(Number(5, "furlong"))"},
        {"5 or x", R"(Binary("or", Number(5), Ref(x)))"},
        {"5 and x", R"(Binary("and", Number(5), Ref(x)))"},
        {"5 not in x", R"(Binary("not in", Number(5), Ref(x)))"},
        {"5 in", R"(Number(5, "in"))"},
        {"5in [1]", R"(Index(Number(5, "in"), Number(1)))"},
        {"(5 in, 2)", R"(List[Number(5, "in"), Number(2)])"},
        {"[5 in]", R"(List[Number(5, "in")])"},
        {"5 in + 1", R"(Binary("+", Number(5, "in"), Number(1)))"},
        {"5 in\nxs", "2:1: E_SYNTAX: Unexpected trailing expression"},
        {"5 in xs", R"(Binary("in", Number(5), Ref(xs)))"},
        {"5 in [1]", R"(Binary("in", Number(5), List[Number(1)]))"},
        {"3em", "1:1: E_SYNTAX: Expected expression, found 3e"},
        {"1e+", "1:1: E_SYNTAX: Expected expression, found 1e+"},
        {"1.2.3", "1:1: E_SYNTAX: Expected expression, found 1.2.3"},
        {"1e3", "Number(1000)"},
        {"2E-3", "Number(0.002)"},
        {"5.", "Number(5)"},
        {".5", "Number(0.5)"},
        {"1e400", "Number(inf)"},
        {"1e-400", "Number(0)"},
        {"0000000000000000000000000000000000000000000000001e-330", "Number(0)"},
        {"0.00001e330", "Number(inf)"},
        {"18e307", "Number(inf)"},
        {"0.0000000000000000000000000000000000000000000000001e-300", "Number(0)"},
        {"nan", "Number(NaN)"},
        {"Inf", "Number(inf)"},
        {"INFINITY", "Number(inf)"},
        {"infinit", "Ref(infinit)"},
        {"-inf", R"(Unary("-", Number(inf)))"},
    };
    // The out-of-range rows depend on the whole value, not on the exponent alone. "0.00001e330" is
    // 1e325 and "18e307" is 1.8e308, both above the largest double of about 1.798e308, so they
    // read as infinity. The row with many leading zeros is worth 1e-330, below the smallest
    // subnormal, and reads as 0.
    for (const auto& c : cases)
        EXPECT_EQ(expr_result(c.text), c.expected) << c.text;
}

TEST(ExpressionParser, SubnormalNumbersKeepTheirValue) {
    auto r = parse_expression_text("1.5e-320", "n.qui");
    ASSERT_TRUE(r.ok());
    // Normal doubles end near 2.2e-308, so this value is stored with fewer significant bits. Exact
    // equality shows that it is neither flushed to zero nor rejected as an underflow.
    EXPECT_EQ(r->as<expr::Number>()->value, 1.5e-320);
}

// Every decimal text reads as the double nearest to its value, whatever its digit count, point position and
// exponent: short texts near the limits of exact integer and power-of-ten arithmetic, and generated ones.
TEST(ExpressionParser, DecimalNumbersReadAsTheNearestDouble) {
    // 9007199254740993 is 2^53 + 1, halfway between two doubles; the tie goes to the even one,
    // ...992. 1e22 is the largest power of ten that a double holds exactly, so 1e23 and 3e-23
    // cannot be had from one exact multiplication or division.
    std::vector<std::string> texts = {"9007199254740993",
                                      "900719925474099.3",
                                      "123456789012345",
                                      "1234567890123456",
                                      "0.1",
                                      "0.3",
                                      "17.000000000000001",
                                      "1e22",
                                      "1e23",
                                      "3e-22",
                                      "3e-23",
                                      "999999999999999e22",
                                      "1.7976931348623157e308",
                                      "0.000000000000000000000012345",
                                      "4.35",
                                      "2.675",
                                      "00012.50",
                                      "5e-324",
                                      "100000000000000000000000"};
    std::uint64_t state = 88172645463325252u; // xorshift, so that the cases are the same on every run
    // Returns a number below `bound`, which must not be zero. The state is captured by reference,
    // so the calls continue one sequence, and adding or reordering calls changes all later cases.
    // A zero state would stay zero for good.
    auto next = [&state](std::uint64_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % bound;
    };
    for (int k = 0; k < 4000; ++k) {
        std::string digits;
        const std::uint64_t count = 1 + next(20);
        for (std::uint64_t d = 0; d < count; ++d)
            digits += static_cast<char>('0' + next(10));
        // The point may fall before the first digit, between two digits or, when `point` equals
        // `count`, nowhere. Digits 12345 with point 2 give "12.345"; with point 0 they give
        // ".12345", which gets a leading zero below.
        const std::uint64_t point = next(count + 1);
        std::string text = digits.substr(0, point) + (point < count ? "." + digits.substr(point) : "");
        if (text.front() == '.')
            text.insert(0, "0");
        // About half the texts get an exponent from -30 to 30. The cast to int comes before the
        // subtraction because an unsigned 5 - 30 would wrap around to a huge number.
        if (next(2) == 0)
            text += "e" + std::to_string(static_cast<int>(next(61)) - 30);
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        double expected = 0.0;
        // The standard library's reading is the reference. It would leave `expected` at 0.0 for a
        // value out of range, but at most 20 digits and an exponent within 30 of zero keep the
        // generated nonzero values between 1e-50 and 1e50.
        std::from_chars(text.data(), text.data() + text.size(), expected);
        auto r = parse_expression_text(text, "n.qui");
        ASSERT_TRUE(r.ok()) << text;
        ASSERT_NE(r->as<expr::Number>(), nullptr) << text;
        // Compares bit patterns because == would accept -0.0 for 0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(r->as<expr::Number>()->value),
                  std::bit_cast<std::uint64_t>(expected))
            << text;
    }
}

TEST(ExpressionParser, Primaries) {
    // Parentheses around one item only group; a trailing comma turns "(a,)" into a list, and "()"
    // is an empty list. A dotted name stays one Ref or the name of a Call, while a dot after
    // anything else, even after "(a)", makes a Member or Method. Repeated dictionary keys and
    // argument names are all kept in written order, so the parser neither merges nor rejects them.
    // A word such as `if` reads as a plain name here.
    const ExprCase cases[] = {
        {"(a)", "Ref(a)"},
        {"()", "List[]"},
        {"[]", "List[]"},
        {"[a]", "List[Ref(a)]"},
        {"[1, 2,]", "List[Number(1), Number(2)]"},
        {"(a,)", "List[Ref(a)]"},
        {"(a, b)", "List[Ref(a), Ref(b)]"},
        {"{}", "Dict{}"},
        {"{k: v,}", "Dict{Ref(k): Ref(v)}"},
        {"{\"a\": 1, a: 2, \"a\": 3}",
         R"(Dict{String("a"): Number(1), Ref(a): Number(2), String("a"): Number(3)})"},
        {"{,}", "1:2: E_SYNTAX: Expected expression, found ,"},
        {"{a 1}", "1:4: E_SYNTAX: Expected :, found 1"},
        {"[1 2]", "1:4: E_SYNTAX: Expected ], found 2; a comma is missing before 2"},
        {"(,)", "1:2: E_SYNTAX: Expected expression, found ,"},
        {"true", "Bool(true)"},
        {"false.x", "Member(Bool(false), x)"},
        {"a.b.c", "Ref(a.b.c)"},
        {"plot.add_axis(x)", "Call(plot.add_axis, [Ref(x)])"},
        {"f()", "Call(f, [])"},
        {"f(a = 1, 2)", "Call(f, [a=Number(1), Number(2)])"},
        {"f(a == 1)", R"(Call(f, [Binary("==", Ref(a), Number(1))]))"},
        {"f(a=1, a=2,)", "Call(f, [a=Number(1), a=Number(2)])"},
        {"f(1 = 2)", "1:3: E_SYNTAX: Expected identifier"},
        {"f(1 2)", "1:5: E_SYNTAX: Expected ), found 2; a comma is missing before 2"},
        {"f(", "1:3: E_SYNTAX: Expected expression, found "},
        {"a.", "1:3: E_SYNTAX: Expected identifier"},
        {"a.\"b\"", "1:3: E_SYNTAX: Expected identifier"},
        {"a.b.c(1).d[0].e(2)",
         "Method(Index(Member(Call(a.b.c, [Number(1)]), d), Number(0)), e, [Number(2)])"},
        {"x[1][2]", "Index(Index(Ref(x), Number(1)), Number(2))"},
        {"-x.y", R"(Unary("-", Ref(x.y)))"},
        {"(a).b", "Member(Ref(a), b)"},
        {"(a).b(1)", "Method(Ref(a), b, [Number(1)])"},
        {"\"s\".upper()", R"(Method(String("s"), upper, []))"},
        {"f\"{x}\"", R"(String("{x}", f))"},
        {"r'\\d'", R"(String("\\d", raw))"},
        {"\"\\q\"", "1:1: E_SYNTAX: Invalid escape \\q; use a raw string"},
        {"nan.x", "Member(Number(NaN), x)"},
        {"if", "Ref(if)"},
        {"1 2", "1:3: E_SYNTAX: Unexpected trailing expression"},
        {"", "1:1: E_SYNTAX: Expected expression, found "},
        {")", "1:1: E_SYNTAX: Expected expression, found )"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expr_result(c.text), c.expected) << c.text;
}

TEST(ExpressionParser, Positions) {
    auto paren = parse_expression_text("  (a).b", "p.qui");
    ASSERT_TRUE(paren.ok());
    EXPECT_EQ(paren->loc.column, 3u);
    // The base is `a`, in column 4, yet its position is that of the opening parenthesis in column
    // 3.
    EXPECT_EQ(paren->as<expr::Member>()->base->loc.column, 3u);

    auto chain = parse_expression_text("a.b.c(1).d[0].e(2)", "p.qui");
    ASSERT_TRUE(chain.ok());
    const Expr* e = &chain.value();
    // Walks from the outermost node inward: Method e, Index [0], Member d, and then the Call of
    // a.b.c. Each of them carries the position where the whole chain starts, not that of its own
    // dot or bracket.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e->loc.column, 1u);
        if (auto* m = e->as<expr::Method>())
            e = m->base.get();
        else if (auto* ix = e->as<expr::Index>())
            e = ix->base.get();
        else if (auto* mem = e->as<expr::Member>())
            e = mem->base.get();
    }
    EXPECT_TRUE(e->is<expr::Call>());
    EXPECT_EQ(e->loc.column, 1u);

    auto sum = parse_expression_text("a + b * c", "p.qui");
    ASSERT_TRUE(sum.ok());
    // A binary node sits at its operator: + is in column 3 and * in column 7. An operator of two
    // words, as in the next case, sits at its first word.
    EXPECT_EQ(sum->loc.column, 3u);
    EXPECT_EQ(sum->as<expr::Binary>()->right->loc.column, 7u);

    auto not_in = parse_expression_text("a not in b", "p.qui");
    ASSERT_TRUE(not_in.ok());
    EXPECT_EQ(not_in->loc.column, 3u);

    auto unary = parse_expression_text("x = -y", "p.qui");
    // Assignment is not part of the expression grammar, so the text is refused at the equals sign.
    EXPECT_FALSE(unary.ok());
    auto neg = parse_expression_text(" -y", "p.qui");
    ASSERT_TRUE(neg.ok());
    EXPECT_EQ(neg->loc.column, 2u);

    auto list = parse_expression_text("f(k=[1, {a: 2}])", "p.qui");
    ASSERT_TRUE(list.ok());
    const Expr& arg = list->as<expr::Call>()->args[0].value;
    // The argument's value starts at the bracket in column 5, after "k=", and the dictionary
    // inside it at the brace in column 9.
    EXPECT_EQ(arg.loc.column, 5u);
    EXPECT_EQ(arg.as<expr::List>()->items[1].loc.column, 9u);
}

TEST(ExpressionParser, ListsOfNumbersReadAsTheirItems) {
    // Lists of number literals are held compactly up to a length; they print and copy as any list.
    std::string long_list = "[";
    for (int i = 0; i < 300; ++i)
        long_list += i ? ", 1" : "1";
    long_list += "]";
    // Covers a list as a named argument, a list broken across lines, lists within a list, and 300
    // items in a row.
    for (const std::string& text : {std::string("f(k=(1, 2 mm, 3.5e2))"), std::string("[1,\n 2 pt]"),
                                    std::string("[[1], (2, 3)][0]"), long_list}) {
        auto r = parse_expression_text(text, "p.qui");
        ASSERT_TRUE(r.ok()) << text;
        Expr copy = r.value();
        EXPECT_EQ(expr_debug_text(copy), expr_debug_text(r.value())) << text;
    }
    // Equal texts for copy and original would not reveal an error common to both, so two of the
    // inputs are also compared with a written-out result. 3.5e2 prints as 350.
    EXPECT_EQ(expr_result("f(k=(1, 2 mm, 3.5e2))"),
              R"(Call(f, [k=List[Number(1), Number(2, "mm"), Number(350)]]))");
    EXPECT_EQ(expr_result("[[1], (2, 3)][0]"),
              "Index(List[List[Number(1)], List[Number(2), Number(3)]], Number(0))");
}

TEST(ExpressionParser, NestingLimit) {
    // The innermost operand counts as a level too: 255 parentheses and `a` make 256 and pass,
    // while with 256 parentheses `a` would be level 257, and it stands in column 257.
    EXPECT_EQ(expr_result(repeat("(", 255) + "a" + repeat(")", 255)), "Ref(a)");
    EXPECT_EQ(expr_result(repeat("(", 256) + "a" + repeat(")", 256)),
              "1:257: E_SYNTAX: Expression nesting exceeds 256");
    EXPECT_EQ(expr_result(repeat("(", 300) + "a" + repeat(")", 300)),
              "1:257: E_SYNTAX: Expression nesting exceeds 256");
    EXPECT_EQ(expr_result(repeat("[", 255) + "1" + repeat("]", 255)).substr(0, 10), "List[List[");
    // A unary operator uses up a level just as a bracket does, although it closes nothing.
    EXPECT_EQ(expr_result(repeat("-", 256) + "a"), "1:257: E_SYNTAX: Expression nesting exceeds 256");
    // Each "f(" takes two columns, so the operand that is one level too deep starts in column 2 *
    // 256 + 1 = 513.
    EXPECT_EQ(expr_result(repeat("f(", 256) + "a" + repeat(")", 256)),
              "1:513: E_SYNTAX: Expression nesting exceeds 256");
    // Far deeper input is refused without exhausting the stack.
    EXPECT_EQ(expr_result(repeat("(", 200000)), "1:257: E_SYNTAX: Expression nesting exceeds 256");
}

TEST(ExpressionParser, LongChainsAreBounded) {
    // Left-associative chains add no nesting depth; they may hold up to a million operations.
    EXPECT_TRUE(parse_expression_text("x" + repeat("[0]", 1000), "c.qui").ok());
    EXPECT_TRUE(parse_expression_text("x" + repeat(".y()", 5000), "c.qui").ok());
    EXPECT_TRUE(parse_expression_text("1" + repeat(" * 1", 200000), "c.qui").ok());
    // The operation past the bound is reported (the partly built chain is destroyed without recursion).
    EXPECT_EQ(expr_result("1" + repeat(" + 1", 1'000'001)),
              "1:4000003: E_SYNTAX: Expression chain exceeds 1000000 operations");
}

TEST(ExpressionParser, LongChainsAreCopiedAndPrintedWithoutRecursion) {
    // Deep enough that a recursive copy, print or destruction would overflow the stack.
    const std::size_t n = 100000;
    // The parentheses keep `a` apart from the first ".m", which would otherwise join it into the
    // dotted call a.m. The tree is 3n links deep: n subtractions on the outside, then n pairs of
    // Index and Method, with Ref(a) innermost.
    auto r = parse_expression_text("(a)" + repeat(".m(1)[i]", n) + repeat(" - 2", n), "c.qui");
    ASSERT_TRUE(r.ok());
    Expr copy = r.value();
    const std::string text = expr_debug_text(copy);
    EXPECT_EQ(text, expr_debug_text(r.value()));
    // The text is too long to write out, so its ends are checked: 36 characters hold three opening
    // "Binary" prefixes of 12 each, and the last 24 hold two closing operands of 12 each.
    EXPECT_EQ(text.substr(0, 36), R"(Binary("-", Binary("-", Binary("-", )");
    EXPECT_EQ(text.substr(text.size() - 24), ", Number(2)), Number(2))");
    EXPECT_NE(
        text.find(
            R"(Index(Method(Index(Method(Ref(a), m, [Number(1)]), Ref(i)), m, [Number(1)]), Ref(i)), )"),
        std::string::npos);
    // The copy is deep: changing its innermost link leaves the original alone.
    Expr* inner = &copy;
    // chain_base yields the next node inward and null at the innermost one, where the loop stops.
    // The cast is valid because `copy` itself is not const.
    while (Expr* base = const_cast<Expr*>(chain_base(*inner)))
        inner = base;
    ASSERT_TRUE(inner->is<expr::Ref>());
    inner->as<expr::Ref>()->path.front() = "b";
    EXPECT_EQ(expr_debug_text(r.value()), text);
    // The target already holds a full chain, altered above, so the assignment must also dispose of
    // that old tree without recursing through it.
    copy = r.value(); // copy assignment over a long chain
    EXPECT_EQ(expr_debug_text(copy), text);
}

TEST(ExpressionParser, NamesOfTheTreeAreSharedAndReadAsText) {
    // Every node naming the same word points at one copy of it (this keeps a binding of a number small).
    auto r = parse_expression_text("[1 mm + 2 mm, 3 mm]", "c.qui");
    ASSERT_TRUE(r.ok());
    const auto& items = r.value().as<expr::List>()->items;
    const auto& sum = *items[0].as<expr::Binary>();
    const Name& first = sum.left->as<expr::Number>()->unit;
    const Name& last = items[1].as<expr::Number>()->unit;
    // Compares addresses, not text: both units must refer to the same stored string, though they
    // come from different places in the source.
    EXPECT_EQ(&first.str(), &last.str());
    // This "mm" is put together at run time, outside any parse, and still finds the same copy, so
    // sharing goes by content and reaches beyond one tree.
    EXPECT_EQ(&first.str(), &Name(std::string("m") + "m").str());
    EXPECT_TRUE(first == "mm");
    EXPECT_FALSE(sum.op == "-");
    EXPECT_TRUE(Name().empty());
    EXPECT_TRUE(Name("").empty());
}

TEST(ExpressionParser, DiagnosticsCarryTheFile) {
    auto r = parse_expression_text("(", "dir/doc.qui");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().file, "dir/doc.qui");
    // The error is placed at the end of the text, column 2, and the message stops after "found "
    // because there is no token text to show.
    EXPECT_EQ(format_diagnostic(r.error()), "dir/doc.qui:1:2: E_SYNTAX: Expected expression, found ");
}

TEST(ExpressionParser, CopyingAnExpressionCopiesTheTree) {
    auto r = parse_expression_text("f(a + [1, {k: 2}])[0].m(x=3)", "c.qui");
    ASSERT_TRUE(r.ok());
    Expr copy = r.value();
    EXPECT_EQ(expr_debug_text(copy), expr_debug_text(r.value()));
    // The root is the Method node, so this changes the outermost name of the copy; the original
    // must still say m.
    copy.as<expr::Method>()->name = "other";
    EXPECT_EQ(r.value().as<expr::Method>()->name, "m");
}

// Name chains of one or two links live in the node, longer ones in a block of their own: copies, moves and
// assignments between the two forms keep every link, and the chain left behind by a move is empty.
TEST(NamePath, CopiesAndMovesAcrossBothForms) {
    // Lengths 0, 1 and 2 fit in the node, while 3 and 9 need a separate block.
    const std::vector<std::vector<std::string>> chains = {
        {}, {"rect"}, {"c", "add"}, {"plot", "axes", "x"}, {"a", "b", "c", "d", "e", "f", "g", "h", "i"}};
    // Links are added one at a time, so a chain of three or more starts in the node and moves to a
    // block as it grows.
    auto make = [](const std::vector<std::string>& links) {
        NamePath path;
        for (const std::string& link : links)
            path.emplace_back(link);
        return path;
    };
    auto texts = [](const NamePath& path) {
        std::vector<std::string> out;
        for (const Name& name : path)
            out.push_back(name.str());
        return out;
    };
    for (const auto& from : chains) {
        const NamePath original = make(from);
        ASSERT_EQ(texts(original), from);
        NamePath copy = original;
        EXPECT_EQ(texts(copy), from);
        EXPECT_TRUE(copy == original);
        NamePath moved = std::move(copy);
        EXPECT_EQ(texts(moved), from);
        // Reading `copy` after the move is intended: the test requires it to be empty, not merely
        // valid.
        EXPECT_TRUE(copy.empty());
        copy.emplace_back("again"); // a moved-from chain takes links again
        EXPECT_EQ(texts(copy), std::vector<std::string>{"again"});
        // Pairs each source with each earlier content of the target, 25 combinations, so that both
        // forms are overwritten by both forms, including a long chain by an empty one.
        for (const auto& to : chains) {
            NamePath target = make(to);
            target = original;
            EXPECT_EQ(texts(target), from);
            NamePath other = make(to);
            other = std::move(target);
            EXPECT_EQ(texts(other), from);
            EXPECT_TRUE(target.empty());
        }
        NamePath self = make(from);
        const NamePath& alias = self;
        // Self-assignment through a reference. An assignment that released its own block before
        // copying would lose the links of the longer chains here.
        self = alias;
        EXPECT_EQ(texts(self), from);
    }
    // Unequal chains: one differs only in the text of its last link, the other is a prefix of the
    // longer chain.
    EXPECT_FALSE(NamePath({"c", "add"}) == NamePath({"c", "ad"}));
    EXPECT_FALSE(NamePath({"c"}) == NamePath({"c", "add"}));
    EXPECT_EQ(NamePath({"x", "y", "z"}).back(), "z");
}

} // namespace
} // namespace quivane::core
