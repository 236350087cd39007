#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include <cairo.h>

#include "render/draw/column_thinning.hpp"

using namespace quivane;
using render::NativePath;

namespace {

struct Vertex {
    double x, y;
    bool operator==(const Vertex&) const = default;
};

// `count` points across `columns` device pixels, each at a pseudo-random height in [0, 100).
std::vector<Vertex> noisy_line(int count, double columns) {
    std::vector<Vertex> out;
    std::uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        out.push_back({i * columns / count, (state >> 8) / 167772.16});
    }
    return out;
}

NativePath polyline(const std::vector<Vertex>& points) {
    NativePath path;
    for (std::size_t i = 0; i < points.size(); ++i) {
        path.ops.push_back(i == 0 ? render::kNativeMoveTo : render::kNativeLineTo);
        path.coords.push_back(points[i].x);
        path.coords.push_back(points[i].y);
    }
    return path;
}

std::vector<Vertex> vertices_of(const NativePath& path) {
    std::vector<Vertex> out;
    for (std::size_t k = 0; k + 1 < path.coords.size(); k += 2)
        out.push_back({path.coords[k], path.coords[k + 1]});
    return out;
}

} // namespace

// A noisy line of many points per pixel keeps, in its order, a few vertices per narrow column: the ends
// with their neighbours and each column's highest and lowest vertex, whatever the frame's scale.
TEST(ColumnThinning, DenseLinesKeepEachColumnsExtremesInOrder) {
    struct Case {
        const char* name;
        double width; // device pixels
        double scale; // path units to pixels
        bool mitred;
    };
    const Case cases[] = {
        {"thin", 0.45, 1, false},
        {"thin mitred", 0.8, 1, true},
        {"wide", 6, 1, false},
        {"scaled frame", 1.5, 3.7795, true},
    };
    for (const Case& c : cases) {
        const std::vector<Vertex> points = noisy_line(20000, 100 / c.scale);
        const render::NativeMatrix device{c.scale, 0, 0, c.scale, 0.5, 2};
        const auto thinned = render::thin_dense_columns(polyline(points), device, {c.width, c.mitred, 4});
        ASSERT_TRUE(thinned) << c.name;
        ASSERT_EQ(thinned->ops.size() * 2, thinned->coords.size()) << c.name;
        EXPECT_EQ(thinned->ops.front(), render::kNativeMoveTo) << c.name;
        EXPECT_TRUE(std::all_of(thinned->ops.begin() + 1, thinned->ops.end(), [](std::uint8_t op) {
            return op == render::kNativeLineTo;
        })) << c.name;
        const std::vector<Vertex> kept = vertices_of(*thinned);
        const int per_pixel = render::thinning_columns_per_pixel(c.width);
        // At most ten vertices per column, and far fewer than the 200 per pixel given.
        EXPECT_LE(kept.size(), std::size_t(100 * per_pixel * 10 + 10)) << c.name;
        // A subsequence of the points, with both ends and their neighbours.
        std::size_t at = 0;
        for (const Vertex& v : kept) {
            while (at < points.size() && !(points[at] == v))
                ++at;
            ASSERT_LT(at, points.size()) << c.name << ": a vertex out of order or not a point";
            ++at;
        }
        ASSERT_GE(kept.size(), 4u) << c.name;
        EXPECT_EQ(kept[0], points[0]) << c.name;
        EXPECT_EQ(kept[1], points[1]) << c.name;
        EXPECT_EQ(kept[kept.size() - 2], points[points.size() - 2]) << c.name;
        EXPECT_EQ(kept.back(), points.back()) << c.name;
        // Each column's span is the span of its points.
        std::map<long, std::pair<double, double>> all, left;
        auto span = [&](std::map<long, std::pair<double, double>>& spans, const Vertex& v) {
            const long column = std::lround(std::floor((v.x * c.scale + 0.5) * per_pixel));
            auto [it, fresh] = spans.try_emplace(column, v.y, v.y);
            it->second.first = std::min(it->second.first, v.y);
            it->second.second = std::max(it->second.second, v.y);
        };
        for (const Vertex& v : points)
            span(all, v);
        for (const Vertex& v : kept)
            span(left, v);
        EXPECT_EQ(all, left) << c.name;
    }
}

