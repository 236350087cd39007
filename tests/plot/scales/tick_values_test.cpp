#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/plot/scales/tick_values.hpp"

using namespace quivane::core;

namespace tick_values_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr Loc kLoc{2, 1, 10};

Value nums(std::vector<double> values) {
    List items;
    for (double v : values)
        items.push_back(Value::number(v));
    return Value::list(std::move(items));
}

TEST(NiceLinearTicks, Table) {
    struct Case {
        std::uint64_t n;
        double lo;
        double hi;
        std::vector<double> ticks; // compared exactly
    };
    const Case cases[] = {
        {5, 0, 1, {0, 0.2, 0.4, 0.6, 0.8, 1}},
        {5, 0, 100, {0, 20, 40, 60, 80, 100}},
        {10, 0, 1, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}},
        {5, -0.05, 1.05, {0, 0.2, 0.4, 0.6, 0.8, 1}},
        {0, 0, 10, {0, 10}},
        {3, 2, 2, {}},
        {3, 5, 1, {}},
        {3, kNaN, 1, {}},
        {3, 0, INFINITY, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nice_linear_ticks(c.n, c.lo, c.hi), c.ticks) << c.n << " " << c.lo << " " << c.hi;
}

TEST(NiceLinearTicks, BoundedCount) {
    EXPECT_EQ(nice_linear_ticks(100000, 0, 1).size(), 10001u);
    EXPECT_EQ(nice_linear_ticks(std::numeric_limits<std::uint64_t>::max(), 0, 1).size(), 10001u);
    // A step this small puts the first index beyond 64 bits: it saturates at the largest index, and the
    // cap above it must not overflow.
    auto huge = nice_linear_ticks(std::numeric_limits<std::uint64_t>::max(), 1e300, 2e300);
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_TRUE(std::isfinite(huge[0]));
}

TEST(TicksForScale, Table) {
    // Fewer than three powers of ten inside: every digit is a major tick.
    std::vector<double> digits;
    for (double base : {1.0, 10.0, 100.0})
        for (int m = 1; m <= 9; ++m)
            if (m * base >= 2 && m * base <= 300)
                digits.push_back(m * base);
    struct Case {
        std::uint64_t n;
        ScaleKind kind;
        double lo;
        double hi;
        std::vector<double> ticks;
    };
    const Case cases[] = {
        // Three decades: the powers of ten are the majors (the digits become minor ticks).
        {5, ScaleKind::Log, 1, 1000, {1, 10, 100, 1000}},
        {5, ScaleKind::Log, 0.7, 1500, {1, 10, 100, 1000}},
        {5, ScaleKind::Log, 2, 300, digits},
        {10, ScaleKind::Log, 2, 3, nice_linear_ticks(10, 2, 3)},
        {5, ScaleKind::Log, 1, 1e10, {1, 100, 1e4, 1e6, 1e8, 1e10}},
        {5, ScaleKind::Symlog, -10, 10, {-10, -1, 0, 1, 10}},
    };
    for (const Case& c : cases) {
        std::vector<double> ticks = ticks_for_scale(c.n, c.kind, c.lo, c.hi);
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.lo << " " << c.hi;
        for (std::size_t i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i], c.ticks[i], std::abs(c.ticks[i]) * 1e-12);
    }
    EXPECT_EQ(nice_linear_ticks(10, 2, 3).size(), 11u);
    // A log domain reaching zero or below never loops over every exponent.
    EXPECT_TRUE(ticks_for_scale(5, ScaleKind::Log, 0, 10).size() < 100);
    EXPECT_TRUE(ticks_for_scale(5, ScaleKind::Log, -1, 10).empty());
}

