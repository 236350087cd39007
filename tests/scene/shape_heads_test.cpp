/*
 * Builds lines and paths with caps and heads and checks them at three stages: the JSON node, the
 * evaluated outlines and the written SVG. A head is an object of its own, passed to the shape as
 * an argument, and build_shape_node turns it into the node's endpointRecipe. Later stages work
 * from that node: evaluate_endpoint_heads gives one filled outline per paint, and the SVG writer
 * emits such outlines as paths. The geometric tests measure boxes or winding numbers, so they do
 * not depend on how an outline is split into segments.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/geometry/curve.hpp"
#include "core/geometry/endpoint_heads.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/model/scene_document.hpp"
#include "core/scene/shape_nodes.hpp"
#include "core/util/regex.hpp"
#include "render/lib/render.hpp"
#include "scene/scene_support.hpp"

namespace quivane::core::testing {
namespace heads_test {

using json = nlohmann::json;

Result<json> headed_shape(Scene& scene, const std::string& kind, ArgMap args) {
    ObjectRef material = scene.make(kind, args, Loc{5, 2, 30});
    Object copy = *material->read();
    return json_form(build_shape_node(*scene.interp, copy, copy.args, kAuto, kAuto));
}

Value head_value(Scene& scene, ArgMap args) {
    return Value::object(scene.make("head", std::move(args)));
}

TEST(ShapeHeads, RecipesWithTheirDefaults) {
    Scene scene;
    auto plain = headed_shape(scene, "line", {{"length", num(20)}, {"end_head", head_value(scene, {})}});
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    // With no arguments the head is a filled triangle in the line's colour without a border. Its
    // width is 0.9 of its length: 1.5 x 0.9 = 1.35, and for the 1 mm line below 4 x 0.9 = 3.6.
    EXPECT_EQ((*plain)["endpointRecipe"],
              json::parse(R"({"start_cap": "butt", "end_cap": "butt", "end_head": {"shape": "triangle",
                  "size": [1.5, 1.35], "fill": "#000000", "border_color": "none", "border_width": 0.0,
                  "opacity": 1.0}})"));

    auto open = headed_shape(scene, "line",
                             {{"length", num(20)},
                              {"line_width", num(1, "mm")},
                              {"line_color", txt("#ff0000")},
                              {"start_head", head_value(scene, {{"shape", txt("open")}})}});
    ASSERT_TRUE(open.ok()) << open.error().message;
    const json& start = (*open)["endpointRecipe"]["start_head"];
    EXPECT_EQ(start["size"], json::parse("[4.0, 3.6]"));
    // An open head is drawn by its border alone, so the line's colour and 1 mm width go to the
    // border and the fill is none.
    EXPECT_EQ(start["fill"], "none");
    EXPECT_EQ(start["border_color"], "#ff0000");
    EXPECT_EQ(start["border_width"], 1.0);

    auto round =
        headed_shape(scene, "line",
                     {{"length", num(20)}, {"line_cap", txt("round")}, {"end_head", head_value(scene, {})}});
    // line_cap sets both ends, including the one that carries the head.
    EXPECT_EQ((*round)["endpointRecipe"]["start_cap"], "round");
    EXPECT_EQ((*round)["endpointRecipe"]["end_cap"], "round");
    auto cap_only = headed_shape(scene, "line", {{"length", num(20)}, {"line_cap", txt("round")}});
    // A cap alone on a line with length needs no recipe; only the head above brings one in.
    EXPECT_FALSE(cap_only->contains("endpointRecipe"));
}

TEST(ShapeHeads, RefusedArguments) {
    Scene scene;
    // One positive length is not enough: 2 x 0 is refused just like a list of three.
    Value size_zero = head_value(scene, {{"size", pair(2, 0)}});
    Value size_three = head_value(scene, {{"size", Value::list({num(2), num(1), num(1)})}});
    struct Case {
        const char* name;
        std::string kind;
        ArgMap args;
        std::string code;
        std::string message;
    };
    // The flat end cap case also gives a valid start_cap, so its failure can only come from
    // end_cap.
    const Case cases[] = {
        {"flat start cap",
         "line",
         {{"length", num(20)}, {"start_cap", txt("flat")}},
         "E_STROKE",
         "无效 start_cap \"flat\"；可选：butt、round、square"},
        {"flat end cap",
         "line",
         {{"length", num(20)}, {"start_cap", txt("round")}, {"end_cap", txt("flat")}},
         "E_STROKE",
         "无效 end_cap \"flat\"；可选：butt、round、square"},
        {"not a head",
         "line",
         {{"length", num(20)}, {"start_head", num(5)}},
         "E_STROKE",
         "需要 head(...) 配置"},
        {"star",
         "line",
         {{"length", num(20)}, {"end_head", head_value(scene, {{"shape", txt("star")}})}},
         "E_STROKE",
         "未知头部形状 \"star\"；可选：triangle、open、stealth、diamond、dot、bar"},
        {"zero width",
         "line",
         {{"length", num(20)}, {"end_head", size_zero}},
         "E_STROKE",
         "head.size 需要两个正长度"},
        {"three sizes",
         "line",
         {{"length", num(20)}, {"end_head", size_three}},
         "E_STROKE",
         "head.size 需要两个正长度"},
        {"opacity",
         "line",
         {{"length", num(20)}, {"end_head", head_value(scene, {{"opacity", num(1.5)}})}},
         "E_STROKE",
         "头部描边需要非负宽度，透明度在 0–1 之间"},
        {"negative border",
         "line",
         {{"length", num(20)}, {"end_head", head_value(scene, {{"border_width", num(-1)}})}},
         "E_STROKE",
         "头部描边需要非负宽度，透明度在 0–1 之间"},
        {"bad colour",
         "line",
         {{"length", num(20)}, {"end_head", head_value(scene, {{"fill", txt("#12")}})}},
         "E_COLOR",
         ""},
    };
    for (const Case& c : cases) {
        auto built = headed_shape(scene, c.kind, c.args);
        ASSERT_FALSE(built.ok()) << c.name;
        EXPECT_EQ(built.error().code, c.code) << c.name;
        // An empty message means that only the error code and the location are compared.
        if (!c.message.empty()) {
            EXPECT_EQ(built.error().message, c.message) << c.name;
        }
        EXPECT_EQ(built.error().loc.line, 5u) << c.name;
    }
}

TEST(ShapeHeads, ZeroLengthLinesGetTheBoxOfTheirInk) {
    Scene scene;
    auto bare = headed_shape(scene, "line", {{"length", num(0)}, {"angle", num(90)}});
    ASSERT_TRUE(bare.ok()) << bare.error().message;
    // A line without length still gets a 0.3 mm square box, with both end points at its centre,
    // 0.15. Without this extent the node would have an empty box.
    EXPECT_NEAR((*bare)["width"].get<double>(), 0.3, 1e-12);
    EXPECT_NEAR((*bare)["height"].get<double>(), 0.3, 1e-12);
    EXPECT_EQ((*bare)["endpoints"], json::parse("[[0.15, 0.15], [0.15, 0.15]]"));
    EXPECT_EQ((*bare)["d"], "M0.15,0.15 L0.15,0.15");
    // Unlike a line with length, this one carries a recipe even though it has neither heads nor a
    // cap argument.
    EXPECT_EQ((*bare)["endpointRecipe"], json::parse(R"({"start_cap": "butt", "end_cap": "butt"})"));

    // With a head pointing down: the box of the head, the point at the head's tip.
    auto headed = headed_shape(scene, "line",
                               {{"length", num(0)}, {"angle", num(90)}, {"end_head", head_value(scene, {})}});
    ASSERT_TRUE(headed.ok()) << headed.error().message;
    // The default head is 1.5 long and 1.35 wide. Turned to 90 degrees its length runs down the
    // page, so the box is 1.35 wide and 1.5 high, and the tip lies at the middle of the bottom
    // edge: 1.35 / 2 = 0.675 across, 1.5 down.
    EXPECT_NEAR((*headed)["width"].get<double>(), 1.35, 1e-6);
    EXPECT_NEAR((*headed)["height"].get<double>(), 1.5, 1e-6);
    EXPECT_NEAR((*headed)["endpoints"][0][0].get<double>(), 0.675, 1e-6);
    EXPECT_NEAR((*headed)["endpoints"][0][1].get<double>(), 1.5, 1e-6);
}

// The boxes of the filled paths that the SVG writer wrote, in the frame of their node group.
std::vector<Rect> written_path_boxes(const std::string& svg) {
    std::vector<Rect> boxes;
    // Matches only paths whose attributes come in the order d, fill, fill-rule with the value
    // nonzero. If the writer changes that order, no box is found and the count check in the caller
    // fails.
    const auto path_re = util::Regex::compile("<path d=\"([^\"]*)\" fill=\"[^\"]*\" fill-rule=\"nonzero\"");
    for (const util::RegexMatch& match : path_re->find_all(svg)) {
        std::optional<VectorPath> p = parse_svg_path_data(std::string(match.group(svg, 1)));
        // A path that cannot be parsed fails the test here and adds no box, so the later entries
        // move up by one.
        EXPECT_TRUE(p);
        if (p)
            boxes.push_back(path_bounds(*p).value_or(Rect{}));
    }
    return boxes;
}

TEST(ShapeHeads, WrittenAsFilledOutlines) {
    Scene scene;
    // The bar is red and the stroke black, so the two cannot share one outline and are written as
    // separate paths.
    ObjectRef line = scene.make(
        "line",
        {{"length", num(20)},
         {"line_width", num(2, "mm")},
         {"line_color", txt("#000000")},
         {"end_head",
          head_value(scene, {{"shape", txt("bar")}, {"size", pair(1, 6)}, {"fill", txt("#ff0000")}})}});
    ASSERT_TRUE(scene.place(line).ok());
    SceneDocument doc;
    doc.width_mm = 80;
    doc.height_mm = 60;
    const auto& nodes = scene.canvas->read()->nodes;
    doc.elements.assign(nodes.begin(), nodes.end());
    auto svg = render::render_svg_document(doc, true);
    ASSERT_TRUE(svg.ok()) << svg.error().message;
    // Without a scale the path data is already in millimetres, so the boxes can be compared with
    // the arguments directly.
    EXPECT_EQ(svg->find("scale("), std::string::npos) << *svg;
    std::vector<Rect> boxes = written_path_boxes(*svg);
    ASSERT_EQ(boxes.size(), 2u) << *svg;
    // The stroke ends under the bar at its full width; the bar spans 6 mm across.
    EXPECT_NEAR(boxes[0].x1 - boxes[0].x0, 19.5, 1e-6);
    EXPECT_NEAR(boxes[0].height(), 2, 1e-6);
    EXPECT_NEAR(boxes[1].width(), 1, 1e-6);
    EXPECT_NEAR(boxes[1].height(), 6, 1e-6);
    // The stroke stops half a bar short of the line's 20 mm, at 20 - 0.5 = 19.5, and the bar
    // begins right there. It therefore reaches from 19.5 to 20.5, centred on the end point.
    EXPECT_NEAR(boxes[1].x0, boxes[0].x1, 1e-6);
}

TEST(ShapeHeads, CurvedPathsMeetTheirHeadsWithoutGap) {
    Scene scene;
    auto command = [&](std::string kind, ArgMap args) {
        return Value::object(scene.make(std::move(kind), args));
    };
    for (const char* shape_name : {"triangle", "stealth", "dot"}) {
        // Built anew in each round because the list is moved into the arguments below. The arc's
        // chord from (0,0) to (12,4) is about 12.65, less than the diameter of 16, so the radii
        // fit as given.
        List commands{command("move_to", {{"x", num(0)}, {"y", num(0)}}),
                      command("arc_to", {{"rx", num(8)},
                                         {"ry", num(8)},
                                         {"rotation", num(0)},
                                         {"large_arc", Value::boolean(false)},
                                         {"sweep", Value::boolean(true)},
                                         {"x", num(12)},
                                         {"y", num(4)}}),
                      command("cubic_to", {{"x1", num(16)},
                                           {"y1", num(8)},
                                           {"x2", num(22)},
                                           {"y2", num(-6)},
                                           {"x", num(26)},
                                           {"y", num(2)}})};
        ArgMap head_args{{"shape", txt(shape_name)}, {"size", pair(2, 1.6)}};
        auto node = headed_shape(scene, "path",
                                 {{"commands", Value::list(std::move(commands))},
                                  {"border_color", txt("#000000")},
                                  {"border_width", num(0.4, "mm")},
                                  {"start_head", head_value(scene, head_args)},
                                  {"end_head", head_value(scene, head_args)}});
        ASSERT_TRUE(node.ok()) << node.error().message;
        // The identity transform keeps the outlines in the node's own frame, the same frame in
        // which the centre line is sampled below.
        auto outlines = evaluate_endpoint_heads(*node, AffineTransform::identity());
        ASSERT_TRUE(outlines.ok()) << outlines.error();
        ASSERT_EQ(outlines.value().size(), 1u) << shape_name; // stroke and heads of one paint
        const VectorPath& ink = outlines.value().front().outline;

        // The path in its node frame, as the heads were placed on it.
        VectorPath path =
            map_path(AffineTransform::identity(), recipe_to_path(*node, AffineTransform::identity()));
        std::vector<Segment> segments;
        // Collected into a list because the checks need the first and last segment as well as each
        // one between, and the arc may yield more than one.
        for_each_segment(path, [&](const Segment& s, int) { segments.push_back(s); });
        ASSERT_FALSE(segments.empty());
        // Every point of the centre line is painted: no gap between the stroke and a head.
        for (std::size_t k = 0; k < segments.size(); ++k)
            for (int i = 0; i <= 50; ++i) {
                bool tip = (k == 0 && i == 0) || (k + 1 == segments.size() && i == 50); // on the boundary
                if (!tip) {
                    // A non-zero winding number means painted under the nonzero fill rule, so
                    // places where stroke and head overlap count as ink too.
                    EXPECT_NE(winding_number(ink, segment_point(segments[k], i / 50.0)), 0)
                        << shape_name << " segment " << k << " t=" << i / 50.0;
                }
            }
        // Each head lies along the tangent at its end: just outside the tip is empty, just inside it is
        // painted.
        struct End {
            Point tip, out;
        };
        // The derivative's length depends on the curve's parametrisation; scaled to one, the
        // offsets below are in the node's own units. The vector must not be zero, which holds here
        // because the control points next to both ends differ from the end points.
        auto unit = [](Point v) { return (1 / length(v)) * v; };
        // At the start the derivative points into the path, so it is negated to give the outward
        // direction; at the end it already points outward.
        const End ends[] = {{segments.front().start(), -1.0 * unit(segment_derivative(segments.front(), 0))},
                            {segments.back().end(), unit(segment_derivative(segments.back(), 1))}};
        for (const End& e : ends) {
            // Only the two pointed shapes must end at the tip; the dot is checked just inside the
            // end and to the side.
            if (std::string_view(shape_name) != "dot") {
                EXPECT_EQ(winding_number(ink, e.tip + 0.05 * e.out), 0) << shape_name;
            }
            EXPECT_NE(winding_number(ink, e.tip - 0.3 * e.out), 0) << shape_name;
            // Sideways off the axis by more than the head's half width, behind the tip: not painted.
            Point side{-e.out.y, e.out.x};
            // The head is 1.6 wide, so its half width is 0.8 and a step of 1.2 along the unit
            // vector side lands clear of it. A head turned away from the tangent could cover this
            // point.
            EXPECT_EQ(winding_number(ink, e.tip - 0.3 * e.out + 1.2 * side), 0) << shape_name;
        }
    }
}

} // namespace heads_test
} // namespace quivane::core::testing
