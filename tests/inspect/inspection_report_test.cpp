/*
 * Checks the JSON report that build_inspection_report makes from a scene document: the page, the
 * warnings, and one record per plot group with its path, transform, axes and clip outline. Each
 * test fills a fresh SceneDocument, mostly with JSON nodes from plot_node that shared_nodes turns
 * into shared scene items, then builds the report and reads it back by key. The expected numbers
 * follow from plot_node's default frame and plot bounds, so changing those defaults changes the
 * results of several tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/json_writer.hpp"
#include "language/inspect/inspection_report.hpp"

using nlohmann::json;
using quivane::core::SceneDocument;
using quivane::language::build_inspection_report;

namespace {

json plot_node(json extra) {
    json node = {{"kind", "group"},
                 {"id", "p"},
                 {"x", 0},
                 {"y", 0},
                 {"width", 100},
                 {"height", 50},
                 {"plotBounds", {{"x", 10}, {"y", 5}, {"width", 80}, {"height", 40}}}};
    // A key in `extra` replaces the default value whole and is not merged into it, so a test that
    // passes its own plotBounds has to give all four members.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        node[it.key()] = it.value();
    return node;
}

// The top-level nodes of a document, shared as a load leaves them.
std::vector<quivane::core::ConstSceneItemPtr> shared_nodes(std::initializer_list<json> nodes) {
    std::vector<quivane::core::ConstSceneItemPtr> out;
    for (const json& node : nodes)
        out.push_back(std::make_shared<const quivane::core::SceneItem>(node));
    return out;
}

void expect_transform(const json& t, std::initializer_list<double> expected) {
    // The size check comes first because indexing a const array past its end is undefined; a
    // failure returns from this helper alone, and the calling test goes on.
    ASSERT_EQ(t.size(), 6u);
    std::size_t i = 0;
    for (double e : expected)
        EXPECT_NEAR(t[i++].get<double>(), e, 1e-12) << i;
}

} // namespace

TEST(InspectionReport, EmptySceneReportsPageAndWarnings) {
    SceneDocument doc;
    doc.width_mm = 80;
    // JSON has no NaN, so the writer gives null for this height; comparing the written text also
    // fixes the key order and the form 80.0.
    doc.height_mm = NAN;
    doc.warnings.push_back({"W_FONT", "m", "a.qui", {3, 7, 40}});
    json r = build_inspection_report(doc);
    EXPECT_EQ(
        quivane::util::write_json(r),
        R"({"page":{"height":null,"width":80.0},"plots":[],"schema_version":8,"units":"mm",)"
        R"("warnings":[{"code":"W_FONT","file":"a.qui","loc":{"column":7,"line":3,"offset":40},"message":"m"}]})");
}

TEST(InspectionReport, PathsAndPreOrderOfNestedPlots) {
    SceneDocument doc;
    json inner = plot_node({{"id", "inner"}});
    json outer = plot_node({{"id", "outer"}, {"children", {json{{"kind", "rect"}}, inner}}});
    json not_group = {{"kind", "rect"}, {"children", {plot_node({{"id", "hidden"}})}}};
    // Order matters, as paths are built from positions: outer is element 2, and inner is child 1
    // after a plain rect, hence "2/1". The plot under the rect at 0 must not appear, since the
    // children of a node that is not a group are not searched.
    doc.elements = shared_nodes({not_group, json{{"kind", "rect"}}, outer});
    json r = build_inspection_report(doc);
    ASSERT_EQ(r["plots"].size(), 2u);
    EXPECT_EQ(r["plots"][0]["id"], "outer");
    EXPECT_EQ(r["plots"][0]["path"], "2");
    EXPECT_EQ(r["plots"][1]["id"], "inner");
    EXPECT_EQ(r["plots"][1]["path"], "2/1");
}

TEST(InspectionReport, PageTransformOfScaledAndRotatedPlots) {
    SceneDocument doc;
    doc.elements =
        shared_nodes({plot_node({{"x", 10}, {"y", 20}, {"contentWidth", 200}, {"contentHeight", 100}}),
                      plot_node({{"rotation", 90}})});
    json r = build_inspection_report(doc);
    // The scale is frame over content, 100/200 and 50/100, both 0.5, and the position 10, 20 is
    // the translation. The second plot turns about its frame's centre (50, 25), which gives the
    // translation 50 + 25 = 75 and 25 - 50 = -25.
    expect_transform(r["plots"][0]["page_transform"], {0.5, 0, 0, 0.5, 10, 20});
    // The cosine of the rounded quarter turn is not exactly zero.
    EXPECT_EQ(quivane::util::write_json(r["plots"][1]["page_transform"]),
              "[6.123233995736766e-17,1.0,-1.0,6.123233995736766e-17,75.0,-25.0]");
}

TEST(InspectionReport, AxesSidesSegmentsAndGaps) {
    SceneDocument doc;
    json axes = {
        {"x", {{"domain", {0, 1}}, {"offset", 2}}},
        {"y", {{"domain", {0, 1}}, {"reverse", true}}},
        {"x2",
         {{"side", "top"},
          {"segments",
           {{{"domain", {0, 3}}, {"range", {0, 30}}}, {{"domain", {5, 9}}, {"range", {35, 80}}}}}}},
    };
    doc.elements = shared_nodes({plot_node({{"plotAxes", axes}})});
    json r = build_inspection_report(doc);
    // A const reference keeps [] from inserting a missing key, so each key read through it has to
    // exist in the report.
    const json& x = r["plots"][0]["axes"]["x"];
    EXPECT_EQ(x["side"], "bottom");
    EXPECT_EQ(x["gaps"], json::array());
    // Without segments of its own an axis gets a single one over the plot bounds' full width, 80;
    // ranges count from the bounds' edge, while start and end include its offset of 10, 5.
    EXPECT_EQ(x["segments"][0]["range"], json::array({0.0, 80.0}));
    EXPECT_EQ(x["segments"][0]["start"], json::array({10.0, 47.0})); // By + Bh + offset
    const json& y = r["plots"][0]["axes"]["y"];
    EXPECT_EQ(y["side"], "left");
    EXPECT_EQ(y["segments"][0]["range"], json::array({0.0, 40.0})); // [Bh, 0] swapped by reverse
    EXPECT_EQ(y["segments"][0]["end"], json::array({10.0, 45.0}));
    const json& x2 = r["plots"][0]["axes"]["x2"];
    ASSERT_EQ(x2["gaps"].size(), 1u);
    // The gap lies between the end of the first range and the start of the second, 35 - 30 = 5; on
    // the page it runs from 10 + 30 = 40 to 10 + 35 = 45 along the top edge, y = 5.
    EXPECT_EQ(x2["gaps"][0]["width"].get<double>(), 5.0);
    EXPECT_EQ(x2["gaps"][0]["domain"], json::array({3, 5}));
    EXPECT_EQ(x2["gaps"][0]["start"], json::array({40.0, 5.0}));
    EXPECT_EQ(x2["gaps"][0]["end"], json::array({45.0, 5.0}));
}

TEST(InspectionReport, ProjectionAndClipBoundary) {
    SceneDocument doc;
    json with_clip = plot_node({{"plotProjection", {{"kind", "polar"}}},
                                {"children", {json{{"id", "plot-data"}, {"clipPath", "M0,0"}}}}});
    json without_clip =
        plot_node({{"plotProjection", {{"kind", "polar"}}}, {"children", {json{{"id", "plot-data"}}}}});
    // A clipPath on the plot-data child is not enough: without plotProjection the report leaves
    // out both keys, and a projection without a clipPath leaves out clip_boundary alone.
    json cartesian = plot_node({{"children", {json{{"id", "plot-data"}, {"clipPath", "M0,0"}}}}});
    doc.elements = shared_nodes({with_clip, without_clip, cartesian});
    json r = build_inspection_report(doc);
    EXPECT_EQ(r["plots"][0]["clip_boundary"], "M0,0");
    EXPECT_TRUE(r["plots"][1].contains("projection"));
    EXPECT_FALSE(r["plots"][1].contains("clip_boundary"));
    EXPECT_FALSE(r["plots"][2].contains("projection"));
    EXPECT_FALSE(r["plots"][2].contains("clip_boundary"));
}
