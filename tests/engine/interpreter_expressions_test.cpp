// Expressions and operators with units, evaluated through whole statements.

#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine/operators.hpp"
#include "core/values/value_json.hpp"
#include "interpreter_support.hpp"

namespace quivane::core {
namespace {

using testing::run_source;

// Evaluates expressions inside whole documents and checks the variables they bind, or the code,
// message and position of the diagnostic that stopped them. Tables of cases cover arithmetic with
// units, comparisons, logic, indexing and calls; single tests cover scoping, recursion limits and
// very long operator chains. A run carries either an error or its final variables, so tests check
// the error before reading a variable. It also exposes the interpreter, which lets tests confirm
// that the call depth and current file are restored after a failure. The last tests call the
// operator functions directly, with measured values and pixel numbers built in C++.
struct NumberCase {
    const char* source; // binds x
    double value;
    const char* unit;
};

class NumberResults : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberResults, GiveValueAndUnit) {
    const NumberCase& c = GetParam();
    auto run = run_source(c.source);
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    auto x = run.get("x");
    ASSERT_TRUE(x && x->is_number()) << c.source;
    // Unit conversion leaves rounding errors, as in 25.4 - 25.4 / 72, so the value gets a small
    // tolerance while the unit must match exactly.
    EXPECT_NEAR(x->as_number().value, c.value, 1e-9) << c.source;
    EXPECT_EQ(x->as_number().unit, c.unit) << c.source;
}

// A lone literal keeps its length unit, so 2.54cm stays in cm, but arithmetic gives lengths in mm:
// 3 * 2cm is 60 mm. Radians become degrees as soon as the literal is evaluated. Dividing two
// lengths or two angles cancels the unit: 180deg / 2rad is 180 / 114.59, about 1.571. Subtraction
// groups to the left, so 1 - 2 - 3 is -4 and not 2.
INSTANTIATE_TEST_SUITE_P(
    Operators, NumberResults,
    ::testing::Values(NumberCase{"x = 1cm + 5mm", 15, "mm"}, NumberCase{"x = 2.54cm", 2.54, "cm"},
                      NumberCase{"x = 1rad", 57.29577951308232, "deg"},
                      NumberCase{"x = 90deg + 1rad", 90 + 57.29577951308232, "deg"},
                      NumberCase{"x = 10mm / 2mm", 5, ""}, NumberCase{"x = 10mm / 2", 5, "mm"},
                      NumberCase{"x = 3 * 2cm", 60, "mm"},
                      NumberCase{"x = 1in - 1pt", 25.4 - 25.4 / 72, "mm"},
                      NumberCase{"x = 180deg / 2rad", 180 / (2 * 57.29577951308232), ""},
                      NumberCase{"x = -(3mm)", -3, "mm"}, NumberCase{"x = 1 - 2 - 3", -4, ""},
                      NumberCase{"x = [10, 20, 30][1]", 20, ""},
                      NumberCase{"d = {\"a\": {\"b\": 7}} x = d[\"a\"][\"b\"]", 7, ""}));

struct BoolCase {
    const char* source; // binds x
    bool value;
};

class BoolResults : public ::testing::TestWithParam<BoolCase> {};

TEST_P(BoolResults, GiveTruth) {
    const BoolCase& c = GetParam();
    auto run = run_source(c.source);
    ASSERT_FALSE(run.error) << c.source << ": " << format_diagnostic(*run.error);
    auto x = run.get("x");
    ASSERT_TRUE(x && x->is_bool()) << c.source;
    EXPECT_EQ(x->as_bool(), c.value) << c.source;
}

// Lengths and angles are converted before comparing: 2cm is 20 mm against 25.4 mm, and 6rad is
// about 343.8 degrees. A number and a text are unequal rather than an error, and the raw flag of a
// text does not count. The name nothing is not defined, so the cases that use it pass only if the
// right operand is never evaluated.
INSTANTIATE_TEST_SUITE_P(
    Comparisons, BoolResults,
    ::testing::Values(BoolCase{"x = 1in == 25.4mm", true}, BoolCase{"x = 2cm < 1in", true},
                      BoolCase{"x = 360deg > 6rad", true}, BoolCase{"x = 1 == \"1\"", false},
                      BoolCase{"x = \"a\" == r\"a\"", true}, BoolCase{"x = [1, 2] == [1, 2]", true},
                      BoolCase{"x = [1mm] == [1cm]", true},
                      BoolCase{"x = {\"a\": 1, \"b\": 2} == {\"b\": 2, \"a\": 1}", true},
                      BoolCase{"x = null == null", true}, BoolCase{"x = \"k\" in {\"k\": 1}", true},
                      BoolCase{"x = \"k\" not in {\"k\": 1}", false}, BoolCase{"x = true or nothing", true},
                      BoolCase{"x = false and nothing", false}, BoolCase{"x = not (1 < 2)", false},
                      BoolCase{"x = 1 != 2 and 2 <= 2", true}));

using testing::ErrorCase;

class ExpressionErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ExpressionErrors, ReportCodeMessageAndPosition) {
    const ErrorCase& c = GetParam();
    auto run = run_source(c.source);
    ASSERT_TRUE(run.error) << c.source;
    EXPECT_EQ(run.error->code, c.code) << c.source;
    EXPECT_EQ(run.error->message, c.message) << c.source;
    // This is the path run_source gives a document when the test passes none.
    EXPECT_EQ(run.error->file, "/work/doc.qui");
    if (c.line) {
        EXPECT_EQ(run.error->loc.line, c.line) << c.source;
        EXPECT_EQ(run.error->loc.column, c.column) << c.source;
    }
}

