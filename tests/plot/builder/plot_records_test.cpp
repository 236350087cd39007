/*
 * Checks the JSON written for a drawn plot: the axis records, the named bounding boxes and the
 * basic path, line and group nodes. The inputs are made by hand, so no plot or interpreter is
 * needed. Several cases show how values that JSON cannot hold, infinity and NaN, are turned into
 * null.
 */
#include <gtest/gtest.h>

#include <vector>

#include "builder_support.hpp"
#include "core/plot/builder/plot_nodes.hpp"
#include "core/plot/builder/plot_records.hpp"

using namespace quivane::core;
using namespace quivane::core::builder_testing;
using json = nlohmann::json;

TEST(PlotRecords, AxesSortedByNameLaterDuplicateWins) {
    // The two axes named "y" differ in domain and direction, so the output shows which one was
    // kept and that nothing of the first is left over.
    std::vector<PlotAxis> axes{plain_axis("x", 0, 10, 0, 60), plain_axis("y", -1, 1, 40, 0),
                               plain_axis("top_axis", 1, 100, 0, 60, ScaleKind::Log),
                               plain_axis("y", 5, 6, 40, 0)};
    axes[2].side = "top";
    axes[2].offset = 2.5;
    axes[1].reverse = true;
    axes[0].domain_lo = -kInf;
    const json out = write_plot_axes(axes);
    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"top_axis", "x", "y"}));
    EXPECT_EQ(out["y"]["domain"], json::parse("[5.0, 6.0]")); // the later "y"
    EXPECT_EQ(out["y"]["reverse"], false);
    // The infinite end must be stored as a real null; nlohmann would keep an infinity as a number
    // until it is dumped, and the comparison would fail. The segment below still has its finite 0.
    EXPECT_EQ(out["x"]["domain"], json::parse("[null, 10.0]"));
    EXPECT_EQ(out["x"]["segments"], json::parse(R"([{"domain": [0.0, 10.0], "range": [0.0, 60.0]}])"));
    EXPECT_EQ(out["top_axis"]["scale"], "log");
    EXPECT_EQ(out["top_axis"]["side"], "top");
    EXPECT_EQ(out["top_axis"]["offset"], 2.5);
    EXPECT_EQ(out["top_axis"]["constant"], 1.0);
    EXPECT_EQ(write_plot_axes({}), json::object());
}

// The box is the extent after rotation, measured in the coordinates in which the node is placed.
TEST(PlotRecords, NamedBoxBounds) {
    struct Case {
        const char* name;
        json node;
        std::array<double, 4> box; // left, top, right, bottom
    };
    const Case cases[] = {
        {"plain", json{{"x", 1}, {"y", 2}, {"width", 10}, {"height", 4}, {"rotation", 0}}, {1, 2, 11, 6}},
        // 10 × 4 centred at (50, 70), turned a quarter: 4 wide and 10 high about the same centre.
        {"rotated",
         json{{"x", 45}, {"y", 68}, {"width", 10}, {"height", 4}, {"rotation", 90}},
         {48, 65, 52, 75}},
    };
    for (const Case& c : cases) {
        const json out = named_box_bounds(c.node, "x.tick:0.5");
        EXPECT_EQ(out["name"], "x.tick:0.5");
        EXPECT_NEAR(out["left"].get<double>(), c.box[0], 1e-9) << c.name;
        EXPECT_NEAR(out["top"].get<double>(), c.box[1], 1e-9) << c.name;
        EXPECT_NEAR(out["right"].get<double>(), c.box[2], 1e-9) << c.name;
        EXPECT_NEAR(out["bottom"].get<double>(), c.box[3], 1e-9) << c.name;
    }
}

TEST(PlotNodes, PolygonLineAnchorAndGroup) {
    const std::vector<Point> triangle{{0, 0}, {4, 0}, {4, 3}};
    const json polygon = make_polygon_path_node(triangle, true, "#ff0000", "#000000", 50, kNaN, 0.2);
    EXPECT_EQ(polygon["d"], "M0,0 L4,0 L4,3 Z");
    EXPECT_EQ(polygon["fillRule"], "evenodd");
    EXPECT_EQ(polygon["width"], 50.0); // the box, not the points' extent
    // NaN stands for an unknown height and must already be null in the node, not only in the
    // dumped text.
    EXPECT_TRUE(polygon["height"].is_null());
    EXPECT_EQ(polygon["x"], 0.0);

    const json line = make_line_segment_node({1, 2}, {3, 4}, "#000000", 50, 40, 0.1);
    EXPECT_EQ(line["d"], "M1,2 L3,4");
    EXPECT_EQ(line["fill"], "none");

    json label{{"width", 10}, {"height", 4}};
    // The anchor is a fraction of the node's own size: x = 20 - 0.5 * 10 = 15 and y = 30 - 0.5 * 4
    // = 28.
    place_node_at_anchor(label, 20, 30, 0.5, 0.5);
    EXPECT_EQ(label["x"], 15.0);
    EXPECT_EQ(label["y"], 28.0);
    json bare = json::object();
    // A node without width and height counts as having no size, so it lands on the anchor point
    // itself.
    place_node_at_anchor(bare, 20, 30, 0.5, 0.5);
    EXPECT_EQ(bare["x"], 20.0);

    const json group = make_group_node(json::array(), 50, 40);
    EXPECT_EQ(group["kind"], "group");
    EXPECT_EQ(group["children"], json::array());
    EXPECT_EQ(group["contentWidth"], 50.0);
    EXPECT_EQ(group["contentHeight"], 40.0);
}
