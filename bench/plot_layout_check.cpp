// The layout check of a crowded plot: every pair of decoration boxes is compared, so its cost grows with the
// square of the number of tick labels. Axes with 1,000 explicit ticks each, their labels overlapping.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/plot/decorations/plot_layout_check.hpp"

namespace {

using quivane::core::DecorationBox;

std::vector<DecorationBox> crowded_axes(int ticks) {
    std::vector<DecorationBox> boxes;
    for (const char* axis : {"x", "y"})
        for (int i = 0; i < ticks; ++i) {
            DecorationBox box;
            box.name = std::string(axis) + ".tick:" + std::to_string(i);
            const double along = 10 + 60.0 * i / ticks;
            if (axis[0] == 'x') {
                box.left = along - 1.5, box.right = along + 1.5, box.top = 52.4, box.bottom = 55.2;
            } else {
                box.left = 3, box.right = 7.6, box.top = along * 0.7 - 1.4, box.bottom = along * 0.7 + 1.4;
            }
            boxes.push_back(std::move(box));
        }
    return boxes;
}

void BM_LayoutCheck(benchmark::State& state) {
    const std::vector<DecorationBox> boxes = crowded_axes(static_cast<int>(state.range(0)));
    quivane::core::PlotLayoutFacts facts;
    facts.width = 80;
    facts.height = 60;
    for (auto _ : state)
        benchmark::DoNotOptimize(quivane::core::plot_layout_findings(boxes, facts));
}
BENCHMARK(BM_LayoutCheck)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