// Errors between two operands are placed at the operator, so 1mm + 90deg reports column 9, where
// the plus stands; errors in a literal are placed at its number. Comparing 1mm with a bare 1 is an
// error, not false. A divisor of negative zero is refused like zero, and 1e308 * 10 is refused
// because it overflows to infinity.
INSTANTIATE_TEST_SUITE_P(
    Units, ExpressionErrors,
    ::testing::Values(ErrorCase{"x = 1mm + 90deg", "E_UNIT", "运算维度不匹配：长度 1mm 与角度 90deg", 1, 9},
                      ErrorCase{"x = 1mm == 1", "E_UNIT",
                                "运算维度不匹配：长度 1mm 与数值 1；给数值写上单位，例如 1mm", 1, 9},
                      ErrorCase{"x = 10 / 2mm", "E_UNIT", "不支持倒数单位：数值 10 / 长度 2mm", 1, 8},
                      ErrorCase{"x = 90deg / 2mm", "E_UNIT", "不支持倒数单位：角度 90deg / 长度 2mm", 0, 0},
                      ErrorCase{"x = 2mm * 3mm", "E_UNIT",
                                "不支持复合单位：长度 2mm * 长度 3mm；乘法至多一个操作数带单位", 0, 0},
                      ErrorCase{"x = 1 / 0", "E_UNIT", "除数不能为零", 0, 0},
                      ErrorCase{"x = 1mm / -0mm", "E_UNIT", "除数不能为零", 0, 0},
                      ErrorCase{"x = 1e308 * 10", "E_UNIT", "运算结果不是有限值", 0, 0},
                      ErrorCase{"x = 1e999", "E_UNIT", "数值不是有限值", 1, 5},
                      ErrorCase{"x = 3 em", "E_UNIT", "未知单位 em；可选：mm、cm、in、pt、px、deg、rad", 1,
                                5},
                      ErrorCase{"x = 3px", "E_UNIT", "px 需要先定义画布的 layout_dpi", 1, 5}));

// Lists of number literals are held compactly; a failing item is still reported at its own position, on
// one line, across lines and after text whose UTF-16 columns and bytes differ.
INSTANTIATE_TEST_SUITE_P(
    NumberListItems, ExpressionErrors,
    ::testing::Values(
        ErrorCase{"x = (1, 2, 3 em)", "E_UNIT", "未知单位 em；可选：mm、cm、in、pt、px、deg、rad", 1, 12},
        ErrorCase{"x = [1mm, 3px]", "E_UNIT", "px 需要先定义画布的 layout_dpi", 1, 11},
        ErrorCase{"x = [1,\n  2 em]", "E_UNIT", "未知单位 em；可选：mm、cm、in、pt、px、deg、rad", 2, 3},
        ErrorCase{"s = \"é😀\" x = (1,  1e999)", "E_UNIT", "数值不是有限值", 1, 20},
        ErrorCase{"x = [(1, 2), [3 em]]", "E_UNIT", "未知单位 em；可选：mm、cm、in、pt、px、deg、rad", 1,
                  15}));

