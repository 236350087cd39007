/*
 * Checks how JSON geometry recipes become vector paths. recipe_local_path builds an outline in the
 * recipe's own frame, and recipe_node_outline shifts it by minus the origin. recipe_to_path
 * returns a path in the target frame: it maps the node's stored "d" text unless the transform
 * magnifies, and then rebuilds from the recipe at a finer tolerance. Nodes here mostly store a "d"
 * that differs from their recipe, so the result shows which source was used. Polar regions come
 * from a builder function that the caller passes in, replaced here by fixed polygons.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/geometry/curve.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/geometry/svg_path.hpp"
#include "geometry/geometry_test_util.hpp"

namespace quivane::core {
namespace {

using nlohmann::json;
using testing::kPi;

// The default "d" is a triangle of four elements while a sharp rectangle has five, so a size check
// tells the stored path from a rebuilt one.
json shape_node(json recipe, std::string d = "M0,0 L1,0 L1,1 Z") {
    return json{{"kind", "shape"}, {"d", std::move(d)}, {"geometryRecipe", std::move(recipe)}};
}

int count(const VectorPath& p, PathVerb v) {
    int n = 0;
    for (const PathElement& e : p.elements)
        n += e.verb == v;
    return n;
}

TEST(RecipeLocalPath, SharpRectangleIsFourStraightSides) {
    auto p = recipe_local_path(json{{"kind", "rect"}, {"width", 20}, {"height", 10}}, 1e-4);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size(), 5u);
    EXPECT_EQ(svg_path_data(*p), "M0,0 L20,0 L20,10 L0,10 Z");
}

// The outline in the node's frame is the local outline moved by the recipe's origin, and nothing for the
// kinds that are built in the target frame only.
TEST(RecipeNodeOutline, MovedByTheOrigin) {
    // The origin is subtracted: the corner (0, 0) lands on (-0.5, 0.25).
    const json rect = {{"kind", "rect"}, {"width", 2}, {"height", 1}, {"origin", {0.5, -0.25}}};
    auto moved = recipe_node_outline(rect, 1e-4);
    ASSERT_TRUE(moved);
    EXPECT_EQ(svg_path_data(*moved), "M-0.5,0.25 L1.5,0.25 L1.5,1.25 L-0.5,1.25 Z");
    // No kind is set on the typed recipe, yet it must give the same rectangle as the JSON one.
    ShapeRecipe typed;
    typed.set_width(JsonNumber::finite(2));
    typed.set_height(JsonNumber::finite(1));
    typed.origin = {JsonNumber::finite(0.5), JsonNumber::finite(-0.25)};
    EXPECT_EQ(svg_path_data(recipe_node_outline(typed, 1e-4)), svg_path_data(*moved));
    EXPECT_FALSE(recipe_node_outline(json{{"kind", "fuse"}}, 1e-4));
    // A shift, however large, keeps the stored path good enough; doubling a single axis is enough
    // to ask for a rebuild.
    EXPECT_FALSE(recipe_rebuild_needed(AffineTransform::translate(1e6, -3)));
    EXPECT_TRUE(recipe_rebuild_needed(AffineTransform::scale(2, 1)));
}

TEST(RecipeLocalPath, RectangleExtentAndRadius) {
    // The sign of the width is kept, so the rectangle runs left from 0 to -10.
    auto neg = recipe_local_path(json{{"kind", "rect"}, {"width", -10}, {"height", 4}}, 1e-4);
    ASSERT_TRUE(neg);
    auto b = path_bounds(*neg);
    EXPECT_EQ(b->x0, -10);
    EXPECT_EQ(b->x1, 0);
    // The radius is cut to half the shorter side: a stadium.
    auto stadium =
        recipe_local_path(json{{"kind", "rect"}, {"width", 10}, {"height", 4}, {"radius", 5}}, 1e-4);
    // Curves stray at most 1e-4 from the circle: the area within perimeter x tolerance.
    EXPECT_NEAR(testing::region_area(*stadium), 6 * 4 + kPi * 4, 25 * 1e-4);
    // The radius 5 becomes 2, and the outline starts one radius down the left side. The area above
    // is a 6 x 4 middle plus a full circle of radius 2.
    EXPECT_EQ(stadium->elements.front(), PathElement::move_to({0, 2}));
    auto negative_radius =
        recipe_local_path(json{{"kind", "rect"}, {"width", 10}, {"height", 4}, {"radius", -1}}, 1e-4);
    // A radius of -1 rounds like 1 here: the start lies 1 below the corner, and the four corners
    // together lose 4 - π of the area 40.
    EXPECT_EQ(negative_radius->elements.front(), PathElement::move_to({0, 1}));
    EXPECT_NEAR(testing::region_area(*negative_radius), 40 - (4 - kPi), 28 * 1e-4);
}

TEST(RecipeLocalPath, RingArcSectorEllipse) {
    auto ring = recipe_local_path(json{{"kind", "ring"}, {"radius", 5}, {"inner", 0}}, 1e-4);
    ASSERT_TRUE(ring);
    // The last six elements are the inner circle: its move, four curves and the close. That puts
    // the move at size - 6 and the last curve at size - 2.
    EXPECT_EQ(count(*ring, PathVerb::MoveTo), 2);
    // The inner circle degenerates to a point at the centre, drawn with four segments.
    EXPECT_EQ(ring->elements[ring->size() - 6], PathElement::move_to({5, 5}));
    EXPECT_EQ(ring->elements[ring->size() - 2].end(), (Point{5, 5}));

    // With no sweep the arc keeps its move alone, while the sector still draws its radius: from
    // (4, 2), the rim point at angle 0, to the centre (2, 2).
    auto arc0 = recipe_local_path(json{{"kind", "arc"}, {"radius", 2}, {"start", 1}, {"sweep", 0}}, 1e-4);
    EXPECT_EQ(arc0->size(), 1u);
    auto sector0 = recipe_local_path(json{{"kind", "sector"}, {"radius", 2}, {"sweep", 0}}, 1e-4);
    EXPECT_EQ(svg_path_data(*sector0), "M4,2 L2,2 Z");

    auto quarter =
        recipe_local_path(json{{"kind", "sector"}, {"radius", 10}, {"start", 0}, {"sweep", kPi / 2}}, 1e-4);
    // The allowance is the perimeter, 10 + 10 + 15.7 or about 36, times the tolerance.
    EXPECT_NEAR(testing::region_area(*quarter), kPi * 100 / 4, 36 * 1e-4);
    EXPECT_EQ(quarter->elements.front(), PathElement::move_to({20, 10}));
    auto arc = recipe_local_path(json{{"kind", "arc"}, {"radius", 10}, {"start", 0}, {"sweep", kPi}}, 1e-4);
    // A cubic over a quarter turn strays about 2.7e-4 of the radius, here 2.7e-3 and too much for
    // 1e-4. The error falls with the sixth power of the angle: thirds of the half turn still miss
    // by 2.4e-4, eighths of a full turn by 4e-5, hence four curves.
    EXPECT_EQ(count(*arc, PathVerb::CubicTo), 4);
    EXPECT_EQ(count(*arc, PathVerb::ClosePath), 0);

    auto ellipse = recipe_local_path(json{{"kind", "ellipse"}, {"width", 10}, {"height", 4}}, 1e-4);
    EXPECT_EQ(ellipse->elements.front(), PathElement::move_to({10, 2}));
    EXPECT_FALSE(recipe_local_path(json{{"kind", "star"}}, 1e-4));
    EXPECT_FALSE(recipe_local_path(json{{"kind", 3}}, 1e-4));
}

TEST(RecipeToPath, UsesTheStoredPathUnlessTheFrameMagnifies) {
    json node = shape_node(json{{"kind", "rect"}, {"width", 20}, {"height", 10}});
    EXPECT_EQ(svg_path_data(recipe_to_path(node, AffineTransform::identity())), "M0,0 L1,0 L1,1 Z");
    // Turning and shifting do not magnify, so the four stored elements are mapped as they are.
    VectorPath turned = recipe_to_path(node, AffineTransform::translate(3, 4) * AffineTransform::rotate(0.5));
    EXPECT_EQ(turned.size(), 4u);
    VectorPath scaled = recipe_to_path(node, AffineTransform::scale(2, 2));
    EXPECT_EQ(scaled.size(), 5u);
    // The recipe's corner (20, 10) doubled; the stored triangle has no such point.
    EXPECT_EQ(scaled.elements[2].end(), (Point{40, 20}));
    // A recipe without "d": the empty path under the identity.
    json bare{{"geometryRecipe", {{"kind", "rect"}, {"width", 1}, {"height", 1}}}};
    EXPECT_TRUE(recipe_to_path(bare, AffineTransform::identity()).empty());
    // Unknown kinds and broken "d" text.
    EXPECT_EQ(recipe_to_path(shape_node(json{{"kind", "star"}}), AffineTransform::scale(2, 2)).size(), 4u);
    // Neither source works here: "line" builds no outline and "M1" does not parse, so the result
    // is empty and nothing is thrown.
    EXPECT_TRUE(
        recipe_to_path(shape_node(json{{"kind", "line"}}, "M1"), AffineTransform::scale(2, 2)).empty());
    EXPECT_TRUE(recipe_to_path(json("not a node"), AffineTransform::scale(2, 2)).empty());
}

TEST(RecipeToPath, RebuildsAtAToleranceShrunkByTheMagnification) {
    EXPECT_EQ(recipe_tolerance(AffineTransform::scale(2, 2)), 5e-5);
    // Shrinking does not loosen the tolerance: it stays at 1e-4 and does not grow to 2e-4.
    EXPECT_EQ(recipe_tolerance(AffineTransform::scale(0.5, 0.5)), 1e-4);
    json node = shape_node(json{{"kind", "ellipse"}, {"width", 10}, {"height", 10}});
    // The scaled shape is a circle of radius 5000 about (5000, 5000). An outline built at 1e-4 and
    // then enlarged could be off by 0.1, so the bound below holds only if the tolerance is divided
    // by 1000 before building.
    VectorPath big = recipe_to_path(node, AffineTransform::scale(1000, 1000));
    double worst = 0;
    for_each_segment(big, [&](const Segment& s, int) {
        for (int i = 0; i <= 32; ++i)
            worst = std::max(worst, std::fabs(distance(segment_point(s, i / 32.0), {5000, 5000}) - 5000));
    });
    EXPECT_LT(worst, 1e-4);
}

TEST(RecipeToPath, OriginShiftsTheRecipeFrame) {
    json recipe{{"kind", "rect"}, {"width", 10}, {"height", 2}, {"origin", {5, 5}}};
    auto b = path_bounds(recipe_to_path(shape_node(recipe), AffineTransform::scale(2, 2)));
    // The x range 0 to 10 becomes -5 to 5 after the origin and -10 to 10 after the scale.
    EXPECT_EQ(b->x0, -10);
    EXPECT_EQ(b->x1, 10);
    EXPECT_EQ(b->y0, -10);
    // A string, or an array of strings, counts as the origin (0, 0). An array with one number
    // still sets x, which gives (0 - 1) * 2 = -2, and leaves y at 0.
    for (json origin : {json("x"), json::array({"a", "b"}), json::array({1})}) {
        recipe["origin"] = origin;
        auto c = path_bounds(recipe_to_path(shape_node(recipe), AffineTransform::scale(2, 2)));
        EXPECT_EQ(c->x0, origin.is_array() && origin.size() == 1 ? -2 : 0) << origin.dump();
        EXPECT_EQ(c->y0, 0);
    }
}

json cmd(const char* kind, double x, double y) {
    return json{{"kind", kind}, {"x", x}, {"y", y}};
}

TEST(PathCommands, CopyPointsAndConvertArcs) {
    json recipe{
        {"kind", "path"},
        {"commands",
         {cmd("move_to", 0, 0), cmd("line_to", 10, 0),
          json{{"kind", "quad_to"}, {"cx", 15}, {"cy", 5}, {"x", 10}, {"y", 10}}, cmd("close", 0, 0)}}};
    EXPECT_EQ(svg_path_data(path_commands_to_path(recipe, 1e-4)), "M0,0 L10,0 Q15,5 10,10 Z");

    // The chord from (0, 0) to (10, 0) is 10 long, so radius 5 gives exactly a half circle. With
    // sweep set it passes above the chord, at negative y.
    auto half = [](bool sweep, double r) {
        json arc = cmd("arc_to", 10, 0);
        arc["rx"] = r;
        arc["ry"] = r;
        arc["sweep"] = sweep;
        return path_commands_to_path(json{{"commands", {cmd("move_to", 0, 0), arc}}}, 1e-4);
    };
    auto up = path_bounds(half(true, 5));
    EXPECT_NEAR(up->y0, -5, 1e-6);
    EXPECT_NEAR(up->y1, 0, 1e-9);
    auto down = path_bounds(half(false, 5));
    EXPECT_NEAR(down->y1, 5, 1e-6);
    // Radius 1 cannot span the chord, so the radii are enlarged to 5 and the bulge matches the
    // first case.
    auto enlarged = path_bounds(half(true, 1));
    EXPECT_NEAR(enlarged->y0, -5, 1e-6);
    // The arc continues the open subpath; a second move would split it.
    EXPECT_EQ(count(half(true, 5), PathVerb::MoveTo), 1);
}

TEST(PathCommands, TrackTheArcStartPoint) {
    auto with_arc = [](json commands) {
        json arc = cmd("arc_to", 3, 3);
        arc["rx"] = 10;
        arc["ry"] = 10;
        commands.push_back(arc);
        return path_commands_to_path(json{{"commands", commands}}, 1e-4);
    };
    // Builds the expected curves straight from the start point under test. arc_path adds no move
    // of its own, so its elements compare directly with the tail of a command path.
    auto arc_from = [](Point from) {
        auto c = endpoint_arc_to_center(from, {3, 3}, 10, 10, 0, false, false);
        VectorPath p;
        arc_path(p, c->centre, c->rx, c->ry, c->x_rotation, c->start, c->sweep, 1e-4);
        return p.elements;
    };
    // skip is the number of elements drawn before the arc: three for move, line and close, but one
    // in the next case, because the 5 draws nothing.
    auto tail = [](const VectorPath& p, std::size_t skip) {
        return std::vector<PathElement>(p.elements.begin() + static_cast<long>(skip), p.elements.end());
    };
    // After "close" the arc starts at the subpath start (1, 1), not at the close object's (0, 0).
    VectorPath a = with_arc(json{cmd("move_to", 1, 1), cmd("line_to", 5, 1), json{{"kind", "close"}}});
    EXPECT_EQ(tail(a, 3), arc_from({1, 1}));
    // After an element that is not an object the arc starts at (0, 0).
    VectorPath b = with_arc(json{cmd("move_to", 1, 1), json(5)});
    EXPECT_EQ(tail(b, 1), arc_from({0, 0}));
    // An unknown kind appends nothing but moves the start: the arc from (3, 3) to (3, 3) is a line.
    VectorPath c = with_arc(json{cmd("move_to", 1, 1), cmd("wiggle", 3, 3)});
    EXPECT_EQ(svg_path_data(c), "M1,1 L3,3");

    json flags = cmd("arc_to", 10, 0);
    flags["rx"] = 5;
    flags["ry"] = 5;
    flags["large_arc"] = 1;
    // Text does not count as a boolean: a true sweep would bulge to y = -5 instead of 5.
    flags["sweep"] = "true";
    auto p = path_bounds(path_commands_to_path(json{{"commands", {cmd("move_to", 0, 0), flags}}}, 1e-4));
    EXPECT_NEAR(p->y1, 5, 1e-6); // both flags false: below the chord
    // A missing command list and one that is not an array both give an empty path.
    EXPECT_TRUE(path_commands_to_path(json{{"kind", "path"}}, 1e-4).empty());
    EXPECT_TRUE(path_commands_to_path(json{{"commands", "x"}}, 1e-4).empty());
}

// It reads "size" from the object it is handed, so the hatch code must pass the recipe's "region"
// and not the whole recipe.
VectorPath fake_polar(const json& recipe, double) {
    // A square region of the size the recipe names, for the hatch tests.
    double s = json_number_field(recipe, "size", 0);
    VectorPath p;
    p.move_to({1, 1});
    p.line_to({1 + s, 1});
    p.line_to({1 + s, 1 + s});
    p.line_to({1, 1 + s});
    p.close();
    return p;
}

TEST(PolarHatch, LinesClippedToTheRegion) {
    // Spacing is counted along the axes: neighbouring lines differ by 1 in x + y and lie about
    // 0.707 apart.
    json recipe{{"region", {{"size", 8}}}, {"width", 10}, {"height", 10}, {"spacing", 1}};
    VectorPath h = polar_hatch_to_path(recipe, AffineTransform::identity(), 1e-4, fake_polar);
    EXPECT_EQ(count(h, PathVerb::ClosePath), 0);
    // Lines x + y = t for t = 3 .. 17 cross the square from (1,1) to (9,9); t = 2 and 18 only touch a corner.
    EXPECT_EQ(count(h, PathVerb::MoveTo), 15);
    for_each_segment(h, [&](const Segment& s, int) {
        EXPECT_NEAR(s.p[0].x + s.p[0].y, s.p[1].x + s.p[1].y, 1e-6);
        for (Point p : {s.p[0], s.p[1]}) {
            EXPECT_GE(p.x, 1 - 1e-6);
            EXPECT_LE(p.y, 9 + 1e-6);
        }
    });
    // The second family runs across the first, and by the square's symmetry adds 15 lines again.
    recipe["cross"] = true;
    VectorPath both = polar_hatch_to_path(recipe, AffineTransform::identity(), 1e-4, fake_polar);
    EXPECT_EQ(count(both, PathVerb::MoveTo), 15 + 15);
}

TEST(PolarHatch, UnusableSpacingGivesNoLines) {
    // A spacing of 1e-12 is positive but would ask for some 2e13 lines over this box. NaN fails
    // all ordered comparisons, so a test for spacing <= 0 would let it through.
    for (double spacing : {0.0, -1.0, 1e-12, std::nan("")}) {
        json recipe{{"region", {{"size", 8}}}, {"width", 10}, {"height", 10}, {"spacing", spacing}};
        EXPECT_TRUE(polar_hatch_to_path(recipe, AffineTransform::identity(), 1e-4, fake_polar).empty())
            << spacing;
    }
}

} // namespace
} // namespace quivane::core

namespace quivane::core {
namespace {

// Ignores both arguments and closes the triangle (0, 0), (1, 0), (1, 1), which cannot be mistaken
// for the node's stored line.
VectorPath unit_square_region(const nlohmann::json&, double) {
    VectorPath p;
    p.move_to({0, 0});
    p.line_to({1, 0});
    p.line_to({1, 1});
    p.close();
    return p;
}

TEST(RecipeToPath, PolarKindsUseTheInstalledBuilder) {
    nlohmann::json node{{"d", "M0,0 L5,5"}, {"geometryRecipe", {{"kind", "polar"}}}};
    // Not magnified: the stored path, builder or not.
    EXPECT_EQ(svg_path_data(recipe_to_path(node, AffineTransform::identity())), "M0,0 L5,5");
    RecipeBuilders builders;
    builders.polar = unit_square_region;
    EXPECT_EQ(svg_path_data(recipe_to_path(node, AffineTransform::scale(3, 3), builders)),
              "M0,0 L3,0 L3,3 Z");
    // Without a builder the polar recipe cannot be rebuilt, so the stored line is scaled instead,
    // (5, 5) to (15, 15).
    EXPECT_EQ(svg_path_data(recipe_to_path(node, AffineTransform::scale(3, 3))), "M0,0 L15,15");
}

TEST(PathCommands, ArcRotationIsInRadians) {
    // Turned by π/2, the ellipse is 2 wide each way along a chord that needs 5, so both radii grow
    // 2.5 times and the arc rises about 25. Read as 1.57 degrees, the same arc would stay almost
    // flat and miss the bound of 4.
    nlohmann::json arc{{"kind", "arc_to"}, {"x", 10}, {"y", 0},
                       {"rx", 10},         {"ry", 2}, {"rotation", 1.5707963267948966}};
    nlohmann::json recipe{{"commands", {{{"kind", "move_to"}, {"x", 0}, {"y", 0}}, arc}}};
    auto b = path_bounds(path_commands_to_path(recipe, 1e-4));
    ASSERT_TRUE(b);
    // Turned a quarter turn, the long axis stands upright: the arc bulges far from its chord.
    EXPECT_GT(b->y1 - b->y0, 4);
}

} // namespace
} // namespace quivane::core
