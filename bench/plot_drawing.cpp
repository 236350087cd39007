// Drawing prepared plot layers into a plot area: a line and a scatter layer of 100,000 and 1,000,000
// points (the scatter's markers batched into one node as they are drawn), a hatched bar at the finest
// spacing the limit allows, and the RGBA pixels of a 500 x 500 heat map.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/plot/builder/layer_drawing.hpp"
#include "core/plot/layers/prepared_layer.hpp"

namespace {

using namespace quivane::core;

// Times the drawing step apart from the preparation before it: the layer cases build their layer
// once, outside the timed loop, and then draw it repeatedly into an area of 80 by 60. The series
// cases take their point count from the benchmark argument and share one driver that differs only
// in the layer kind. The heat map case needs no layer or axes and times the conversion of a matrix
// to pixels alone. A layer that fails to build skips its benchmark before the result is
// dereferenced.
ArgMap series_args(std::size_t n) {
    List x;
    List y;
    x.reserve(n);
    y.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        x.push_back(Value::number(static_cast<double>(i)));
        y.push_back(Value::number(std::sin(static_cast<double>(i) * 0.01)));
    }
    return {{"x", Value::list(std::move(x))}, {"y", Value::list(std::move(y))}};
}

// Makes an axis with a single segment over the whole domain, so it has no breaks. The side is
// chosen before the name is moved, since the comparison still needs the string.
PlotAxis axis(std::string name, double lo, double hi, double start, double end) {
    PlotAxis out;
    out.side = name == "x" ? "bottom" : "left";
    out.name = std::move(name);
    out.domain_lo = lo;
    out.domain_hi = hi;
    out.segments.push_back({lo, hi, start, end});
    return out;
}

// Counts one item per data point, so the reported rate is points per second and can be compared
// between the 100,000 and 1,000,000 sizes.
void draw(benchmark::State& state, const char* kind) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    Interpreter interp;
    interp.current_file = "/bench.qui";
    auto layer = build_plot_layer(interp, kind, series_args(n), 0, {}, "cartesian", {}, Loc{});
    if (!layer.ok()) {
        state.SkipWithError("layer failed");
        return;
    }
    // The x values run from 0 to n - 1, so the domain -1 to n leaves one unit free at both ends;
    // -1.1 to 1.1 does the same for the sine. No point lies outside the axes.
    const PlotAxis x = axis("x", -1, static_cast<double>(n), 0, 80);
    const PlotAxis y = axis("y", -1.1, 1.1, 60, 0);
    for (auto _ : state) {
        auto groups = draw_cartesian_layer(interp, *layer, x, y, 80, 60);
        benchmark::DoNotOptimize(groups);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_DrawLine(benchmark::State& state) {
    draw(state, "line");
}
void BM_DrawScatter(benchmark::State& state) {
    draw(state, "scatter");
}

// The 140 mm are the area's width plus height, 80 + 60. Dividing 0.0014 by sqrt 2 gives about
// 0.00098995, so 0.00099 stays just on the permitted side.
void BM_HatchBarAtTheLineLimit(benchmark::State& state) {
    Interpreter interp;
    interp.current_file = "/bench.qui";
    // 140 mm of box at 100,000 lines per direction: a spacing just above 140 / 100000 / sqrt 2 mm.
    const ArgMap args{{"positions", Value::list({Value::number(1)})},
                      {"values", Value::list({Value::number(1)})},
                      {"hatch", Value::text("cross")},
                      {"hatch_spacing", Value::number(0.00099)}};
    auto layer = build_plot_layer(interp, "bar", args, 0, {}, "cartesian", {}, Loc{});
    if (!layer.ok()) {
        state.SkipWithError("layer failed");
        return;
    }
    // Position 1 sits in the middle of 0.6 to 1.4, and the value 1 equals the top of the y domain.
    const PlotAxis x = axis("x", 0.6, 1.4, 0, 80);
    const PlotAxis y = axis("y", 0, 1, 60, 0);
    for (auto _ : state) {
        auto groups = draw_cartesian_layer(interp, *layer, x, y, 80, 60);
        // With a spacing this near the limit, a refusal must be reported; otherwise the benchmark
        // would present the time of an early error as drawing time.
        if (!groups.ok()) {
            state.SkipWithError("hatch refused");
            break;
        }
        benchmark::DoNotOptimize(groups);
    }
}

// Each cell is a sine times a cosine, so it stays within -1 to 1, the same bounds given as vmin
// and vmax.
void BM_HeatmapPixels500(benchmark::State& state) {
    std::vector<std::vector<double>> rows(500, std::vector<double>(500));
    for (std::size_t r = 0; r < 500; ++r)
        for (std::size_t c = 0; c < 500; ++c)
            rows[r][c] = std::sin(static_cast<double>(r) * 0.03) * std::cos(static_cast<double>(c) * 0.02);
    const ArgMap scale{
        {"vmin", Value::number(-1)}, {"vmax", Value::number(1)}, {"cmap", Value::text("viridis")}};
    for (auto _ : state) {
        auto pixels = heatmap_pixels(rows, scale, true);
        benchmark::DoNotOptimize(pixels);
    }
}

} // namespace

BENCHMARK(BM_DrawLine)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawScatter)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HatchBarAtTheLineLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeatmapPixels500)->Unit(benchmark::kMillisecond);
