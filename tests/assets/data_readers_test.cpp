#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/data/csv_reader.hpp"
#include "core/data/data_number.hpp"
#include "core/data/json_reader.hpp"
#include "core/util/json_writer.hpp"
#include "core/util/utf8.hpp"

using quivane::core::CsvReader;

namespace {

// All records of a text, each as its fields joined by "|", then "!" and the error text when reading failed.
std::string read_all(std::string_view text) {
    CsvReader reader(text);
    std::string out;
    CsvReader::Status s;
    while ((s = reader.next()) == CsvReader::Status::record) {
        if (!out.empty())
            out += '/';
        for (std::size_t i = 0; i < reader.field_count(); ++i) {
            if (i)
                out += '|';
            out.append(reader.field(i));
        }
    }
    if (s == CsvReader::Status::error) {
        // "!kind line:column", then what was met: the field counts, or the bad byte.
        const quivane::core::CsvError& e = reader.error();
        using Kind = quivane::core::CsvError::Kind;
        out += e.kind == Kind::field_count      ? "!fields "
               : e.kind == Kind::unclosed_quote ? "!quote "
                                                : "!utf8 ";
        out += std::to_string(e.line) + ":" + std::to_string(e.column);
        if (e.kind == Kind::field_count)
            out += " " + std::to_string(e.found) + "/" + std::to_string(e.expected);
        if (e.kind == Kind::invalid_utf8)
            out += " " + std::to_string(e.byte_value);
    }
    return out;
}

} // namespace

TEST(CsvReader, RecordsAndFields) {
    struct Case {
        std::string text;
        std::string records;
    } cases[] = {
        {"a,b\n1,2\n", "a|b/1|2"},
        {"a,b\r\n1,2\r\n", "a|b/1|2"},
        {"a,b\r1,2", "a|b/1|2"},
        {"a,b\n1,2", "a|b/1|2"},
        {"a\n\n1\n\r\n2\n", "a/1/2"},                // empty lines make no records
        {"a,b\n,\n", "a|b/|"},                       // empty fields
        {"a,b\n \"x\" , y \n", "a|b/ \"x\" | y "},   // nothing trimmed; a quote after a space is text
        {"a\n\"1,5\"\n", "a/1,5"},                   // quoted separator
        {"a\n\"say \"\"hi\"\"\"\n", "a/say \"hi\""}, // doubled quote
        {"a\n\"line1\nline2\"\n", "a/line1\nline2"}, // quoted line break
        {"a\n\"ab\"cd\n", "a/abcd"},                 // text after the closing quote is kept
        {"a\nx\"y\n", "a/x\"y"},                     // quote inside an unquoted field
        {"a,b,\n1,2,\n", "a|b|/1|2|"},               // trailing separator: an empty last field
        {"", ""},
        {"\n\n", ""},
        {"\xe4\xb8\xad,b\n1,2\n", "\xe4\xb8\xad|b/1|2"},
        // Several quoted fields in a record, then fewer in the next: each keeps its own text.
        {"a,b,c\n\"x\",\"y\"\"z\",\"w\"\n\"p\",q,\"r\"\n\"\",\"\",s", "a|b|c/x|y\"z|w/p|q|r/||s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_all(c.text), c.records) << c.text;
}

// A failure names the line and column (in characters) of what shows it: the first field too many, the end
// of a record that lacks fields, the opening quote left open, the first byte that is not UTF-8.
TEST(CsvReader, ErrorsNameLineAndColumn) {
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"a,b\n1,2\n3\n", "fields 3:2 1/2"},
        {"a,b\n1,2,3\n", "fields 2:5 3/2"},
        {"a,b\n1,2,\n", "fields 2:5 3/2"},             // a trailing separator makes an empty last field
        {"a,b\n\xe4\xb8\xad,2,3\n", "fields 2:5 3/2"}, // columns count characters, not bytes
        // A quoted line break counts as a line, a skipped empty line too; CRLF counts once.
        {"a,b\r\n\"x\ny\",2\r\n\r\n9\r\n", "fields 5:2 1/2"},
        {"a,b\r1,\"x\ny\",3\n", "fields 3:4 3/2"}, // the extra field on the quoted field's last line
        {"a,b\n1,\xff\n", "utf8 2:3 255"},
        {"a,b\xe4\xb8\n", "utf8 1:4 228"},
        {"a,b\n\"x\xe4\",1\n", "utf8 2:3 228"}, // inside quotes: the byte in the text
        // A quote left open takes the rest of the text, line breaks included: nothing says where it ends.
        {"a\n\"open", "quote 2:1"},
        {"a,b\n1,\"abc", "quote 2:3"},
        {"a,b\n1,\"x\n2,3\n", "quote 2:3"},
    };
    for (const auto& c : cases) {
        const std::string all = read_all(c.text);
        const auto bang = all.find('!');
        ASSERT_NE(bang, std::string::npos) << c.text;
        EXPECT_EQ(all.substr(bang + 1), c.error) << c.text;
    }
}

