/*
 * Runs small scene scripts that join two placed shapes with fuse, and checks the refusals, the
 * resulting outline and the bookkeeping left behind. A test glues its statements to a fixed 80 x
 * 60 canvas, evaluates them through run_body(), then reads either the run's error or the canvas
 * nodes as JSON. Expected areas come from plane geometry, and outline_area() measures the path
 * data the fusion produced. Later checks pass the result on: to the SVG renderer, back through its
 * recipe at a larger scale, into a second fusion and into a group's recorded steps.
 */
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/geometry/curve.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/model/object.hpp"
#include "core/model/scene_document.hpp"
#include "engine/interpreter_support.hpp"
#include "render/lib/render.hpp"

namespace quivane::core::testing {
namespace {

using json = nlohmann::json;

constexpr const char* kFuseCanvas = "c = canvas(size = (80, 60))\n";
// Two 10 mm squares side by side, 10 mm apart.
constexpr const char* kSquares = "a = c.add(rect(size = (10, 10), fill = \"#000000\"), offset = (10, 10))\n"
                                 "b = c.add(rect(size = (10, 10), fill = \"#000000\"), offset = (30, 10))\n";

// Adds the canvas but not the squares; a test that needs a and b puts kSquares at the front of
// body. The closing newline ends the last statement.
Evaluation run_body(const std::string& body) {
    return run_source(std::string(kFuseCanvas) + body + "\n");
}

// Returns every node on the canvas in container order, fused or not. Callers therefore check the
// size first: a count of 1 shows that the inputs have left the canvas.
std::vector<json> fused_canvas_nodes(const Evaluation& run) {
    std::vector<json> out;
    for (const SceneItemPtr& node : run.interp->canvas->read()->nodes)
        out.push_back(node->to_json());
    return out;
}

// The area of a fused node's outline.
double outline_area(const json& node) {
    // A parse failure is recorded without stopping the helper, which then returns NAN. EXPECT_NEAR
    // fails on NAN, so a broken outline cannot pass as some area.
    auto path = parse_svg_path_data(node.at("d").get<std::string>());
    EXPECT_TRUE(path);
    // The sign of the area depends on the direction in which the outline runs, so only its size is
    // compared.
    return path ? std::fabs(path_signed_area(*path)) : NAN;
}

// One refusal: the statements to append after the two squares, and the exact code and text
// expected from them.
struct FuseErrorRow {
    const char* body;
    const char* code;
    const char* message;
};

// The rows pin which check answers first when a call breaks several rules. The last row shows it:
// a and b belong to the canvas and not to g, yet the report is that g has already been placed.
TEST(Fuse, RefusalsInTheirOrder) {
    const std::string squares = kSquares;
    // Most rows pass bridge_width = 2 to get past the gap check of the first row. Radius 6 fails
    // on the 10 mm gap, where a fillet at each end would need 12 mm. The bordered squares o and i
    // share the centre (55, 35), which lies on neither border, so a connection placed there
    // touches no ink. The empty group is refused by add, before fuse is reached.
    const FuseErrorRow rows[] = {
        {"c.fuse(a, b)", "E_FUSE", "有间隙时需要 bridge_width"},
        {"c.fuse(a)", "E_ARG", "fuse 需要两个实例"},
        {"c.fuse(a, 3)", "E_FUSE", "需要实例"},
        {"c.fuse(a, a)", "E_FUSE", "需要两个不同实例"},
        {"f = c.fuse(a, b, bridge_width = 2)\nc.fuse(a, f)", "E_FUSE", "实例必须属于当前容器且尚未融合"},
        {"g = group()\nx = g.add(rect(size = (1, 1)))\nc.fuse(a, x)", "E_FUSE",
         "实例必须属于当前容器且尚未融合"},
        {"c.fuse(a, rect(size = (1, 1)))", "E_FUSE", "实例必须属于当前容器且尚未融合"},
        {"g = group()\ng.add(rect(size = (1, 1), fill = \"#000000\"))\ni = c.add(g)\nc.fuse(a, i)", "E_FUSE",
         "仅矢量形状和线条实例可以融合"},
        {"i = c.add(group())\nc.fuse(a, i)", "E_GROUP", "不能放置空组"},
        {"c.fuse(a, b, bridge_width = 2, junction = \"round\")", "E_FUSE",
         "round 连接需要正 radius；其他连接不能指定 radius"},
        {"c.fuse(a, b, bridge_width = 2, radius = 0)", "E_FUSE",
         "round 连接需要正 radius；其他连接不能指定 radius"},
        {"c.fuse(a, b, bridge_width = 2, junction = \"square\")", "E_FUSE",
         "round 连接需要正 radius；其他连接不能指定 radius"},
        {"c.fuse(a, b, bridge_width = 2, points = [a.middle_right])", "E_FUSE", "points 需要两个实例锚点"},
        {"c.fuse(a, b, bridge_width = 2, points = [b.middle_left, a.middle_right])", "E_FUSE",
         "points 须依次引用两个融合实例的锚点"},
        {"c.fuse(a, b, bridge_width = 2, points = [c.center, b.middle_left])", "E_FUSE",
         "points 须依次引用两个融合实例的锚点"},
        {"c.fuse(a, b, bridge_width = 0)", "E_VALUE", "连接宽度必须为正"},
        {"c.fuse(a, b, bridge_width = 2, junction = \"round\", radius = 6)", "E_FUSE",
         "圆角半径超过连接长度"},
        {"o = c.add(rect(size = (10, 10), border_color = \"#000000\"), offset = (50, 30))\n"
         "i = c.add(rect(size = (4, 4), border_color = \"#000000\"), offset = (53, 33))\n"
         "c.fuse(o, i, junction = \"round\", radius = 1, points = [o.center, i.center])",
         "E_FUSE", "轮廓与连接段没有接触；请使用自动最近轮廓点"},
        {"e = c.add(rect(size = (5, 5)))\nc.fuse(a, e)", "E_FUSE",
         "连接对象没有可用边界：fuse 的对象需要填充或边框才有轮廓"},
        {"g = group()\ng.add(rect(size = (1, 1), fill = \"#000000\"))\nc.add(g)\ng.fuse(a, b)", "E_GROUP",
         "组合放置后不能融合"},
    };
    // Each row gets its own evaluation, so an instance consumed or a group placed by one row does
    // not affect the next.
    for (const FuseErrorRow& row : rows) {
        Evaluation run = run_body(squares + row.body);
        // This must stop the test, because the lines below dereference the error. The script text
        // in the message tells which row failed.
        ASSERT_TRUE(run.error) << row.body;
        EXPECT_EQ(run.error->code, row.code) << row.body;
        EXPECT_EQ(run.error->message, row.message) << row.body;
    }
}

// Two overlapping shapes need no bridge, so this call passes no bridge_width and the result is
// their plain union.
TEST(Fuse, OverlappingCirclesBecomeOneNode) {
    // The result is kept in a list because binding it straight to a name would rename the node,
    // and the generated "fused-" id could not be checked.
    Evaluation run = run_body("a = c.add(ellipse(size = (20, 20), fill = \"#000000\"), offset = (10, 10))\n"
                              "b = c.add(ellipse(size = (20, 20), fill = \"#000000\"), offset = (20, 10))\n"
                              "fs = [c.fuse(a, b, fill = \"#000000\")]");
    // The streamed message is evaluated only when the assertion fails, that is, when an error
    // exists to be read.
    ASSERT_FALSE(run.error) << run.error->message;
    std::vector<json> nodes = fused_canvas_nodes(run);
    ASSERT_EQ(nodes.size(), 1u);
    const json& fused = nodes[0];
    EXPECT_TRUE(fused["id"].get<std::string>().starts_with("fused-")) << fused["id"];
    // The ids: the node's number is one less than the new instance's id.
    std::size_t instance_id = run.get("fs")->as_list()[0].as_object()->read()->id;
    EXPECT_EQ(fused["id"], "fused-" + std::to_string(instance_id - 1));
    const json& recipe = fused["geometryRecipe"];
    EXPECT_EQ(recipe["kind"], "fuse");
    EXPECT_EQ(recipe["points"][0], recipe["points"][1]); // no gap: the same point twice
    EXPECT_EQ(recipe["bevel"], "");
    EXPECT_EQ(fused["fillRule"], "evenodd");
    EXPECT_EQ(fused["strokeStyle"]["color"], "none");
    EXPECT_NEAR(fused["strokeStyle"]["width"].get<double>(), 0.3, 1e-12);
    // Two discs of radius 10 whose centres are 10 apart.
    double lens = 2 * 100 * std::acos(0.5) - 5 * std::sqrt(400 - 100);
    // The union is both discs less the shared lens, which would be counted twice: 628.32 - 122.84
    // = 505.48 square mm.
    EXPECT_NEAR(outline_area(fused), 2 * std::numbers::pi * 100 - lens, 1e-2);
    // The outline is made of polygons within 1e-4 mm of the circles.
    EXPECT_NEAR(fused["x"].get<double>(), 10, 2e-4);
    // The discs span x = 10 to 30 and x = 20 to 40, so the union is 30 mm wide.
    EXPECT_NEAR(fused["width"].get<double>(), 30, 2e-4);

    // Both inputs are consumed: any later reference fails, and neither is drawn.
    for (const char* name : {"a", "b"}) {
        // The names a and b stay bound after the fusion; the instances behind them are marked in
        // their arguments rather than removed from the scope.
        auto args = run.get(name)->as_object()->read()->args;
        EXPECT_TRUE(args.at("__consumed").as_bool());
    }
    // The document is assembled by hand from the canvas nodes, with the page size repeated from
    // kFuseCanvas.
    SceneDocument doc;
    doc.width_mm = 80;
    doc.height_mm = 60;
    const auto& placed = run.interp->canvas->read()->nodes;
    doc.elements.assign(placed.begin(), placed.end());
    auto svg = render::render_svg_document(doc, true);
    ASSERT_TRUE(svg.ok());
    EXPECT_NE(svg->find("data-id=\"fused-"), std::string::npos);
    EXPECT_EQ(svg->find("data-id=\"instance-"), std::string::npos);
}

// Every case joins the same two 10 mm squares across their 10 mm gap, so the areas differ only
// through the shape of the connection.
TEST(Fuse, BridgeAndFilletAreas) {
    // The area between a right-angled corner and a quarter circle of radius 1 that rounds it: a
    // unit square less a quarter disc, about 0.2146.
    const double fillet = 1 - std::numbers::pi / 4;
    struct Case {
        const char* call;
        double area;
        double tolerance;
    };
    // The squares give 200 and a straight bridge of 10 x 2 adds 20, hence 220. The round junction
    // fills four corners, two at each end, for about 220.86. In the bevel case each taper narrows
    // from 2 mm to 1 mm over its 1 mm outside the square, which averages 1.5, so the total is 219.
    // The round case has the looser tolerance because its outline contains arcs.
    const Case cases[] = {
        {"c.fuse(a, b, bridge_width = 2, fill = \"#000000\")", 220, 1e-6},
        {"c.fuse(a, b, bridge_width = 2, junction = \"round\", radius = 1, points = [a.middle_right, "
         "b.middle_left], "
         "fill = \"#000000\")",
         220 + 4 * fillet, 1e-3},
        // The bevel's points reach 1 mm into each square; outside them it is 8 x 2 and two 1 mm tapers.
        {"c.fuse(a, b, bridge_width = 2, junction = \"bevel\", points = [a.middle_right, b.middle_left], "
         "fill = \"#000000\")",
         200 + 16 + 2 * 1.5, 1e-6},
        {"c.fuse(a, b, bridge_width = 2, points = [a.middle_right, b.middle_left], fill = \"#000000\")", 220,
         1e-6},
    };
    for (const Case& c : cases) {
        Evaluation run = run_body(std::string(kSquares) + "f = " + c.call);
        ASSERT_FALSE(run.error) << c.call << ": " << run.error->message;
        std::vector<json> nodes = fused_canvas_nodes(run);
        ASSERT_EQ(nodes.size(), 1u) << c.call;
        EXPECT_NEAR(outline_area(nodes[0]), c.area, c.tolerance) << c.call;
        // The connection stays between the squares, so the width still runs from x = 10 to x = 40
        // in every case.
        EXPECT_NEAR(nodes[0]["width"].get<double>(), 30, 1e-6) << c.call;
        // The outline read back from the recipe, magnified, has the same area.
        auto magnified = recipe_to_path(nodes[0], AffineTransform::scale(2, 2), run.interp->services.recipes);
        // Doubling both axes multiplies the area by four, so 220 becomes 880 and the tolerance
        // grows by the same factor, plus a small fixed allowance.
        EXPECT_NEAR(std::fabs(path_signed_area(magnified)), 4 * c.area, 4 * c.tolerance + 1e-2) << c.call;
    }
}

// Covers both ends of a fusion's life: its result used as an input of another one, and the record
// a group keeps of it.
TEST(Fuse, FusedInstancesFuseAgainAndGroupsRecordTheStep) {
    // The last statement is meant to fail. The statements before it have already changed the
    // canvas, so the finished second fusion can still be inspected after the error.
    Evaluation run = run_body(std::string(kSquares) +
                              "f = c.fuse(a, b, bridge_width = 2, fill = \"#000000\")\n"
                              "d = c.add(rect(size = (5, 5), fill = \"#000000\"), offset = (38, 12))\n"
                              "h = c.fuse(f, d, fill = \"#000000\")\n"
                              "x = f.top_left.x");
    ASSERT_TRUE(run.error);
    // The first fused instance is consumed by the second fusion, so reading it fails.
    EXPECT_EQ(run.error->message, "已融合的实例不能再次引用");
    std::vector<json> nodes = fused_canvas_nodes(run);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_NEAR(outline_area(nodes[0]), 220 + 25 - 2 * 5, 1e-6); // d overlaps the second square by 2 x 5

    // r is added between p and q so that the order after the fusion shows where the result goes: p
    // and q leave, r keeps its place and the fused node is appended last.
    Evaluation grouped = run_body("g = group()\n"
                                  "p = g.add(rect(size = (4, 4), fill = \"#000000\"))\n"
                                  "r = g.add(rect(size = (1, 1), fill = \"#000000\"), offset = (0, 10))\n"
                                  "q = g.add(rect(size = (4, 4), fill = \"#000000\"), offset = (6, 0))\n"
                                  "s = g.fuse(p, q, bridge_width = 1)");
    ASSERT_FALSE(grouped.error) << grouped.error->message;
    auto group = grouped.get("g")->as_object()->read();
    ASSERT_EQ(group->nodes.size(), 2u);
    EXPECT_EQ(group->nodes[0]->to_json()["id"], "r");
    EXPECT_EQ(group->nodes[1]->to_json()["id"], "s"); // renamed by the binding, as placed nodes are
    // Three adds and one fuse. The steps that added p and q stay recorded although their nodes are
    // gone, since the fuse step refers to them by id.
    ASSERT_EQ(group->layers.size(), 4u);
    EXPECT_EQ(group->layers[3].first, "__fuse");
    const ArgMap& record = group->layers[3].second;
    // The record holds instance ids, not names, so they are compared with the ids of the objects
    // still bound to p, q and s.
    EXPECT_EQ(record.at("__left").as_number().value, grouped.get("p")->as_object()->read()->id);
    EXPECT_EQ(record.at("__right").as_number().value, grouped.get("q")->as_object()->read()->id);
    EXPECT_EQ(record.at("__result_id").as_number().value, grouped.get("s")->as_object()->read()->id);
    // The call gives no border colour, yet the step records "none": defaults are written into the
    // record as well.
    EXPECT_EQ(record.at("border_color").as_text().text, "none");
}

} // namespace
} // namespace quivane::core::testing
