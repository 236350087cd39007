/*
 * Checks how markers become JSON points nodes and how neighbouring nodes merge. make_points_node
 * turns one shape and position into a node; batch_marker_nodes joins adjacent nodes that share
 * marker and stroke, adding per-point arrays once size, opacity or fill differs. MarkerBatcher
 * reaches the same result one marker at a time, from full shapes or from compact layer markers, so
 * its tests compare two routes to one output. Order matters, since a node of another kind ends a
 * run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_support.hpp"
#include "core/plot/builder/marker_nodes.hpp"

using namespace quivane::core;
using namespace quivane::core::builder_testing;
using json = nlohmann::json;

namespace {

// Arguments left out are equal between calls, so two nodes differ just in what a test names. Size
// and opacity come from marker_shape and show up as 2.0 and 1.0 in the merged arrays below.
json points_node(std::string marker, json fill, std::string stroke = "#000000", double width = 0.1,
                 double px = 1, double py = 2) {
    return make_points_node(marker_shape(0, 0, std::move(marker), std::move(fill), std::move(stroke), width),
                            px, py, 50, 40);
}

} // namespace

TEST(MarkerNodes, PointsNodeKeys) {
    LayerShape shape = marker_shape(0, 0, "diamond", "#ff0000", "#000000", 0.25);
    shape.opacity = 0.4;
    const json node = make_points_node(shape, 3, kNaN, 50, 40);
    EXPECT_EQ(node["kind"], "points");
    // A NaN coordinate has to be stored as a real null: the JSON library would keep NaN as a
    // number, which equals neither null nor itself.
    EXPECT_EQ(node["positions"], json::parse("[3.0, null]"));
    EXPECT_EQ(node["marker"], "diamond");
    EXPECT_EQ(node["markerSize"], 2.0);
    EXPECT_EQ(node["markerFill"], "#ff0000");
    EXPECT_EQ(node["color"], "#ff0000");
    EXPECT_EQ(node["markerStroke"], "#000000");
    EXPECT_EQ(node["markerStrokeWidth"], 0.25);
    EXPECT_EQ(node["pointOpacity"], 0.4);
    EXPECT_EQ(node["opacity"], 1.0);
    EXPECT_EQ(node["width"], 50.0);
    EXPECT_FALSE(node.contains("markerSizes"));
}

TEST(MarkerNodes, BatchingRuns) {
    const json path = json{{"kind", "path"}, {"d", "M0,0"}};
    // Both vectors run parallel to the expected output, one entry per node, so {1, 0, 1} reads as
    // a one-point node, the path, and another one-point node.
    struct Case {
        const char* name;
        std::vector<json> input;
        std::vector<std::size_t> points_per_node; // 0 for a node that is not a points node
        std::vector<bool> has_arrays;
    };
    const Case cases[] = {
        {"three alike merge without per-point values",
         {points_node("circle", "#ff0000"), points_node("circle", "#ff0000"),
          points_node("circle", "#ff0000")},
         {3},
         {false}},
        {"a later fill gives every point its own",
         {points_node("circle", "#ff0000"), points_node("circle", "#ff0000"),
          points_node("circle", "#00ff00")},
         {3},
         {true}},
        {"different markers stay apart",
         {points_node("circle", "#ff0000"), points_node("square", "#ff0000")},
         {1, 1},
         {false, false}},
        {"different fills merge",
         {points_node("circle", "#ff0000"), points_node("circle", "#00ff00")},
         {2},
         {true}},
        {"different stroke colours stay apart",
         {points_node("circle", "#ff0000", "#000000"), points_node("circle", "#ff0000", "#111111")},
         {1, 1},
         {false, false}},
        {"different stroke widths stay apart",
         {points_node("circle", "#ff0000", "#000000", 0.1), points_node("circle", "#ff0000", "#000000", 0.2)},
         {1, 1},
         {false, false}},
        {"a path ends the run",
         {points_node("circle", "#ff0000"), path, points_node("circle", "#ff0000")},
         {1, 0, 1},
         {false, false, false}},
        {"a single node stays as it is", {points_node("circle", "#ff0000")}, {1}, {false}},
        {"a non-finite position still merges",
         {points_node("circle", "#ff0000"), points_node("circle", "#ff0000", "#000000", 0.1, kNaN, kInf)},
         {2},
         {false}},
    };
    for (const Case& c : cases) {
        const std::vector<json> out = batch_marker_nodes(c.input);
        // Asserted before the loop, which indexes both expectation lists by output position and
        // would read past their end if more nodes came out.
        ASSERT_EQ(out.size(), c.points_per_node.size()) << c.name;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (c.points_per_node[i] == 0) {
                EXPECT_EQ(out[i], path) << c.name;
                continue;
            }
            EXPECT_EQ(out[i]["positions"].size(), 2 * c.points_per_node[i]) << c.name;
            // The three arrays appear together or not at all: a fill that differs also brings
            // sizes and opacities, even where those are equal.
            for (const char* key : {"markerSizes", "pointOpacities", "markerFills"}) {
                EXPECT_EQ(out[i].contains(key), c.has_arrays[i]) << c.name << " " << key;
                if (c.has_arrays[i])
                    EXPECT_EQ(out[i][key].size(), c.points_per_node[i]) << c.name << " " << key;
            }
        }
    }
}

// Per-point values made at the first point that differs hold the node's own values for the points before.
TEST(MarkerNodes, PerPointValuesStartAtTheFirstDifference) {
    std::vector<json> nodes = {points_node("circle", "#ff0000"), points_node("circle", "#ff0000"),
                               points_node("circle", "#ff0000")};
    // The first two points are alike and need no arrays, so their 1.0 has to be filled in when the
    // third brings 0.5. The equal sizes and fills are then written out three times as well.
    nodes[2]["pointOpacity"] = 0.5;
    const std::vector<json> out = batch_marker_nodes(nodes);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["pointOpacities"], json::parse("[1.0, 1.0, 0.5]"));
    EXPECT_EQ(out[0]["markerFills"], json::parse(R"(["#ff0000", "#ff0000", "#ff0000"])"));
    EXPECT_EQ(out[0]["markerSizes"], json::parse("[2.0, 2.0, 2.0]"));
}

TEST(MarkerNodes, MergedFillsInOrderFirstFillKept) {
    // A fill may be a JSON object as well as a colour string and merges the same way. The single
    // markerFill and color stay those of the first point, so in a merged node they do not describe
    // the later ones.
    const std::vector<json> out =
        batch_marker_nodes({points_node("circle", "#ff0000", "#000000", 0.1, 1, 2),
                            points_node("circle", "#00ff00", "#000000", 0.1, 3, 4),
                            points_node("circle", json{{"kind", "gradient"}}, "#000000", 0.1, kNaN, 6)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["markerFills"], json::parse(R"(["#ff0000", "#00ff00", {"kind": "gradient"}])"));
    EXPECT_EQ(out[0]["markerFill"], "#ff0000");
    EXPECT_EQ(out[0]["color"], "#ff0000");
    EXPECT_EQ(out[0]["positions"], json::parse("[1.0, 2.0, 3.0, 4.0, null, 6.0]"));
    EXPECT_EQ(out[0]["markerSizes"], json::parse("[2.0, 2.0, 2.0]"));
}

// Batching nodes that are already batches (the layers of a polar plot are batched once more as a whole)
// keeps one size, opacity and fill per point.
TEST(MarkerNodes, BatchesOfBatchesKeepEveryPointsPaint) {
    // These two nodes are alike, so their batch carries one shared fill and no arrays, while
    // scatter carries arrays of three. Joining them must repeat the shared blue twice and then
    // append the three, giving five fills for ten coordinates.
    const std::vector<json> line =
        batch_marker_nodes({points_node("circle", "#0000ff", "#000000", 0.1, 1, 1),
                            points_node("circle", "#0000ff", "#000000", 0.1, 2, 2)});
    const std::vector<json> scatter =
        batch_marker_nodes({points_node("circle", "#ff0000", "#000000", 0.1, 3, 3),
                            points_node("circle", "#00ff00", "#000000", 0.1, 4, 4),
                            points_node("circle", "#ff0000", "#000000", 0.1, 5, 5)});
    const std::vector<json> out = batch_marker_nodes({line[0], scatter[0]});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["positions"].size(), 10u);
    EXPECT_EQ(out[0]["markerFills"],
              json::parse(R"(["#0000ff", "#0000ff", "#ff0000", "#00ff00", "#ff0000"])"));
    EXPECT_EQ(out[0]["markerSizes"].size(), 5u);
    EXPECT_EQ(out[0]["pointOpacities"].size(), 5u);
}

// The batcher that drawing uses builds exactly what batching the single nodes gives.
TEST(MarkerNodes, BatcherMatchesBatchingOfSingleNodes) {
    // Shapes 0 and 1 differ in fill and opacity yet share a node; 3 to 6 share marker, stroke and
    // width, with a new fill at 6; 7 to 9 are stars that differ in size alone.
    std::vector<LayerShape> shapes;
    shapes.push_back(marker_shape(0, 0, "circle", "#ff0000"));
    shapes.push_back(marker_shape(0, 0, "circle", "#00ff00"));
    shapes.push_back(marker_shape(0, 0, "square", "#00ff00"));
    shapes.push_back(marker_shape(0, 0, "square", "#00ff00", "#000000", 0.3));
    shapes.push_back(shapes.back());                                           // the same paint record
    shapes.push_back(marker_shape(0, 0, "square", "#00ff00", "#000000", 0.3)); // an equal one
    shapes.push_back(marker_shape(0, 0, "square", "#0000ff", "#000000", 0.3));
    shapes.push_back(marker_shape(0, 0, "star", "#0000ff"));
    shapes.push_back(marker_shape(0, 0, "star", "#0000ff"));
    shapes.push_back(marker_shape(0, 0, "star", "#0000ff"));
    shapes[1].opacity = 0.5;
    // NaN is unequal to itself, so comparing raw sizes would see a difference between 7 and 8. The
    // first real one comes at 9, whose size is finite.
    shapes[7].marker_size = kNaN;
    shapes[8].marker_size = kInf; // as null, the same size as NaN
    const json path = json{{"kind", "path"}};

    std::vector<json> singles;
    std::vector<json> batched;
    // Nodes go straight into batched, which is compared at the end without any closing call, so it
    // must be complete after each add.
    MarkerBatcher batcher(batched, 50, 40);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        singles.push_back(make_points_node(shapes[i], double(i), double(2 * i), 50, 40));
        batcher.add_marker(shapes[i], double(i), double(2 * i));
        if (i == 1) {
            singles.push_back(path);
            batcher.add_node(path);
        }
    }
    // Shape 0 matches the first circle, but the path, squares and stars lie between, so it starts
    // a node of its own.
    singles.push_back(make_points_node(shapes[0], 9, 9, 50, 40));
    batcher.add_marker(shapes[0], 9, 9);
    EXPECT_EQ(batched, batch_marker_nodes(singles));
}

// A layer's compact markers draw as their shapes would: shared paints join, a per-marker size, opacity or
// fill starts the per-point arrays, and a paint of another marker kind starts a new node.
TEST(MarkerNodes, CompactMarkersDrawLikeTheirShapes) {
    LayerMarkers markers;
    // Paints 0 and 1 differ in fill alone and can share a node; paint 2 has another marker and
    // cannot. While paint_index is empty, all eight markers are expected to share one paint.
    markers.paints = {marker_shape(0, 0, "circle", "#ff0000").paint,
                      marker_shape(0, 0, "circle", "#00ff00").paint,
                      marker_shape(0, 0, "square", "#00ff00").paint};
    markers.stroke_width = 0.2;
    for (int i = 0; i < 8; ++i)
        markers.points.push_back({double(i), double(-i)});
    // Both routes get equal positions, so a difference in the nodes can come only from how a
    // marker's paint, size and opacity are read.
    const auto draw = [](const LayerMarkers& m, bool compact) {
        std::vector<json> nodes;
        MarkerBatcher batcher(nodes, 50, 40, m.count());
        for (std::size_t i = 0; i < m.count(); ++i) {
            if (compact)
                batcher.add_marker(m, i, double(i), double(3 * i));
            else
                batcher.add_marker(m.shape(i), double(i), double(3 * i));
        }
        return nodes;
    };

    // Every value stored once: one node without per-point arrays.
    markers.size = 0.4;
    markers.opacity = 0.5;
    const std::vector<json> uniform = draw(markers, true);
    ASSERT_EQ(uniform.size(), 1u);
    EXPECT_EQ(uniform[0]["positions"].size(), 16u);
    EXPECT_EQ(uniform[0]["markerSize"], 0.4);
    EXPECT_FALSE(uniform[0].contains("markerSizes"));
    EXPECT_EQ(uniform, draw(markers, false));

    // Markers 0 to 4 are circles, 5 and 6 squares, and 7 a circle again, hence three nodes with
    // 10, 4 and 2 position entries. The first needs arrays from marker 2 on, where the fill
    // changes.
    markers.paint_index = {0, 0, 1, 0, 1, 2, 2, 0};
    markers.sizes = {0.4, 0.4, 0.4, kNaN, 0.7, 0.4, 0.4, 0.4};
    // The 0.25 at marker 6 is all that sets the second square apart from the first, so opacity
    // alone brings arrays to that node.
    markers.opacities = {1, 1, 1, 1, 1, 1, 0.25, 1};
    const std::vector<json> varied = draw(markers, true);
    EXPECT_EQ(varied.size(), 3u); // circles, squares, circles
    EXPECT_EQ(varied, draw(markers, false));
}