// The right operand of a logical operator is type-checked only when it is reached. In the case
// with two statements, true or 1 passes because the left side decides it, and the error comes from
// false or 1, whose operator is at column 25.
INSTANTIATE_TEST_SUITE_P(
    Types, ExpressionErrors,
    ::testing::Values(
        ErrorCase{"x = \"a\" + 1", "E_TYPE", "数值运算需要数字：文本 \"a\" + 数值 1", 1, 9},
        ErrorCase{"x = \"a\" < \"b\"", "E_TYPE", "数值运算需要数字：文本 \"a\" < 文本 \"b\"", 0, 0},
        ErrorCase{"x = true + 1", "E_TYPE", "数值运算需要数字：布尔值 true + 数值 1", 0, 0},
        ErrorCase{"x = 1 and true", "E_TYPE", "逻辑运算需要布尔值：数值 1 and 布尔值 true", 0, 0},
        ErrorCase{"x = true or 1 x = false or 1", "E_TYPE", "逻辑运算需要布尔值：布尔值 false or 数值 1", 1,
                  25},
        ErrorCase{"x = 1 in {\"1\": 1}", "E_TYPE", "字典键必须为字符串 / dictionary keys must be strings", 0,
                  0},
        ErrorCase{"x = \"a\" in [\"a\"]", "E_TYPE", "in 需要字典，右侧收到列表", 0, 0},
        ErrorCase{"x = not 1", "E_TYPE", "无效的一元运算", 1, 5},
        ErrorCase{"x = -\"a\"", "E_TYPE", "无效的一元运算", 1, 5},
        ErrorCase{"x = false or nothing", "E_NAME", "未知名称 nothing", 1, 14},
        ErrorCase{"x = {1: 2}", "E_TYPE", "字典键必须为字符串 / dictionary keys must be strings", 1, 5}));

// Indexes run from 0 to the size minus one, and -1 does not count from the end. A length or a text
// as index fails with E_UNIT, even 0mm, whose value would be in range. Dictionaries are read by
// index, so .a fails although the key "a" exists.
INSTANTIATE_TEST_SUITE_P(
    Indexing, ExpressionErrors,
    ::testing::Values(ErrorCase{"x = [10][1]", "E_INDEX", "索引超出范围：索引 1，列表有 1 项（0–0）", 1, 5},
                      ErrorCase{"x = [10][-1]", "E_INDEX", "索引超出范围：索引 -1，列表索引从 0 起", 0, 0},
                      ErrorCase{"x = [10][0.5]", "E_INDEX", "索引超出范围：索引 0.5 不是整数", 0, 0},
                      ErrorCase{"x = [10][\"0\"]", "E_UNIT", "需要有限的无单位数值，收到文本 \"0\"", 0, 0},
                      ErrorCase{"x = [10][0mm]", "E_UNIT", "需要有限的无单位数值，收到长度 0mm", 0, 0},
                      ErrorCase{"x = \"abc\"[0]", "E_INDEX",
                                "对象不支持索引：收到文本 \"abc\"；[...] 用于列表、字典、数据表和几何查询", 0,
                                0},
                      ErrorCase{"x = {\"a\": 1}[\"b\"]", "E_INDEX", "不存在数据列或字典键 b；可选：a", 0, 0},
                      ErrorCase{"x = {\"a\": 1}[1]", "E_TYPE",
                                "字典键必须为字符串 / dictionary keys must be strings", 0, 0},
                      ErrorCase{"x = {\"a\": 1}.a", "E_NAME", "字典 没有属性 a", 0, 0},
                      ErrorCase{"d = {} x = d.a", "E_NAME", "字典 没有属性 a", 1, 12}));

