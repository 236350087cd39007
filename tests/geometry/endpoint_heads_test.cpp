#include <cmath>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/geometry/endpoint_heads.hpp"
#include "core/geometry/head_shapes.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/geometry/stroke.hpp"
#include "tests/geometry/geometry_test_util.hpp"

namespace quivane::core::testing {
namespace {

using nlohmann::json;

// A straight line node from (0, 0) to (length, 0) with an end head.
json line_node(double length, double width, json recipe, std::string colour = "#000000") {
    return {{"kind", "path"},
            {"d", "M0,0 L" + std::to_string(length) + ",0"},
            {"strokeStyle", {{"width", width}, {"color", colour}, {"cap", "butt"}}},
            {"endpointRecipe", std::move(recipe)}};
}

json head(std::string shape, double length, double width, std::string fill = "#ff0000") {
    return {{"shape", shape},         {"size", {length, width}}, {"fill", fill},
            {"border_color", "none"}, {"border_width", 0},       {"opacity", 1}};
}

std::vector<PaintedOutline> evaluate(const json& node, const AffineTransform& t = {}) {
    auto result = evaluate_endpoint_heads(node, t);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    return result.ok() ? result.value() : std::vector<PaintedOutline>{};
}

void expect_box(const VectorPath& p, Rect want, const char* what) {
    std::optional<Rect> box = path_bounds(p);
    ASSERT_TRUE(box) << what;
    EXPECT_NEAR(box->x0, want.x0, 1e-4) << what;
    EXPECT_NEAR(box->y0, want.y0, 1e-4) << what;
    EXPECT_NEAR(box->x1, want.x1, 1e-4) << what;
    EXPECT_NEAR(box->y1, want.y1, 1e-4) << what;
}

TEST(EndpointHeads, StrokesEndUnderTheirHeads) {
    struct Case {
        const char* name;
        json head;
        double width;
        Rect stroke;
        Rect head_box;
    };
    const Case cases[] = {
        {"triangle", head("triangle", 3, 2), 1, {0, -0.5, 7, 0.5}, {7, -1, 10, 1}},
        {"wider stroke than head", head("triangle", 3, 2), 4, {0, -2, 7, 2}, {7, -1, 10, 1}},
        {"bar", head("bar", 1, 4), 6, {0, -3, 9.5, 3}, {9.5, -2, 10.5, 2}},
        // The band beside the dot runs up to the dot's edge, which meets |y| = 0.5 at x = 10 - sqrt(0.75).
        {"dot", head("dot", 2, 2), 1, {0, -0.5, 10 - std::sqrt(0.75), 0.5}, {9, -1, 11, 1}},
    };
    for (const Case& c : cases) {
        auto outlines = evaluate(line_node(10, c.width, {{"end_head", c.head}}));
        ASSERT_EQ(outlines.size(), 2u) << c.name;
        EXPECT_EQ(outlines[0].colour, "#000000") << c.name;
        EXPECT_EQ(outlines[1].colour, "#ff0000") << c.name;
        expect_box(outlines[0].outline, c.stroke, c.name);
        expect_box(outlines[1].outline, c.head_box, c.name);
        EXPECT_TRUE(only_polygonal(outlines[0].outline) && only_polygonal(outlines[1].outline)) << c.name;
        // Nothing is painted twice, and the stroke reaches the head.
        EXPECT_NEAR(
            region_area(path_boolean(outlines[0].outline, outlines[1].outline, BooleanOp::Intersection)), 0,
            1e-6)
            << c.name;
    }
    // The triangle case exactly: the stroke is the rectangle up to the head's base.
    auto outlines = evaluate(line_node(10, 1, {{"end_head", head("triangle", 3, 2)}}));
    EXPECT_NEAR(region_area(outlines[0].outline), 7, 1e-6);
    EXPECT_NEAR(region_area(outlines[1].outline), 3, 1e-6);
}

TEST(EndpointHeads, PaintsMergeAndOcclude) {
    // One paint for stroke and head: one outline.
    auto merged = evaluate(line_node(10, 1, {{"end_head", head("triangle", 3, 2, "#000000")}}));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_NEAR(region_area(merged[0].outline), 10, 1e-6);

    // An open head leaves the shaft visible inside its V; only the border band is taken out.
    json open = head("open", 3, 2, "none");
    open["border_color"] = "#0000ff";
    open["border_width"] = 0.2;
    auto v = evaluate(line_node(10, 0.5, {{"end_head", open}}));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(covers(v[0].outline, {8.5, 0}));
    EXPECT_TRUE(covers(v[1].outline, {10 - 0.05, 0}));

    // A head that paints nothing leaves no trace: the end keeps its cap.
    json hidden = head("triangle", 3, 2);
    hidden["opacity"] = 0;
    auto capped = evaluate(line_node(10, 1, {{"end_head", hidden}, {"end_cap", "round"}}));
    ASSERT_EQ(capped.size(), 1u);
    expect_box(capped[0].outline, {0, -0.5, 10.5, 0.5}, "round cap kept");

    // A fill that does not parse paints with its own text; a transparent one paints nothing.
    json node = line_node(10, 1, json::object());
    node["fill"] = "no-colour";
    EXPECT_EQ(evaluate(node).front().colour, "no-colour");
    node["fill"] = "rgba(0,0,0,0)";
    EXPECT_EQ(evaluate(node).size(), 1u);
}

TEST(EndpointHeads, JoinsAtACutAreKept) {
    // The corner (7, 0) lies exactly where the path leaves the triangle (3 from the end): the two pieces end
    // butt there, and the miter wedge below the corner, which only the whole stroke paints, comes back.
    json node = {{"kind", "path"},
                 {"d", "M4,-3 L7,0 L10,0"},
                 {"strokeStyle", {{"width", 1}, {"color", "#000000"}, {"join", "miter"}}},
                 {"endpointRecipe", {{"end_head", head("triangle", 3, 2)}}}};
    auto outlines = evaluate(node);
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_TRUE(covers(outlines[0].outline, {6.95, 0.45})); // inside the wedge only
    EXPECT_TRUE(covers(outlines[0].outline, {5, -2}));
    EXPECT_FALSE(covers(outlines[0].outline, {8, 0})); // under the head
    // With a bevel join there is no wedge to bring back below the corner's bevel.
    node["strokeStyle"]["join"] = "bevel";
    EXPECT_FALSE(covers(evaluate(node)[0].outline, {6.95, 0.49}));
}

// A dashed stroke under a head is the plain stroke cut into its dashes: dashes wholly under the head, wholly
// clear of it and crossing its outline all come out as the plain stroke's share of the dash pattern.
TEST(EndpointHeads, DashesUnderHeadsMatchThePlainStroke) {
    struct Case {
        const char* name;
        json head;
        double length, width, dash;
        bool one_paint;   // the head in the stroke's colour: one outline
        double tolerance; // of the areas that differ
    };
    const Case cases[] = {
        {"triangle", head("triangle", 3, 2), 10, 1, 0.25, false, 1e-5},
        {"stealth, dashes across its notch", head("stealth", 4, 3), 10, 1, 0.1, false, 1e-5},
        {"dot", head("dot", 3, 3), 10, 1, 0.2, false, 1e-5},
        {"wider stroke than head", head("triangle", 3, 2), 10, 4, 0.25, false, 1e-5},
        {"one paint", head("stealth", 4, 3), 10, 1, 0.1, true, 1e-5},
        // Dashes crossing the long head's sides near its tip leave slivers there (area about 0.003), as
        // they always did; a dash lost or kept whole would differ by 0.025.
        {"a long head over 2,000 dashes", head("triangle", 80, 6), 100, 1, 0.025, false, 5e-3},
    };
    for (const Case& c : cases) {
        // The plain stroke and its head, in two paints.
        auto whole = evaluate(line_node(c.length, c.width, {{"end_head", c.head}}));
        ASSERT_EQ(whole.size(), 2u) << c.name;
        json dashed =
            line_node(c.length, c.width, {{"end_head", c.head}}, c.one_paint ? "#ff0000" : "#000000");
        dashed["strokeStyle"]["dash"] = {c.dash, c.dash};
        auto cut = evaluate(dashed);
        ASSERT_EQ(cut.size(), c.one_paint ? 1u : 2u) << c.name;
        VectorPath mask; // the dashes' rectangles, apart from each other
        for (double x = 0; x < c.length; x += 2 * c.dash)
            mask.append(rect_path(x, -c.width, std::min(x + c.dash, c.length), c.width));
        VectorPath expected = path_boolean(whole[0].outline, mask, BooleanOp::Intersection);
        if (c.one_paint)
            expected = path_boolean(expected, whole[1].outline, BooleanOp::Union);
        else
            EXPECT_NEAR(region_area(cut[1].outline), region_area(whole[1].outline), 1e-6) << c.name;
        const VectorPath& got = cut[0].outline;
        EXPECT_GT(region_area(got), 0.1) << c.name;
        EXPECT_NEAR(region_area(path_boolean(got, expected, BooleanOp::Difference)), 0, c.tolerance)
            << c.name;
        EXPECT_NEAR(region_area(path_boolean(expected, got, BooleanOp::Difference)), 0, c.tolerance)
            << c.name;
    }
}

TEST(EndpointHeads, FailuresAndDirections) {
    json closed = {{"kind", "path"},
                   {"d", "M0,0 L10,0 L10,10 Z"},
                   {"strokeStyle", {{"width", 1}, {"color", "#000000"}}},
                   {"endpointRecipe", {{"start_head", head("triangle", 1, 1)}}}};
    auto failed = evaluate_endpoint_heads(closed, {});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), kClosedSubpathHeadMessage);
    EXPECT_EQ(endpoint_heads_failure(closed), std::optional<std::string>(kClosedSubpathHeadMessage));
    closed["endpointRecipe"] = {{"start_cap", "round"}};
    EXPECT_TRUE(evaluate_endpoint_heads(closed, {}).ok());

