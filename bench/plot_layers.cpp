// Preparing plot layers: line and scatter layers of 100,000 and 1,000,000 points, each prepared the way a
// layer call is prepared on trial. The counters report the heap bytes per shape
// that the prepared layer keeps (its shape list included), read from the allocation count of the memory
// budget.

#include <benchmark/benchmark.h>

#include <cmath>

#include "core/engine/interpreter.hpp"
#include "core/plot/layers/prepared_layer.hpp"
#include "core/util/memory_budget.hpp"

namespace {

using namespace quivane::core;

ArgMap series_args(std::size_t n) {
    List x;
    List y;
    x.reserve(n);
    y.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        x.push_back(Value::number(static_cast<double>(i) * 0.001));
        y.push_back(Value::number(std::sin(static_cast<double>(i) * 0.01)));
    }
    return {{"x", Value::list(std::move(x))}, {"y", Value::list(std::move(y))}};
}

void prepare(benchmark::State& state, const char* kind) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const ArgMap args = series_args(n);
    Interpreter interp;
    interp.current_file = "/bench.qui";
    std::size_t bytes = 0;
    std::size_t shapes = 0;
    for (auto _ : state) {
        const std::size_t before = quivane::util::memory_in_use();
        auto layer = build_plot_layer(interp, kind, args, 0, {}, "cartesian", {}, Loc{});
        bytes = quivane::util::memory_in_use() - before;
        if (!layer.ok()) {
            state.SkipWithError("layer failed");
            break;
        }
        shapes = layer->shapes.size();
        benchmark::DoNotOptimize(layer);
    }
    state.counters["shapes"] = static_cast<double>(shapes);
    state.counters["heap_B_per_shape"] =
        shapes ? static_cast<double>(bytes) / static_cast<double>(shapes) : 0;
    state.counters["sizeof_shape"] = sizeof(LayerShape);
}

void BM_PrepareLine(benchmark::State& state) {
    prepare(state, "line");
}
void BM_PrepareScatter(benchmark::State& state) {
    prepare(state, "scatter");
}

BENCHMARK(BM_PrepareLine)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareScatter)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