TEST(JsonReader, KeepsFileOrder) {
    struct Case {
        std::string text;
        std::string written;
    } cases[] = {
        {R"({"z":1,"a":2})", R"({"z":1,"a":2})"},
        {R"({"b":{"y":1,"x":2},"a":[true,false,null]})", R"({"b":{"y":1,"x":2},"a":[true,false,null]})"},
        {" \t\r\n[ ] \n", "[]"},
        {R"("\u00e9\ud83d\ude00\n\/")", "\"\xc3\xa9\xf0\x9f\x98\x80\\n/\""},
        {"-0.5e1", "-5.0"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"123456789012345678901", "1.2345678901234568e20"},
        {"1e-400", "0.0"},
    };
    for (const auto& c : cases) {
        auto j = quivane::core::read_json_text(c.text);
        ASSERT_TRUE(j.ok()) << c.text << ": " << j.error();
        EXPECT_EQ(quivane::util::write_json(*j), c.written) << c.text;
    }
}

// A key written twice in one object would lose one of its values: the text is refused where the key comes
// again, in small objects (a scan) and large ones (an index), built or only checked, at any depth; the same
// key in two objects is no repetition.
TEST(JsonReader, RepeatedKeysAreRefused) {
    std::string large = "{";
    for (int i = 0; i < 40; ++i)
        large += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    using quivane::core::JsonTop;
    struct Case {
        std::string text;
        JsonTop expect;
        std::string error; // empty: read
    } cases[] = {
        {R"({"z":1,"a":2,"z":3})", JsonTop::any, "第 1 行第 14 列：重复的键 \"z\""},
        {large + "\"k3\":\"again\"}", JsonTop::any, "第 1 行第 342 列：重复的键 \"k3\""},
        {large + "\"k40\":1}", JsonTop::any, ""},
        {"[{\"a\":1},\n {\"b\":1, \"b\":2}]", JsonTop::any, "第 2 行第 10 列：重复的键 \"b\""},
        {"[{\"a\":1},\n {\"b\":1, \"b\":2}]", JsonTop::object, "第 2 行第 10 列：重复的键 \"b\""},
        {"[" + large + "\"k39\":1}]", JsonTop::object, "第 1 行第 343 列：重复的键 \"k39\""},
        {"[" + large + "\"k40\":1}]", JsonTop::object, ""},
        {R"({"a":{"x":1},"b":{"x":2}})", JsonTop::any, ""},
        {R"({"":1,"":2})", JsonTop::any, "第 1 行第 7 列：重复的键 \"\""},
    };
    for (const auto& c : cases) {
        auto read = quivane::core::read_json_text(c.text, c.expect);
        EXPECT_EQ(read.ok() ? std::string() : read.error(), c.error) << c.text;
    }
}