    json point = {
        {"kind", "path"},
        {"d", "M5,5 L5,5"},
        {"strokeStyle", {{"width", 0.3}, {"color", "#000000"}}},
        {"endpointRecipe", {{"end_head", head("triangle", 2, 2)}, {"start_head", head("triangle", 2, 2)}}}};
    EXPECT_EQ(endpoint_heads_failure(point), std::optional<std::string>(kNoEndDirectionMessage));
    point["zeroAngle"] = 90;
    auto down = evaluate(point);
    ASSERT_EQ(down.size(), 1u); // both heads red, no stroke of a zero-length subpath under heads
    expect_box(down[0].outline, {4, 3, 6, 7}, "heads along y");

    // A head record without a size is refused, not drawn.
    json sizeless = line_node(10, 1, {{"end_head", {{"shape", "triangle"}}}});
    EXPECT_EQ(endpoint_heads_failure(sizeless), std::optional<std::string>(kHeadSizeMessage));
}

TEST(EndpointHeads, ZeroLengthCaps) {
    json node = {{"kind", "path"},
                 {"d", "M0,0 L0,0"},
                 {"zeroAngle", 45},
                 {"strokeStyle", {{"width", 2}, {"color", "#000000"}, {"cap", "round"}}},
                 {"endpointRecipe", {{"start_cap", "round"}, {"end_cap", "square"}}}};
    auto outlines = evaluate(node);
    ASSERT_EQ(outlines.size(), 1u);
    double r = std::sqrt(2.0);
    expect_box(outlines[0].outline, {-r, -r, r, r}, "disc and turned square");
    node["endpointRecipe"] = json::object(); // the style's cap does not count here
    EXPECT_TRUE(evaluate(node).empty());
}

