// Tick-label text and the checks the plot layout runs on it: the text of one label by each route
// (automatic plain, offset, scientific, log with SI prefixes) and the overlap test that thins the
// automatic labels of a basic-layout axis. Label layout (fonts) is not part of this program; the
// whole-process cost of placed plots belongs to a script over the command line.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/plot/decorations/tick_label_extents.hpp"
#include "core/plot/decorations/tick_label_text.hpp"
#include "core/plot/scales/tick_values.hpp"

namespace {

using namespace quivane::core;

void tick_label_text_bench(benchmark::State& state, ArgMap options, double lo, double hi) {
    PlotAxis axis;
    axis.options = options;
    axis.domain_lo = lo;
    axis.domain_hi = hi;
    if (get_text_attr(options, "scale", "linear") == "log")
        axis.scale = ScaleKind::Log;
    const std::vector<double> ticks = axis_major_ticks(axis);
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (double v : ticks) {
            auto label = tick_label_text(options, v, lo, hi, "/bench.qui", Loc{});
            bytes += label.ok() ? label->text.size() : 0;
            benchmark::DoNotOptimize(label);
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ticks.size()));
}

void overlap_bench(benchmark::State& state) {
    PlotAxis axis;
    axis.side = "bottom";
    axis.domain_lo = 0;
    axis.domain_hi = 4;
    const std::vector<TickLabelBox> labels = {
        {0, 1.9, 3}, {1, 1.9, 3}, {2, 1.9, 3}, {3, 1.9, 3}, {4, 1.9, 3}};
    bool overlap = false;
    for (auto _ : state) {
        overlap = tick_labels_overlap(labels, axis, 66);
        benchmark::DoNotOptimize(overlap);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

} // namespace

BENCHMARK_CAPTURE(tick_label_text_bench, automatic, ArgMap{}, 0, 50000);
BENCHMARK_CAPTURE(tick_label_text_bench, offset, ArgMap{{"notation", Value::text("offset")}}, 0, 20000);
BENCHMARK_CAPTURE(tick_label_text_bench, scientific, ArgMap{{"notation", Value::text("scientific")}}, 0, 1e5);
BENCHMARK_CAPTURE(tick_label_text_bench, log, ArgMap{{"scale", Value::text("log")}}, 1e-3, 1e6);
BENCHMARK(overlap_bench);
