#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/engine/object_registration.hpp"
#include "core/plot/colors/color_scale.hpp"
#include "core/plot/layers/grid_operations.hpp"
#include "core/plot/layers/prepared_layer.hpp"
#include "core/util/memory_budget.hpp"
#include "core/values/arg_map.hpp"

using namespace quivane::core;

namespace grid_layers_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Value nums(std::vector<double> values) {
    List items;
    for (double v : values)
        items.push_back(std::isnan(v) ? Value::null() : Value::number(v));
    return Value::list(std::move(items));
}

Value grid(std::vector<std::vector<double>> rows) {
    List items;
    for (auto& row : rows)
        items.push_back(nums(std::move(row)));
    return Value::list(std::move(items));
}

struct Fixture {
    Interpreter interp;
    Fixture() { interp.current_file = "/doc.qui"; }

    Result<PreparedLayer> build(std::string_view kind, ArgMap args, std::string_view projection = "cartesian",
                                ArgMap plot_args = {}) {
        return build_plot_layer(interp, kind, args, 0, {}, projection, plot_args, Loc{3, 1, 40});
    }
    PreparedLayer ok(std::string_view kind, ArgMap args, std::string_view projection = "cartesian") {
        auto layer = build(kind, std::move(args), projection);
        EXPECT_TRUE(layer.ok()) << (layer.ok() ? "" : layer.error().message);
        return layer.ok() ? std::move(*layer) : PreparedLayer{};
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const Diagnostic& d : interp.warnings)
            out.push_back(d.code + ": " + d.message);
        return out;
    }
};

std::array<double, 4> bounds(const LayerShape& shape) {
    std::array<double, 4> b{kInf, -kInf, kInf, -kInf};
    for (const LayerPoint& p : shape.points)
        b = {std::min(b[0], p.x), std::max(b[1], p.x), std::min(b[2], p.y), std::max(b[3], p.y)};
    return b;
}

// ---------------------------------------------------------------------------------------------------------
// Grid operations.

TEST(GridOperations, GridPointToData) {
    const std::vector<double> x{0, 10, 30};
    const std::vector<double> two{5, 7};
    struct Case {
        double g;
        double expected;
    };
    for (const Case& c : {Case{0.5, 0}, Case{1.5, 10}, Case{2, 20}, Case{2.5, 30}, Case{0.2, 0},
                          Case{3.7, 30}, Case{-4, 0}, Case{kInf, 30}}) {
        EXPECT_DOUBLE_EQ(grid_point_to_data({c.g, 1.0}, x, two).x, c.expected) << c.g;
    }
    EXPECT_TRUE(std::isnan(grid_point_to_data({kNaN, 1.0}, x, two).x));
    EXPECT_DOUBLE_EQ(grid_point_to_data({0.5, 1.0}, x, two).y, 6); // the other axis on its own nodes
}

