// General functions on values: range, len, append, str, abs, min, max, zip and enumerate.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine/builtins.hpp"
#include "core/util/number_text.hpp"
#include "dispatch_support.hpp"

namespace quivane::core {
namespace {

using testing::expect_failure;
using testing::Failure;
using testing::JsonCase;
using testing::run_source;
using testing::variable_json;

// Runs one-line documents that call the general functions and compares x with its expected JSON,
// or the run's diagnostic with an expected code and message. The JSON form shows a number without
// its unit, so tests that depend on units read the number from the run instead. Two calls go
// straight to builtin_str, with units that a document would convert or refuse before the function
// saw them. The same fixture serves a second group of cases, where a list is assigned the result
// of appending to itself and other holders of the old list must not change.
class GeneralFunctions : public ::testing::TestWithParam<JsonCase> {};

TEST_P(GeneralFunctions, GiveTheDocumentedValue) {
    const JsonCase& c = GetParam();
    // nlohmann::json compares integers and floating-point numbers by value, so 5 and 5.0 count as
    // equal here.
    EXPECT_EQ(variable_json(c.source), nlohmann::json::parse(c.expected)) << c.source;
}

// The end of a range is excluded, and range(5, 0) is empty because the default step of 1 leads
// away from 0. len counts characters, not UTF-8 bytes, so "中文" gives 2. max(1mm, 1cm, 2mm)
// compares 1, 10 and 2 mm, picks 1cm and returns it in its own unit, hence the 1. zip stops at its
// shortest input and takes the keys of a dictionary.
INSTANTIATE_TEST_SUITE_P(
    Values, GeneralFunctions,
    ::testing::Values(
        JsonCase{"x = range(5)", "[0, 1, 2, 3, 4]"}, JsonCase{"x = range(5, 0)", "[]"},
        JsonCase{"x = range(0, 10, 3)", "[0, 3, 6, 9]"}, JsonCase{"x = range(10, 0, -3)", "[10, 7, 4, 1]"},
        JsonCase{"x = range(-2, 1)", "[-2, -1, 0]"}, JsonCase{"x = range(3, step=7)", "[0, 1, 2]"},
        JsonCase{"x = len(range(0, 10000))", "10000"}, JsonCase{R"(x = len("中文"))", "2"},
        JsonCase{R"(x = len({"a": 1, "b": 2, "c": 3}))", "3"}, JsonCase{"x = len([])", "0"},
        JsonCase{"x = append([1], [2, 3])", "[1, [2, 3]]"}, JsonCase{"x = append([], 4)", "[4]"},
        JsonCase{"x = str(1.0)", R"("1")"}, JsonCase{"x = str(90deg)", R"("90 deg")"},
        JsonCase{"x = str(2cm)", R"("20 mm")"}, JsonCase{"x = str(true)", R"("true")"},
        JsonCase{R"(x = str("ab"))", R"("ab")"}, JsonCase{"x = str(-0.25)", R"("-0.25")"},
        JsonCase{"x = min(3, 1, 2)", "1"}, JsonCase{"x = max(3, 1, 2)", "3"},
        JsonCase{"x = max(1mm, 1cm, 2mm)", "1"},
        // One list argument is searched; several arguments are compared as they are.
        JsonCase{"x = min([3, 1, 2])", "1"}, JsonCase{"x = max([3, 1, 2])", "3"},
        JsonCase{"x = max([2mm, 1cm])", "1"}, JsonCase{"x = max([7])", "7"},
        JsonCase{R"(x = zip([1, 2, 3], ["a", "b"]))", R"([[1, "a"], [2, "b"]])"}, JsonCase{"x = zip()", "[]"},
        JsonCase{R"(x = zip({"k": 1, "j": 2}, [5, 6, 7]))", R"([["k", 5], ["j", 6]])"},
        JsonCase{R"(x = enumerate(["a", "b"], start=1))", R"([[1, "a"], [2, "b"]])"},
        JsonCase{R"(x = enumerate(["a"]))", R"([[0, "a"]])"}, JsonCase{"x = enumerate([])", "[]"}));

TEST(GeneralFunctions, KeepUnitsAndConvertAngles) {
    auto run = run_source("a = abs(-3mm) b = max(1mm, 2mm) c = str(0.5rad) d = str(10pt) e = min(2in, 50mm)");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    EXPECT_EQ(run.get("a")->as_number().value, 3);
    EXPECT_EQ(run.get("a")->as_number().unit, "mm");
    EXPECT_EQ(run.get("b")->as_number().unit, "mm");
    EXPECT_EQ(run.get("b")->as_number().value, 2);
    // Half a radian is about 28.65 degrees. The expected text goes through the same format_number,
    // so the check does not depend on how many digits are printed.
    EXPECT_EQ(run.get("c")->as_text().text, util::format_number(0.5 * 57.29577951308232) + " deg");
    EXPECT_FALSE(run.get("c")->as_text().raw);
    // A point is 1/72 inch, so 10pt is 10 * 25.4 / 72, about 3.53 mm.
    EXPECT_EQ(run.get("d")->as_text().text, util::format_number(10 * 25.4 / 72) + " mm");
    EXPECT_EQ(run.get("e")->as_number().unit, "mm"); // 2in is 50.8 mm
}

// A literal such as 0.5rad is already in degrees once evaluated, so a document cannot show how str
// treats radians. Building the number in C++ hands it over with its unit intact.
TEST(GeneralFunctions, StrWritesRadiansAsDegrees) {
    Interpreter interp;
    auto text = builtin_str(interp, List{Value::number(0.5, "rad")}, Loc{});
    ASSERT_TRUE(text.ok()) << format_diagnostic(text.error());
    EXPECT_EQ(text->as_text().text, util::format_number(0.5 * 57.29577951308232) + " deg");
    // A px literal needs a layout_dpi, but str is given the number directly on an interpreter
    // where none was set. The result equates 96 px with one inch, 25.4 mm.
    auto px = builtin_str(interp, List{Value::number(96, "px")}, Loc{});
    ASSERT_TRUE(px.ok());
    EXPECT_EQ(px->as_text().text, "25.4 mm");
}

// 10mm and 1cm are equal lengths, so the unit of the result tells which argument was returned. A
// search that replaced its candidate on equality would return the second one and fail both checks.
TEST(GeneralFunctions, TiesKeepTheEarlierArgument) {
    auto run = run_source("x = min(10mm, 1cm) y = max(1cm, 10mm)");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    EXPECT_EQ(run.get("x")->as_number().unit, "mm");
    EXPECT_EQ(run.get("y")->as_number().unit, "cm");
}

TEST(GeneralFunctions, ResultsAreFreshValues) {
    auto run = run_source("a = [1, 2] b = append(a, 3) z = zip(a, a)");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    // append must leave its argument alone when the result goes to another name: a keeps two items
    // while b has three.
    EXPECT_EQ(run.get("a")->as_list().size(), 2u);
    EXPECT_EQ(run.get("b")->as_list().size(), 3u);
}

// `l = append(l, x)` may grow the list in place; nothing else that holds the list may see the new item.
INSTANTIATE_TEST_SUITE_P(
    SelfAppend, GeneralFunctions,
    ::testing::Values(
        JsonCase{"a = [1] b = a a = append(a, 2) x = [a, b]", "[[1, 2], [1]]"},
        JsonCase{"a = [1] a = append(a, a) x = a", "[1, [1]]"},
        JsonCase{"a = [] k = [] for i in range(3) { a = append(a, i) k = append(k, a) } x = k",
                 "[[0], [0, 1], [0, 1, 2]]"},
        JsonCase{"a = [] for i in range(3) { b = a a = append(a, i) a = append(a, len(b)) } x = a",
                 "[0, 0, 1, 2, 2, 4]"},
        JsonCase{"d = {\"k\": [1]} a = d[\"k\"] a = append(a, 2) x = [a, d]", R"([[1, 2], {"k": [1]}])"},
        JsonCase{"function f(l) { l = append(l, 9) return l } a = [1] b = f(a) x = [a, b]", "[[1], [1, 9]]"},
        JsonCase{"function append(l, v) { return 7 } a = [1] a = append(a, 2) x = a", "7"},
        JsonCase{"a = [1] for i in range(2) { a = append(a, i) } x = a", "[1, 0, 1]"}));

// Assigning to the same name must not change the error: the code and message match those of the
// plain append(1, 2) case in the failures further down.
TEST(GeneralFunctions, SelfAppendFailureKeepsItsDiagnostic) {
    expect_failure(Failure{"a = 1 a = append(a, 2)", "E_TYPE", "append 需要列表，第一个参数收到数值 1"});
}

// The bounds lie just under 2^53, where doubles still hold whole numbers exactly. The span of
// 10000 in steps of 1000 gives ten items, and the last must equal start + 9 * 1000, which is
// 9007199254739000.
TEST(GeneralFunctions, RangeElementsAreComputedFromTheirIndex) {
    auto run = run_source("x = range(9007199254730000, 9007199254740000, 1000)");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    const List& items = run.get("x")->as_list();
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items.back().as_number().value, 9007199254730000.0 + 9 * 1000.0);
    EXPECT_TRUE(items.back().as_number().unit.empty());
}

class GeneralFailures : public ::testing::TestWithParam<Failure> {};

TEST_P(GeneralFailures, ReportTheDocumentedDiagnostic) {
    // The ASSERT inside expect_failure returns from that helper and not from the test, so code
    // added after this call would still run when the assertion fails.
    expect_failure(GetParam());
}

// range(0, 10001) is one item over the limit that range(0, 10000) just meets, and the count for
// 1e300 has to be refused before items are built. enumerate starting at 2^53 - 1 fails because its
// second item would be numbered 2^53. When max meets mixed dimensions, the message names the later
// operand first, so 2 comes before 1mm.
INSTANTIATE_TEST_SUITE_P(
    Failures, GeneralFailures,
    ::testing::Values(
        Failure{"x = range(0, 10001)", "E_LIMIT", "range 元素超过 10,000"},
        Failure{"x = range(0, 1e300)", "E_LIMIT", "range 元素超过 10,000"},
        Failure{"x = range(1.5)", "E_ARG", "range 需要整数和非零步长"},
        Failure{"x = range(2mm)", "E_UNIT", "需要有限的无单位数值，收到长度 2mm"},
        Failure{R"(x = range("3"))", "E_UNIT", "需要有限的无单位数值，收到文本 \"3\""},
        Failure{"x = range(0, 5, 0)", "E_ARG", "range 需要整数和非零步长"},
        Failure{"x = range()", "E_ARG", "range 需要 1–3 个参数，收到 0 个"},
        Failure{"x = range(1, 2, 3, 4)", "E_ARG", "range 需要 1–3 个参数，收到 4 个"},
        Failure{"x = len(5)", "E_TYPE", "len 需要列表或字符串（也可为字典或几何集合），收到数值 5"},
        Failure{"x = len([1], [2])", "E_ARG", "len 需要一个参数，收到 2 个"},
        Failure{"x = append([1])", "E_ARG", "append 需要两个参数，收到 1 个"},
        Failure{"x = append(1, 2)", "E_TYPE", "append 需要列表，第一个参数收到数值 1"},
        Failure{"x = str([1])", "E_TYPE", "str 不支持该类型：收到列表；可用数值、文本或布尔值"},
        Failure{"x = str()", "E_ARG", "str 需要一个参数，收到 0 个"},
        Failure{R"(x = abs("a"))", "E_TYPE", "abs 需要数字，收到文本 \"a\""},
        Failure{"x = abs()", "E_TYPE", "abs 需要数字"}, Failure{"x = min()", "E_ARG", "需要数值"},
        Failure{"x = max([])", "E_ARG", "需要数值"},
        Failure{"x = max(1mm, 1deg)", "E_UNIT", "运算维度不匹配：角度 1deg 与长度 1mm"},
        Failure{"x = max([1mm, 2])", "E_UNIT", "运算维度不匹配：数值 2 与长度 1mm；给数值写上单位，例如 2mm"},
        Failure{"x = zip([1], n=2)", "E_ARG", "zip 只接受位置参数"},
        Failure{"x = zip([1], 2)", "E_TYPE", "需要列表、字典或几何集合 / expected iterable：收到数值 2"},
        Failure{"x = enumerate([1], start=0.5)", "E_ARG", "enumerate 编号需要可精确表示的整数"},
        Failure{"x = enumerate([1, 2], start=9007199254740991)", "E_ARG",
                "enumerate 编号需要可精确表示的整数"},
        Failure{"x = enumerate([1], start=1mm)", "E_UNIT", "start 需要数值，收到长度 1mm"},
        Failure{"x = enumerate(start=1)", "E_ARG", "缺少参数 seq"}));

} // namespace
} // namespace quivane::core