TEST(EndpointHeads, HeadsFollowCurvesAndTransforms) {
    // A cubic whose first control point is its start takes its start direction from the second one.
    json curve = {{"kind", "path"},
                  {"d", "M0,0 C0,0 0,10 10,10"},
                  {"strokeStyle", {{"width", 0.5}, {"color", "#000000"}}},
                  {"endpointRecipe", {{"start_head", head("triangle", 2, 1)}}}};
    auto outlines = evaluate(curve);
    ASSERT_EQ(outlines.size(), 2u);
    expect_box(outlines[1].outline, {-0.5, 0, 0.5, 2}, "start head: tip at the start, body along the path");
    // The stroke meets the head: the head's base line is covered by stroke or head.
    VectorPath both = path_boolean(outlines[0].outline, outlines[1].outline, BooleanOp::Union);
    EXPECT_TRUE(covers(both, {0, 0.05}));

    // Under a transform the outlines come in the output frame.
    auto scaled =
        evaluate(line_node(10, 1, {{"end_head", head("triangle", 3, 2)}}), AffineTransform::scale(2, 2));
    expect_box(scaled[0].outline, {0, -1, 14, 1}, "scaled stroke");
}

// A straight line whose triangle heads share the stroke's paint comes out as one simple polygon: the shaft
// up to the heads' bases and the heads, with no vertex but the corners, wound positively in the output frame
// whatever the transform, covering what the shaft and the heads cover together.
TEST(EndpointHeads, StraightArrowsInOnePaintAreOneSimplePolygon) {
    struct Case {
        const char* name;
        double width;
        double start_length, start_width; // 0: no head at the start
        double end_length, end_width;     // 0: no head at the end
        AffineTransform t;
        std::size_t corners;
        double opacity = 1;
    };
    const AffineTransform turned{std::cos(0.5), std::sin(0.5), -std::sin(0.5), std::cos(0.5), 3, -2};
    const Case cases[] = {
        {"end head", 0.3, 0, 0, 1.5, 1.35, {}, 7},
        {"end head, turned", 0.3, 0, 0, 1.5, 1.35, turned, 7},
        {"start head, turned", 0.3, 1.5, 1.35, 0, 0, turned, 7},
        {"both heads, turned", 0.5, 2, 1.5, 1, 2, turned, 10},
        {"stroke wider than the head", 4, 0, 0, 3, 2, turned, 7},
        {"head as wide as the stroke", 2, 0, 0, 3, 2, turned, 5},
        {"stretched and mirrored", 0.3, 1, 1, 1.5, 1.35, {0, 2, 3, 0, 5, 7}, 10},
        {"translucent paint", 0.3, 0, 0, 1.5, 1.35, turned, 7, 0.5},
    };
    for (const Case& c : cases) {
        json recipe = json::object();
        if (c.start_length > 0)
            recipe["start_head"] = head("triangle", c.start_length, c.start_width, "#000000");
        if (c.end_length > 0)
            recipe["end_head"] = head("triangle", c.end_length, c.end_width, "#000000");
        for (const char* end : {"start_head", "end_head"})
            if (recipe.contains(end))
                recipe[end]["opacity"] = c.opacity;
        json node = line_node(10, c.width, recipe);
        node["strokeStyle"]["opacity"] = c.opacity;
        auto outlines = evaluate(node, c.t);
        ASSERT_EQ(outlines.size(), 1u) << c.name;
        EXPECT_EQ(outlines[0].opacity, c.opacity) << c.name;
        const VectorPath& got = outlines[0].outline;
        ASSERT_FALSE(got.empty()) << c.name;
        EXPECT_EQ(got.elements.front().verb, PathVerb::MoveTo) << c.name;
        EXPECT_EQ(got.elements.back().verb, PathVerb::ClosePath) << c.name;
        EXPECT_EQ(got.size(), c.corners + 1) << c.name;
        EXPECT_GT(path_signed_area(got), 0) << c.name;

        // The same region built from its parts in the line's own frame.
        VectorPath want = rect_path(c.start_length, -c.width / 2, 10 - c.end_length, c.width / 2);
        auto triangle = [](Point tip, double dir, double length, double width) {
            VectorPath p;
            p.move_to(tip);
            p.line_to({tip.x - dir * length, -width / 2});
            p.line_to({tip.x - dir * length, width / 2});
            p.close();
            return p;
        };
        if (c.start_length > 0)
            want = path_boolean(want, triangle({0, 0}, -1, c.start_length, c.start_width), BooleanOp::Union);
        if (c.end_length > 0)
            want = path_boolean(want, triangle({10, 0}, 1, c.end_length, c.end_width), BooleanOp::Union);
        want = map_path(c.t, want);
        EXPECT_NEAR(region_area(path_boolean(got, want, BooleanOp::Difference)), 0, 1e-6) << c.name;
        EXPECT_NEAR(region_area(path_boolean(want, got, BooleanOp::Difference)), 0, 1e-6) << c.name;
        EXPECT_NEAR(region_area(got), region_area(want), 1e-6) << c.name;
    }
}