// The first two cases call an undefined name yet report their arguments, so the argument list is
// checked before the name is looked up. A default value cannot see the other parameters: in f(a, b
// = a) the a of the default is unknown, and the error points at it in the declaration, column 19.
// The depth error points at the inner call, column 24.
INSTANTIATE_TEST_SUITE_P(
    Calls, ExpressionErrors,
    ::testing::Values(
        ErrorCase{"x = nowhere(a = 1, 2)", "E_ARG", "位置参数必须位于命名参数之前", 1, 5},
        ErrorCase{"x = nowhere(a = 1, a = 2)", "E_ARG", "重复参数 a", 1, 5},
        ErrorCase{"function f(a) { return a } x = f(1, a = 2)", "E_ARG", "重复参数 a", 1, 32},
        ErrorCase{"function f(a) { return a } x = f()", "E_ARG", "缺少参数 a", 0, 0},
        ErrorCase{"function f(a) { return a } x = f(1, 2)", "E_ARG", "位置参数过多：函数接受 1 个，收到 2 个",
                  0, 0},
        ErrorCase{"function f(a) { return a } x = f(1, c = 2)", "E_ARG", "函数收到未知参数 c；可选：a", 0, 0},
        ErrorCase{"function f(a, b = a) { return b } x = f(1)", "E_NAME", "未知名称 a", 1, 19},
        ErrorCase{"function f(n) { return f(n + 1) } x = f(0)", "E_LIMIT", "函数调用深度超过 64", 1, 24}));

// The second "a" overwrites the value stored at the first position, giving a = 3, b = 2 in that
// order, the same rule that the update method follows.
TEST(Expressions, DictionaryLiteralKeepsFirstPositionOfRepeatedKey) {
    auto run = run_source(R"(d = {"a": 1, "b": 2, "a": 3})");
    ASSERT_FALSE(run.error);
    const Dict& d = run.get("d")->as_dict();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d.at(0).first, "a");
    EXPECT_EQ(d.at(0).second.as_number().value, 3);
    EXPECT_EQ(d.at(1).first, "b");
}

// In a raw text the backslash and the n stay two separate characters, so the joined text has four:
// a, backslash, n and b. Joining it with an ordinary text gives a result that is no longer raw.
TEST(Expressions, TextConcatenationDropsRawFlag) {
    auto run = run_source(R"(t = r"a\n" + "b")");
    ASSERT_FALSE(run.error);
    EXPECT_EQ(run.get("t")->as_text().text, "a\\nb");
    EXPECT_FALSE(run.get("t")->as_text().raw);
}

// null behaves as a variable with a starting value and not as a keyword: a reads it before the
// assignment and is null, while d reads it afterwards and gets 1. At the top level, self is a
// geometry with no instance and no steps.
TEST(Expressions, NamesNullSelfAndPredefinedVariables) {
    auto run = run_source("a = null b = self c = center null = 1 d = null");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    EXPECT_TRUE(run.get("a")->is_null());
    ASSERT_TRUE(run.get("b")->is_geometry());
    EXPECT_FALSE(run.get("b")->as_geometry()->instance);
    EXPECT_TRUE(run.get("b")->as_geometry()->steps.empty());
    EXPECT_EQ(run.get("c")->as_text().text, "center");
    EXPECT_EQ(run.get("d")->as_number().value, 1);
}

TEST(Expressions, NegationKeepsSignOfZero) {
    auto run = run_source("z = -0");
    ASSERT_FALSE(run.error);
    // Negative and positive zero compare equal, so an equality check would not notice a lost sign;
    // signbit does.
    EXPECT_TRUE(std::signbit(run.get("z")->as_number().value));
}

// The default of b is read from the defining scope, so add(1) is 1 + 10. A function that ends
// without return gives null, and a return inside an if block ends the whole function. later is
// called above its definition, so functions must be known before the statements run.
TEST(Expressions, UserFunctionsScopeDefaultsAndReturn) {
    auto run = run_source(R"(
        base = 10
        function add(a, b = base) { return a + b }
        function nothing() { x = 1 }
        function early(n) { if n > 0 { return "pos" } return "other" }
        r1 = add(1)
        r2 = add(1, b = 2)
        r3 = nothing()
        r4 = early(1)
        r5 = early(-1)
        r6 = later(2)
        function later(n) { return n * 2 }
    )");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    EXPECT_EQ(run.get("r1")->as_number().value, 11);
    EXPECT_EQ(run.get("r2")->as_number().value, 3);
    EXPECT_TRUE(run.get("r3")->is_null());
    EXPECT_EQ(run.get("r4")->as_text().text, "pos");
    EXPECT_EQ(run.get("r5")->as_text().text, "other");
    EXPECT_EQ(run.get("r6")->as_number().value, 4);
    // After all these calls, including the early return, the depth counter must be back at zero; a
    // leaked level would eat into the limit of 64.
    EXPECT_EQ(run.interp->call_depth, 0u);
}