// Symlog ticks: 0 and the decades beyond the linear band on each side, every few decades on wide domains,
// without a decade that crowds its inner neighbour; a nearly linear domain keeps nice linear ticks.
TEST(TicksForScale, SymlogDecades) {
    struct Case {
        double lo, hi, constant;
        std::vector<double> ticks;
    };
    const Case cases[] = {
        {-1000, 1000, 1, {-1000, -100, -10, 0, 10, 100, 1000}}, // ±1 would crowd 0
        {0, 1000, 1, {0, 1, 10, 100, 1000}},
        {-1, 1, 0.01, {-1, -0.1, 0, 0.1, 1}},
        {-5, 5, 1, {-4, -2, 0, 2, 4}}, // within a decade of the band: linear
        {-1e12, 1e12, 1, {-1e12, -1e9, -1e6, -1e3, 0, 1e3, 1e6, 1e9, 1e12}},
        {20, 5000, 1, {100, 1000}},
        {-300, -2, 1, {-100, -10}},
    };
    for (const Case& c : cases) {
        const std::vector<double> ticks = ticks_for_scale(5, ScaleKind::Symlog, c.lo, c.hi, c.constant);
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.lo << " " << c.hi;
        for (std::size_t i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i], c.ticks[i], std::abs(c.ticks[i]) * 1e-12)
                << c.lo << " " << c.hi << " " << i;
    }
    // Degenerate domains and constants do not loop or fail.
    EXPECT_TRUE(ticks_for_scale(5, ScaleKind::Symlog, 1, 1, 1).size() <= 1);
    EXPECT_TRUE(ticks_for_scale(5, ScaleKind::Symlog, -1e308, 1e308, 1e-300).size() < 40);
    EXPECT_TRUE(ticks_for_scale(5, ScaleKind::Symlog, kNaN, 1, 1).empty());
}

PlotAxis built(ArgMap options, double lo, double hi, std::string scale = "linear") {
    options["range"] = nums({lo, hi});
    options["scale"] = Value::text(scale);
    auto axis = build_axis("/doc.qui", std::move(options), "x", 0, "bottom", {}, kLoc);
    EXPECT_TRUE(axis.ok());
    return axis.ok() ? std::move(*axis) : PlotAxis{};
}

TEST(AxisMajorTicks, ExplicitCountsAndBrokenAxes) {
    // Explicit ticks come back as given, in their order.
    EXPECT_EQ(axis_major_ticks(built({{"ticks", nums({5, 1, 3})}}, 0, 10)), (std::vector<double>{5, 1, 3}));
    struct Count {
        Value count;
        std::size_t ticks;
    };
    const Count counts[] = {
        {Value::number(3.7), nice_linear_ticks(3, 0, 10).size()},
        {Value::number(-2), 2},   // 0 requested: one interval, 0 and 10
        {Value::text("many"), 6}, // no number: 5 intervals
    };
    for (const Count& c : counts)
        EXPECT_EQ(axis_major_ticks(built({{"_tick_count", c.count}}, 0, 10)).size(), c.ticks);

    // Two 49 mm pieces: two ticks each; a value shared by both pieces appears once.
    PlotAxis broken = built({{"breaks", Value::list({nums({4, 6})})}}, 0, 10);
    ASSERT_TRUE(axis_segments(broken, UnitContext{"/doc.qui"}, kLoc, 100).ok());
    EXPECT_EQ(axis_major_ticks(broken), (std::vector<double>{0, 2, 4, 6, 8, 10}));
    broken.segments = {{0, 4, 0, 49}, {4, 8, 51, 100}};
    EXPECT_EQ(axis_major_ticks(broken), (std::vector<double>{0, 2, 4, 6, 8}));
}

TEST(AxisMinorTicks, Table) {
    struct Case {
        PlotAxis axis;
        std::vector<double> majors;
        std::vector<double> minors;
    };
    std::vector<double> padded_minors{-0.04, -0.03, -0.02, -0.01};
    for (int i = 0; i < 5; ++i)
        for (int k = 1; k <= 4; ++k)
            padded_minors.push_back(i * 0.2 + k * 0.04);
    for (int k = 1; k <= 4; ++k)
        padded_minors.push_back(1 + k * 0.01);
    std::vector<double> log_minors;
    for (double base : {1.0, 10.0})
        for (int m = 2; m <= 9; ++m)
            log_minors.push_back(m * base);
    const Case cases[] = {
        {built({{"minor_ticks", Value::text("auto")}}, -0.05, 1.05),
         {0, 0.2, 0.4, 0.6, 0.8, 1},
         padded_minors},
        {built({{"minor_ticks", Value::text("auto")}}, 1, 100, "log"), {1, 10, 100}, log_minors},
        {built({{"minor_ticks", nums({0.25, 0.5})}}, 0, 1), {0, 0.5, 1}, {0.25}},
        {built({}, 0, 1), {0, 1}, {}},
    };
    for (const Case& c : cases) {
        std::vector<double> minors = axis_minor_ticks(c.axis, c.majors);
        ASSERT_EQ(minors.size(), c.minors.size());
        for (std::size_t i = 0; i < minors.size(); ++i)
            EXPECT_NEAR(minors[i], c.minors[i], 1e-12) << i;
    }
}

} // namespace tick_values_test