// A top-level container of another kind than the caller takes is read for its syntax only: its errors are
// the same as when it is built, and the result is an empty container of its kind.
TEST(JsonReader, AContainerOfTheOtherKindIsOnlyChecked) {
    using quivane::core::JsonTop;
    struct Case {
        std::string text;
        JsonTop expect;
        std::string written_or_error;
    } cases[] = {
        {"[[1,2],[3,4]]", JsonTop::object, "[]"},
        {"[[1,2],[3,4]]", JsonTop::array, "[[1,2],[3,4]]"},
        {R"({"a":[1,"x"]})", JsonTop::array, "{}"},
        {R"({"a":[1,"x"]})", JsonTop::object, R"({"a":[1,"x"]})"},
        {"  7", JsonTop::object, "7"},
        {"[1,\n 1e999]", JsonTop::object, "E:第 2 行第 2 列：数字超出范围"},
        {"[\"a\u0001\"]", JsonTop::object, "E:第 1 行第 4 列：字符串中有控制字符"},
        {"[1] x", JsonTop::object, "E:第 1 行第 5 列：值之后还有多余的字符"},
        {R"({"a":[1,)", JsonTop::array, "E:第 1 行第 9 列：读取值时文件已结束"},
        {std::string(128, '[') + std::string(128, ']'), JsonTop::object, "E:第 1 行第 128 列：嵌套过深"},
    };
    for (const auto& c : cases) {
        auto read = quivane::core::read_json_text(c.text, c.expect);
        EXPECT_EQ(read.ok() ? quivane::util::write_json(*read) : "E:" + read.error(), c.written_or_error)
            << c.text;
    }
}

TEST(JsonReader, ErrorsNameLineAndColumn) {
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "第 1 行第 1 列：读取值时文件已结束"},
        {"{\"a\":1}x", "第 1 行第 8 列：值之后还有多余的字符"},
        {"[1,\n 2,]", "第 2 行第 4 列：需要一个值"},
        {"{\"a\" 1}", "第 1 行第 6 列：需要 :"},
        {"{1:2}", "第 1 行第 2 列：需要字符串键"},
        {"[1 2]", "第 1 行第 4 列：需要 , 或 ]"},
        {"01", "第 1 行第 2 列：无效数字"},
        {"1e400", "第 1 行第 1 列：数字超出范围"},
        {"-", "第 1 行第 2 列：无效数字"},
        {"\"a\x01\"", "第 1 行第 3 列：字符串中有控制字符"},
        {"\"\\x\"", "第 1 行第 3 列：无效转义"},
        {"\"\\ud800\"", "第 1 行第 8 列：转义中有孤立的代理码元"},
        {"\"\xe4\xb8\xad\xff\"", "第 1 行第 3 列：字符串中有无效 UTF-8"},
        {"tru", "第 1 行第 4 列：读取值时文件已结束"},
        {"[nul]", "第 1 行第 5 列：需要一个值"},
        {"NaN", "第 1 行第 1 列：需要一个值"},
        {"{\"a\":[1,", "第 1 行第 9 列：读取值时文件已结束"},
    };
    for (const auto& c : cases) {
        auto j = quivane::core::read_json_text(c.text);
        ASSERT_FALSE(j.ok()) << c.text;
        EXPECT_EQ(j.error(), c.error) << c.text;
    }
}

TEST(JsonReader, NestingLimit) {
    auto nested = [](std::size_t levels, char open, char close) {
        return std::string(levels, open) + std::string(levels, close);
    };
    EXPECT_TRUE(quivane::core::read_json_text(nested(127, '[', ']')).ok());
    auto too_deep = quivane::core::read_json_text(nested(128, '[', ']'));
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error(), "第 1 行第 128 列：嵌套过深");
    std::string objects;
    for (int i = 0; i < 128; ++i)
        objects += "{\"k\":";
    objects += "1" + std::string(128, '}');
    EXPECT_FALSE(quivane::core::read_json_text(objects).ok());
    // A very deep text fails without exhausting the stack.
    EXPECT_FALSE(quivane::core::read_json_text(nested(1'000'000, '[', ']')).ok());
}