// Lines of fewer points than a column keeps, and paths with nothing to thin, are drawn as they are; curves,
// closes and the segments after them stay, while a dense run of the same path is thinned.
TEST(ColumnThinning, SparseLinesAndCurvesStay) {
    const render::NativeMatrix identity;
    const render::ThinnedStroke stroke{1, false, 4};
    EXPECT_FALSE(render::thin_dense_columns(polyline(noisy_line(100, 200)), identity, stroke));
    EXPECT_FALSE(render::thin_dense_columns(polyline(noisy_line(4, 0.4)), identity, stroke));
    // A hairline keeps every vertex, however dense its line.
    EXPECT_FALSE(render::thin_dense_columns(polyline(noisy_line(20000, 100)), identity, {0.39, false, 4}));

    NativePath mixed;
    mixed.ops = {render::kNativeMoveTo, render::kNativeCubicTo, render::kNativeLineTo, render::kNativeClose};
    mixed.coords = {0, 0, 1, 5, 2, -5, 3, 0, 3.1, 50};
    EXPECT_FALSE(render::thin_dense_columns(mixed, identity, stroke));
    // A curve then many lines in one column: the lines after the curve stay, the dense run after a move goes.
    for (const Vertex& v : noisy_line(50, 0.2)) {
        mixed.ops.push_back(render::kNativeLineTo);
        mixed.coords.push_back(v.x);
        mixed.coords.push_back(v.y);
    }
    const std::size_t unthinned = mixed.ops.size();
    const NativePath dense = polyline(noisy_line(50, 0.2));
    mixed.ops.insert(mixed.ops.end(), dense.ops.begin(), dense.ops.end());
    mixed.coords.insert(mixed.coords.end(), dense.coords.begin(), dense.coords.end());
    const auto thinned = render::thin_dense_columns(mixed, identity, stroke);
    ASSERT_TRUE(thinned);
    EXPECT_TRUE(std::equal(mixed.ops.begin(), mixed.ops.begin() + static_cast<std::ptrdiff_t>(unthinned),
                           thinned->ops.begin(),
                           thinned->ops.begin() + static_cast<std::ptrdiff_t>(unthinned)));
    EXPECT_LE(thinned->ops.size(), unthinned + 10);
    EXPECT_EQ(thinned->ops[unthinned], render::kNativeMoveTo);
}

namespace {

// The coverage (0-255) of the stroke of `path` drawn with cairo under `device`, a pen `width` path units wide
// with mitred joins, on a surface of w x h pixels.
std::vector<std::uint8_t> stroke_coverage(const NativePath& path, const render::NativeMatrix& device,
                                          double width, int w, int h) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_matrix_t m;
    cairo_matrix_init(&m, device.xx, device.yx, device.xy, device.yy, device.x0, device.y0);
    cairo_set_matrix(cr, &m);
    for (std::size_t i = 0, k = 0; i < path.ops.size(); ++i, k += 2) {
        if (path.ops[i] == render::kNativeMoveTo)
            cairo_move_to(cr, path.coords[k], path.coords[k + 1]);
        else
            cairo_line_to(cr, path.coords[k], path.coords[k + 1]);
    }
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 4);
    cairo_stroke(cr);
    cairo_surface_flush(surface);
    std::vector<std::uint8_t> out;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y)
        out.insert(out.end(), data + y * stride, data + y * stride + w);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

} // namespace

// A dense line drawn thinned as the PNG export draws it (the pen's width on the device at the transform's
// narrowest) looks like the same line drawn whole: in a group squeezed 10x in x (whose vertical strokes are
// a tenth as wide as the pen), as a hairline of 0.1 pt at 96 DPI, and at widths that are thinned. Of the
// inked pixels at most 2 % differ by more than 32/255, and the ink of the whole differs by at most 2 %.
TEST(ColumnThinning, ThinnedLinesDrawAsTheWholeLine) {
    struct Case {
        const char* name;
        double span; // of the line in x, path units; heights are 0..100 units before `device`
        render::NativeMatrix device;
        double width; // path units
        int w, h;     // surface
    };
    const double px_per_mm = 96 / 25.4;
    const Case cases[] = {
        {"squeezed 10x in x", 2000, {0.1, 0, 0, 1, 0, 10}, 1, 200, 120},
        {"squeezed, wide pen", 2000, {0.1, 0, 0, 1, 0, 10}, 6, 200, 120},
        {"hairline 0.1 pt", 53, {px_per_mm, 0, 0, px_per_mm, 0, 5}, 0.1 * 25.4 / 72, 200, 390},
        {"one pixel", 200, {1, 0, 0, 1, 0, 10}, 1, 200, 120},
    };
    for (const Case& c : cases) {
        const NativePath whole = polyline(noisy_line(20000, c.span));
        const render::ThinnedStroke stroke{render::pen_width_on_device(c.width, c.device), true, 4};
        const auto thinned = render::thin_dense_columns(whole, c.device, stroke);
        const auto expected = stroke_coverage(whole, c.device, c.width, c.w, c.h);
        const auto drawn = stroke_coverage(thinned ? *thinned : whole, c.device, c.width, c.w, c.h);
        std::size_t inked = 0, differing = 0;
        double ink_expected = 0, ink_drawn = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ink_expected += expected[i];
            ink_drawn += drawn[i];
            if (expected[i] == 0 && drawn[i] == 0)
                continue;
            ++inked;
            differing += std::abs(int(expected[i]) - int(drawn[i])) > 32;
        }
        ASSERT_GT(inked, 1000u) << c.name;
        EXPECT_LE(differing, inked / 50) << c.name << ": " << differing << " of " << inked;
        EXPECT_NEAR(ink_drawn / ink_expected, 1, 0.02) << c.name;
    }
}

