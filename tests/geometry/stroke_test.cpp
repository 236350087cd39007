#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/geometry/curve.hpp"
#include "core/geometry/stroke.hpp"
#include "geometry/geometry_test_util.hpp"

namespace quivane::core {
namespace {

using nlohmann::json;
using testing::covers;
using testing::kPi;
using testing::region_area;
using testing::subpath_count;
const AffineTransform kId = AffineTransform::identity();

VectorPath polyline(std::initializer_list<Point> pts, bool closed = false) {
    VectorPath p;
    bool first = true;
    for (Point q : pts) {
        if (first)
            p.move_to(q);
        else
            p.line_to(q);
        first = false;
    }
    if (closed)
        p.close();
    return p;
}

// Tolerance on areas of outlines with round parts: every curve is within 1e-4 of the exact one.
double round_slack(double perimeter) {
    return perimeter * 1.2e-4;
}

TEST(StrokeOutline, StraightLineWithEachCap) {
    VectorPath line = polyline({{0, 0}, {10, 0}});
    const double w = 2, r = w / 2;
    struct Case {
        json style;
        double area;
        double x0, x1;
    } cases[] = {
        {{{"width", w}}, 10 * w, 0, 10},
        {{{"width", w}, {"cap", "square"}}, 12 * w, -1, 11},
        {{{"width", w}, {"cap", "round"}}, 10 * w + kPi * r * r, -1, 11},
        {{{"width", w}, {"startCap", "round"}, {"endCap", "butt"}}, 10 * w + kPi * r * r / 2, -1, 10},
        {{{"width", w}, {"cap", "round"}, {"endCap", "square"}}, 11 * w + kPi * r * r / 2, -1, 11},
    };
    for (const Case& c : cases) {
        VectorPath o = stroke_outline(line, c.style, kId);
        EXPECT_TRUE(testing::only_polygonal(o));
        EXPECT_NEAR(region_area(o), c.area, round_slack(30)) << c.style.dump();
        auto b = path_bounds(o);
        ASSERT_TRUE(b);
        EXPECT_NEAR(b->x0, c.x0, 1.5e-4) << c.style.dump();
        EXPECT_NEAR(b->x1, c.x1, 1.5e-4) << c.style.dump();
        EXPECT_NEAR(b->y0, -1, 1.5e-4);
        EXPECT_NEAR(b->y1, 1, 1.5e-4);
    }
}

TEST(StrokeOutline, NothingToStroke) {
    VectorPath line = polyline({{0, 0}, {10, 0}});
    for (json style : {json{{"width", 0}}, json{{"width", -1}}, json{{"width", "2"}}, json{{"cap", "round"}},
                       json("width"), json(nullptr)})
        EXPECT_TRUE(stroke_outline(line, style, kId).empty()) << style.dump();
    EXPECT_TRUE(stroke_outline(line, json{{"width", 1}}, AffineTransform::scale(0, 0)).empty());
    EXPECT_TRUE(stroke_outline(VectorPath{}, json{{"width", 1}}, kId).empty());
}

TEST(StrokeOutline, ZeroLengthSubpathWithRoundCapIsADisk) {
    VectorPath dot = polyline({{3, 4}, {3, 4}});
    VectorPath o = stroke_outline(dot, json{{"width", 2}, {"cap", "round"}}, kId);
    EXPECT_NEAR(region_area(o), kPi, round_slack(2 * kPi));
    EXPECT_TRUE(covers(o, {3.9, 4}));
    EXPECT_TRUE(stroke_outline(dot, json{{"width", 2}}, kId).empty());
}

TEST(StrokeOutline, SharpMiterBeyondTheLimitBecomesABevel) {
    // A turn of about 169 degrees: the miter would reach ~10 widths out.
    VectorPath sharp = polyline({{0, 0}, {10, 0}, {0, 2}});
    json style{{"width", 1}, {"join", "miter"}, {"miterLimit", 4}};
    auto b = path_bounds(stroke_outline(sharp, style, kId));
    ASSERT_TRUE(b);
    EXPECT_LT(b->x1, 10.6);
    style["miterLimit"] = 100;
    auto m = path_bounds(stroke_outline(sharp, style, kId));
    EXPECT_GT(m->x1, 14);
    // A right angle stays mitred under the limit 4 (ratio sqrt 2) and is cut by a limit of 1.2.
    VectorPath corner = polyline({{0, 0}, {10, 0}, {10, 10}});
    style["miterLimit"] = 4;
    VectorPath mitred = stroke_outline(corner, style, kId);
    EXPECT_TRUE(covers(mitred, {10.45, -0.45}));
    style["miterLimit"] = 1.2;
    EXPECT_FALSE(covers(stroke_outline(corner, style, kId), {10.45, -0.45}));
    style["join"] = "bevel";
    style["miterLimit"] = 10;
    EXPECT_FALSE(covers(stroke_outline(corner, style, kId), {10.45, -0.45}));
}

TEST(StrokeOutline, RoundJoinsAddDisksWhereTheBevelWouldShow) {
    VectorPath corner = polyline({{0, 0}, {10, 0}, {10, 10}});
    VectorPath o = stroke_outline(corner, json{{"width", 1}, {"join", "round"}}, kId);
    double d = 0.49 / std::sqrt(2.0);
    EXPECT_TRUE(covers(o, {10 + d, -d}));
    EXPECT_FALSE(covers(o, {10.45, -0.45}));
    // A closed square: the ring between two rounded squares, round at all four corners.
    const double s = 10, w = 1;
    VectorPath sq = polyline({{0, 0}, {s, 0}, {s, s}, {0, s}}, true);
    VectorPath ring = stroke_outline(sq, json{{"width", w}, {"join", "round"}}, kId);
    double want = (s * s + 4 * s * w / 2 + kPi * w * w / 4) - (s - w) * (s - w);
    EXPECT_NEAR(region_area(ring), want, round_slack(80));
    EXPECT_TRUE(covers(ring, {-d, -d}));
    EXPECT_FALSE(covers(ring, {5, 5}));
    EXPECT_EQ(subpath_count(ring), 2);
}

TEST(StrokeOutline, ClosedMiterSquareIsAFrame) {
    VectorPath sq = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    VectorPath ring = stroke_outline(sq, json{{"width", 1}}, kId);
    EXPECT_NEAR(region_area(ring), 11 * 11 - 9 * 9, 1e-9);
    auto areas = testing::contour_areas(ring);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_LT(areas[0] * areas[1], 0);
}

TEST(StrokeOutline, DashesAreCutAlongTheLine) {
    VectorPath line = polyline({{0, 0}, {10, 0}});
    struct Case {
        json dash;
        double offset;
        int dashes;
        double on_length;
    } cases[] = {
        {{2, 1}, 0, 4, 7},        // 0-2, 3-5, 6-8, 9-10 (the last one cut)
        {{2}, 0, 3, 6},           // odd lists repeat: [2, 2]
        {{2, 1}, 1, 4, 7},        // 0-1, 2-4, 5-7, 8-10
        {{2, 1}, -1, 3, 6},       // offset -1 is 2: the pattern starts in the gap: 1-3, 4-6, 7-9
        {{2, "x", 1}, 0, 4, 7},   // non-numbers are skipped
        {{0, 0}, 0, 1, 10},       // nothing to dash with: solid
        {{1e-9, 1e-9}, 0, 1, 10}, // far too fine to dash: solid
        {{2, -1}, 0, 1, 10},      // negative length: solid
    };
    for (const Case& c : cases) {
        json style{{"width", 0.5}, {"dash", c.dash}, {"dashOffset", c.offset}};
        VectorPath o = stroke_outline(line, style, kId);
        EXPECT_EQ(subpath_count(o), c.dashes) << style.dump();
        EXPECT_NEAR(region_area(o), 0.5 * c.on_length, 1e-9) << style.dump();
    }
    // Every dash is an open subpath with its own caps.
    VectorPath rounded = stroke_outline(line, json{{"width", 0.5}, {"dash", {2, 1}}, {"cap", "round"}}, kId);
    EXPECT_EQ(subpath_count(rounded), 4);
    EXPECT_NEAR(region_area(rounded), 0.5 * 7 + 4 * kPi * 0.0625, round_slack(40));
}

TEST(DashPath, KeepsCurvesAndRestartsPerSubpath) {
    VectorPath c = circle_path({0, 0}, 10, 1e-6);
    VectorPath d = dash_path(c, {1, 1}, 0);
    int cubics = 0;
    for (const PathElement& e : d.elements) {
        cubics += e.verb == PathVerb::CubicTo;
        EXPECT_NE(e.verb, PathVerb::ClosePath);
    }
    EXPECT_GT(cubics, 0);
    double total = path_length(c, 1e-10);
    EXPECT_NEAR(path_length(d, 1e-10), std::floor(total / 2) + std::min(1.0, std::fmod(total, 2.0)), 1e-7);
    for (const PathElement& e : d.elements) {
        if (e.verb != PathVerb::ClosePath) {
            EXPECT_NEAR(length(e.end()), 10, 1e-5);
        }
    }
    VectorPath two = polyline({{0, 0}, {3, 0}});
    two.append(polyline({{0, 5}, {3, 5}}));
    VectorPath dd = dash_path(two, {2, 2}, 0);
    EXPECT_EQ(subpath_count(dd), 2);
    // A zero "on" length gives zero-length dashes, which round caps turn into dots.
    VectorPath dots = dash_path(polyline({{0, 0}, {10, 0}}), {0, 2}, 0);
    EXPECT_EQ(subpath_count(dots), 6);
    VectorPath dotted = stroke_outline(polyline({{0, 0}, {10, 0}}),
                                       json{{"width", 1}, {"dash", {0, 2}}, {"cap", "round"}}, kId);
    EXPECT_EQ(subpath_count(dotted), 6);
    EXPECT_NEAR(region_area(dotted), 6 * kPi * 0.25, round_slack(6 * kPi));
}

TEST(StrokeOutline, FollowsANonUniformTransform) {
    AffineTransform t = AffineTransform::scale(2, 1);
    auto h = path_bounds(stroke_outline(polyline({{0, 0}, {10, 0}}), json{{"width", 1}}, t));
    EXPECT_NEAR(h->x1 - h->x0, 20, 1e-9);
    EXPECT_NEAR(h->y1 - h->y0, 1, 1e-9);
    auto v = path_bounds(stroke_outline(polyline({{0, 0}, {0, 10}}), json{{"width", 1}}, t));
    EXPECT_NEAR(v->x1 - v->x0, 2, 1e-9);
    EXPECT_NEAR(v->y1 - v->y0, 10, 1e-9);
}

TEST(StrokeOutline, CurvesStayWithinTheToleranceOfTheOffset) {
    const double r = 10, w = 1;
    VectorPath o = stroke_outline(circle_path({0, 0}, r, 1e-6), json{{"width", w}}, kId);
    EXPECT_EQ(subpath_count(o), 2);
    for (const PathElement& e : o.elements) {
        if (e.verb == PathVerb::ClosePath)
            continue;
        double d = length(e.pts[0]);
        EXPECT_TRUE(std::fabs(d - (r + w / 2)) < 1.5e-4 || std::fabs(d - (r - w / 2)) < 1.5e-4) << d;
    }
    EXPECT_NEAR(region_area(o), kPi * ((r + w / 2) * (r + w / 2) - (r - w / 2) * (r - w / 2)),
                round_slack(4 * kPi * r));
    // A curve with a cusp strokes without spikes.
    VectorPath cusp;
    cusp.move_to({0, 0});
    cusp.cubic_to({10, 10}, {0, 10}, {10, 0});
    auto b = path_bounds(stroke_outline(cusp, json{{"width", 1}}, kId));
    EXPECT_LT(b->y1, 7.5 + 0.6);
    EXPECT_GT(b->y0, -0.6);
}

// Reference stroke: the non-zero union of one quadrilateral per piece and one bevel triangle per vertex, each
// wound the same way.
VectorPath reference_bevel_stroke(const std::vector<Point>& pts, double w) {
    std::vector<PolygonContour> pieces;
    auto add = [&](PolygonContour c) {
        double a = 0;
        for (std::size_t i = 0; i < c.size(); ++i)
            a += cross(c[i], c[(i + 1) % c.size()]);
        if (a < 0)
            std::reverse(c.begin(), c.end());
        pieces.push_back(std::move(c));
    };
    auto normal = [&](Point a, Point b) {
        Point d = b - a;
        double l = length(d);
        return Point{-d.y / l * w / 2, d.x / l * w / 2};
    };
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        Point n = normal(pts[i], pts[i + 1]);
        add({pts[i] + n, pts[i + 1] + n, pts[i + 1] - n, pts[i] - n});
        if (i + 2 < pts.size()) {
            Point m = normal(pts[i + 1], pts[i + 2]);
            add({pts[i + 1], pts[i + 1] + n, pts[i + 1] + m});
            add({pts[i + 1], pts[i + 1] - n, pts[i + 1] - m});
        }
    }
    return polygons_to_path(overlay_contours(pieces, {}, BooleanOp::Union, FillRule::NonZero));
}

TEST(StrokeOutline, MatchesTheUnionOfPiecesOnRandomPolylines) {
    unsigned state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) & 0xffff) / 65536.0;
    };
    for (int round = 0; round < 21; ++round) {
        std::vector<Point> pts;
        VectorPath p;
        int count = round == 20 ? 700 : 40; // the last one is outlined in several strips
        for (int i = 0; i < count; ++i) {
            Point q{next() * 10, next() * 10};
            pts.push_back(q);
            if (i == 0)
                p.move_to(q);
            else
                p.line_to(q);
        }
        double w = 0.2 + next();
        double got = region_area(stroke_outline(p, json{{"width", w}, {"join", "bevel"}}, kId));
        double want = region_area(reference_bevel_stroke(pts, w));
        EXPECT_NEAR(got, want, want * 1e-8) << round;
    }
}

