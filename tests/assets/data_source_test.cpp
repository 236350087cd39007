/*
 * Checks how table, array and dict sources turn bytes into a Value, and which diagnostic a refusal
 * gives. The tables of cases go through run_cases, which loads the bytes directly and compares one
 * string: show() of the value, or "E:" and the message. The store test starts from paths instead,
 * so it also covers how they resolve against the document and how a data file is named in a
 * message. The remaining tests edit copied cells and convert JSON trees built in memory. Case
 * messages are compared whole, so a change of wording must be made here too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/data/data_source.hpp"
#include "core/data/ordered_json.hpp"
#include "core/model/object.hpp"
#include "core/model/value.hpp"

using namespace quivane::core;

namespace {

// Three unequal numbers, so that swapped parts would show. An error must carry this location of
// the request in the document; the line and column inside the data file appear in the message
// instead.
const Loc kLoc{4, 9, 77};

// A compact text of a loaded value: numbers as %g, texts quoted, null as "~", lists in [], dicts in {}.
std::string show(const Value& v) {
    switch (v.kind()) {
    case ValueKind::Null:
        return "~";
    case ValueKind::Number: {
        // The returned text has no place for a unit, so a stray one is caught here.
        EXPECT_TRUE(v.as_number().unit.empty());
        char buf[64];
        // Seventeen significant digits tell any two doubles apart, which is why 0.1 is expected as
        // 0.10000000000000001. Negative zero would print as "-0", so the case in Arrays that reads
        // -0 and expects 0 checks the sign as well.
        std::snprintf(buf, sizeof buf, "%.17g", v.as_number().value);
        return buf;
    }
    case ValueKind::Bool:
        return v.as_bool() ? "true" : "false";
    case ValueKind::Text:
        EXPECT_FALSE(v.as_text().raw);
        return "'" + v.as_text().text + "'";
    case ValueKind::List: {
        std::string out = "[";
        // The opening bracket alone gives size 1, and each item adds at least one character, so
        // the comma is left out before the first item only.
        for (const auto& item : v.as_list())
            out += (out.size() > 1 ? "," : "") + show(item);
        return out + "]";
    }
    case ValueKind::Dict: {
        std::string out = "{";
        // Keys come out in the order the dict yields them, so an expected text like {b:1,a:...}
        // also fixes the order of columns and keys.
        for (const auto& [k, item] : v.as_dict())
            out += (out.size() > 1 ? "," : "") + k + ":" + show(item);
        return out + "}";
    }
    // No expected text contains "?", so a value of any other kind fails its case.
    default:
        return "?";
    }
}

// One load and its outcome. The bytes are given here, so the path needs no file behind it: it
// supplies the name in messages and, for a table, the extension that selects CSV or JSON.
struct Case {
    const char* kind;
    const char* path;
    std::string bytes;
    std::string expected; // show() of the value, or "E:" and the message
};

// Uses EXPECT throughout, so one failing case does not hide the ones after it.
void run_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto r = load_data_source(c.kind, c.path, c.bytes, "doc.qui", kLoc);
        if (r.ok()) {
            EXPECT_EQ(show(*r), c.expected) << c.kind << " " << c.bytes;
        } else {
            // Nothing show() returns begins with "E", so a load that fails where a value was
            // expected, or the reverse, cannot match by accident.
            EXPECT_EQ("E:" + r.error().message, c.expected) << c.kind << " " << c.bytes;
            EXPECT_EQ(r.error().code, "E_DATA");
            EXPECT_EQ(r.error().file, "doc.qui");
            EXPECT_EQ(r.error().loc, kLoc);
        }
    }
}

} // namespace

// Cells are trimmed, then become a number, a text, or null when nothing is left. In the T.CSV case
// " 12 " gives 12, the empty line makes no row, and the line of three spaces is a row whose cell
// is null. Quotes do not keep a cell as text: the quoted " 1" is read as the number 1.
TEST(DataSource, CsvTables) {
    const std::string exact = "E:CSV 数值必须有限且能精确表示：第 1 个数据行的列 \"a\" 为 ";
    // A name is refused when only white space is in it, yet it is kept and compared untrimmed: "a,
    // a" makes two columns, "a" and " a".
    const std::string header = "E:CSV 表头需要非空、无重复的列名";
    run_cases({
        {"table", "t.csv", "x,y,name\n1,2,a\n3,4,b\n5,6,c\n", "{x:[1,3,5],y:[2,4,6],name:['a','b','c']}"},
        {"table", "T.CSV", "a\n 12 \n+1e3\n\n   \n", "{a:[12,1000,~]}"}, // empty lines are skipped
        {"table", "t.csv", "a,b\n,  \n", "{a:[~],b:[~]}"},
        {"table", "t.csv", "a,b\nabc,\"1,5\"\n", "{a:['abc'],b:['1,5']}"},
        // Numbers, texts (repeated ones too) and missing cells mixed in one column.
        {"table", "t.csv", "k,v\na,1\nb,\na,x\n b ,2.5\na,\" 1\"\nb,x\n",
         "{k:['a','b','a','b','a','b'],v:[1,~,'x',2.5,1,'x']}"},
        // Line breaks inside quotes do not make rows.
        {"table", "t.csv", "a,b,c\n\"\n\n\n\n\nx\",1,2\n", "{a:['x'],b:[1],c:[2]}"},
        {"table", "t.csv", "a\n\t x \xe3\x80\x80\n", "{a:['x']}"},
        {"table", "t.csv", "a\n0.1\n9007199254740991\n-9007199254740991\n",
         "{a:[0.10000000000000001,9007199254740991,-9007199254740991]}"},
        {"table", "t.csv", "a\nnan\n", exact + "\"nan\""},
        {"table", "t.csv", "a\ninf\n", exact + "\"inf\""},
        {"table", "t.csv", "a\n1e400\n", exact + "\"1e400\""},
        {"table", "t.csv", "a\n9007199254740992\n", exact + "\"9007199254740992\""},
        {"table", "t.csv", "a,b\n1,2\n3,-1e999\n",
         "E:CSV 数值必须有限且能精确表示：第 2 个数据行的列 \"b\" 为 \"-1e999\""},
        {"table", "t.csv", "a, a\n1,2\n", "{a:[1], a:[2]}"},
        {"table", "t.csv", "a,a\n1,2\n", header + "：列名 \"a\" 重复"},
        // The first field at fault decides; a repeated header is refused before a missing data row.
        {"table", "t.csv", "b,a, ,a\n1,2,3,4\n", header},
        {"table", "t.csv", "b,a,a, \n", header + "：列名 \"a\" 重复"},
        {"table", "t.csv", "x,\"x\"\n1,2\n", header + "：列名 \"x\" 重复"},
        {"table", "t.csv", "a,  \n1,2\n", header},
        {"table", "t.csv", "\"\"\n1\n", header},
        {"table", "t.csv", "a,b\n", "E:CSV 需要非空数据行"},
        {"table", "t.csv", "a,b\n\r\n\n\r", "E:CSV 需要非空数据行"},
        {"table", "t.csv", "", "E:CSV 需要非空数据行"},
        {"table", "t.csv", "\xEF\xBB\xBF", "E:CSV 需要非空数据行"},
        {"table", "t.csv", "\xEF\xBB\xBFid,v\n1,2\n", "{id:[1],v:[2]}"},
        {"table", "t.csv", "a,b\n1,2\n3\n",
         "E:CSV 各行字段数须与表头相同：t.csv 第 3 行第 2 列：该行有 1 个字段，表头有 2 个"},
        {"table", "t.csv",
         "\xEF\xBB\xBF"
         "a,b\n1,2,3\n",
         "E:CSV 各行字段数须与表头相同：t.csv 第 2 行第 5 列：该行有 3 个字段，表头有 2 个"},
        {"table", "t.csv", "a\n\xc3\x28\n",
         "E:CSV 须为 UTF-8 文本：t.csv 第 2 行第 1 列：字节 0xC3 不是有效的 UTF-8"},
        {"table", "t.csv", "a,b\n1,\"x\n",
         "E:CSV 引号字段须闭合：t.csv 第 2 行第 3 列：此处的引号直到文件末尾都没有闭合"},
    });
}

// Cells of a CSV column that hold the same text are separate values: changing one leaves the others.
TEST(DataSource, RepeatedCsvTextsAreIndependent) {
    auto table = load_data_source("table", "t.csv", "k\nsame\nsame\nsame\n", "doc.qui", kLoc);
    ASSERT_TRUE(table.ok());
    Value column = *table->as_dict().find("k");
    // Taken before any edit, so the steps below test two things at once: cells against their
    // neighbours, and a copied list against its source.
    Value copy = column;
    copy.list_mut()[1].text_mut().text = "other";
    EXPECT_EQ(show(column), "['same','same','same']");
    EXPECT_EQ(show(copy), "['same','other','same']");
    // The same check in the other direction: the source is edited after the copy has changed, and
    // the copy must keep its own texts.
    column.list_mut()[2].text_mut().text += "!";
    EXPECT_EQ(show(column), "['same','same','same!']");
    EXPECT_EQ(show(copy), "['same','other','same']");
}

// The end of the path decides the format: "t.csv.json" and the bare "t" are both read as JSON.
TEST(DataSource, JsonTables) {
    const std::string columns = "E:table 各列必须为等长非空数组，列名不能为空：";
    // From 2^53 upwards every double is a whole number, so 1e300 is reported as an integer out of
    // range.
    const std::string cell = "E:数据单元格需要可精确表示的有限数字、null，或表格字符串，收到";
    run_cases({
        {"table", "t.json", R"({"a":[1,null,"x"],"b":[2.5,3,4]})", "{a:[1,~,'x'],b:[2.5,3,4]}"},
        {"table", "t.csv.json", R"({"z":[1],"a":[2],"z":[3]})",
         "E:table JSON 需要列对象：t.csv.json 第 1 行第 18 列：重复的键 \"z\""},
        {"table", "t", "\xEF\xBB\xBF{\"a\":[1]}", "{a:[1]}"},
        {"table", "t.json", R"({"a":[1],"b":[1,2]})", columns + "列 \"b\" 有 2 项，前面的列有 1 项"},
        {"table", "t.json", R"({"":[1]})", columns + "有一列的列名为空"},
        {"table", "t.json", R"({"a":[]})", columns + "列 \"a\" 为空"},
        {"table", "t.json", R"({"a":5})", columns + "列 \"a\" 不是数组"},
        {"table", "t.json", "{}", "E:table JSON 需要非空的列对象"},
        {"table", "t.json", "[1,2]", "E:table JSON 需要列对象：t.json 第 1 行第 1 列：需要对象，收到数组"},
        // A matrix is not built for `table`, but its syntax errors are still the ones reported.
        {"table", "t.json", " [[1,2],[3,4]]",
         "E:table JSON 需要列对象：t.json 第 1 行第 2 列：需要对象，收到数组"},
        {"table", "t.json", "[[1,2],[3,4]",
         "E:table JSON 需要列对象：t.json 第 1 行第 13 列：读取数组时文件已结束"},
        {"table", "t.json", "\n  3", "E:table JSON 需要列对象：t.json 第 2 行第 3 列：需要对象，收到数字"},
        {"table", "t.json", "{\"a\":[1]",
         "E:table JSON 需要列对象：t.json 第 1 行第 9 列：读取对象时文件已结束"},
        {"table", "t.json", R"({"a":[true]})", cell + "布尔值 true"},
        {"table", "t.json", R"({"a":[1e300]})", cell + "超出 ±9007199254740991 的整数"},
    });
}

// The extension plays no part here: JSON in v.csv loads, and CSV text in it is a JSON error at
// column 1.
TEST(DataSource, Arrays) {
    // Matrix rows are counted from 0, so the [3] in [[1,2],[3]] is row 1, compared with row 0.
    const std::string matrix = "E:二维数组须为非空矩形矩阵";
    // The message writes the converted double, not the source digits: 12345678901234567890 is
    // reported as 12345678901234567000.
    const std::string cell = "E:数据单元格需要可精确表示的有限数字、null，或表格字符串，收到";
    // The first item decides between list and matrix. After a number, a nested array is a bad
    // cell, as in [1,[2]]; after an array, a number is a bad row, as in [[1],2].
    const std::string shape = "E:array 需要非空的一维或二维数组";
    // Syntax errors win over the shape: {"a":1} is refused for its shape, but {"a":[1} for the
    // missing bracket.
    const std::string json = "E:无效 JSON：";
    run_cases({
        {"array", "v.json", "[1, null, 3]", "[1,~,3]"},
        {"array", "v.json", " [ -0 ,\t2.5e3,null,-7 ]\r\n", "[0,2500,~,-7]"},
        {"array", "v.json", "[9007199254740991,-9007199254740991,1e-300,0.1]",
         "[9007199254740991,-9007199254740991,1e-300,0.10000000000000001]"},
        {"array", "v.json", "[null]", "[~]"},
        {"array", "v.json", "[1,\"a\"]", cell + "文本 \"a\""},
        {"array", "v.json", "[1,-9007199254740992]", cell + "数值 -9007199254740992"},
        {"array", "v.json", "[0.5,1e308]", cell + "超出 ±9007199254740991 的整数"}, // a large double is whole
        {"array", "v.json", "[1,2", json + "v.json 第 1 行第 5 列：读取数组时文件已结束"},
        {"array", "v.json", "[1,,2]", json + "v.json 第 1 行第 4 列：需要一个值"},
        {"array", "v.json", "[1 2]", json + "v.json 第 1 行第 4 列：需要 , 或 ]"},
        {"array", "v.json", "[nul]", json + "v.json 第 1 行第 5 列：需要一个值"},
        {"array", "v.json", "[null1]", json + "v.json 第 1 行第 6 列：需要 , 或 ]"},
        {"array", "v.json", "[1]]", json + "v.json 第 1 行第 4 列：值之后还有多余的字符"},
        {"array", "v.json", "[-]", json + "v.json 第 1 行第 3 列：无效数字"},
        {"array", "v.json", "[01]", json + "v.json 第 1 行第 3 列：无效数字"},
        {"array", "v.json", "[1,\n1e999]", json + "v.json 第 2 行第 1 列：数字超出范围"},
        {"array", "v.json", "[+1]", json + "v.json 第 1 行第 2 列：需要一个值"},
        {"array", "v.csv", "[[1,2],[null,4]]", "[[1,2],[~,4]]"},
        {"array", "v.json", "[[1,2],[3]]", matrix + "：第 1 行有 1 项，第 0 行有 2 项"},
        {"array", "v.json", "[[],[]]", matrix},
        {"array", "v.json", "[[1],2]", matrix + "：第 1 行不是数组"},
        {"array", "v.json", "[[1],[\"a\"],3]",
         cell + "文本 \"a\""}, // a bad cell is found before a later bad row
        {"array", "v.json", "[1,[2]]", cell + "数组"},
        {"array", "v.json", "[\"a\"]", cell + "文本 \"a\""},
        {"array", "v.json", "[9007199254740992]", cell + "数值 9007199254740992"},
        {"array", "v.json", "[12345678901234567890]", cell + "数值 12345678901234567000"},
        {"array", "v.json", "[]", shape},
        {"array", "v.json", "{\"a\":1}", shape},
        {"array", "v.json", "{\"a\":1,\"a\":2}", json + "v.json 第 1 行第 8 列：重复的键 \"a\""},
        {"array", "v.json", "{\"a\":[1}", json + "v.json 第 1 行第 8 列：需要 , 或 ]"},
        {"array", "v.csv", "a,b\n1,2\n", "E:无效 JSON：v.csv 第 1 行第 1 列：需要一个值"},
        {"array", "v.json", "[1] x", "E:无效 JSON：v.json 第 1 行第 5 列：值之后还有多余的字符"},
    });
}

// Unlike table cells, dict values may be booleans or nested containers, and an empty object is
// accepted. Numbers keep the same range, but the refusal names neither the key nor the value.
TEST(DataSource, Dicts) {
    run_cases({
        {"dict", "d.json", R"({"b":1,"a":{"y":"t","x":[true,false,null]}})",
         "{b:1,a:{y:'t',x:[true,false,~]}}"},
        {"dict", "d.json", R"({"z":1,"a":2,"z":3})", "E:无效 JSON：d.json 第 1 行第 14 列：重复的键 \"z\""},
        {"dict", "d.json", R"({"a":{"y":1,"y":2}})", "E:无效 JSON：d.json 第 1 行第 13 列：重复的键 \"y\""},
        {"dict", "d.json", "[1,2", "E:无效 JSON：d.json 第 1 行第 5 列：读取数组时文件已结束"},
        {"dict", "d.json", "{}", "{}"},
        {"dict", "d.json", R"({"a":[0.1,-3,2.5,1e-300,9007199254740991]})",
         "{a:[0.10000000000000001,-3,2.5,1e-300,9007199254740991]}"},
        {"dict", "d.json", "[1]", "E:dict JSON 需要对象 / dict JSON requires an object"},
        {"dict", "d.json", R"({"a":{"b":1e300}})", "E:字典数值必须有限且能精确表示"},
        {"dict", "d.json", R"({"a":9007199254740992})", "E:字典数值必须有限且能精确表示"},
        {"dict", "d.csv", "a,b\n", "E:无效 JSON：d.csv 第 1 行第 1 列：需要一个值"},
        {"dict", "d.json", "{\"a\":1e999}", "E:无效 JSON：d.json 第 1 行第 6 列：数字超出范围"},
    });
}

TEST(DataSource, FilesThroughTheStore) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("quivane-data-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "data");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(dir / "data" / "t.csv") << "x,y\n1,2\n3,4\n5,6\n";
    // The document itself is never written; its path gives the folder from which relative data
    // paths are resolved.
    const std::string doc = (dir / "doc.qui").string();
    ResourceStore store;

    auto t = load_table(store, "data/t.csv", doc, kLoc);
    ASSERT_TRUE(t.ok()) << t.error().message;
    const Value* y = t->as_dict().find("y");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(show(*y), "[2,4,6]");

    // A format fault names the data file from the document's folder, or by its whole path outside it.
    std::ofstream(dir / "data" / "ragged.csv") << "x,y\n1,2,3\n";
    auto ragged = load_table(store, "data/ragged.csv", doc, kLoc);
    ASSERT_FALSE(ragged.ok());
    EXPECT_EQ(ragged.error().message,
              "CSV 各行字段数须与表头相同：data/ragged.csv 第 2 行第 5 列：该行有 3 个字段，表头有 2 个");
    // Nothing is written to disk for this path: the entry in the store's files supplies the bytes.
    store.files["/mem/ragged.csv"] = "x,y\n1\n";
    ragged = load_table(store, "/mem/ragged.csv", doc, kLoc);
    ASSERT_FALSE(ragged.ok());
    EXPECT_EQ(ragged.error().message,
              "CSV 各行字段数须与表头相同：/mem/ragged.csv 第 2 行第 2 列：该行有 1 个字段，表头有 2 个");

    // The path climbs out of the document's folder, and the message must show it resolved, without
    // the "..".
    auto missing = load_array(store, "../nope.json", doc, kLoc);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, "E_DATA");
    EXPECT_EQ(missing.error().message,
              "无法读取资源：" + (dir.parent_path() / "nope.json").string() + "（文件不存在）");
    EXPECT_EQ(missing.error().file, doc);
    EXPECT_EQ(missing.error().loc, kLoc);

    store.files["/mem/d.json"] = R"({"k":"v"})";
    auto d = load_dict(store, "/mem/d.json", doc, kLoc);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(show(*d), "{k:'v'}");

    // Wrapping keeps only the message: code E_ASSET becomes E_DATA, and "other" and the empty
    // location give way to those passed in.
    Diagnostic wrapped = data_error("f.qui", Loc{1, 2, 3}, new_diagnostic("E_ASSET", "m", "other", Loc{}));
    EXPECT_EQ(wrapped, new_diagnostic("E_DATA", "m", "f.qui", Loc{1, 2, 3}));
    std::filesystem::remove_all(dir);
}

TEST(OrderedJson, ConvertsDeepTreesWithinTheReaderLimit) {
    OrderedJson deep = 1;
    // Each turn moves the tree into a new one-item array, giving 126 levels around the 1, just
    // under the 127 that the text reader accepts.
    for (int i = 0; i < 126; ++i)
        deep = OrderedJson::array({std::move(deep)});
    auto ok = ordered_json_to_value(std::move(deep), "f", kLoc);
    ASSERT_TRUE(ok.ok());
    OrderedJson deeper = 1;
    for (int i = 0; i < 5000; ++i)
        deeper = OrderedJson::array({std::move(deeper)});
    // A tree built in memory has not passed the reader's depth check, so the conversion must
    // itself return an error at 5000 levels.
    EXPECT_FALSE(ordered_json_to_value(std::move(deeper), "f", kLoc).ok());
}
