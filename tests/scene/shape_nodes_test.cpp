/*
 * Builds shape nodes from scene materials and checks their JSON fields against values worked out
 * by hand. Materials go through the helper shape(), which gives them a known source location and
 * turns the result into JSON, and outline() parses the path text back into elements so that points
 * and verbs can be checked. The tests go from simple shapes to lines and free paths, then to the
 * limits and error messages. A pattern common to many of them is that an outline is shifted so its
 * box starts at 0,0, and the recipe's origin keeps the amount taken away.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "core/geometry/curve.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/scene/shape_nodes.hpp"
#include "scene/scene_support.hpp"

namespace quivane::core::testing {
namespace {

using json = nlohmann::json;

// Builds the shape node of a material of `kind` with `args` and the requested size.
Result<json> shape(Scene& scene, const std::string& kind, ArgMap args, double w = kAuto, double h = kAuto) {
    // The fixed location is what Refusals expects to find in its errors, so change both together.
    ObjectRef material = scene.make(kind, args, Loc{5, 2, 30});
    Object copy = *material->read();
    return json_form(build_shape_node(*scene.interp, copy, copy.args, w, h));
}

// The parse result is dereferenced without a check, so the node must have a "d" string that
// parses. Check that the build succeeded before calling this where failure is possible.
VectorPath outline(const json& node) {
    return *parse_svg_path_data(node["d"].get<std::string>());
}

// The comparison adds 1 for a cubic piece and 0 for other verbs, so the count shows how finely a
// curve was divided.
int cubic_count(const VectorPath& path) {
    int n = 0;
    for (const PathElement& e : path.elements)
        n += e.verb == PathVerb::CubicTo;
    return n;
}

TEST(ShapeNodes, RectangleAndItsRecipe) {
    Scene scene;
    auto node = shape(scene, "rect", {}, 20, 10);
    ASSERT_TRUE(node.ok()) << node.error().message;
    // The integers in the expected origin match doubles as well, because nlohmann compares numbers
    // by value across types.
    EXPECT_EQ((*node)["geometryRecipe"],
              json::parse(R"({"kind":"rect","width":20.0,"height":10.0,"radius":0.0,"origin":[0,0]})"));
    EXPECT_EQ((*node)["width"], 20.0);
    EXPECT_EQ((*node)["height"], 10.0);
    EXPECT_EQ((*node)["fill"], "none");
    EXPECT_EQ((*node)["fillRule"], "nonzero");
    // Without any border argument the stroke has width 0 and no colour. The bordered case below
    // shows that giving a colour is enough to get the default width of 0.3.
    EXPECT_EQ((*node)["strokeStyle"]["width"], 0.0);
    EXPECT_EQ((*node)["strokeStyle"]["color"], "none");
    // A rectangle takes its size from the request, so it has no natural size to report. The star
    // and polygon tests check the fields that shapes with their own size carry.
    EXPECT_FALSE(node->contains("intrinsicWidth"));
    VectorPath path = outline(*node);
    EXPECT_EQ(path.elements.front(), PathElement::move_to({0, 0}));
    EXPECT_EQ(path.elements.back().verb, PathVerb::ClosePath);
    // The stored outline is the one the recipe readers rebuild.
    EXPECT_EQ(path, *recipe_local_path((*node)["geometryRecipe"], kShapeTolerance));

    auto bordered = shape(scene, "rect", {{"border_color", txt("#000000")}}, 20, 10);
    EXPECT_EQ((*bordered)["strokeStyle"]["width"], 0.3);

    auto rounded = shape(scene, "rect", {{"border_radius", num(8)}, {"fill", txt("#3366cc")}}, 20, 10);
    // The recipe keeps the radius as requested, 8, while the outline limits it to half the shorter
    // side, 10 / 2 = 5. Code that reads the recipe must therefore apply the same limit.
    EXPECT_EQ((*rounded)["geometryRecipe"]["radius"], 8.0);
    EXPECT_EQ((*rounded)["fill"], "#3366cc");
    EXPECT_EQ(outline(*rounded).elements.front(), PathElement::move_to({0, 5})); // corners clamped to 5
}

TEST(ShapeNodes, EllipseStartsOnItsLongAxis) {
    Scene scene;
    auto wide = shape(scene, "ellipse", {}, 20, 10);
    auto tall = shape(scene, "ellipse", {{"background", txt("#ff0000")}}, 10, 20);
    // The centre is (10, 5) and the long axis is horizontal, so the path starts at its right end,
    // x = 10 + 10. For the tall ellipse the centre is (5, 10) and the start moves to the bottom
    // end, (5, 20).
    EXPECT_EQ(outline(*wide).elements.front(), PathElement::move_to({20, 5}));
    VectorPath t = outline(*tall);
    EXPECT_NEAR(t.elements.front().pts[0].x, 5, 1e-12);
    EXPECT_NEAR(t.elements.front().pts[0].y, 20, 1e-12);
    // The ellipse ends without a close command, unlike the rectangle, so code that looks for
    // ClosePath to recognise closed outlines must not rely on it here.
    EXPECT_NE(t.elements.back().verb, PathVerb::ClosePath);
    EXPECT_EQ((*tall)["fill"], "#ff0000"); // the background is the fill without `fill`
    EXPECT_EQ((*wide)["geometryRecipe"]["kind"], "ellipse");
}

TEST(ShapeNodes, StarBoxAndRequestedWidth) {
    Scene scene;
    auto star = shape(scene, "star", {});
    ASSERT_TRUE(star.ok());
    // The default star has five points and an outer radius of 10. Its widest vertices lie 18
    // degrees above the horizontal, giving a width of about 19.02, and its lowest ones 36 degrees
    // from straight down, giving a height of about 18.09. The box thus fits the vertices, not the
    // 20 by 20 circle around them.
    double w = 20 * std::cos(18 * kPi / 180), h = 10 + 10 * std::cos(36 * kPi / 180);
    EXPECT_NEAR((*star)["width"].get<double>(), w, 1e-9);
    EXPECT_NEAR((*star)["height"].get<double>(), h, 1e-9);
    EXPECT_EQ((*star)["intrinsicWidth"], (*star)["width"]);
    VectorPath path = outline(*star);
    EXPECT_NEAR(path.elements[0].pts[0].x, 10 - (10 - w / 2), 1e-9); // vertex 0 straight up, shifted in x
    EXPECT_NEAR(path.elements[0].pts[0].y, 0, 1e-12);
    EXPECT_EQ(path.elements.size(), 11u); // move, nine lines, close
    EXPECT_FALSE(star->contains("geometryRecipe"));

    // A requested width stretches x alone: the height stays at about 18.09, and intrinsicWidth
    // keeps the size before stretching.
    auto sized = shape(scene, "star", {}, 40, kAuto);
    EXPECT_EQ((*sized)["width"], 40.0);
    EXPECT_NEAR((*sized)["height"].get<double>(), h, 1e-9);
    EXPECT_NEAR((*sized)["intrinsicWidth"].get<double>(), w, 1e-9);

    // 1000.5 counts as 1000 points, which is still within the limit. That makes 2000 vertices: one
    // move, 1999 lines and a close, or 2001 elements.
    EXPECT_EQ(outline(*shape(scene, "star", {{"points", num(1000.5)}})).elements.size(), 2001u);
}

TEST(ShapeNodes, RingArcAndSector) {
    Scene scene;
    // An inner radius of 0 is accepted and kept in the recipe. The even-odd rule is what leaves
    // the hole open, whatever direction the two circles run in.
    auto ring = shape(scene, "ring", {{"outer_radius", num(10)}, {"inner_radius", num(0)}});
    ASSERT_TRUE(ring.ok()) << ring.error().message;
    EXPECT_EQ((*ring)["fillRule"], "evenodd");
    EXPECT_EQ((*ring)["width"], 20.0);
    EXPECT_EQ((*ring)["geometryRecipe"]["origin"], json::array({0.0, 0.0}));
    EXPECT_EQ((*ring)["geometryRecipe"]["inner"], 0.0);

    auto plain_ring = shape(scene, "ring", {{"outer_radius", num(10)}});
    EXPECT_EQ(cubic_count(outline(*plain_ring)), 7 + 7); // radii 10 and 5 both need 7 pieces at 1e-4 mm

    // The quarter runs from (20, 10) to (10, 20) in the frame of the full circle, with y pointing
    // down. Its own box is 10 by 10 and starts at (10, 10), so that is the origin, and the shifted
    // ends are (10, 0) and (0, 10). The sweep is stored in radians.
    auto arc = shape(scene, "arc", {{"radius", num(10)}, {"start", num(0)}, {"end", num(90)}});
    ASSERT_TRUE(arc.ok());
    EXPECT_NEAR((*arc)["geometryRecipe"]["sweep"].get<double>(), kPi / 2, 1e-15);
    EXPECT_EQ((*arc)["geometryRecipe"]["origin"], json::array({10.0, 10.0}));
    EXPECT_EQ((*arc)["width"], 10.0);
    EXPECT_EQ((*arc)["height"], 10.0);
    EXPECT_EQ((*arc)["strokeStyle"]["color"], "#000000"); // arcs are lines: stroked by default
    EXPECT_EQ((*arc)["strokeStyle"]["width"], 0.3);
    VectorPath a = outline(*arc);
    EXPECT_EQ(cubic_count(a), 2);
    EXPECT_EQ(a.elements.front(), PathElement::move_to({10, 0})); // (20, 10) shifted by the origin
    EXPECT_NEAR(a.elements.back().end().x, 0, 1e-12);
    EXPECT_NEAR(a.elements.back().end().y, 10, 1e-12);

    auto sector = shape(scene, "sector", {{"radius", num(10)}, {"start", num(0)}, {"end", num(90)}});
    // The sector adds the centre (10, 10) to the arc, which is already the corner of the arc's
    // box, so the origin stays the same.
    EXPECT_EQ((*sector)["geometryRecipe"]["origin"], (*arc)["geometryRecipe"]["origin"]);
    EXPECT_EQ(outline(*sector).elements.back().verb, PathVerb::ClosePath);
    EXPECT_EQ((*sector)["strokeStyle"]["color"], "none");

    auto backwards = shape(scene, "arc", {{"radius", num(10)}, {"end", num(-90)}});
    // The sweep keeps its sign, so an arc to -90 runs backwards instead of being turned into a
    // positive one.
    EXPECT_LT((*backwards)["geometryRecipe"]["sweep"].get<double>(), 0);
    auto full = shape(scene, "arc", {{"radius", num(10)}});
    EXPECT_NEAR((*full)["width"].get<double>(), 20, 1e-9);
    EXPECT_NEAR((*full)["height"].get<double>(), 20, 1e-9);
}

TEST(ShapeNodes, LinesAndPolylines) {
    Scene scene;
    // The requested 99 by 99 has no effect on a line, whose size follows from its ends. They are
    // (0, 0) and (-10, 5), and subtracting the box corner (-10, 0) gives (10, 0) and (0, 5) in
    // drawing order.
    auto line = shape(scene, "line", {{"dx", num(-10)}, {"dy", num(5)}}, 99, 99);
    ASSERT_TRUE(line.ok());
    EXPECT_EQ((*line)["endpoints"], json::parse("[[10.0,0.0],[0.0,5.0]]"));
    EXPECT_EQ((*line)["width"], 10.0);
    EXPECT_EQ((*line)["height"], 5.0);
    EXPECT_EQ((*line)["d"], "M10,0 L0,5");
    EXPECT_FALSE(line->contains("zeroAngle"));

    auto zero = shape(scene, "line", {{"length", num(0)}, {"angle", num(1.5, "rad")}});
    ASSERT_TRUE(zero.ok()) << zero.error().message;
    // The angle was given in radians and is stored in degrees, about 85.94. The field is absent on
    // the line above, which has a direction of its own.
    EXPECT_DOUBLE_EQ((*zero)["zeroAngle"].get<double>(), 1.5 * 180 / kPi);

    // Two points are enough for a polygon. The first becomes the corner of the box, so (15, 10)
    // turns into (10, 5), and the closing Z is added.
    auto polygon = shape(scene, "polygon", {{"points", Value::list({pair(5, 5), pair(15, 10)})}});
    ASSERT_TRUE(polygon.ok());
    EXPECT_EQ((*polygon)["d"], "M0,0 L10,5 Z");
    EXPECT_EQ((*polygon)["intrinsicHeight"], 5.0);

    auto polyline =
        shape(scene, "polyline", {{"points", Value::list({pair(0, 0), pair(num(1, "cm"), num(0))})}});
    EXPECT_EQ((*polyline)["d"], "M0,0 L10,0");
    EXPECT_EQ((*polyline)["strokeStyle"]["width"], 0.3);
}

TEST(ShapeNodes, FreePaths) {
    Scene scene;
    auto command = [&](std::string kind, ArgMap args) {
        return Value::object(scene.make(std::move(kind), args));
    };
    // The height stays at its default in this helper, so a case that needs one must call shape()
    // directly.
    auto path = [&](List commands, double w = kAuto) {
        return shape(scene, "path", {{"commands", Value::list(std::move(commands))}}, w);
    };

    auto box = path({command("move_to", {{"x", num(0)}, {"y", num(0)}}),
                     command("line_to", {{"x", num(10)}, {"y", num(0)}}),
                     command("line_to", {{"x", num(10)}, {"y", num(5)}}), command("close", {})});
    ASSERT_TRUE(box.ok()) << box.error().message;
    EXPECT_EQ((*box)["width"], 10.0);
    EXPECT_EQ((*box)["height"], 5.0);
    EXPECT_EQ((*box)["geometryRecipe"]["origin"], json::array({0.0, 0.0}));
    for (const json& c : (*box)["geometryRecipe"]["commands"])
        EXPECT_EQ(c["rotation"], 0.0);
    // A close command has no target point, yet it still carries the rotation of 0 checked in the
    // loop above.
    EXPECT_FALSE((*box)["geometryRecipe"]["commands"][3].contains("x"));

    auto shifted = path({command("move_to", {{"x", num(5)}, {"y", num(5)}}),
                         command("line_to", {{"x", num(15)}, {"y", num(10)}})});
    EXPECT_EQ((*shifted)["d"], "M0,0 L10,5");
    EXPECT_EQ((*shifted)["geometryRecipe"]["origin"], json::array({5.0, 5.0}));

    auto quad = path({command("move_to", {{"x", num(0)}, {"y", num(0)}}),
                      command("quad_to", {{"cx", num(5)}, {"cy", num(10)}, {"x", num(10)}, {"y", num(0)}})});
    // The control point lies at y = 10, but the curve reaches half of that at its middle, so the
    // box follows the curve and not its control points.
    EXPECT_DOUBLE_EQ((*quad)["height"].get<double>(), 5);

    auto arc = [&](bool sweep) {
        return path({command("move_to", {{"x", num(0)}, {"y", num(0)}}),
                     command("arc_to", {{"rx", num(5)},
                                        {"ry", num(5)},
                                        {"rotation", num(90)},
                                        {"large_arc", Value::boolean(false)},
                                        {"sweep", Value::boolean(sweep)},
                                        {"x", num(10)},
                                        {"y", num(0)}})});
    };
    auto clockwise = arc(true);
    ASSERT_TRUE(clockwise.ok());
    // With radii of 5 and ends 10 apart the arc is a half circle. With sweep on, it passes through
    // y = -5, so the box starts there. With sweep off it bulges the other way and the smallest y
    // stays 0.
    EXPECT_NEAR((*clockwise)["geometryRecipe"]["origin"][1].get<double>(), -5, 1e-9);
    EXPECT_NEAR((*clockwise)["height"].get<double>(), 5, 1e-9);
    // Degrees become radians in the recipe. The turn does not alter the outline here because both
    // radii are equal.
    EXPECT_DOUBLE_EQ((*clockwise)["geometryRecipe"]["commands"][1]["rotation"].get<double>(), kPi / 2);
    EXPECT_EQ((*clockwise)["geometryRecipe"]["commands"][1]["sweep"], true);
    EXPECT_NEAR((*arc(false))["geometryRecipe"]["origin"][1].get<double>(), 0, 1e-9);

    // A radius of 0 turns the arc into a straight line to its target. Rotation and both flags are
    // left out, so this also shows that they are optional.
    auto straight =
        path({command("move_to", {{"x", num(0)}, {"y", num(0)}}),
              command("arc_to", {{"rx", num(0)}, {"ry", num(5)}, {"x", num(10)}, {"y", num(0)}})});
    EXPECT_EQ((*straight)["d"], "M0,0 L10,0");

    auto after_close = path({command("move_to", {{"x", num(0)}, {"y", num(0)}}),
                             command("line_to", {{"x", num(10)}, {"y", num(0)}}), command("close", {}),
                             command("arc_to", {{"rx", num(1)},
                                                {"ry", num(1)},
                                                {"sweep", Value::boolean(true)},
                                                {"x", num(0)},
                                                {"y", num(10)}})});
    // The arc starts at the closed subpath's first point (0, 0): radii grow to 5, half circle to x = -5...
    // or 5.
    EXPECT_NEAR((*after_close)["height"].get<double>(), 10, 1e-9);

    auto empty = path({});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ((*empty)["width"], 0.0);
    EXPECT_EQ((*empty)["d"], "");
    // An empty path is valid with a size of 0, but no factor can stretch 0 to the requested 10, so
    // asking for a width is an error.
    auto empty_sized = path({}, 10);
    ASSERT_FALSE(empty_sized.ok());
    EXPECT_EQ(empty_sized.error().message, "零尺寸路径不能缩放该方向");
}

TEST(ShapeNodes, CommandLimit) {
    Scene scene;
    Value move = Value::object(scene.make("move_to", {{"x", num(0)}, {"y", num(0)}}));
    // The same command object fills the whole list, since the number of items is what is tested.
    // Exactly 10000 is still accepted.
    List many(10000, move);
    EXPECT_TRUE(shape(scene, "path", {{"commands", Value::list(many)}}).ok());
    many.push_back(num(1)); // over the limit before any item is looked at
    auto over = shape(scene, "path", {{"commands", Value::list(many)}});
    // The extra item is a plain number, which in a short list gives E_PATH as in Refusals. Getting
    // E_LIMIT instead proves that the length is checked first.
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().code, "E_LIMIT");
    EXPECT_EQ(over.error().message, "路径命令超过上限");
}

TEST(ShapeNodes, Refusals) {
    Scene scene;
    // An object of the wrong type, to test that a command must be more than just an object. The
    // plain number in the row before it covers values that are not objects.
    Value not_a_command = Value::object(scene.make("rect", {}));
    struct Case {
        std::string kind;
        ArgMap args;
        double w, h;
        const char* code;
        const char* message;
    };
    // Several rows sit just beyond a boundary: stars of 2 and 1001 points, a ring whose radii are
    // equal, a height left out where both sizes are needed. The count of -1e300 does not fit an
    // integer type, so the range must be checked before converting. In the last row the points
    // span 0 in x, which cannot be stretched to 10.
    const Case cases[] = {
        {"rect", {}, 20, kAuto, "E_LAYOUT", "size 需要正尺寸"},
        {"ellipse", {}, 0, 10, "E_LAYOUT", "size 需要正尺寸"},
        {"box", {}, 10, 10, "E_TYPE", "box 不能作为图形放置"},
        {"polygon", {{"points", Value::list({pair(1, 1)})}}, kAuto, kAuto, "E_PATH", "至少需要两个点"},
        {"polyline",
         {{"points", Value::list({pair(1, 1), num(3)})}},
         kAuto,
         kAuto,
         "E_PATH",
         "点需要两个坐标"},
        {"polyline",
         {{"points", Value::list({pair(1, 1), pair(txt("a"), num(2))})}},
         kAuto,
         kAuto,
         "E_UNIT",
         "需要有限的物理长度"},
        {"star", {{"points", num(2)}}, kAuto, kAuto, "E_PATH", "星形顶点数须为 3–1000"},
        {"star", {{"points", num(1001)}}, kAuto, kAuto, "E_PATH", "星形顶点数须为 3–1000"},
        {"star", {{"points", num(-1e300)}}, kAuto, kAuto, "E_PATH", "星形顶点数须为 3–1000"},
        {"ring",
         {{"outer_radius", num(10)}, {"inner_radius", num(10)}},
         kAuto,
         kAuto,
         "E_PATH",
         "圆环半径无效"},
        {"ring", {{"inner_radius", num(-1)}}, kAuto, kAuto, "E_PATH", "圆环半径无效"},
        {"line", {}, kAuto, kAuto, "E_ARG", "需要 dx/dy 或 length/angle"},
        {"line", {{"length", num(0)}}, kAuto, kAuto, "E_ANCHOR_DIRECTION", "零长度线需要显式 angle"},
        {"path", {{"commands", Value::list({num(1)})}}, kAuto, kAuto, "E_PATH", "无效路径命令"},
        {"path", {{"commands", Value::list({not_a_command})}}, kAuto, kAuto, "E_PATH", "无效路径命令"},
        {"polyline",
         {{"points", Value::list({pair(0, 0), pair(0, 5)})}},
         10,
         kAuto,
         "E_PATH",
         "零尺寸路径不能缩放该方向"},
    };
    for (const Case& c : cases) {
        auto node = shape(scene, c.kind, c.args, c.w, c.h);
        ASSERT_FALSE(node.ok()) << c.kind << " " << c.message;
        EXPECT_EQ(node.error().code, c.code) << c.message;
        EXPECT_EQ(node.error().message, c.message);
        // The error points at the material itself, even when the fault lies in one of its
        // arguments or list items.
        EXPECT_EQ(node.error().loc, (Loc{5, 2, 30}));
        EXPECT_EQ(node.error().file, "/work/doc.qui");
    }
}

} // namespace
} // namespace quivane::core::testing