TEST(StrokeOutline, LongClosedSubpathKeepsItsHole) {
    // 1000 vertices: outlined in strips that wrap round the start.
    VectorPath ring;
    for (int i = 0; i < 1000; ++i) {
        Point q{10 * std::cos(2 * kPi * i / 1000), 10 * std::sin(2 * kPi * i / 1000)};
        if (i == 0)
            ring.move_to(q);
        else
            ring.line_to(q);
    }
    ring.close();
    VectorPath o = stroke_outline(ring, json{{"width", 1}}, kId);
    EXPECT_EQ(subpath_count(o), 2);
    EXPECT_FALSE(covers(o, {0, 0}));
    EXPECT_TRUE(covers(o, {10, 0}));
    EXPECT_TRUE(covers(o, {-10.4, 0}));
    EXPECT_NEAR(region_area(o), kPi * (10.5 * 10.5 - 9.5 * 9.5), 0.01);
}

TEST(CompoundStroke, DoubleAndTripleLines) {
    VectorPath line = polyline({{0, 0}, {10, 0}});
    VectorPath dbl = compound_stroke_outline(line, json{{"width", 3}, {"compound", "double"}}, kId);
    EXPECT_EQ(subpath_count(dbl), 2);
    EXPECT_NEAR(region_area(dbl), 2 * 10, 1e-8);
    EXPECT_TRUE(covers(dbl, {5, 1.2}));
    EXPECT_TRUE(covers(dbl, {5, -1.2}));
    EXPECT_FALSE(covers(dbl, {5, 0}));

    VectorPath tri = compound_stroke_outline(line, json{{"width", 5}, {"compound", "triple"}}, kId);
    EXPECT_EQ(subpath_count(tri), 3);
    EXPECT_NEAR(region_area(tri), 3 * 10, 1e-8);
    for (double y : {-2.0, 0.0, 2.0})
        EXPECT_TRUE(covers(tri, {5, y})) << y;
    for (double y : {-1.0, 1.0})
        EXPECT_FALSE(covers(tri, {5, y})) << y;

    VectorPath band =
        compound_stroke_outline(line, json{{"width", 3}, {"compound", "double"}, {"cap", "round"}}, kId);
    EXPECT_EQ(subpath_count(band), 2);
    double want = (30 + kPi * 2.25) - (10 + kPi * 0.25);
    EXPECT_NEAR(region_area(band), want, round_slack(60));

    json single{{"width", 3}};
    VectorPath plain = stroke_outline(line, single, kId);
    for (json style :
         {single, json{{"width", 3}, {"compound", 2}}, json{{"width", 3}, {"compound", "single"}}})
        EXPECT_EQ(compound_stroke_outline(line, style, kId), plain) << style.dump();
    EXPECT_TRUE(compound_stroke_outline(line, json{{"compound", "double"}}, kId).empty());
    EXPECT_TRUE(compound_stroke_outline(line, json{{"width", 0}, {"compound", "triple"}}, kId).empty());
}

