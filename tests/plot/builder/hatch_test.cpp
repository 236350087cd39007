/*
 * Checks how a shape's hatch option turns into a drawable node. The rings are given directly in
 * box millimetres with y down, so the shape itself mostly supplies its closed flag, colours and
 * opacity. A run has three outcomes: an error, success without a node, or a node whose path text
 * is parsed back into segments and measured. Line hatches are checked for spacing, direction,
 * clipping and colour; a hatch paint object is checked to come through as the fill of the rings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "builder_support.hpp"
#include "core/engine/interpreter.hpp"
#include "core/engine/object_registration.hpp"
#include "core/plot/builder/hatch.hpp"
#include "core/plot/layers/plot_options.hpp"
#include "core/values/arg_map.hpp"

using namespace quivane::core;
using namespace quivane::core::builder_testing;

namespace {

// Lines at 45 degrees that lie 1.5 mm apart, measured across them, differ in y + x by 1.5 times
// the square root of 2, about 2.12.
constexpr double kPeriod = 1.5 * 1.4142135623730951;

// Holds the interpreter that the hatch code needs. `run` returns the raw result, for tests of
// errors or of missing nodes; `node` is for cases that must draw something.
struct Hatcher {
    Interpreter interp;
    // Differs from the file in `call_origin`, so an error's file shows which of the two it was
    // taken from.
    Hatcher() { interp.current_file = "/doc.qui"; }

    Result<std::optional<nlohmann::json>> run(const LayerShape& shape, std::vector<std::vector<Point>> rings,
                                              ArgMap options, double w = 10, double h = 10) {
        return hatch_polygon_lines(interp, shape, rings, options, w, h);
    }
    nlohmann::json node(const LayerShape& shape, std::vector<std::vector<Point>> rings, ArgMap options,
                        double w = 10, double h = 10) {
        auto result = run(shape, std::move(rings), std::move(options), w, h);
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a
        // failure the caller gets a null json.
        EXPECT_TRUE(result.ok());
        EXPECT_TRUE(result.ok() && result->has_value());
        return result.ok() && result->has_value() ? **result : nlohmann::json();
    }
};

// The corners come in the same turning order for each square, so an outer ring and a hole made
// here wind the same way.
std::vector<Point> square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Even-odd inside test over all rings.
bool inside(const std::vector<std::vector<Point>>& rings, Point p) {
    bool in = false;
    // Counts the edges to the right of the point, flipping at each. With squares 0.5..9.5 and
    // 3..7, the point (1, 5) has three edges to its right and is inside; (5, 5) has two and lies
    // in the hole. The strict comparison on both ends counts a shared corner once and skips
    // horizontal edges, which would divide by zero.
    for (const auto& ring : rings)
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
            if ((ring[i].y > p.y) != (ring[j].y > p.y) &&
                p.x < (ring[j].x - ring[i].x) * (p.y - ring[i].y) / (ring[j].y - ring[i].y) + ring[i].x)
                in = !in;
    return in;
}

} // namespace

TEST(HatchOption, OnOnlyWhenPresentAndNotSwitchedOff) {
    struct Case {
        const char* name;
        // No value means that the key is left out, which is a different input from a null value.
        std::optional<Value> hatch;
        bool on;
    };
    const Case cases[] = {
        {"absent", std::nullopt, false},       {"false", Value::boolean(false), false},
        {"null", Value::null(), false},        {"none", Value::text("none"), false},
        {"true", Value::boolean(true), true},  {"slash", Value::text("slash"), true},
        {"cross", Value::text("cross"), true}, {"other text", Value::text("dots"), true},
        {"a number", Value::number(1), true},  {"None is not none", Value::text("None"), true},
    };
    for (const Case& c : cases) {
        // An unrelated option is present in each case, so "absent" means a map without the key and
        // not an empty map.
        ArgMap options{{"color", Value::text("#000000")}};
        if (c.hatch)
            options["hatch"] = *c.hatch;
        EXPECT_EQ(hatch_is_on(options), c.on) << c.name;
    }
}

TEST(Hatch, SwitchedOffOpenOrEmptyGivesNothing) {
    Hatcher h;
    const auto rings = std::vector<std::vector<Point>>{square(1, 1, 9, 9)};
    LayerShape open = closed_shape({{1, 1}, {9, 1}, {9, 9}});
    // Only the flag changes. The rings passed to `run` are still a full square, so the result
    // depends on the shape's own flag.
    open.closed = false;
    struct Case {
        const char* name;
        LayerShape shape;
        ArgMap options;
    };
    const Case cases[] = {
        {"hatch false", closed_shape({}), {{"hatch", Value::boolean(false)}}},
        {"hatch none", closed_shape({}), {{"hatch", Value::text("none")}}},
        {"hatch null", closed_shape({}), {{"hatch", Value::null()}}},
        {"no hatch key, spacing set", closed_shape({}), {{"hatch_spacing", Value::number(1)}}},
        {"empty options", closed_shape({}), {}},
        {"open shape", open, {{"hatch", Value::text("slash")}}},
    };
    for (const Case& c : cases) {
        // Nothing to draw is a success without a value, not an error; callers have to tell the two
        // apart.
        auto result = h.run(c.shape, rings, c.options);
        ASSERT_TRUE(result.ok()) << c.name;
        EXPECT_FALSE(result->has_value()) << c.name;
    }
}

TEST(Hatch, SlashLinesRiseAtTheSpacingInsideTheSquare) {
    Hatcher h;
    const auto rings = std::vector<std::vector<Point>>{square(1, 1, 9, 9)};
    // The shape has no points and its stroke is "none": the geometry comes from the rings alone,
    // and the line colour falls back to the default checked below.
    const nlohmann::json node = h.node(closed_shape({}), rings, {{"hatch", Value::text("slash")}});
    EXPECT_EQ(node["fill"], "none");
    EXPECT_EQ(node["strokeStyle"]["color"], "#0072b2");
    EXPECT_DOUBLE_EQ(node["strokeStyle"]["width"].get<double>(), 0.15);
    EXPECT_EQ(node["width"], 10.0);
    const auto segments = line_segments(node["d"].get<std::string>());
    ASSERT_FALSE(segments.empty());
    for (const Segment& s : segments) {
        // Rising to the right (y down): y + x is the line's offset K, a multiple of the period.
        EXPECT_NEAR(s.b.y - s.a.y, -(s.b.x - s.a.x), 1e-9);
        // Inside the square y + x runs from 2 to 18, so the whole multiples that fit are 1 to 8,
        // at about 2.12 up to 16.97. Being tied to the origin of the box and not to the shape, the
        // offsets do not depend on where the square starts.
        const double k = (s.a.y + s.a.x) / kPeriod;
        EXPECT_NEAR(k, std::round(k), 1e-9);
        for (Point p : {s.a, s.b}) {
            EXPECT_GE(p.x, 1 - 1e-9);
            EXPECT_LE(p.x, 9 + 1e-9);
            EXPECT_GE(p.y, 1 - 1e-9);
            EXPECT_LE(p.y, 9 + 1e-9);
        }
    }
    // Neighbouring lines are 1.5 mm apart across the lines.
    std::vector<double> offsets;
    // The square is convex, so a line crosses it in one piece and its offset appears once. With a
    // hole, two pieces of one line would give a difference of 0 here.
    for (const Segment& s : segments)
        offsets.push_back(s.a.y + s.a.x);
    std::sort(offsets.begin(), offsets.end());
    for (std::size_t i = 1; i < offsets.size(); ++i)
        EXPECT_NEAR((offsets[i] - offsets[i - 1]) / std::sqrt(2.0), 1.5, 1e-9);
}

TEST(Hatch, HoleStaysEmptyAndCrossDrawsBothFamiliesFallingSecond) {
    Hatcher h;
    const std::vector<std::vector<Point>> rings{square(0.5, 0.5, 9.5, 9.5), square(3, 3, 7, 7)};
    const nlohmann::json node = h.node(
        closed_shape({}), rings, {{"hatch", Value::text("cross")}, {"hatch_spacing", Value::number(0.5)}});
    const auto segments = line_segments(node["d"].get<std::string>());
    bool seen_falling = false;
    std::size_t rising = 0, falling = 0;
    for (const Segment& s : segments) {
        // With y down, a line falls to the right when x and y change in the same direction,
        // whichever end is drawn first.
        const bool is_falling = (s.b.y - s.a.y) * (s.b.x - s.a.x) > 0;
        if (is_falling) {
            seen_falling = true;
            ++falling;
        } else {
            EXPECT_FALSE(seen_falling) << "the rising family comes first";
            ++rising;
        }
        // Every piece lies in the even-odd interior: its midpoint is outside the hole.
        const Point mid{(s.a.x + s.b.x) / 2, (s.a.y + s.b.y) / 2};
        // A line that ran on through the hole would fail here: at a spacing of 0.5 the 14th offset
        // is about 9.9, and its uncut midpoint (4.95, 4.95) lies in the hole.
        EXPECT_TRUE(inside(rings, mid)) << mid.x << "," << mid.y;
    }
    EXPECT_GT(rising, 0u);
    EXPECT_GT(falling, 0u);
}

TEST(Hatch, LinesAreCutAtZeroAndAtTheBoxWidth) {
    Hatcher h;
    // A polygon wider than the box on both sides.
    const std::vector<std::vector<Point>> rings{square(-5, 2, 15, 8)};
    const nlohmann::json node = h.node(closed_shape({}, "#ff0000"), rings, {{"hatch", Value::text("slash")}});
    EXPECT_EQ(node["strokeStyle"]["color"], "#ff0000"); // the shape's stroke wins over `color`
    // Start values far outside the box, so that a path without segments fails both checks at the
    // end.
    double min_x = 1e9, max_x = -1e9;
    for (const Segment& s : line_segments(node["d"].get<std::string>()))
        for (Point p : {s.a, s.b}) {
            min_x = std::min(min_x, p.x);
            max_x = std::max(max_x, p.x);
        }
    // Both limits are really reached: the line with y + x at about 2.12 meets x = 0 at y = 2.12,
    // and the one at about 12.73 meets x = 10 at y = 2.73, both within the ring's height of 2 to
    // 8.
    EXPECT_DOUBLE_EQ(min_x, 0.0);
    EXPECT_DOUBLE_EQ(max_x, 10.0);
}

TEST(Hatch, WidthColourAndOpacityOptions) {
    Hatcher h;
    LayerShape shape = closed_shape({});
    shape.opacity = 0.5;
    // The shape's stroke is "none", so the `color` option decides. The width carries a unit: 1 pt
    // is 25.4 / 72, about 0.353 mm.
    const nlohmann::json node = h.node(shape, {square(1, 1, 9, 9)},
                                       {{"hatch", Value::text("x")},
                                        {"hatch_width", Value::number(1, "pt")},
                                        {"color", Value::text("#00ff00")}});
    EXPECT_EQ(node["strokeStyle"]["color"], "#00ff00");
    EXPECT_NEAR(node["strokeStyle"]["width"].get<double>(), 25.4 / 72, 1e-12);
    EXPECT_EQ(node["opacity"], 0.5);
}

// A default bar is stroked in its own fill colour: its hatch lines take black or white instead, whichever
// stands out on the fill. Lines that already show keep their colour; paint fills are left alone.
TEST(Hatch, LinesInTheFillColourTakeAContrastingOne) {
    Hatcher h;
    struct Case {
        const char* stroke;
        nlohmann::json fill;
        const char* expected;
    };
    // Letter case does not matter when stroke and fill are compared: "#e69f00" on "#E69F00" counts
    // as the same colour. Fills of "none" or a gradient object give no single colour to compare
    // with, so the stroke stays.
    const Case cases[] = {
        {"#0072B2", "#0072B2", "#ffffff"}, {"#e69f00", "#E69F00", "#000000"},
        {"#0072B2", "#0070b0", "#ffffff"}, // a shade apart is still the same colour to the eye
        {"#ff0000", "#336699", "#ff0000"}, {"#222222", "#0072B2", "#222222"},
        {"#0072B2", "none", "#0072B2"},    {"#0072B2", nlohmann::json{{"kind", "linearGradient"}}, "#0072B2"},
    };
    for (const Case& c : cases) {
        const nlohmann::json node = h.node(closed_shape({}, c.stroke, c.fill), {square(1, 1, 9, 9)},
                                           {{"hatch", Value::text("slash")}});
        EXPECT_EQ(node["strokeStyle"]["color"], c.expected) << c.stroke << " on " << c.fill.dump();
    }
    // A translucent shape shows lines in its own colour: they darken the fill they cross.
    LayerShape area = closed_shape({}, "#0072B2", "#0072B2");
    // Stroke and fill are equal as in the first case above; the opacity alone keeps the lines from
    // turning white.
    area.opacity = 0.2;
    const nlohmann::json node = h.node(area, {square(1, 1, 9, 9)}, {{"hatch", Value::text("cross")}});
    EXPECT_EQ(node["strokeStyle"]["color"], "#0072B2");
}

TEST(Hatch, TooDenseOrBadSpacingFailsAtTheLayerCall) {
    Hatcher h;
    struct Case {
        const char* name;
        Value spacing;
        bool fails;
    };
    // Box 10 + 10 mm: 100000 lines are (20 / (s * sqrt 2)) <= 100000.
    const Case cases[] = {
        {"zero", Value::number(0), true},
        {"negative", Value::number(-1), true},
        {"far too dense", Value::number(0.0001), true},
        {"just at the limit", Value::number(20.0 / 100000 / 1.4142135623730951 * 1.000001), false},
        {"not a length keeps 1.5 mm", Value::text("wide"), false},
    };
    for (const Case& c : cases) {
        // The limit goes by the box and not by the ring. The offsets in this small square run only
        // from 2 to 4, which at 0.0001 mm is about 14142 lines, yet the case must fail.
        auto result = h.run(closed_shape({}), {square(1, 1, 2, 2)},
                            {{"hatch", Value::text("slash")},
                             {"hatch_spacing", c.spacing},
                             {"__call_origin", call_origin(7, 3)}});
        EXPECT_EQ(!result.ok(), c.fails) << c.name;
        if (!result.ok()) {
            EXPECT_EQ(result.error().code, "E_LIMIT");
            // The text says that the hatch is too dense, with at most 100000 lines per direction,
            // and asks for a larger hatch_spacing.
            EXPECT_EQ(result.error().message, "纹理过密：每个方向最多 100000 条线，请增大 hatch_spacing");
            // Position and file come from `__call_origin`, so the message points at the layer call
            // and not at the interpreter's current file.
            EXPECT_EQ(result.error().loc.line, 7u);
            EXPECT_EQ(result.error().loc.column, 3u);
            EXPECT_EQ(result.error().file, "/layer.qui");
        }
    }
}

TEST(Hatch, ShapeMissingTheBoxGivesNothing) {
    Hatcher h;
    // The ring lies wholly beyond the 10 by 10 box. That is a valid shape with nothing to show, so
    // the call succeeds without a node.
    auto result = h.run(closed_shape({}), {square(20, 20, 30, 30)}, {{"hatch", Value::text("slash")}});
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(result->has_value());
}

// A `hatch(...)` paint on a layer is drawn as given, not as the default slash lines: the shape's rings
// (holes included) filled with the paint, which keeps its pattern, colour, angle, spacing and width.
TEST(Hatch, HatchPaintFillsTheShapeWithItself) {
    Hatcher h;
    // The paint has to be registered with the same interpreter that later draws it, as the option
    // holds the object made here.
    const Value paint = register_new_object(h.interp, "hatch",
                                            {{"pattern", Value::text("cross")},
                                             {"color", Value::text("#ff0000")},
                                             {"angle", Value::number(0)},
                                             {"spacing", new_mm_length(3)},
                                             {"line_width", new_mm_length(0.4)}},
                                            Loc{1, 1, 0});
    LayerShape shape = closed_shape({});
    shape.opacity = 0.5;
    const std::vector<std::vector<Point>> rings{square(1, 1, 9, 9), square(3, 3, 7, 7)};
    // The layer's own `hatch_spacing` of 0.5 must not override the paint, whose spacing is still 3
    // below.
    const nlohmann::json node =
        h.node(shape, rings, {{"hatch", paint}, {"hatch_spacing", Value::number(0.5)}});
    const nlohmann::json& fill = node["fill"];
    ASSERT_TRUE(fill.is_object()) << node.dump();
    EXPECT_EQ(fill["kind"], "hatch");
    EXPECT_EQ(fill["pattern"], "cross");
    EXPECT_EQ(fill["color"], "#ff0000");
    EXPECT_EQ(fill["angle"], 0);
    EXPECT_DOUBLE_EQ(fill["spacing"].get<double>(), 3.0);
    EXPECT_DOUBLE_EQ(fill["line_width"].get<double>(), 0.4);
    // Both rings wind the same way, so a nonzero rule would fill the hole as well; even-odd leaves
    // it empty.
    EXPECT_EQ(node["fillRule"], "evenodd");
    EXPECT_EQ(node["strokeStyle"]["color"], "none");
    EXPECT_EQ(node["opacity"], 0.5);
    // The rings share one path, each closed by its own Z, since the fill rule can cut a hole only
    // within a single path.
    EXPECT_EQ(node["d"], "M1,1 L9,1 L9,9 L1,9 ZM3,3 L7,3 L7,7 L3,7 Z");
}
