/*
 * Checks the mapping of a data value to an output range on linear, log and symlog scales. The
 * value and both ends of the domain go through the same transform, and the value's fraction
 * between the ends is then applied to the range. Tests cover known results, calls in mixed order,
 * non-finite results and the sign handling of the transform.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/plot/scales/scale_transform.hpp"

using namespace quivane::core;

namespace {

TEST(ScaleValueToRange, Kinds) {
    struct Case {
        const char* kind;
        double v, lo, hi, r0, r1, constant;
        double expected;
    };
    // On the log scale 10 lies halfway between 1 and 100, hence 0.5. The unknown kind "Log" is
    // mapped linearly: (10 - 1) / (100 - 1) = 9/99.
    const Case cases[] = {
        {"linear", 5, 0, 10, 0, 100, 1, 50},
        {"linear", 15, 0, 10, 0, 100, 1, 150}, // extrapolated
        {"linear", 0, 0, 10, 100, 0, 1, 100},  // reversed range
        {"log", 10, 1, 100, 0, 1, 1, 0.5},
        {"log", 1000, 1, 1000, 0, 60, 1, 60},
        {"symlog", 0, -10, 10, 0, 1, 1, 0.5},
        {"symlog", 10, -10, 10, 0, 1, 1, 1},
        {"symlog", -10, -10, 10, 0, 1, 5, 0},
        {"Log", 10, 1, 100, 0, 1, 1, 9.0 / 99.0}, // any other text maps linearly
        {"boundary", 0.25, 0, 1, 0, 1, 1, 0.25},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(scale_value_to_range(c.kind, c.v, c.lo, c.hi, c.r0, c.r1, c.constant), c.expected, 1e-12)
            << c.kind << " " << c.v;
}

// Calls that alternate between segments, kinds and constants (including ends that differ only by the sign
// of zero) give what the three transforms give, whatever was mapped before.
TEST(ScaleValueToRange, InterleavedSegments) {
    struct Call {
        ScaleKind kind;
        double v, lo, hi, constant;
    };
    const Call calls[] = {
        {ScaleKind::Symlog, 3, -10, 10, 1}, {ScaleKind::Symlog, 3, -10, 10, 5},
        {ScaleKind::Symlog, 3, -10, 20, 5}, {ScaleKind::Log, 3, 1, 100, 1},
        {ScaleKind::Symlog, 3, 1, 100, 1},  {ScaleKind::Log, 3, 1, 1000, 1},
        {ScaleKind::Symlog, 3, 0.0, 10, 1}, {ScaleKind::Symlog, 3, -0.0, 10, 1},
        {ScaleKind::Symlog, 3, -10, 10, 1}, {ScaleKind::Linear, 3, -10, 10, 1},
        {ScaleKind::Log, 3, 0.5, 100, 1},   {ScaleKind::Log, 3, 1, 100, 1},
    };
    // The second round makes the first call follow the last one, so every row is also checked
    // after a different predecessor.
    for (int round = 0; round < 2; ++round)
        for (const Call& c : calls) {
            const double t_lo = scale_transform(c.kind, c.lo, c.constant);
            // The range 10 to 50 gives the factor 40 and the offset 10. The comparison is exact,
            // so the order of operations here matters.
            const double expected = 40 * ((scale_transform(c.kind, c.v, c.constant) - t_lo) /
                                          (scale_transform(c.kind, c.hi, c.constant) - t_lo)) +
                                    10;
            EXPECT_EQ(scale_value_to_range(c.kind, c.v, c.lo, c.hi, 10, 50, c.constant), expected)
                << static_cast<int>(c.kind) << " " << c.lo << " " << c.hi << " " << c.constant;
        }
}

// Bad input yields a non-finite number and no error, so callers must test for it. Equal ends
// divide by zero: (1 - 2) / 0 is infinite.
TEST(ScaleValueToRange, NonFiniteResults) {
    EXPECT_TRUE(std::isnan(scale_value_to_range("log", -5, 1, 100, 0, 1, 1)));
    EXPECT_EQ(scale_value_to_range("log", 0, 1, 100, 0, 1, 1), -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(std::isfinite(scale_value_to_range("linear", 1, 2, 2, 0, 1, 1)));
    EXPECT_TRUE(std::isnan(scale_value_to_range("linear", std::nan(""), 0, 1, 0, 1, 1)));
}

// Symlog is odd and keeps the sign of zero: with constant 1, -1 gives -ln(1 + 1). The log kind
// uses the natural logarithm, whose base cancels out in the mapped fraction.
TEST(ScaleTransform, SymlogSigns) {
    EXPECT_NEAR(scale_transform("symlog", -1, 1), -std::log(2.0), 1e-15);
    double zero = scale_transform("symlog", 0.0, 1);
    EXPECT_EQ(zero, 0.0);
    EXPECT_FALSE(std::signbit(zero));
    EXPECT_TRUE(std::signbit(scale_transform("symlog", -0.0, 1)));
    EXPECT_TRUE(std::isnan(scale_transform("symlog", std::nan(""), 1)));
    EXPECT_EQ(scale_transform("log", std::exp(1.0), 1), 1.0);
}

} // namespace