// The work estimate decides which strokes are refused, so it must sort ordinary strokes from absurd ones by a
// wide margin on either side, and follow the frame's magnification and the compound kind.
TEST(StrokeWork, SeparatesOrdinaryFromAbsurdStrokes) {
    auto circle = [](double r) { return circle_path({r, r}, r, 1e-4); };
    // Teeth of the given height, one unit apart, along x: every scan line meets every tooth.
    auto zigzag = [](int teeth, double height) {
        VectorPath p;
        p.move_to({0, 0});
        for (int i = 1; i <= 2 * teeth; ++i)
            p.line_to({0.5 * i, i % 2 == 1 ? height : 0.0});
        return p;
    };
    json double_border{{"width", 0.3}, {"compound", "double"}};
    struct Case {
        const char* what;
        VectorPath path;
        json style;
        AffineTransform t;
        bool fits;
    };
    const Case cases[] = {
        {"10 cm circle", circle(50), double_border, kId, true},
        {"10 m circle", circle(5000), double_border, kId, true},
        {"1000 km circle", circle(5e8), double_border, kId, false},
        {"10 cm circle magnified 1e6", circle(50), double_border, AffineTransform::scale(1e6, 1e6), false},
        {"long straight line", polyline({{0, 0}, {1e12, 0}}), double_border, kId, true},
        {"round joins of a 1 km wide border", polyline({{0, 0}, {10, 0}, {10, 10}}, true),
         json{{"width", 1e6}, {"join", "round"}, {"compound", "double"}}, kId, false},
        {"border wider than the circle", circle(10), json{{"width", 300}, {"compound", "double"}}, kId,
         false},
        {"border a million times the circle", circle(1), json{{"width", 1e7}}, kId, false},
        {"border a little wider than a dot", circle(0.1), double_border, kId, true},
        {"no width", circle(5e8), json{{"compound", "double"}}, kId, true},
        {"3000 dashes", circle(500), json{{"width", 0.3}, {"dash", {0.5, 0.5}}, {"compound", "double"}}, kId,
         true},
        {"zigzag of 200 teeth", zigzag(200, 1), double_border, kId, true},
        {"zigzag of 400 teeth, border wider than a tooth", zigzag(400, 1),
         json{{"width", 5}, {"compound", "double"}}, kId, false},
        {"zigzag of 20000 teeth", zigzag(20000, 1), double_border, kId, false},
        {"star of long spikes", polyline({{0, 0}, {1e9, 1}, {0, 2}, {-1e9, 3}}, true), double_border, kId,
         true},
        {"30000 dashes", circle(5000), json{{"width", 0.3}, {"dash", {0.5, 0.5}}, {"compound", "double"}},
         kId, false},
    };
    for (const Case& c : cases) {
        StrokeWork work = estimate_stroke_work(c.path, c.style, c.t);
        EXPECT_EQ(stroke_work_excess(work) == nullptr, c.fits)
            << c.what << ": " << work.pieces << " pieces, " << work.tight << " tight";
    }
    // A triple stroke unites three outlines, a double two.
    VectorPath ring = circle(500);
    double single = estimate_stroke_work(ring, json{{"width", 0.3}}, kId).pieces;
    double twice = estimate_stroke_work(ring, double_border, kId).pieces;
    double thrice = estimate_stroke_work(ring, json{{"width", 0.3}, {"compound", "triple"}}, kId).pieces;
    EXPECT_GT(twice, 1.9 * single);
    EXPECT_GT(thrice, 2.9 * single);
    // Points that are not numbers never pass.
    VectorPath nan_path;
    nan_path.move_to({0, 0});
    nan_path.cubic_to({NAN, 0}, {1, 1}, {2, 0});
    EXPECT_NE(stroke_work_excess(estimate_stroke_work(nan_path, double_border, kId)), nullptr);
}

} // namespace
} // namespace quivane::core
