// Grid layers over a generated 500 × 500 field: the iso-band extraction of 10 levels by itself, and the
// preparation of a heat map and of filled contours with 10 levels the way a layer call is prepared on trial.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/engine/interpreter.hpp"
#include "core/plot/isobands/iso_bands.hpp"
#include "core/plot/layers/prepared_layer.hpp"

namespace {

using namespace quivane::core;

// Samples one analytic field on a square grid and uses it in two forms: as a flat array of doubles
// for the extraction alone, and as nested list values for the preparation of whole layers. Both
// forms use the same ten levels, so the contour timing can be set against the bare extraction. The
// inputs are built before the timed loops, while each result is made and destroyed inside them.
constexpr std::size_t kSide = 500;

// Hills and valleys of several sizes, so each level has many rings, some with holes.
double field(std::size_t i, std::size_t j) {
    const double x = static_cast<double>(i);
    const double y = static_cast<double>(j);
    return std::sin(x * 0.05) * std::cos(y * 0.07) + 0.5 * std::sin((x + y) * 0.02) +
           0.2 * std::cos(x * 0.23 - y * 0.17);
}

std::vector<double> levels() {
    std::vector<double> out;
    for (int k = 0; k < 10; ++k)
        out.push_back(-1.5 + 0.3 * k);
    return out;
}

// The values are stored row by row with i running fastest: i = 2, j = 1 lands at index 500 + 2 =
// 502.
void BM_ExtractTenLevels(benchmark::State& state) {
    std::vector<double> values;
    for (std::size_t j = 0; j < kSide; ++j)
        for (std::size_t i = 0; i < kSide; ++i)
            values.push_back(field(i, j));
    const std::vector<double> thresholds = levels();
    std::size_t rings = 0;
    for (auto _ : state) {
        IsoBandAnswer answer = extract_iso_bands(values, kSide, kSide, thresholds);
        // Starting from zero in each pass makes the counter describe one extraction, not the sum
        // over all iterations. A polygon with two holes counts as three rings.
        rings = 0;
        for (const auto& level : answer.levels)
            for (const IsoPolygon& polygon : level)
                rings += 1 + polygon.holes.size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["rings"] = static_cast<double>(rings);
}
BENCHMARK(BM_ExtractTenLevels)->Unit(benchmark::kMillisecond);

// Keeps the same orientation as the flat array: the outer list runs over j and each inner list
// over i.
ArgMap grid_args() {
    List rows;
    for (std::size_t j = 0; j < kSide; ++j) {
        List row;
        for (std::size_t i = 0; i < kSide; ++i)
            row.push_back(Value::number(field(i, j)));
        rows.push_back(Value::list(std::move(row)));
    }
    List thresholds;
    for (double t : levels())
        thresholds.push_back(Value::number(t));
    return {{"z", Value::list(std::move(rows))}, {"levels", Value::list(std::move(thresholds))}};
}

// Both kinds receive the same arguments, levels included. The shape count comes from the last
// layer that was built.
void prepare(benchmark::State& state, const char* kind) {
    const ArgMap args = grid_args();
    Interpreter interp;
    interp.current_file = "/bench.qui";
    std::size_t shapes = 0;
    for (auto _ : state) {
        auto layer = build_plot_layer(interp, kind, args, 0, {}, "cartesian", {}, Loc{});
        if (!layer.ok()) {
            state.SkipWithError("layer failed");
            break;
        }
        shapes = layer->shapes.size();
        benchmark::DoNotOptimize(layer);
    }
    state.counters["shapes"] = static_cast<double>(shapes);
}

void BM_PrepareHeatmap(benchmark::State& state) {
    prepare(state, "heatmap");
}
void BM_PrepareContourf(benchmark::State& state) {
    prepare(state, "contourf");
}
BENCHMARK(BM_PrepareHeatmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareContourf)->Unit(benchmark::kMillisecond);

} // namespace
