// Whether a legend's box hides drawn data: outlines, filled rings, markers and grid extents mapped through
// their axes into the plot area.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "builder_support.hpp"
#include "core/plot/builder/data_cover.hpp"

using namespace quivane::core;
using namespace quivane::core::builder_testing;

namespace data_cover_testing {

const CoverBox kBox{10, 10, 20, 20};

TEST(DataCover, OutlinesAndDiscs) {
    struct Case {
        const char* what;
        std::vector<Point> points;
        bool closed;
        bool filled;
        bool meets;
    };
    const Case cases[] = {
        {"segment through the box", {{0, 15}, {30, 15}}, false, false, true},
        {"segment past a corner", {{0, 9}, {9, 0}}, false, false, false},
        {"diagonal across a corner", {{5, 17}, {17, 5}}, false, false, true},
        {"vertex inside", {{0, 0}, {15, 15}, {30, 0}}, false, false, true},
        {"closing edge crosses", {{0, 12}, {5, 30}, {30, 30}, {30, 12}}, true, false, true},
        {"same ring left open", {{0, 12}, {5, 30}, {30, 30}, {30, 12}}, false, false, false},
        {"filled ring around the box", {{0, 0}, {30, 0}, {30, 30}, {0, 30}}, true, true, true},
        {"unfilled ring around the box", {{0, 0}, {30, 0}, {30, 30}, {0, 30}}, true, false, false},
        {"single point outside", {{25, 25}}, false, false, false},
        {"nothing", {}, false, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outline_meets_box(c.points, c.closed, c.filled, kBox), c.meets) << c.what;
    EXPECT_TRUE(disc_meets_box({21, 15}, 1.5, kBox));
    EXPECT_FALSE(disc_meets_box({22, 22}, 2.5, kBox)); // the corner is 2.83 away
    EXPECT_TRUE(disc_meets_box({15, 15}, 0.1, kBox));
}

// An outline indexed for many box tests answers as the plain test does: the cases above, and long noisy
// lines (open, closed, filled, some with a point that is not a number) against boxes all over and around
// them, of every size from a speck to the whole.
TEST(DataCover, IndexedOutlinesAnswerAsThePlainTest) {
    const std::vector<Point> cases[] = {
        {{0, 15}, {30, 15}},
        {{0, 12}, {5, 30}, {30, 30}, {30, 12}},
        {{0, 0}, {30, 0}, {30, 30}, {0, 30}},
        {{25, 25}},
        {},
    };
    for (const std::vector<Point>& points : cases)
        for (bool closed : {false, true})
            for (bool filled : {false, true})
                EXPECT_EQ(IndexedOutline(points, closed, filled).meets_box(kBox),
                          outline_meets_box(points, closed, filled, kBox))
                    << points.size() << " points, closed " << closed << ", filled " << filled;

    std::uint32_t state = 17;
    auto random = [&](double lo, double hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * ((state >> 8) / 16777216.0);
    };
    std::vector<Point> wave, ring, broken;
    for (int i = 0; i < 3000; ++i) {
        wave.push_back({i * 0.03, 40 + 30 * std::sin(i * 0.01) + random(-5, 5)});
        const double a = i * 2 * 3.141592653589793 / 3000, r = 30 + random(-3, 3);
        ring.push_back({50 + r * std::cos(a), 50 + r * std::sin(a)});
    }
    broken = wave;
    broken[1234].y = std::nan("");
    int meeting = 0, missing = 0;
    for (const std::vector<Point>* points : {&wave, &ring, &broken})
        for (bool closed : {false, true})
            for (bool filled : {false, true}) {
                const IndexedOutline indexed(*points, closed, filled);
                for (int k = 0; k < 400; ++k) {
                    const double x = random(-10, 100), y = random(-10, 100);
                    const double size = k % 4 == 0 ? random(0, 0.2) : random(0, 40);
                    const CoverBox box{x, y, x + size, y + size * random(0.2, 2)};
                    const bool meets = outline_meets_box(*points, closed, filled, box);
                    (meets ? meeting : missing) += 1;
                    ASSERT_EQ(indexed.meets_box(box), meets)
                        << "box " << box.left << ", " << box.top << ", " << box.right << ", " << box.bottom
                        << " closed " << closed << " filled " << filled;
                }
            }
    // Both answers come up often.
    EXPECT_GT(meeting, 1000);
    EXPECT_GT(missing, 1000);
}

TEST(DataCover, LayersThroughTheirAxes) {
    // x: [0, 10] over 0..100 mm, y: [0, 10] over 50..0 mm, in an area at (5, 5).
    const std::vector<PlotAxis> axes = {plain_axis("x", 0, 10, 0, 100), plain_axis("y", 0, 10, 50, 0)};
    const PlotArea area{5, 5, 100, 50};
    const CoverBox top_right{80, 6, 104, 16}; // a legend in the top right corner
    PreparedLayer tall_bar;
    tall_bar.kind = "bar";
    tall_bar.shapes.push_back(closed_shape({{8.6, 0}, {9.4, 0}, {9.4, 9.5}, {8.6, 9.5}}));
    PreparedLayer low_bar = tall_bar;
    low_bar.shapes = {closed_shape({{8.6, 0}, {9.4, 0}, {9.4, 5}, {8.6, 5}})};
    PreparedLayer marker;
    marker.kind = "scatter";
    marker.shapes.push_back(marker_shape(9, 9.9)); // 2 mm marker just above the box's bottom edge
    PreparedLayer heat;
    heat.kind = "heatmap";
    heat.extent = std::array<double, 4>{0, 10, 0, 10};
    PreparedLayer elsewhere = tall_bar;
    elsewhere.y_axis = "y2"; // no such axis: not drawn
    for (const auto& [what, layer, meets] :
         {std::tuple{"tall bar under the legend", tall_bar, true}, std::tuple{"low bar", low_bar, false},
          std::tuple{"marker", marker, true}, std::tuple{"heat map extent", heat, true},
          std::tuple{"layer of a missing axis", elsewhere, false}}) {
        const std::vector<PreparedLayer> layers = {layer};
        EXPECT_EQ(cartesian_data_meets_box(layers, axes, area, top_right), meets) << what;
    }
}

} // namespace data_cover_testing
