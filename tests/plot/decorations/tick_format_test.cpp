/*
 * Turns tick values into label text under a format string and compares the result to the byte.
 * Most checks call format_tick_number_text with the format itself; the last test goes through
 * format_tick_number, which takes the format from an option map. The cases run from ordinary
 * formats through rounding, signs and padding to the caps on precision and width and to malformed
 * formats, which must still give a label.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/plot/decorations/tick_format.hpp"

using namespace quivane::core;

namespace tick_format_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Three bytes long but one character of the width, so sizes counted in bytes are 2 larger for a
// negative number.
const std::string kMinus = "\xE2\x88\x92";

TEST(FormatTickNumber, Table) {
    struct Case {
        const char* format;
        double value;
        std::string text;
    };
    // Rounding differs by type: ".0f" takes exact ties to the even digit, 12.5 to 12 and 13.5 to
    // 14, while "d" takes them away from zero, 2.5 to 3, and clamps to the 64-bit integer range. A
    // width pads only after an alignment mark, so "8.2f" gives plain "3.14".
    const Case cases[] = {
        // The general form.
        {"", 0.5, "0.5"},
        {"", -3, kMinus + "3"},
        {"", 12345678, "1.23e+7"},
        {"", 0.00001234, "1.23e-5"},
        {"", 1e-14, "0"},
        {"", -1e-14, "0"},
        {"", INFINITY, "inf"},
        {"", -INFINITY, kMinus + "inf"},
        {"", kNaN, "NaN"},
        {"", 100, "100"},
        {"", 0.1 + 0.2, "0.3"},
        {"", 1234567.891, "1234567.891"},
        {".5", 0.125, "0.125"}, // precision without a type: still the general form
        // Types and precision.
        {".2f", 3.14159, "3.14"},
        {".2f", -0.001, kMinus + "0.00"},
        {".2f", -0.0, kMinus + "0.00"},
        {".2f", 2.675, "2.67"},
        {".0f", 12.5, "12"},
        {".0f", 13.5, "14"},
        {".0e", 5, "5e+0"},
        {".2e", 0, "0.00e+0"},
        {".2e", 12345, "1.23e+4"},
        {".2e", 0.00012, "1.20e-4"},
        {".2e", 9.999, "1.00e+1"},
        {".1%", 0.123, "12.3%"},
        {",.0%", 123.45, "12,345%"},
        {"d", 2.5, "3"},
        {"d", -2.5, kMinus + "3"},
        {"d", kNaN, "0"},
        {"d", 1e20, "9223372036854775807"},
        {"d", -1e20, kMinus + "9223372036854775808"},
        {",d", -1234567, kMinus + "1,234,567"},
        {",.1f", -1234.5, kMinus + "1,234.5"},
        {"d,", 1234567, "1,234,567"},
        {".f", 1.005, "1.00"},
        {"f", 1.5, "1.50"},
        {".99999999999999999999f", 1.5, "1.50"},
        // Marks.
        {">8.2f", 3.14159, "    3.14"},
        {"*^9d", 42, "***42****"},
        {"=8d", -5, "      " + kMinus + "5"},
        {"<6d", 7, "7     "},
        {"8.2f", 3.14159, "3.14"},
        {"+>8d", 5, "+++++++5"},
        {"0>8d", 5, "00000005"},
        {"·^5d", 1, "··1··"},
        {"(.2f", -5, "(5.00)"},
        {"(.2f", 5, "5.00"},
        {"$.2f", -5, kMinus + "$5.00"},
        {"($.2f", -5, "($5.00)"},
        {"+.1f", 0, "+0.0"},
        {"+.1f", kNaN, "NaN"},
        {"+.1e", 12345, "+1.2e+4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_tick_number_text(c.format, c.value), c.text)
            << "format '" << c.format << "' " << c.value;
}

TEST(FormatTickNumber, Limits) {
    // Precision is capped at 100 fraction digits, width at 10,000 characters (each padding counts one).
    std::string long_fraction = format_tick_number_text(".150f", 1.0 / 3);
    // 102 is "0." and the 100 digits that remain of the 150 asked for.
    EXPECT_EQ(long_fraction.size(), 102u);
    EXPECT_EQ(format_tick_number_text(">20000d", 1).size(), 10000u);
    // A width with too many digits to be read as a number is dropped, not capped, so no padding
    // appears.
    EXPECT_EQ(format_tick_number_text(">99999999999999999999999d", 1), "1");
    // The minus sign counts as one character of the width.
    EXPECT_EQ(format_tick_number_text(">3d", -1), " " + kMinus + "1");
    // The largest value with many fraction digits still fits.
    EXPECT_EQ(format_tick_number_text(".100f", -1.7976931348623157e308).size(), 3 + 309 + 1 + 100u);
}

TEST(FormatTickNumber, MalformedFormats) {
    // Formats are user text: stray bytes, marks without digits and bare marks still give a label.
    struct Case {
        std::string format;
        double value;
        std::string text;
    };
    // In the first row the two stray bytes together act as one fill character: width 4 less one
    // digit leaves three fills, six bytes.
    const Case cases[] = {
        {"\x80\x80>4d", 7,
         "\x80\x80\x80\x80\x80\x80"
         "7"},
        {">", 7, "7"},
        {"^.", 7, "7"},
        {"e", kNaN, "NaN"},
        {"%", INFINITY, "inf%"},
        {"..3f", 1, "1.00"},
        {"=x9.1f", 1, "      1.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_tick_number_text(c.format, c.value), c.text) << c.format;
}

TEST(FormatTickNumber, ReadsTheFormatOption) {
    EXPECT_EQ(format_tick_number({{"format", Value::text(".1f")}}, 2), "2.0");
    EXPECT_EQ(format_tick_number({}, 2), "2");
    EXPECT_EQ(collect_leading_digits("12a3"), "12");
    // Only digits at the very start count; a text that begins with anything else gives an empty
    // result.
    EXPECT_EQ(collect_leading_digits("a12"), "");
}

} // namespace tick_format_test