// The piece budget of a line with a head, at its boundary: the pieces counted from the built outlines (the
// stroke, a disc of its width for each end, each head's outline four times) pass 250000 between two
// neighbouring numbers, and the line is refused exactly from the larger one on. Rows: the stroke's width
// grows (its end discs take ever more arcs), or a dot head grows (its arcs take ever more pieces).
TEST(EndpointHeads, PieceBudgetAtItsBoundary) {
    auto built = [](const VectorPath& p) {
        double sum = 0;
        for_each_segment(p, [&](const Segment& s, int) { sum += flatten_piece_demand(s, 1e-4); });
        return sum;
    };
    struct Row {
        const char* name;
        std::function<json(double)> node;
    };
    const Row rows[] = {
        {"stroke width",
         [](double w) {
             return line_node(10, w, {{"end_head", head("triangle", 3, 2)}});
         }},
        {"dot head",
         [](double size) {
             return line_node(10, 1, {{"end_head", head("dot", size, size)}});
         }},
    };
    for (const Row& row : rows) {
        auto pieces = [&](double x) {
            const json node = row.node(x);
            const json& style = node["strokeStyle"];
            const double w = style["width"].get<double>();
            double total = estimate_stroke_work(node_d_path(node), style, AffineTransform{}).pieces;
            total += 2 * built(circle_path({0, 0}, w / 2, 1e-4));
            // Heads are outlined at the frame's tolerance: 1e-4 over the norm of the identity's matrix.
            total += 4 * built(head_shape_outline(node["endpointRecipe"]["end_head"], 1e-4 / std::sqrt(2.0)));
            return total;
        };
        double lo = 1, hi = 1e12;
        ASSERT_LE(pieces(lo), kMaxStrokePieces) << row.name;
        ASSERT_GT(pieces(hi), kMaxStrokePieces) << row.name;
        while (std::nextafter(lo, hi) < hi) {
            const double mid = std::sqrt(lo) * std::sqrt(hi);
            const double next = mid > lo && mid < hi ? mid : std::nextafter(lo, hi);
            (pieces(next) > kMaxStrokePieces ? hi : lo) = next;
        }
        EXPECT_EQ(endpoint_work_excess(row.node(lo), AffineTransform{}), nullptr) << row.name << " " << lo;
        EXPECT_EQ(check_endpoint_recipe(row.node(lo)).excess, nullptr) << row.name << " " << lo;
        const char* refused = endpoint_work_excess(row.node(hi), AffineTransform{});
        ASSERT_NE(refused, nullptr) << row.name << " " << hi;
        EXPECT_STREQ(refused, "描边轮廓需要超过 250000 段") << row.name;
        EXPECT_STREQ(check_endpoint_recipe(row.node(hi)).excess, refused) << row.name;
        // The path handed over instead of read from the node's text judges alike.
        const VectorPath line = node_d_path(row.node(lo));
        EXPECT_EQ(check_endpoint_recipe(row.node(lo), {}, &line).excess, nullptr) << row.name;
        EXPECT_STREQ(check_endpoint_recipe(row.node(hi), {}, &line).excess, refused) << row.name;
    }
}

} // namespace
} // namespace quivane::core::testing
