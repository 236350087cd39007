// Stroking and uniting long polylines, the heaviest work of the geometry kernel.

#include <cmath>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/geometry/boolean_ops.hpp"
#include "core/geometry/stroke.hpp"

namespace {

using quivane::core::AffineTransform;
using quivane::core::VectorPath;

// A wavy open polyline of `segments` straight pieces, like a dense data line of a plot.
VectorPath wave(int segments, double phase) {
    VectorPath p;
    for (int i = 0; i <= segments; ++i) {
        double x = i * 0.02;
        double y = 20 * std::sin(i * 0.013 + phase) + 2 * std::sin(i * 0.31);
        if (i == 0)
            p.move_to({x, y});
        else
            p.line_to({x, y});
    }
    return p;
}

void BM_StrokePolyline(benchmark::State& state) {
    VectorPath path = wave(static_cast<int>(state.range(0)), 0);
    nlohmann::json style{{"width", 0.5}, {"join", "miter"}, {"miterLimit", 4}};
    for (auto _ : state)
        benchmark::DoNotOptimize(quivane::core::stroke_outline(path, style, AffineTransform{}));
}
BENCHMARK(BM_StrokePolyline)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_StrokePolylineRoundDashed(benchmark::State& state) {
    VectorPath path = wave(static_cast<int>(state.range(0)), 0);
    nlohmann::json style{{"width", 0.5}, {"join", "round"}, {"cap", "round"}, {"dash", {2, 1}}};
    for (auto _ : state)
        benchmark::DoNotOptimize(quivane::core::stroke_outline(path, style, AffineTransform{}));
}
BENCHMARK(BM_StrokePolylineRoundDashed)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_UnionPolylines(benchmark::State& state) {
    // Two closed 10,000-segment outlines that cross each other many times.
    VectorPath a = wave(static_cast<int>(state.range(0)), 0), b = wave(static_cast<int>(state.range(0)), 0.5);
    a.close();
    b.close();
    for (auto _ : state)
        benchmark::DoNotOptimize(quivane::core::path_boolean(a, b, quivane::core::BooleanOp::Union));
}
BENCHMARK(BM_UnionPolylines)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
