/*
 * Checks the numeric helpers behind the plot layers directly on plain vectors, without an
 * interpreter: filtering, reductions, histogram heights, axis extents, validity masks and
 * outlines. NaN stands for missing data here, and several tests fix how a helper treats it, since
 * helpers differ on that. Outlines are built in two calls that share one PointList, the first side
 * and then the other side reversed. The last test covers copying, moving and growing that list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/plot/layers/layer_statistics.hpp"

using namespace quivane::core;

namespace layer_statistics_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<LayerPoint> points_of(const PointList& list) {
    return {list.begin(), list.end()};
}

TEST(LayerStatistics, FiltersAndReductions) {
    EXPECT_EQ(sorted_finite_values(std::vector<double>{3, kNaN, -kInf, 1, 2}),
              (std::vector<double>{1, 2, 3}));
    // The two zeros compare equal, so a plain less-than sort could leave 0.0 in front. The sign
    // check demands that −0.0 comes first, which makes the order fixed.
    const auto zeros = sorted_finite_values(std::vector<double>{0.0, -0.0});
    ASSERT_EQ(zeros.size(), 2u);
    EXPECT_TRUE(std::signbit(zeros[0]));
    // Index 1 is the one place where both lists are finite, so a single entry remains.
    EXPECT_EQ(finite_pair_values(std::vector<double>{1, 2, kNaN}, std::vector<double>{kNaN, 1, 1}),
              std::vector<double>{2});
    // With nothing to compare the result is +infinity, which loses against any finite number in a
    // later minimum.
    EXPECT_EQ(min_ignoring_nan(std::vector<double>{}), kInf);
    EXPECT_EQ(min_ignoring_nan(std::vector<double>{kNaN}), kInf);
    EXPECT_EQ(min_ignoring_nan(std::vector<double>{kNaN, 2, 1}), 1);
    EXPECT_EQ(max_ignoring_nan(std::vector<double>{kNaN}, std::vector<double>{-3, 4}), 4);
    EXPECT_FALSE(is_strictly_increasing(std::vector<double>{1, 2, 2}));
    // The helper lets a pair with a NaN pass; the histogram refuses NaN edges itself.
    EXPECT_TRUE(is_strictly_increasing(std::vector<double>{1, kNaN, 0}));
    EXPECT_TRUE(any_infinite(std::vector<double>{kNaN}, std::vector<double>{-kInf}));
    EXPECT_FALSE(any_infinite(std::vector<double>{kNaN, 1}));
}

TEST(LayerStatistics, SeriesArithmetic) {
    // The count comes first: five points from 0 to 1 lie 0.25 apart. A count of one gives the end
    // value 3, not the start.
    EXPECT_EQ(linspace(5, 0, 1), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(linspace(1, 3, 7), std::vector<double>{3});
    EXPECT_TRUE(linspace(0, 3, 7).empty());
    const auto kde = gaussian_kde(std::vector<double>{0}, std::vector<double>{0}, 1);
    EXPECT_NEAR(kde[0], 1 / std::sqrt(2 * M_PI), 1e-15);
    // Without samples the estimate is NaN and not 0, so callers have to handle an empty sample
    // themselves.
    EXPECT_TRUE(std::isnan(gaussian_kde(std::vector<double>{0}, std::vector<double>{}, 1)[0]));

    struct Case {
        const char* stat;
        std::vector<double> heights;
    };
    // The counts 1 and 3 have the total 4. Probability divides by 4; density divides by the bin
    // widths 1 and 2 as well, so 3 / (4 · 2) = 0.375.
    for (const Case& c :
         {Case{"probability", {0.25, 0.75}}, Case{"density", {0.25, 0.375}}, Case{"count", {1, 3}}})
        EXPECT_EQ(
            normalize_histogram_counts(std::vector<double>{1, 3}, c.stat, 4, std::vector<double>{0, 1, 3}),
            c.heights)
            << c.stat;
}

TEST(LayerStatistics, ValueAxisExtents) {
    const std::vector<double> v{2, 0, 0};
    const std::vector<double> b{0, 0, 1};
    // The stacked ends v + b are 2, 0, 1 and the baselines are 0, 0, 1; leaving out the zeros
    // gives 2, 1, 1. The second helper keeps one entry per pair, the zero included.
    EXPECT_EQ(stacked_extent(v, b, 0, 3), (std::vector<double>{2, 1, 1}));
    EXPECT_EQ(value_baseline_extent(v, b, 0, 3), (std::vector<double>{2, 0, 1}));
    // NaN baselines count as non-zero when stacking and are skipped for absolute extents.
    EXPECT_EQ(stacked_extent(std::vector<double>{1}, std::vector<double>{kNaN}, 0, 1).size(), 2u);
    EXPECT_TRUE(value_baseline_extent(std::vector<double>{1}, std::vector<double>{kNaN}, 0, 1).empty());
}

TEST(LayerStatistics, OutlinesAndMasks) {
    const std::vector<double> x{0, 1, 2};
    EXPECT_EQ(
        valid_point_mask(x, std::vector<double>{1, kNaN, 3}, "line", {}, {}, {}, nullptr, nullptr, 0, 3),
        (std::vector<std::uint8_t>{1, 0, 1}));
    // A band needs both of its edges finite: the second point fails on its NaN and the third on
    // its infinite other edge.
    EXPECT_EQ(valid_point_mask(x, std::vector<double>{1, kNaN, 3}, "band", std::vector<double>{2, 2, kInf},
                               {}, {}, nullptr, nullptr, 0, 3),
              (std::vector<std::uint8_t>{1, 0, 0}));

    // The outline between two crossing series keeps the lower edge below the upper one.
    const std::vector<double> xs{0, 1};
    const std::vector<double> p{1, 3};
    const std::vector<double> q{2, 1};
    // The lower edge takes the smaller series at each x, 1 and 1. The second call appends the
    // larger ones from right to left, 3 and then 2, so it has to come after the first.
    PointList outline = band_lower_points(xs, p, q, 0, 2);
    extend_band_upper_reversed(outline, xs, p, q, 0, 2);
    EXPECT_EQ(points_of(outline), (std::vector<LayerPoint>{{0, 1}, {1, 1}, {1, 3}, {0, 2}}));

    const std::vector<double> grid{0, 1, 2};
    const std::vector<double> density{0, 1, 0};
    // The centre is 2 and the full width 0.8, so density 1 reaches 0.4 to either side, 1.6 and
    // 2.4. Zero density puts both sides on the centre, which is why (2, 2) appears twice.
    PointList violin = violin_side_points(grid, density, 0, 3, false, 2, 1, 0.8);
    extend_violin_other_side_reversed(violin, grid, density, 0, 3, false, 2, 1, 0.8);
    EXPECT_EQ(points_of(violin),
              (std::vector<LayerPoint>{{2, 0}, {1.6, 1}, {2, 2}, {2, 2}, {2.4, 1}, {2, 0}}));

    const LayerShape bar = bar_rectangle_shape(false, "red", {}, "black", 0.1, 1, 1, 0.8, 0, 5);
    EXPECT_EQ(points_of(bar.points), (std::vector<LayerPoint>{{0.6, 0}, {1.4, 0}, {1.4, 5}, {0.6, 5}}));
    EXPECT_TRUE(bar.closed);
    EXPECT_EQ(bar.stroke(), "black");
}

TEST(LayerStatistics, OptionReadingAndJson) {
    ArgMap args;
    EXPECT_EQ(number_list_or_fill(args, "baseline", 3, 0), (std::vector<double>{0, 0, 0}));
    args["baseline"] = Value::number(2);
    EXPECT_EQ(number_list_or_fill(args, "baseline", 3, 0), (std::vector<double>{2, 2, 2}));
    // A list comes back with its own length, here 2 although 3 were asked for, so checking the
    // length is left to the caller.
    args["baseline"] = Value::list({Value::number(1), Value::number(2)});
    EXPECT_EQ(number_list_or_fill(args, "baseline", 3, 0), (std::vector<double>{1, 2}));
    args["baseline"] = Value::text("low");
    EXPECT_EQ(number_list_or_fill(args, "baseline", 3, 0), (std::vector<double>{0, 0, 0}));

    // A bare number is taken in the default unit mm, 2 pt becomes 2 · 25.4 / 72 mm, and a text
    // gives NaN in its place so that the indices still match.
    const auto lengths =
        lengths_or_nan({Value::number(1), Value::text("a"), Value::number(2, "pt")}, "mm", 96);
    EXPECT_EQ(lengths[0], 1);
    EXPECT_TRUE(std::isnan(lengths[1]));
    EXPECT_NEAR(lengths[2], 2 * 25.4 / 72, 1e-12);

    // JSON has no notation for NaN or infinity, so they become null and the array keeps its
    // length.
    EXPECT_EQ(f64_slice_to_json_array(std::vector<double>{1, kNaN, kInf}).dump(), "[1.0,null,null]");
}

TEST(PointList, KeepsOnePointInlineAndGrows) {
    PointList list;
    list.push_back({1, 2});
    // Copied before the list grows, so its size must still be 1 afterwards.
    PointList copy = list;
    for (int i = 0; i < 10; ++i)
        list.push_back({double(i), 0});
    EXPECT_EQ(list.size(), 11u);
    EXPECT_EQ(list[0], (LayerPoint{1, 2}));
    // The first point plus ten more make eleven, so index 10 holds the point added for i = 9.
    EXPECT_EQ(list[10], (LayerPoint{9, 0}));
    EXPECT_EQ(copy.size(), 1u);
    PointList moved = std::move(list);
    EXPECT_EQ(moved.size(), 11u);
    // Assigns a grown list over one that holds a single point; both must then have the same
    // points.
    copy = moved;
    EXPECT_EQ(points_of(copy), points_of(moved));
}

} // namespace layer_statistics_test