TEST(DataNumbers, CsvNumberSyntax) {
    const double inf = std::numeric_limits<double>::infinity();
    // A non-zero value too small for a double is not read as zero: NaN, which the reader refuses.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* text;
        bool number;
        double value;
    } cases[] = {
        {"12", true, 12},      {"+1e3", true, 1000},      {"-2.5", true, -2.5},     {".5", true, 0.5},
        {"5.", true, 5},       {"1.e2", true, 100},       {"1E-2", true, 0.01},     {"0.1", true, 0.1},
        {"inf", true, inf},    {"-Infinity", true, -inf}, {"1e400", true, inf},     {"-1e400", true, -inf},
        {"1e-400", true, nan}, {"0e-400", true, 0},       {"-0.000e-999", true, 0}, {"abc", false, 0},
        {".", false, 0},       {"1e", false, 0},          {"e5", false, 0},         {"1,5", false, 0},
        {"0x10", false, 0},    {"--1", false, 0},         {"1 2", false, 0},        {"infinit", false, 0},
        {"+", false, 0},
    };
    for (const auto& c : cases) {
        auto v = quivane::core::parse_csv_number(c.text);
        ASSERT_EQ(v.has_value(), c.number) << c.text;
        if (c.number && std::isnan(c.value))
            EXPECT_TRUE(std::isnan(*v)) << c.text;
        else if (c.number)
            EXPECT_EQ(*v, c.value) << c.text;
    }
    auto parsed_nan = quivane::core::parse_csv_number("NaN");
    ASSERT_TRUE(parsed_nan.has_value());
    EXPECT_TRUE(std::isnan(*parsed_nan));
}

// Decimal texts convert to the nearest double, whichever road the conversion takes: texts near the edges
// of the short road (2^53, 22 digits after the point) and a sweep of generated decimals, against strtod.
TEST(DataNumbers, DecimalTextsConvertToTheNearestDouble) {
    using quivane::core::decimal_text_to_double;
    std::vector<std::string> texts{
        "0",
        "-0",
        "0.1",
        "123.25",
        "-0.5",
        "9007199254740992",
        "9007199254740993",
        "900719925474099.3",
        "90071992547409.93",
        "0.30000000000000004",
        "1.0000000000000002",
        "4503599627370497.5",
        "0.0000000000000000000001",
        "0.00000000000000000000001",
        "1.2345678901234567890123",
        "99999999999999999999",
        "5.",
        ".5",
        "000000000000000000000000000000012.5",
        "1e22",
        "1.5e-7",
    };
    std::uint64_t state = 88172645463325252u; // xorshift, so that the sweep is the same on every run
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string digits = std::to_string(next() % (std::uint64_t{1} << (1 + next() % 60)));
        const std::size_t point = next() % (digits.size() + 1);
        digits.insert(point, ".");
        if (digits == ".")
            digits = "0";
        texts.push_back(digits);
    }
    for (const std::string& text : texts) {
        const double expected = std::strtod(text.c_str(), nullptr);
        const double got = decimal_text_to_double(text);
        EXPECT_EQ(got, expected) << text;
        EXPECT_EQ(std::signbit(got), std::signbit(expected)) << text;
    }
}

TEST(DataNumbers, ExactNumberRule) {
    using quivane::core::is_exact_data_number;
    EXPECT_TRUE(is_exact_data_number(0.1));
    EXPECT_TRUE(is_exact_data_number(-3));
    EXPECT_TRUE(is_exact_data_number(1e-300));
    EXPECT_TRUE(is_exact_data_number(9007199254740991.0));
    EXPECT_TRUE(is_exact_data_number(-9007199254740991.0));
    EXPECT_FALSE(is_exact_data_number(9007199254740992.0));
    EXPECT_FALSE(is_exact_data_number(1.5e300));
    EXPECT_FALSE(is_exact_data_number(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(is_exact_data_number(std::numeric_limits<double>::quiet_NaN()));
}

TEST(DataNumbers, TrimsUnicodeWhiteSpace) {
    using quivane::util::trim_unicode_white_space;
    EXPECT_EQ(trim_unicode_white_space(" \t12\r\n"), "12");
    EXPECT_EQ(trim_unicode_white_space("\xe3\x80\x80"
                                       "a b"
                                       "\xc2\xa0"),
              "a b"); // ideographic and no-break space
    EXPECT_EQ(trim_unicode_white_space("\xe2\x80\x8b"
                                       "x"),
              "\xe2\x80\x8b"
              "x"); // zero-width space is not white space
    EXPECT_EQ(trim_unicode_white_space("   "), "");
    EXPECT_EQ(trim_unicode_white_space("\xe4\xb8\xad"), "\xe4\xb8\xad");
}
