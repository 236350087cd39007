// Methods of dictionaries and colormaps, and the data readers dict, table and array.

#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/color/color.hpp"
#include "core/colormap/colormap_registry.hpp"
#include "core/engine/builtins.hpp"
#include "core/engine/services.hpp"
#include "dispatch_support.hpp"

namespace quivane::core {
namespace {

using testing::expect_failure;
using testing::Failure;
using testing::JsonCase;
using testing::run_source;
using testing::TempDir;
using testing::variable_json;

// Runs short documents through the interpreter, or calls call_collection_method directly, and
// checks what dictionary methods, colormap methods and the file readers return or report. The
// parameterized cases compare the JSON form of x, or the code and message of the diagnostic that
// stopped the run. The colormap tests build their receiver and arguments in C++ and pass them
// straight to the dispatcher. The reader tests write data files into a temporary directory and run
// the source under the path of a document placed there, which is how relative names find the
// files.
class DictMethods : public ::testing::TestWithParam<JsonCase> {};

TEST_P(DictMethods, GiveTheDocumentedValue) {
    const JsonCase& c = GetParam();
    EXPECT_EQ(variable_json(c.source), nlohmann::json::parse(c.expected)) << c.source;
}

// Keys, values and items come back in insertion order, so "b" stays ahead of "a" rather than being
// sorted. A missing key gives null, or the default when one is passed, positionally or by name.
INSTANTIATE_TEST_SUITE_P(
    Values, DictMethods,
    ::testing::Values(JsonCase{R"(d = {"b": 1, "a": 2} x = d.keys())", R"(["b", "a"])"},
                      JsonCase{R"(d = {"b": 1, "a": [2]} x = d.values())", R"([1, [2]])"},
                      JsonCase{R"(d = {"b": 1, "a": 2} x = d.items())", R"([["b", 1], ["a", 2]])"},
                      JsonCase{R"(d = {} x = d.items())", "[]"},
                      JsonCase{R"(d = {"a": 1} x = d.get("a"))", "1"},
                      JsonCase{R"(d = {"a": 1} x = d.get("x"))", "null"},
                      JsonCase{R"(d = {"a": 1} x = d.get("x", 0))", "0"},
                      JsonCase{R"(d = {"a": 1} x = d.get(key="x", default="y"))", R"("y")"},
                      JsonCase{R"(x = {"a": 1}.keys())", R"(["a"])"}, JsonCase{R"(x = dict())", "{}"}));

// Key "a" is already in d, so update replaces its value with 9 but keeps its first place, and the
// new key "c" goes to the end. The result is a new dictionary; d must still hold 1 and 2
// afterwards.
TEST(DictMethods, UpdateKeepsPositionsAndLeavesTheReceiver) {
    auto run = run_source(R"(d = {"a": 1, "b": 2} e = d.update({"c": 3, "a": 9}) k = e.keys())");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    // Order has to be checked on the key list, because nlohmann::json compares objects without
    // regard to the order of their keys. The comparison of e below would pass for any order.
    EXPECT_EQ(value_to_json(*run.get("k")), nlohmann::json::parse(R"(["a", "b", "c"])"));
    EXPECT_EQ(value_to_json(*run.get("e")), nlohmann::json::parse(R"({"a": 9, "b": 2, "c": 3})"));
    EXPECT_EQ(value_to_json(*run.get("d")), nlohmann::json::parse(R"({"a": 1, "b": 2})"));
}

TEST(CmapMethods, ReverseSampleAndList) {
    Interpreter interp;
    Colormap viridis = *find_colormap("viridis");
    Value m = Value::cmap(viridis);
    auto reversed = call_collection_method(interp, m, "reversed", {}, {}, Loc{});
    ASSERT_TRUE(reversed.ok());
    EXPECT_TRUE(reversed->as_cmap().reversed);
    // Reversing twice must give back a map equal to the original, so the method has to flip the
    // flag and not simply set it.
    auto back = call_collection_method(interp, *reversed, "reversed", {}, {}, Loc{});
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->as_cmap(), viridis);

    auto high = call_collection_method(interp, m, "sample", List{Value::number(2)}, {}, Loc{});
    auto one = call_collection_method(interp, m, "sample", List{Value::number(1)}, {}, Loc{});
    ASSERT_TRUE(high.ok() && one.ok());
    EXPECT_EQ(*high->as_color(), *one->as_color()); // positions are clamped to [0, 1]