TEST(GridOperations, FiniteCellRectangles) {
    const std::vector<double> x{0, 1, 2, 3, 4};
    const std::vector<double> y{10, 20, 30};
    using Rects = std::vector<std::array<double, 4>>;
    struct Case {
        const char* what;
        GridRows z;
        Rects expected;
    };
    const std::vector<Case> cases{
        {"all finite", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 2, 10, 30}}},
        {"only the centre missing", {{1, 1, 1}, {1, kNaN, 1}, {1, 1, 1}}, {}},
        {"one corner missing: the run widens in the second band",
         {{1, 1, 1, kNaN}, {1, 1, 1, 1}, {1, 1, 1, 1}},
         {{0, 2, 10, 20}, {0, 3, 20, 30}}},
        {"two runs in a band", {{1, 1, kNaN, 1, 1}, {1, 1, 1, 1, 1}}, {{0, 1, 10, 20}, {3, 4, 10, 20}}},
        {"the same run in the next band extends its rectangle",
         {{1, 1, kNaN, 1}, {1, 1, 1, 1}, {1, 1, kInf, 1}},
         {{0, 1, 10, 30}}},
        {"one row has no band", {{1, 1, 1}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(finite_cell_rectangles(c.z, x, y), c.expected) << c.what;
    // Identical runs merge into one tall rectangle.
    const std::vector<double> y4{0, 1, 2, 3};
    EXPECT_EQ(finite_cell_rectangles({{kNaN, 1, 1}, {kNaN, 1, 1}, {kNaN, 1, 1}, {kNaN, 1, 1}}, x, y4),
              (Rects{{1, 2, 0, 3}}));
}

TEST(GridOperations, MatrixFlatteningAndRings) {
    List rows;
    rows.push_back(Value::list({Value::number(1), Value::text("a"), Value::null()}));
    rows.push_back(Value::text("no row"));
    rows.push_back(Value::list({}));
    const GridRows z = value_rows_to_matrix(rows);
    ASSERT_EQ(z.size(), 3u);
    ASSERT_EQ(z[0].size(), 3u);
    EXPECT_EQ(z[0][0], 1);
    EXPECT_TRUE(std::isnan(z[0][1]) && std::isnan(z[0][2]));
    EXPECT_TRUE(z[1].empty() && z[2].empty());

    EXPECT_EQ(flatten_grid_with_fill({{1, kNaN}, {kInf, 4}}, -9), (std::vector<double>{1, -9, -9, 4}));
    EXPECT_EQ(finite_grid_values({{1, kNaN}, {-kInf, 4}, {5}}), (std::vector<double>{1, 4, 5}));

    const IsoRing a{{0, 0}, {1, 0}, {0, 1}, {0, 0}};
    const IsoRing b{{2, 2}, {3, 2}, {2, 3}, {2, 2}};
    const IsoRing c{{5, 5}, {6, 5}, {5, 6}, {5, 5}};
    const auto rings = iso_band_rings({{IsoPolygon{a, {b}}, IsoPolygon{c, {}}}, {}});
    EXPECT_EQ(rings, (std::vector<std::vector<IsoRing>>{{a, b, c}, {}}));

    const std::vector<double> x{0, 10};
    const std::vector<double> y{0, 100};
    DataRings mapped = rings_to_data_coords({a}, &rings[0], x, y);
    ASSERT_EQ(mapped.size(), 4u);                   // the first list, then the second
    EXPECT_EQ(mapped[0][1], (LayerPoint{5, 0}));    // (1, 0): halfway between the x nodes, below the first y
    EXPECT_EQ(mapped[2][1], (LayerPoint{10, 100})); // (3, 2) clamps to the last node on x, (2 − 0.5) on y
    EXPECT_EQ(pop_first_ring(mapped).size(), 4u);
    EXPECT_EQ(mapped.size(), 3u);

    const Diagnostic failure = iso_band_failure("阈值须为有限数", "/a.qui", Loc{2, 5, 9});
    EXPECT_EQ(failure.code, "E_PLOT");
    EXPECT_EQ(failure.message, "等值区域计算失败：阈值须为有限数");
    EXPECT_EQ(failure.file, "/a.qui");
    EXPECT_EQ(failure.loc.line, 2u);
}

// ---------------------------------------------------------------------------------------------------------
// The grid kinds.

TEST(GridLayers, Refusals) {
    Fixture f;
    Value log_scale = register_new_object(
        f.interp, "color_scale",
        {{"norm", Value::text("log")}, {"vmin", Value::number(1)}, {"vmax", Value::number(10)}}, Loc{});
    struct Case {
        const char* kind;
        ArgMap args;
        const char* code;
        const char* message;
    };
    const Value square = grid({{1, 2}, {3, 4}});
    const std::vector<Case> cases{
        {"heatmap", {}, "E_PLOT", "需要非空矩形矩阵：z 没有行"},
        {"heatmap", {{"z", grid({{}})}}, "E_PLOT", "需要非空矩形矩阵：z 的第 1 行为空"},
        {"heatmap",
         {{"z", grid({{1, 2}, {3}})}},
         "E_PLOT",
         "需要非空矩形矩阵：z 的第 2 行有 1 个值，第 1 行有 2 个"},
        {"contour", {{"z", grid({{1, 2, 3}})}, {"levels", nums({1})}}, "E_PLOT", "等高线需要至少 2×2 的矩阵"},
        {"contourf", {{"z", grid({{1}, {2}})}, {"levels", nums({1})}}, "E_PLOT", "等高线需要至少 2×2 的矩阵"},
        {"heatmap",
         {{"z", grid({{1, 2}})}, {"x_edges", nums({0, 1, 2, 3})}},
         "E_PLOT",
         "网格坐标须递增并与矩阵匹配"},
        {"heatmap",
         {{"z", grid({{1, 2}})}, {"x_edges", nums({0, kNaN, 2})}},
         "E_PLOT",
         "网格坐标须递增并与矩阵匹配"},
        {"heatmap",
         {{"z", grid({{1, 2}})}, {"y_edges", nums({1, 0})}},
         "E_PLOT",
         "网格坐标须递增并与矩阵匹配"},
        {"contour",
         {{"z", square}, {"levels", nums({1})}, {"y", nums({kNaN, 1})}},
         "E_PLOT",
         "网格坐标须递增并与矩阵匹配"},
        {"heatmap", {{"z", grid({{kNaN, kNaN}})}}, "E_DATA", "没有有效网格数据"},
        {"heatmap", {{"z", grid({{0, 1}})}, {"color_scale", log_scale}}, "E_PLOT", "对数颜色数据必须为正"},
        {"contour",
         {{"z", grid({{0, 1}, {2, 3}})}, {"levels", nums({1})}, {"color_scale", log_scale}},
         "E_PLOT",
         "对数颜色数据必须为正"},
        {"contour", {{"z", square}}, "E_DATA", "levels 数据数组不能为空：缺少参数 levels"},
        {"contour", {{"z", square}, {"levels", nums({1, 1, 2})}}, "E_PLOT", "levels 须严格递增"},
        {"contourf", {{"z", square}, {"levels", nums({1, kNaN, 3})}}, "E_PLOT", "levels 须严格递增"},
        {"contourf",
         {{"z", square}, {"levels", nums({1, kInf})}},
         "E_PLOT",
         "等值区域计算失败：阈值须为有限数"},
    };
    for (const Case& c : cases) {
        auto layer = f.build(c.kind, c.args);
        ASSERT_FALSE(layer.ok()) << c.message;
        EXPECT_EQ(layer.error().code, c.code) << c.message;
        EXPECT_EQ(layer.error().message, c.message);
        EXPECT_EQ(layer.error().loc.line, 3u);
    }
}

// A raster heat map's cells, built as the plot builds them when it cannot draw the picture.
PreparedLayer with_cells(PreparedLayer layer) {
    expand_heatmap_cells(layer);
    return layer;
}

TEST(GridLayers, HeatMapCellsExtentAndScale) {
    Fixture f;
    const Value z = grid({{1, 2, 3}, {4, 5, 6}});
    const PreparedLayer raster = f.ok("heatmap", {{"z", z}});
    EXPECT_TRUE(raster.shapes.empty()); // the picture needs no cells
    ASSERT_TRUE(raster.deferred_cells.has_value());
    EXPECT_EQ(f.ok("heatmap", {{"z", z}, {"mode", Value::text("vector")}}).shapes.size(), 6u);
    const PreparedLayer lower = with_cells(raster);
    EXPECT_FALSE(lower.deferred_cells.has_value());
    EXPECT_EQ(lower.extent, (std::array<double, 4>{0, 3, 0, 2}));
    ASSERT_EQ(lower.shapes.size(), 6u);
    // The first cell reaches halfway under its neighbours drawn after it; the last one keeps its bounds.
    EXPECT_EQ(bounds(lower.shapes[0]), (std::array<double, 4>{0, 1.5, 0, 1.5}));
    EXPECT_EQ(bounds(lower.shapes[5]), (std::array<double, 4>{2, 3, 1, 2}));
    EXPECT_TRUE(lower.shapes[0].closed);
    EXPECT_EQ(lower.shapes[0].stroke(), "none");
    ASSERT_TRUE(lower.color_scale.has_value());
    EXPECT_EQ(get_number_attr(*lower.color_scale, "vmin", kNaN), 1);
    EXPECT_EQ(get_number_attr(*lower.color_scale, "vmax", kNaN), 6);
    EXPECT_EQ(get_text_attr(*lower.color_scale, "cmap", ""), "viridis");
    EXPECT_EQ(lower.shapes[5].fill(), map_value_to_color(*lower.color_scale, 6));
    EXPECT_NE(lower.shapes[0].fill(), lower.shapes[5].fill());
    EXPECT_FALSE(lower.regions.has_value());

    const PreparedLayer upper = with_cells(f.ok("heatmap", {{"z", z}, {"origin", Value::text("upper")}}));
    EXPECT_EQ(bounds(upper.shapes[0]), (std::array<double, 4>{0, 1.5, 0.5, 2}));

    const PreparedLayer stretched = with_cells(
        f.ok("heatmap", {{"z", z}, {"extent", nums({10, 20, 0, 1})}, {"opacity", Value::number(0.5)}}));
    EXPECT_NEAR(bounds(stretched.shapes[1])[0], 40.0 / 3, 1e-12);
    EXPECT_NEAR(bounds(stretched.shapes[1])[1], 50.0 / 3, 1e-12);
    EXPECT_EQ(stretched.shapes[0].opacity, 0.5);
    const PreparedLayer three = f.ok("heatmap", {{"z", z}, {"extent", nums({10, 20, 0})}});
    EXPECT_EQ(three.extent, (std::array<double, 4>{0, 3, 0, 2}));

    const PreparedLayer single =
        with_cells(f.ok("heatmap", {{"z", grid({{5}})}, {"cmap", Value::text("magma")}}));
    ASSERT_EQ(single.shapes.size(), 1u);
    EXPECT_EQ(get_number_attr(*single.color_scale, "vmin", kNaN), 4.5);
    EXPECT_EQ(get_number_attr(*single.color_scale, "vmax", kNaN), 5.5);
    EXPECT_EQ(get_text_attr(*single.color_scale, "cmap", ""), "magma");
    const PreparedLayer bounded =
        f.ok("heatmap", {{"z", grid({{5}})}, {"vmin", Value::number(0)}, {"vmax", Value::number(9)}});
    EXPECT_EQ(get_number_attr(*bounded.color_scale, "vmin", kNaN), 0);
    EXPECT_EQ(get_number_attr(*bounded.color_scale, "vmax", kNaN), 9);

    const PreparedLayer edged = f.ok("heatmap", {{"z", grid({{1, 2}})}, {"x_edges", nums({0, 1, 5})}});
    EXPECT_EQ(bounds(edged.shapes[1]), (std::array<double, 4>{1, 5, 0, 1}));
    EXPECT_TRUE(f.warnings().empty());
}

// Neighbouring cells must not let the background through their shared edge: a run of equal cells is one
// shape, and a shape reaches halfway under each opaque neighbour drawn after it (the next cell of its row,
// the row above, the cell diagonally between), stepping round a corner that no neighbour hides. Along the
// map's outer edge the reach tapers from nothing at the edge to its full share half a cell in, so that it
// does not tint the neighbour's smoothed edge there. Translucent cells keep their bounds.
TEST(GridLayers, HeatMapCellsReachUnderTheCellsDrawnAfterThem) {
    using Points = std::vector<LayerPoint>;
    const auto rect = [](double x0, double x1, double y0, double y1) {
        return Points{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    };
    const Value two_alpha = Value::list({Value::text("#ff000080"), Value::text("#0000ff80")});
    struct Case {
        const char* name;
        ArgMap args;
        std::vector<Points> shapes;
    };
    const Case cases[] = {
        {"equal cells",
         {{"z", grid({{1, 1}, {1, 1}})}},
         {Points{{0, 0}, {2, 0}, {2, 1}, {1.5, 1.5}, {0.5, 1.5}, {0, 1}}, rect(0, 2, 1, 2)}},
        {"distinct cells",
         {{"z", grid({{1, 2}, {3, 4}})}},
         {Points{{0, 0}, {1, 0}, {1.5, 0.5}, {1.5, 1.5}, {0.5, 1.5}, {0, 1}},
          Points{{1, 0}, {2, 0}, {2, 1}, {1.5, 1.5}, {1, 1.5}},
          Points{{0, 1}, {1.5, 1}, {1.5, 1.5}, {1, 2}, {0, 2}}, rect(1, 2, 1, 2)}},
        {"a missing diagonal",
         {{"z", grid({{1, 2}, {3, kNaN}, {4, 4}, {4, 4}})}},
         {Points{{0, 0}, {1, 0}, {1.5, 0.5}, {1.5, 1}, {1, 1}, {1, 1.5}, {0.5, 1.5}, {0, 1}},
          rect(1, 2, 0, 1), Points{{0, 1}, {1, 1}, {1, 2.5}, {0.5, 2.5}, {0, 2}},
          Points{{0, 2}, {2, 2}, {2, 3}, {1.5, 3.5}, {0.5, 3.5}, {0, 3}}, rect(0, 2, 3, 4)}},
        {"runs split where the row above changes",
         {{"z", grid({{1, 1, 1}, {kNaN, 2, 2}})}},
         {Points{{0, 0}, {1, 0}, {1.5, 0.5}, {1.5, 1}, {0, 1}},
          Points{{1, 0}, {3, 0}, {3, 1}, {2.5, 1.5}, {1, 1.5}}, rect(1, 3, 1, 2)}},
        {"uneven edges, one row: the reach tapers from both edges",
         {{"z", grid({{1, 2}})}, {"x_edges", nums({0, 1, 5})}},
         {Points{{0, 0}, {1, 0}, {3, 0.5}, {1, 1}, {0, 1}}, rect(1, 5, 0, 1)}},
        {"upper origin",
         {{"z", grid({{1, 2}, {3, 4}})}, {"origin", Value::text("upper")}},
         {Points{{0, 2}, {1, 2}, {1.5, 1.5}, {1.5, 0.5}, {0.5, 0.5}, {0, 1}},
          Points{{1, 2}, {2, 2}, {2, 1}, {1.5, 0.5}, {1, 0.5}},
          Points{{0, 1}, {1.5, 1}, {1.5, 0.5}, {1, 0}, {0, 0}}, rect(1, 2, 1, 0)}},
        {"translucent layer",
         {{"z", grid({{1, 1}, {1, 2}})}, {"opacity", Value::number(0.5)}},
         {rect(0, 2, 0, 1), rect(0, 1, 1, 2), rect(1, 2, 1, 2)}},
        {"translucent colours",
         {{"z", grid({{1, 2}, {1, 2}})}, {"cmap", two_alpha}},
         {rect(0, 1, 0, 1), rect(1, 2, 0, 1), rect(0, 1, 1, 2), rect(1, 2, 1, 2)}},
    };
    for (const Case& c : cases) {
        Fixture f;
        ArgMap args = c.args;
        args["mode"] = Value::text("vector");
        const PreparedLayer layer = f.ok("heatmap", args);
        std::vector<Points> shapes;
        for (const LayerShape& shape : layer.shapes)
            shapes.emplace_back(shape.points.begin(), shape.points.end());
        EXPECT_EQ(shapes, c.shapes) << c.name;
    }
}

TEST(GridLayers, MissingCellsWarnOnceAndLimitTheRegions) {
    Fixture f;
    const PreparedLayer gap =
        with_cells(f.ok("heatmap", {{"z", grid({{1, 1, 1, kNaN}, {1, 1, 1, 1}, {1, 1, 1, 1}})}}));
    EXPECT_EQ(gap.shapes.size(), 3u); // one shape per row of equal cells; the missing cell is left out
    ASSERT_TRUE(gap.regions.has_value());
    EXPECT_EQ(gap.regions->size(), 2u);
    f.ok("heatmap", {{"z", grid({{1, kNaN}, {3, 4}})}});
    EXPECT_EQ(f.warnings(),
              std::vector<std::string>{"W_PLOT_MISSING: 网格包含缺失采样点；缺失单元及其相邻插值区域留空"});

    // Every cell touches the missing centre: nothing is drawn.
    const Value holed = grid({{0, 1, 0}, {1, kNaN, 1}, {0, 1, 0}});
    for (const char* kind : {"heatmap", "contour", "contourf"}) {
        const PreparedLayer layer = f.ok(kind, {{"z", holed}, {"levels", nums({0.5})}});
        EXPECT_TRUE(layer.shapes.empty()) << kind;
        EXPECT_TRUE(layer.regions.has_value() && layer.regions->empty()) << kind;
    }
}

TEST(GridLayers, FilledContourBands) {
    Fixture f;
    const Value z = grid({{0, 1, 2}, {1, 2, 3}, {2, 3, 4}});
    const PreparedLayer bands = f.ok("contourf", {{"z", z}, {"levels", nums({0, 1, 2, 3})}});
    EXPECT_EQ(bands.extent, (std::array<double, 4>{0, 2, 0, 2}));
    ASSERT_EQ(bands.shapes.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        const LayerShape& band = bands.shapes[k];
        EXPECT_TRUE(band.closed);
        EXPECT_EQ(band.stroke(), "none");
        // The colour of the band's middle; the last band reaches the largest value, 4.
        EXPECT_EQ(band.fill(),
                  band_middle_color(*bands.color_scale, static_cast<double>(k), static_cast<double>(k + 1)));
        // One region per level, drawn whole: the bands above cover it, so that no seam shows between
        // neighbours.
        EXPECT_EQ(band.extra_rings ? band.extra_rings->size() : 0u, 0u);
        for (const LayerPoint& p : band.points)
            EXPECT_TRUE(p.x >= 0 && p.x <= 2 && p.y >= 0 && p.y <= 2) << p.x << ", " << p.y;
    }
    // Translucent bands would show through each other: each but the last carries the next level's outline
    // as a hole.
    const PreparedLayer seen_through =
        f.ok("contourf", {{"z", z}, {"levels", nums({0, 1, 2, 3})}, {"opacity", Value::number(0.5)}});
    ASSERT_EQ(seen_through.shapes.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        const LayerShape& band = seen_through.shapes[k];
        EXPECT_EQ(band.extra_rings ? band.extra_rings->size() : 0u, k < 3 ? 1u : 0u) << k;
    }
    // The lowest level covers the whole grid, drawn on the data coordinates of the nodes.
    EXPECT_EQ(bounds(bands.shapes[0]), (std::array<double, 4>{0, 2, 0, 2}));

    // Nothing at or above a level: no shape for it.
    EXPECT_EQ(f.ok("contourf", {{"z", z}, {"levels", nums({0, 10})}}).shapes.size(), 1u);

    // A missing node is filled below every level, so no band covers it.
    const PreparedLayer holed =
        f.ok("contourf", {{"z", grid({{5, 5, 5, 5}, {5, kNaN, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}})},
                          {"levels", nums({4.5})}});
    ASSERT_EQ(holed.shapes.size(), 1u);
    ASSERT_TRUE(holed.shapes[0].extra_rings);
    EXPECT_EQ(holed.shapes[0].extra_rings->size(), 1u); // the hole around the missing node
}

TEST(GridLayers, ContourLines) {
    Fixture f;
    // A peak in the middle gives a closed line; a level crossing the border gives an open one whose closing
    // edges along the border are left out.
    // Each line is one joined polyline, so that the stroke joins at its vertices: the peak's line is one
    // closed shape, the corner's one open run.
    const Value z = grid({{0, 0, 0, 0}, {0, 4, 4, 0}, {0, 4, 4, 0}, {1, 2, 3, 4}});
    const PreparedLayer lines = f.ok("contour", {{"z", z}, {"levels", nums({2, 3.5})}});
    ASSERT_FALSE(lines.shapes.empty());
    std::size_t closed = 0, open = 0;
    for (const LayerShape& s : lines.shapes) {
        ASSERT_GE(s.points.size(), 2u);
        (s.closed ? closed : open) += 1;
        if (s.closed)
            EXPECT_NE(s.points[0], s.points[s.points.size() - 1]) << "a closed line repeats no point";
        EXPECT_EQ(s.fill(), "none");
        EXPECT_EQ(s.stroke(), lines.color); // no colour scale given: the layer colour
        for (std::size_t i = 0; i + 1 < s.points.size(); ++i) {
            const LayerPoint p = s.points[i];
            const LayerPoint q = s.points[i + 1];
            EXPECT_FALSE((p.x <= 0 && q.x <= 0) || (p.x >= 3 && q.x >= 3) || (p.y <= 0 && q.y <= 0) ||
                         (p.y >= 3 && q.y >= 3))
                << "an edge along the outer frame: " << p.x << "," << p.y << " " << q.x << "," << q.y;
        }
    }
    EXPECT_EQ(closed, 1u); // level 3.5 around the peak
    EXPECT_EQ(open, 2u);   // level 2 reaching the top row, level 3.5 around the corner value 4
    EXPECT_EQ(lines.shapes.size(), closed + open);

    Value scale = register_new_object(f.interp, "color_scale",
                                      {{"vmin", Value::number(0)}, {"vmax", Value::number(4)}}, Loc{});
    const PreparedLayer coloured =
        f.ok("contour", {{"z", z}, {"levels", nums({2, 3.5})}, {"color_scale", scale}});
    ASSERT_EQ(coloured.shapes.size(), lines.shapes.size());
    EXPECT_EQ(coloured.shapes.front().stroke(), map_value_to_color(*coloured.color_scale, 2));
    EXPECT_EQ(coloured.shapes.back().stroke(), map_value_to_color(*coloured.color_scale, 3.5));

    // An explicit colour wins over the colour scale, whichever option gives it.
    for (const char* key : {"color", "line_color", "border_color"}) {
        const PreparedLayer dark = f.ok(
            "contour",
            {{"z", z}, {"levels", nums({2, 3.5})}, {"color_scale", scale}, {key, Value::text("#333333")}});
        ASSERT_FALSE(dark.shapes.empty()) << key;
        for (const LayerShape& s : dark.shapes)
            EXPECT_EQ(s.stroke(), "#333333") << key;
    }

    // A field that is all above the level has only border edges: nothing is drawn.
    EXPECT_TRUE(f.ok("contour", {{"z", grid({{5, 6}, {7, 8}})}, {"levels", nums({1})}}).shapes.empty());
}

TEST(GridLayers, PeriodicPolarContour) {
    Fixture f;
    const ArgMap args{{"z", grid({{1, 2, 3, 4}, {2, 3, 4, 5}})},
                      {"x", nums({0, 90, 180, 270})},
                      {"levels", nums({2.5})},
                      {"periodic", Value::boolean(true)}};
    const PreparedLayer closed = f.ok("contourf", args, "polar");
    EXPECT_EQ(closed.extent, (std::array<double, 4>{0, 360, 0, 1}));
    const PreparedLayer open = f.ok("contourf", args);
    EXPECT_EQ(open.extent, (std::array<double, 4>{0, 270, 0, 1}));
    auto in_radians = f.build("contourf", args, "polar", {{"angle_unit", Value::text("rad")}});
    ASSERT_TRUE(in_radians.ok());
    EXPECT_DOUBLE_EQ((*in_radians->extent)[1], 6.283185307179586);
}

TEST(GridLayers, DroppedLayerGivesBackWhatTheMemoryCountTook) {
    // Heat-map cells keep their four points on the heap; freeing them must return exactly what was counted,
    // or the memory budget drifts with every layer prepared and thrown away. (Under AddressSanitizer malloc's
    // usable size is the size asked for, so only builds without it can see such a drift.)
    Fixture f;
    // A checkerboard, so that no two cells of a row make one shape.
    std::vector<std::vector<double>> rows(20, std::vector<double>(20, 1.0));
    for (std::size_t j = 0; j < rows.size(); ++j)
        for (std::size_t i = 0; i < rows[j].size(); ++i)
            rows[j][i] = static_cast<double>((i + j) % 2);
    const ArgMap args{{"z", grid(rows)}};
    PreparedLayer first = f.ok("heatmap", args); // first use builds the process-wide colour tables
    expand_heatmap_cells(first);
    const std::size_t before = quivane::util::memory_in_use();
    {
        PreparedLayer layer = f.ok("heatmap", args);
        expand_heatmap_cells(layer);
        EXPECT_EQ(layer.shapes.size(), 400u);
    }
    EXPECT_EQ(quivane::util::memory_in_use(), before);
}

} // namespace grid_layers_test