TEST(Expressions, FunctionsSeeTheirDefiningScopeNotTheCaller) {
    auto run = run_source(R"(
        function outer() { secret = 1 return inner() }
        function inner() { return secret }
        x = outer()
    )");
    ASSERT_TRUE(run.error);
    // The caller's body assigned the name, which its block keeps: the message says so and where.
    EXPECT_EQ(run.error->message,
              "未知名称 secret：secret 只在块内赋值过（第 2 行）；在 if、for、while 或函数体内首次"
              "赋值的名称只在该块内有效，要在块后使用，请在块前先赋值，如 secret = null");
}

// The error passes out through 64 active calls. Each level has to restore what it changed even on
// this path, or the interpreter would be left with a wrong depth or file.
TEST(Expressions, RecursionLimitRestoresDepthAndFile) {
    auto run = run_source("function f(n) { return f(n + 1) } x = f(0)");
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.interp->call_depth, 0u);
    EXPECT_EQ(run.interp->current_file, "/work/doc.qui");
}

// f(63) makes 64 nested calls, for n from 63 down to 0, which is exactly the limit. f(64) needs
// one more and fails.
TEST(Expressions, SixtyFourNestedCallsAreAllowed) {
    auto run = run_source("function f(n) { if n == 0 { return 0 } return 1 + f(n - 1) } x = f(63)");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    EXPECT_EQ(run.get("x")->as_number().value, 63);
    auto deeper = run_source("function f(n) { if n == 0 { return 0 } return 1 + f(n - 1) } x = f(64)");
    ASSERT_TRUE(deeper.error);
    EXPECT_EQ(deeper.error->message, "函数调用深度超过 64");
}

TEST(Expressions, DeepNestingWithinTheLanguageLimitsEndsInADiagnostic) {
    // Every call nests an expression about a thousand levels deep: within the language's limits, but more
    // than the machine stack holds. It must end in a diagnostic, not a crash.
    std::string chain = "f(n + 1)";
    // Addition groups to the left, so the recursive call is the innermost left operand, and a
    // thousand additions wait on it at each call.
    for (int i = 0; i < 1000; ++i)
        chain += " + 1";
    auto run = run_source("function f(n) { return " + chain + " } x = f(0)");
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->code, "E_LIMIT");
    EXPECT_EQ(run.interp->call_depth, 0u);
}