    // Without a count, colors returns one colour for each native entry of the map; with a count of
    // 3 it returns exactly three.
    auto native = call_collection_method(interp, m, "colors", {}, {}, Loc{});
    ASSERT_TRUE(native.ok()) << format_diagnostic(native.error());
    EXPECT_EQ(native->as_list().size(), colormap_entries(viridis).size());
    auto three = call_collection_method(interp, m, "colors", List{Value::number(3)}, {}, Loc{});
    ASSERT_TRUE(three.ok());
    // The size is asserted first because front() on an empty list is undefined.
    ASSERT_EQ(three->as_list().size(), 3u);
    EXPECT_EQ(*three->as_list().front().as_color(), colormap_colors(viridis, 3)->front());
}

// One direct method call that must fail. A null message means that just the code is compared.
struct CollectionFailure {
    Value receiver;
    const char* method;
    List positional;
    const char* code;
    const char* message;
};

TEST(CollectionMethods, Failures) {
    Value dict = Value::dict(Dict{{"a", Value::number(1)}});
    Value cmap = Value::cmap(*find_colormap("viridis"));
    const CollectionFailure cases[] = {
        {dict, "get", {Value::number(1)}, "E_TYPE", "字典键必须为字符串 / dictionary keys must be strings"},
        {dict, "update", {Value::list({Value::number(1)})}, "E_TYPE", "update 需要字典"},
        {dict, "get", {}, "E_ARG", "缺少参数 key"},
        {dict, "nope", {}, "E_CALL", "未知构造器 dict.nope：dict 没有方法 nope"},
        {cmap, "sample", {Value::number(0.5, "mm")}, "E_UNIT", "t 需要数值，收到长度 0.5mm"},
        {cmap, "sample", {Value::number(NAN)}, "E_UNIT", "需要有限的无单位数值"},
        {cmap, "colors", {Value::number(1.5)}, "E_ARG", nullptr},
        {cmap, "nope", {}, "E_CALL", "未知构造器 cmap.nope：cmap 没有方法 nope"},
        {Value::number(1), "keys", {}, "E_CALL", "此对象没有几何查询方法"},
    };
    for (const auto& c : cases) {
        // A fresh interpreter for each case keeps one failure from affecting the next. The file
        // name set here and the line in Loc{2, 3, 9} must both reappear in the diagnostic.
        Interpreter interp;
        interp.current_file = "/doc.qui";
        auto result = call_collection_method(interp, c.receiver, c.method, c.positional, {}, Loc{2, 3, 9});
        ASSERT_FALSE(result.ok()) << c.method;
        EXPECT_EQ(result.error().code, c.code) << c.method;
        // Comparing a std::string with a null const char* is undefined behaviour, so cases without
        // a message have to skip this check.
        if (c.message) {
            EXPECT_EQ(result.error().message, c.message) << c.method;
        }
        EXPECT_EQ(result.error().file, "/doc.qui");
        EXPECT_EQ(result.error().loc.line, 2u);
    }
}

class DictMethodFailures : public ::testing::TestWithParam<Failure> {};

TEST_P(DictMethodFailures, ReportTheDocumentedDiagnostic) {
    expect_failure(GetParam());
}

// A nested value is reached by index, so d.a.keys() is refused even though d holds a dictionary
// under "a". /dev/zero exists but never ends, so the reader must reject it for not being a regular
// file instead of trying to read it through.
INSTANTIATE_TEST_SUITE_P(
    Failures, DictMethodFailures,
    ::testing::Values(
        Failure{R"(d = {"a": {"b": 1}} x = d.a.keys())", "E_CALL", "字典方法通过索引选择嵌套值"},
        Failure{R"(x = dict(src=3))", "E_TYPE", "字典键必须为字符串 / dictionary keys must be strings"},
        Failure{R"(x = dict(src="/nonexistent/q.json"))", "E_DATA",
                "无法读取资源：/nonexistent/q.json（文件不存在）"},
        Failure{R"(x = table("/nope.csv"))", "E_DATA", "无法读取资源：/nope.csv（文件不存在）"},
        Failure{R"(x = table("/dev/zero"))", "E_DATA", "无法读取资源：/dev/zero（不是普通文件）"},
        Failure{R"(x = table())", "E_ARG", "缺少参数 src"}));

TEST(DataReaders, ReadFilesBesideTheDocument) {
    TempDir dir;
    dir.write("data.csv", "name,value\na,1\nb,2\nc,\n");
    dir.write("m.json", R"([[1, 2], [3, 4]])");
    dir.write("d.json", R"({"z": 1, "a": {"k": [1, 2]}})");
    // The document on disk can stay empty: the source text is passed to run_source, and doc
    // supplies the path it runs under.
    std::string doc = dir.write("doc.qui", "");
    auto run = run_source(R"(t = table("data.csv") v = t["value"] n = t["name"] a = array(src="m.json")
        d = dict(src="d.json") k = d.keys())",
                          doc);
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    // The last row of data.csv is "c,", whose empty second field becomes null, while the other
    // fields of that column read as numbers.
    EXPECT_EQ(value_to_json(*run.get("v")), nlohmann::json::parse("[1, 2, null]"));
    EXPECT_EQ(value_to_json(*run.get("n")), nlohmann::json::parse(R"(["a", "b", "c"])"));
    EXPECT_EQ(value_to_json(*run.get("a")), nlohmann::json::parse("[[1, 2], [3, 4]]"));
    // The file lists "z" before "a", and keys() must do the same; a reader that went through a
    // sorted map would return them the other way round.
    EXPECT_EQ(value_to_json(*run.get("k")), nlohmann::json::parse(R"(["z", "a"])"));
}

TEST(DataReaders, MalformedTablesFailWithTheReaderMessage) {
    TempDir dir;
    // The header names two columns but the row has one field.
    dir.write("bad.csv", "a,b\n1\n");
    std::string doc = dir.write("doc.qui", "");
    auto run = run_source(R"(t = table("bad.csv"))", doc);
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->code, "E_DATA");
    EXPECT_FALSE(run.error->message.empty());
    // The diagnostic points at the document that called table, not at the CSV file that could not
    // be parsed.
    EXPECT_EQ(run.error->file, doc);
}

} // namespace
} // namespace quivane::core
