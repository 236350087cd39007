// Whether a legend's box hides drawn data: outlines, filled rings, markers and grid extents mapped through
// their axes into the plot area.

#include <gtest/gtest.h>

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