// Joins n copies of text and reserves the full length first, since callers ask for up to a million
// copies. With n = 0 the result is empty.
std::string repeated(std::string_view text, std::size_t n) {
    std::string out;
    out.reserve(text.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += text;
    return out;
}

// A chain this long forms a left-leaning tree about a million levels deep. Visiting it with one
// native call per level would exhaust the stack, so a pass shows that the evaluator walks chains
// in a loop.
TEST(Expressions, AMillionOperationChainEvaluatesWithoutRecursion) {
    auto run = run_source("x = 1" + repeated(" + 1", 1'000'000));
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    EXPECT_EQ(run.get("x")->as_number().value, 1'000'001);
}

// Successes and failures share one table, because a run is reduced to a single string in both
// cases.
struct ChainCase {
    std::string source;
    std::string expected; // the JSON of x, or the diagnostic
};

// The values and columns follow from n. Taking 2 away 20000 times from 1 gives -39999. "x = 1" and
// 20000 copies of " + 1" fill 80005 columns, so the next operator is at 80007 and the name after
// it at 80009. With " and true" the prefix is 8 + 180000 columns, which puts the failing operator
// at 180010. The text "a" is reported ahead of the unknown name behind it because links are
// evaluated from left to right.
TEST(Expressions, LongChainsKeepOrderShortCircuitAndDiagnostics) {
    const std::size_t n = 20000;
    const ChainCase cases[] = {
        // Left to right: subtraction, text concatenation.
        {"x = 1" + repeated(" - 2 * 1", n), "-39999"},
        {"x = \"<\"" + repeated(" + \"a\" + \"b\"", 3) + " + \">\"", R"("<ababab>")"},
        // A decided "and" / "or" skips every further right operand, unknown names included.
        {"x = false" + repeated(" and nothing", n), "false"},
        {"x = true" + repeated(" or nothing", n), "true"},
        {"x = 1 < 2" + repeated(" == true", n), "true"},
        {"x = true" + repeated(" and 1 < 2", n) + " or nothing", "true"},
        // A postfix chain: method calls, then an index.
        {"d = {\"n\": 2} x = d" + repeated(".update(d)", n) + "[\"n\"]", "2"},
        // The failing link reports as before: at its operator, after its left operand succeeded.
        {"x = 1" + repeated(" + 1", n) + " + \"a\" + nothing",
         "/work/doc.qui:1:80007: E_TYPE: 数值运算需要数字：数值 20001 + 文本 \"a\""},
        {"x = 1" + repeated(" + 1", n) + " + nothing", "/work/doc.qui:1:80009: E_NAME: 未知名称 nothing"},
        {"x = true" + repeated(" and true", n) + " and 1",
         "/work/doc.qui:1:180010: E_TYPE: 逻辑运算需要布尔值：布尔值 true and 数值 1"},
    };
    for (const ChainCase& c : cases) {
        auto run = run_source(c.source);
        const std::string got =
            run.error ? format_diagnostic(*run.error) : value_to_json(*run.get("x")).dump();
        // Some sources are well over 100000 characters long, so a failure prints just the first
        // 60.
        EXPECT_EQ(got, c.expected) << c.source.substr(0, 60);
    }
}

// The helper returns a plain double for a finite number without a unit, and refuses a length, a
// text and infinity. A measured value is unwrapped first; its query can be empty here because the
// number is what counts.
TEST(Operators, ExpectUnitlessNumber) {
    EXPECT_EQ(*expect_unitless_number("f", Value::number(3), Loc{}), 3);
    EXPECT_FALSE(expect_unitless_number("f", Value::number(3, "mm"), Loc{}).ok());
    EXPECT_FALSE(expect_unitless_number("f", Value::text("3"), Loc{}).ok());
    EXPECT_FALSE(expect_unitless_number("f", Value::number(INFINITY), Loc{}).ok());
    auto measured = Value::measured(std::make_shared<const Query>(), Value::number(4));
    EXPECT_EQ(*expect_unitless_number("f", measured, Loc{}), 4);
}

// A measured operand takes part as the number it carries, with its unit: 20 mm + 1 cm gives 30 mm,
// and the sum is an ordinary number.
TEST(Operators, MeasuredOperandsActLikeTheirValue) {
    Interpreter interp;
    auto measured = Value::measured(std::make_shared<const Query>(), Value::number(20, "mm"));
    auto sum = apply_binary_operator(interp, "+", measured, Value::number(1, "cm"), Loc{});
    ASSERT_TRUE(sum.ok());
    EXPECT_DOUBLE_EQ(sum->as_number().value, 30);
    EXPECT_EQ(sum->as_number().unit, "mm");
}

// Adding 0 mm forces the pixels into millimetres: 3 px is 0.79375 mm at 96 dpi and 0.254 mm at
// 300. One interpreter serves both sums, so the resolution must be read at each operation and not
// kept from the first.
TEST(Operators, PixelsUseTheLayoutDpi) {
    Interpreter interp;
    interp.layout_dpi = 96;
    auto sum = apply_binary_operator(interp, "+", Value::number(3, "px"), Value::number(0, "mm"), Loc{});
    ASSERT_TRUE(sum.ok());
    EXPECT_NEAR(sum->as_number().value, 3 * 25.4 / 96, 1e-12);
    interp.layout_dpi = 300;
    auto other = apply_binary_operator(interp, "+", Value::number(3, "px"), Value::number(0, "mm"), Loc{});
    EXPECT_NEAR(other->as_number().value, 3 * 25.4 / 300, 1e-12);
}

} // namespace
} // namespace quivane::core
