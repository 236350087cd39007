#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/plot/decorations/tick_label_text.hpp"

using namespace quivane::core;

namespace tick_label_text_test {

const std::string kMinus = "\xE2\x88\x92";
const std::string kMicro = "\xC2\xB5";
const std::string kTimes = "\xC3\x97";

ArgMap options(std::initializer_list<std::pair<const char*, Value>> entries) {
    ArgMap map;
    for (const auto& [key, value] : entries)
        map.emplace(key, value);
    return map;
}

Value text(const char* t) {
    return Value::text(t);
}

Value numbers(std::initializer_list<double> values) {
    List items;
    for (double v : values)
        items.push_back(Value::number(v));
    return Value::list(std::move(items));
}

TEST(TickLabelText, RoutesAndNotations) {
    struct Case {
        const char* what;
        ArgMap options;
        double v, lo, hi;
        std::string text;
    };
    const Case cases[] = {
        // Automatic format from the nice step of the domain.
        {"step 0.2 gives one digit", {}, 0, 0, 1, "0.0"},
        {"step 0.2 gives one digit", {}, 0.4, 0, 1, "0.4"},
        {"grouping of the automatic format", {}, 10000, 0, 50000, "10,000"},
        {"no nice ticks: step 0 gives 16 digits", {}, 3, 3, 3, "3.0000000000000000"},
        {"small steps", {}, 0.03, 0, 0.05, "0.03"},
        {"explicit ticks still take the nice step", options({{"ticks", Value::list({})}}), 0.01, 0, 1, "0.0"},
        {"fewer ticks, coarser step", options({{"_tick_count", Value::number(1)}}), 1, 0, 1, "1"},
        {"symlog axes group too", options({{"scale", text("symlog")}}), 12000, 0, 50000, "12,000"},
        {"unknown notation is plain", options({{"notation", text("fancy")}}), 20000, 0, 20000, "20,000"},
        // A given format wins over every automatic rule.
        {"format", options({{"format", text(".1%")}}), 0.5, 0, 1, "50.0%"},
        {"format on a log axis", options({{"format", text(".3f")}, {"scale", text("log")}}), 10, 1, 1e6,
         "10.000"},
        // A "$" of the number text is shown literally, never opens a formula.
        {"currency", options({{"format", text("$.2f")}}), 5, 0, 10, "\\$5.00"},
        {"currency, negative", options({{"format", text("$.2f")}}), -5, -10, 0, kMinus + "\\$5.00"},
        {"dollar fill", options({{"format", text("$>6d")}}), 5, 0, 10, "\\$\\$\\$\\$\\$5"},
        // The log rule: powers of ten always, other leading digits while the decades are few. The labels of
        // an axis share one notation: an SI prefix only when they all take the same one ("1k" never stands
        // beside "100"), else plain digits, else powers of ten.
        {"log decade", options({{"scale", text("log")}}), 1000, 1, 1e6, "10\u00B3"},
        {"log top", options({{"scale", text("log")}}), 1e6, 1, 1e6, "10\u2076"},
        {"log digit within k", options({{"scale", text("log")}}), 5, 1, 1e6, "5" + kTimes + "10\u2070"},
        {"log digit beyond k", options({{"scale", text("log")}}), 8, 1, 1e6, ""},
        {"log counts read plainly", options({{"scale", text("log")}}), 1000, 5, 2000, "1000"},
        {"log small values read plainly", options({{"scale", text("log")}}), 0.001, 0.001, 1, "0.001"},
        {"log values of one prefix", options({{"scale", text("log")}}), 20000, 2000, 300000, "20k"},
        {"log below a thousandth", options({{"scale", text("log")}}), 1e-4, 1e-6, 1e-2, "10\u207B\u2074"},
        {"log crowded: 5 hidden", options({{"scale", text("log")}}), 5, 2, 300, ""},
        {"log crowded: 20 shown", options({{"scale", text("log")}}), 20, 2, 300, "20"},
        {"log zero", options({{"scale", text("log")}}), 0, 1, 100, "0"},
        {"log negative", options({{"scale", text("log")}}), -10, 1, 100, ""},
        {"log, more ticks asked", options({{"scale", text("log")}, {"_tick_count", Value::number(50)}}), 8, 1,
         1e6, "8" + kTimes + "10\u2070"},
        {"log offset", options({{"scale", text("log")}, {"notation", text("offset")}}), 1e5, 1e3, 1e5, "1"},
        // Explicit ticks take the decimals their most precise value needs: ticks that differ in a late digit
        // never read alike.
        {"explicit ticks apart in the second decimal", options({{"ticks", numbers({0.1, 0.12, 0.13})}}), 0.12,
         0, 1, "0.12"},
        {"explicit ticks, thousandths", options({{"ticks", numbers({0.001, 0.002, 0.0035})}}), 0.002, 0, 0.01,
         "0.0020"},
        {"explicit whole ticks", options({{"ticks", numbers({0, 25, 50})}}), 25, 0, 50, "25"},
        // Symlog decades get the digits of their closest pair.
        {"symlog decades", options({{"scale", text("symlog")}, {"constant", Value::number(0.01)}}), 0.1, -100,
         100, "0.1"},
        {"symlog thousands", options({{"scale", text("symlog")}}), -1000, -1000, 1000, kMinus + "1,000"},
        // Offset notation: every label divided by the shared power of ten.
        {"offset", options({{"notation", text("offset")}}), 15000, 0, 20000, "1.5"},
        {"offset zero", options({{"notation", text("offset")}}), 0, 0, 20000, "0.0"},
        {"offset with exponent", options({{"notation", text("offset")}, {"exponent", Value::number(3)}}),
         15000, 0, 20000, "15"},
        {"offset with format", options({{"notation", text("offset")}, {"format", text(".3f")}}), 15000, 0,
         20000, "1.500"},
        // Beyond the smallest finite power of ten the division still gives the quotient.
        {"offset below 1e-308",
         options({{"notation", text("offset")}, {"exponent", Value::number(-320)}, {"format", text(".1f")}}),
         1e-320, 0, 3e-320, "1.0"},
    };
    for (const Case& c : cases) {
        auto label = tick_label_text(c.options, c.v, c.lo, c.hi, "a.qui", Loc{});
        ASSERT_TRUE(label.ok()) << c.what;
        EXPECT_EQ(label->text, c.text) << c.what;
        EXPECT_FALSE(label->content.has_value()) << c.what;
    }
}

// The digits of explicit ticks are worked out once for a list and kept for the labels after it: a list
// changed after it was read (its copy unshared from the kept one), another list, or the same list under an
// offset exponent, is read anew.
TEST(TickLabelText, ExplicitTickDigitsFollowTheList) {
    auto text_of = [](const ArgMap& o, double v, double hi) {
        auto label = tick_label_text(o, v, 0, hi, "a.qui", Loc{});
        return label.ok() ? label->text : "failed";
    };
    Value ticks = numbers({0, 25, 50});
    ArgMap whole = options({{"ticks", ticks}});
    EXPECT_EQ(text_of(whole, 25, 50), "25");
    EXPECT_EQ(text_of(whole, 50, 50), "50");
    ticks.list_mut()[1] = Value::number(25.5);
    ArgMap changed = options({{"ticks", ticks}});
    EXPECT_EQ(text_of(changed, 25, 50), "25.0");
    EXPECT_EQ(text_of(whole, 25, 50), "25");
    EXPECT_EQ(text_of(options({{"ticks", numbers({0, 0.25, 0.5})}}), 0.25, 1), "0.25");
    ArgMap offset = options({{"ticks", numbers({0, 15000, 17500})}, {"notation", text("offset")}});
    EXPECT_EQ(text_of(offset, 15000, 20000), "1.50");
    offset.insert_or_assign("exponent", Value::number(3));
    EXPECT_EQ(text_of(offset, 15000, 20000), "15.0");
    // Many ticks: each label as the one list gives it.
    List many;
    for (int i = 0; i < 20000; ++i)
        many.push_back(Value::number(i * 0.5));
    const ArgMap long_axis = options({{"ticks", Value::list(std::move(many))}});
    for (double v : {0.0, 0.5, 9999.0, 9999.5})
        EXPECT_EQ(text_of(long_axis, v, 10000), v == 0      ? "0.0"
                                                : v == 0.5  ? "0.5"
                                                : v == 9999 ? "9,999.0"
                                                            : "9,999.5");
}

// One face for the whole label: the power of ten is written with superscript digits in the label's text,
// never as an inline formula beside a text mantissa; without a format the mantissa drops trailing zeros.
TEST(TickLabelText, ScientificNotation) {
    const std::string kSuperMinus = "\u207B";
    struct Case {
        const char* format; // nullptr: none
        double v;
        std::string text;
    };
    const Case cases[] = {
        {nullptr, 12345, "1.23" + kTimes + "10\u2074"},
        {nullptr, -0.00012, kMinus + "1.2" + kTimes + "10" + kSuperMinus + "\u2074"},
        {nullptr, 0.006, "6" + kTimes + "10" + kSuperMinus + "\u00B3"},
        {nullptr, 9.999, "1" + kTimes + "10\u00B9"}, // the carry counts
        {nullptr, 1, "1" + kTimes + "10\u2070"},
        {nullptr, 2.5e-12, "2.5" + kTimes + "10" + kSuperMinus + "\u00B9\u00B2"},
        {".2e", 0.006, "6.00" + kTimes + "10" + kSuperMinus + "\u00B3"}, // a format keeps its digits
        {".0e", 123, "1" + kTimes + "10\u00B2"},
        {"<10.1e", 12345, "1.2" + kTimes + "10\u2074    "},
        {"(.1e", -12345, "(1.2" + kTimes + "10\u2074)"},
        {"$.1e", 5, "\\$5.0" + kTimes + "10\u2070"},
    };
    for (const Case& c : cases) {
        ArgMap o = options({{"notation", text("scientific")}});
        if (c.format != nullptr)
            o.emplace("format", text(c.format));
        auto label = tick_label_text(o, c.v, 0, 1e5, "a.qui", Loc{});
        ASSERT_TRUE(label.ok()) << c.v;
        EXPECT_EQ(label->text, c.text) << c.v;
        EXPECT_EQ(label->text.find("\\times"), std::string::npos) << c.v << ": no formula";
        EXPECT_FALSE(label->content.has_value()) << c.v;
    }

    // Zero is "0" with no formula; a log axis in scientific notation takes this route too.
    auto zero = tick_label_text(options({{"notation", text("scientific")}, {"scale", text("log")}}), 0, 1, 10,
                                "a.qui", Loc{});
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(zero->text, "0");
    EXPECT_FALSE(zero->content.has_value());
    auto log = tick_label_text(options({{"notation", text("scientific")}, {"scale", text("log")}}), 1000, 1,
                               1e6, "a.qui", Loc{});
    ASSERT_TRUE(log.ok());
    EXPECT_EQ(log->text, "1" + kTimes + "10\u00B3");

    // A number text without an exponent cannot be written with a power of ten.
    for (double v : {5.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        ArgMap o = options({{"notation", text("scientific")}});
        if (v == 5.0)
            o.emplace("format", text(".1f"));
        auto failed = tick_label_text(o, v, 0, 10, "a.qui", Loc{3, 4, 20});
        ASSERT_FALSE(failed.ok()) << v;
        EXPECT_EQ(failed.error().code, "E_PLOT");
        EXPECT_EQ(failed.error().message, "无法将 format 转为科学计数法");
        EXPECT_EQ(failed.error().file, "a.qui");
        EXPECT_EQ(failed.error().loc, (Loc{3, 4, 20}));
    }
}

TEST(TickLabelText, SiTexts) {
    struct Case {
        double x;
        std::string text;
    };
    const Case cases[] = {
        {1, "1"},
        {1000, "1k"},
        {0.01, "10m"},
        {2e-7, "200n"},
        {5e-6, "5" + kMicro},
        {0.5, "500m"},
        {-0.5, kMinus + "500m"},
        {123456789, "123.457M"},
        {1e30, "1000000Y"},
        {1e-30, "0.000001y"},
        {1e24, "1Y"},
        {1e-24, "1y"},
        {1e-15, "1f"},
        {1e15, "1P"},
        {1234.5678, "1.23457k"}, // six significant digits of the mantissa
    };
    for (const Case& c : cases)
        EXPECT_EQ(si_tick_text(c.x), c.text) << c.x;
}

TEST(TickLabelText, OffsetExponent) {
    struct Case {
        ArgMap options;
        double lo, hi;
        std::int32_t e;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {{}, 0, 20000, 4},
        {{}, -0.003, 0.001, -3},
        {{}, -20000, 5, 4},
        {{}, nan, 250, 2},
        {{}, 0, 0, -323},
        {{}, nan, nan, -323},
        {{}, 0, 1e308, 308},
        {options({{"exponent", Value::number(3)}}), 0, 20000, 3},
        {options({{"exponent", Value::number(2.7)}}), 0, 20000, 2},
        {options({{"exponent", Value::number(-2.7)}}), 0, 20000, -2},
        {options({{"exponent", Value::number(500)}}), 0, 20000, 308},
        // A given exponent so far below the domain that m / 10^e overflows gives way to the domain's own.
        {options({{"exponent", Value::number(-1000)}}), 0, 20000, 4},
        {options({{"exponent", Value::number(-320)}}), 0, 5, 0},
        {options({{"exponent", Value::number(-300)}}), 0, 5, -300},
        {options({{"exponent", Value::number(-320)}}), 0, 3e-320, -320},
        {options({{"exponent", Value::number(-1000)}}), 0, 1e-323, -323},
        {options({{"exponent", text("3")}}), 0, 20000, 4}, // not a number: computed
    };
    for (const Case& c : cases)
        EXPECT_EQ(axis_offset_exponent(c.options, c.lo, c.hi), c.e) << c.lo << " " << c.hi;
}

// However small the given exponent, every label of an offset axis reads as a finite number.
TEST(TickLabelText, OffsetLabelsWithATinyExponentAreNumbers) {
    for (const double exponent : {-320.0, -308.0, -300.0}) {
        const ArgMap given = options({{"notation", text("offset")}, {"exponent", Value::number(exponent)}});
        for (const double v : {0.0, 1.0, 2.0, 5.0}) { // tick values of [0, 5]
            auto label = tick_label_text(given, v, 0, 5, "a.qui", Loc{});
            ASSERT_TRUE(label.ok());
            std::string digits;
            for (char ch : label->text)
                if (ch != ',')
                    digits.push_back(ch);
            std::size_t used = 0;
            const double parsed = std::stod(digits, &used);
            EXPECT_EQ(used, digits.size()) << label->text;
            EXPECT_TRUE(std::isfinite(parsed)) << exponent << " " << v << ": " << label->text;
            const std::int32_t e = axis_offset_exponent(given, 0, 5);
            EXPECT_NEAR(parsed, divide_by_power_of_ten(v, e), divide_by_power_of_ten(v, e) * 1e-9) << v;
        }
    }
}

TEST(TickLabelText, DivisionByLargeAndSmallPowers) {
    struct Case {
        double v;
        std::int32_t e;
        double quotient;
    };
    const Case cases[] = {
        {15000, 4, 1.5}, {1.5, -2, 150},         {1e-300, -320, 1e20}, {5e-324, -323, 4.94e-1},
        {1e308, 308, 1}, {1e300, -10, INFINITY}, {0, -323, 0},         {-2e-310, -310, -2},
    };
    for (const Case& c : cases) {
        const double q = divide_by_power_of_ten(c.v, c.e);
        if (std::isinf(c.quotient))
            EXPECT_EQ(q, c.quotient) << c.v;
        else
            EXPECT_NEAR(q, c.quotient, std::abs(c.quotient) * 1e-2 + 1e-300) << c.v << " " << c.e;
    }
}

} // namespace tick_label_text_test