namespace {

// `count` points along a band whose noise runs across the line's way: a straight band 100 pixels long at
// `angle` degrees with noise 40 pixels across it, or (ring) a closed ring of radius 30 with noise 20 pixels
// outwards, as a noisy series drawn on a polar plot.
std::vector<Vertex> noisy_band(int count, double angle, bool ring) {
    std::vector<Vertex> out;
    std::uint32_t state = 12345;
    const double a = angle * std::numbers::pi / 180;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const double u = i * 100.0 / count, v = (state >> 8) / 167772.16 * 0.4;
        if (ring) {
            const double t = 2 * std::numbers::pi * i / count, r = 30 + v / 2;
            out.push_back({100 + r * std::cos(t), 100 + r * std::sin(t)});
        } else {
            out.push_back({100 + (u - 50) * std::cos(a) - (v - 20) * std::sin(a),
                           100 + (u - 50) * std::sin(a) + (v - 20) * std::cos(a)});
        }
    }
    return out;
}

} // namespace

// A noisy line whose noise runs sideways or aslant on the device (a noisy curve around a centre) crosses the
// device's columns at almost every vertex: it is thinned across the way its segments run, keeping a small
// part of its vertices in order with both ends, and still draws as the whole line.
TEST(ColumnThinning, NoiseAcrossAnyDirectionIsThinned) {
    struct Case {
        const char* name;
        int count;
        double angle; // degrees, of a straight band
        bool ring;
        double width; // device pixels
    };
    const Case cases[] = {
        {"sideways", 20000, 90, false, 0.8},
        {"aslant", 20000, 30, false, 0.8},
        {"aslant, wide pen", 20000, 120, false, 3},
        {"ring", 60000, 0, true, 0.8},
    };
    for (const Case& c : cases) {
        const std::vector<Vertex> points = noisy_band(c.count, c.angle, c.ring);
        const NativePath whole = polyline(points);
        const render::NativeMatrix identity;
        const auto thinned = render::thin_dense_columns(whole, identity, {c.width, true, 4});
        ASSERT_TRUE(thinned) << c.name;
        const std::vector<Vertex> kept = vertices_of(*thinned);
        EXPECT_LT(kept.size(), points.size() / 4) << c.name << ": " << kept.size() << " kept";
        std::size_t at = 0;
        for (const Vertex& v : kept) {
            while (at < points.size() && !(points[at] == v))
                ++at;
            ASSERT_LT(at, points.size()) << c.name << ": a vertex out of order or not a point";
            ++at;
        }
        EXPECT_EQ(kept.front(), points.front()) << c.name;
        EXPECT_EQ(kept.back(), points.back()) << c.name;

        const auto expected = stroke_coverage(whole, identity, c.width, 200, 200);
        const auto drawn = stroke_coverage(*thinned, identity, c.width, 200, 200);
        std::size_t inked = 0, differing = 0;
        double ink_expected = 0, ink_drawn = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ink_expected += expected[i];
            ink_drawn += drawn[i];
            if (expected[i] == 0 && drawn[i] == 0)
                continue;
            ++inked;
            differing += std::abs(int(expected[i]) - int(drawn[i])) > 32;
        }
        ASSERT_GT(inked, 2000u) << c.name;
        EXPECT_LE(differing, inked / 100) << c.name << ": " << differing << " of " << inked;
        EXPECT_NEAR(ink_drawn / ink_expected, 1, 0.01) << c.name;
    }
}
