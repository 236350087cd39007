#include <numbers>
#include <optional>

#include <gtest/gtest.h>

#include "core/util/units.hpp"

namespace quivane::util {
namespace {

// Output depends on the exact doubles: these are the values every length and angle has been converted with.
static_assert(kMmPerPt == 0.35277777777777775);
static_assert(kDegreesPerRadian == 57.29577951308232);
static_assert(kRadiansPerDegree == 0.017453292519943295);

TEST(Units, MillimetresPerUnit) {
    struct Case {
        const char* unit;
        double dpi;
        std::optional<double> mm;
    };
    const Case cases[] = {
        {"mm", 96, 1.0},
        {"cm", 96, 10.0},
        {"in", 96, 25.4},
        {"inch", 96, 25.4},
        {"pt", 96, 25.4 / 72},
        {"px", 96, 25.4 / 96},
        {"px", 300, 25.4 / 300},
        {"MM", 96, std::nullopt},
        {"", 96, std::nullopt},
        {"deg", 96, std::nullopt},
        {"inches", 96, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mm_per_unit(c.unit, c.dpi), c.mm) << c.unit << " at " << c.dpi;
}

TEST(Units, AngleFormsAreNotInterchangeable) {
    // 3 degrees and 11 radians round differently in the two forms, which is why both exist: each caller
    // keeps the form its output has always been computed with.
    EXPECT_NE(radians_from_degrees(3.0), 3.0 * kRadiansPerDegree);
    EXPECT_NE(degrees_from_radians(11.0), 11.0 * kDegreesPerRadian);
}

} // namespace
} // namespace quivane::util
