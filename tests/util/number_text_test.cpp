#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "core/util/number_text.hpp"

using quivane::util::format_json_float;
using quivane::util::format_number;

TEST(NumberText, DisplayFormIsPositionalShortest) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {10.0, "10"},
        {-0.0, "-0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {2.5, "2.5"},
        {-123.25, "-123.25"},
        {1e23, "100000000000000000000000"},
        {123456.789, "123456.789"},
        {-0.000125, "-0.000125"},
        {9007199254740991.0, "9007199254740991"}, // the largest whole number written digit by digit
        {-9007199254740992.0, "-9007199254740992"},
        {9007199254740994.0, "9007199254740994"},
        {1.8446744073709552e19, "18446744073709552000"},
        {-7.0, "-7"},
        {0.3, "0.3"}, // one to four decimals, found without the shortest-digits search
        {-0.0625, "-0.0625"},
        {12345.6789, "12345.6789"},
        {99999999999.5, "99999999999.5"},
        {100000000000.5, "100000000000.5"},
        {0.00015, "0.00015"},
        {2.00001, "2.00001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_number(c.value), c.text) << c.text;
}

// Coordinates leave for SVG rounded to 1e-6 of the unit: float noise never reaches the text, a value
// already on the grid keeps its digits, and magnitudes where a double is coarser than the grid stay as
// they are. Factors keep 12 significant digits whatever their size.
TEST(NumberText, CoordinatesAndFactorsDropFloatNoise) {
    struct Case {
        double value;
        const char* coordinate;
        const char* factor;
    } cases[] = {
        {0.1 + 1.2, "1.3", "1.3"}, // 1.3000000000000003
        {9 - 1e-15, "9", "9"},     // 8.999999999999998
        {0.1 + 0.2, "0.3", "0.3"},
        {2.9545454545454573, "2.954545", "2.95454545455"},
        {-0.0000004, "0", "-0.0000004"}, // rounds to zero: no "-0"
        {-0.0, "-0", "-0"},
        {0.0000006, "0.000001", "0.0000006"},
        {123456789.1234567, "123456789.123457", "123456789.123"},
        {1e9 + 0.5, "1000000000.5", "1000000000.5"},
        {3e15 + 0.5, "3000000000000000.5", "3000000000000000"},
        {0.001 / 3, "0.000333", "0.000333333333333"},
        {1e-7 * 1.23456789012345, "0", "0.000000123456789012"},
        {-2.5000001, "-2.5", "-2.5000001"},
        {-0.0000015, "-0.000002", "-0.0000015"},
        {40.00000049, "40", "40.00000049"},
        {0.0100004, "0.01", "0.0100004"},
        {999999999.9999996, "1000000000", "1000000000"},
        // Rounding that carries into the whole part, zeros after the point kept, trailing ones dropped.
        {0.9999996, "1", "0.9999996"},
        {-1.9999999, "-2", "-1.9999999"},
        {5.0000123, "5.000012", "5.0000123"},
        {-12.3400001, "-12.34", "-12.3400001"},
        {999999999.9999999, "1000000000", "1000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quivane::util::format_coordinate(c.value), c.coordinate) << c.coordinate;
        EXPECT_EQ(format_number(quivane::util::round_factor(c.value)), c.factor) << c.factor;
    }
    EXPECT_TRUE(std::isnan(quivane::util::round_coordinate(std::nan(""))));
    EXPECT_EQ(quivane::util::round_coordinate(-INFINITY), -INFINITY);
    EXPECT_EQ(quivane::util::round_factor(INFINITY), INFINITY);
}

TEST(NumberText, JsonFloatKeepsKindAndUsesExponentAtExtremes) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {10.0, "10.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e300, "1.5e300"},
        {6.123233995736766e-17, "6.123233995736766e-17"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {0.5, "0.5"},
        {123.456, "123.456"},
        {-2.0, "-2.0"},
        {0.0, "0.0"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {INFINITY, "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_json_float(c.value), c.text) << c.text;
}

// The quick reader of plain decimals answers only where its one division is exact, and then with the
// correctly rounded value; everything else is left to the full reader.
TEST(NumberText, ExactShortDecimalAgreesWithTheFullReader) {
    const char* read[] = {"0",
                          "12",
                          "0.1",
                          ".5",
                          "5.",
                          "0.123456",
                          "123456789012345",
                          "900719925474099.2",
                          "9007199254740992",
                          "0000000000000000001.25"};
    for (const char* text : read) {
        std::optional<double> quick = quivane::util::exact_short_decimal(text);
        ASSERT_TRUE(quick.has_value()) << text;
        EXPECT_EQ(*quick, std::strtod(text, nullptr)) << text;
    }
    const char* left[] = {"",
                          ".",
                          "1..2",
                          "1.2.3",
                          "-1",
                          "+1",
                          "1e5",
                          "1 ",
                          "0x10",
                          "a",
                          "9007199254740993",
                          "900719925474099.3",
                          "3.0000000000000000000001"};
    for (const char* text : left)
        EXPECT_FALSE(quivane::util::exact_short_decimal(text).has_value()) << text;
}
