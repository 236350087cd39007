// Axis mapping, tick-number formatting and tick values: the per-point mapping of data values onto an axis
// (`scale_value_to_range` and `axis_value_to_offset` on a broken axis), the label text of a tick under each
// kind of format, and the major ticks of an axis at the 10,001-value cap. The mapping runs under a memory
// ceiling equal to the bytes in use, so any allocation would fail: the "allocations" counter reports how
// many did (expected 0).

#include <benchmark/benchmark.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "core/plot/decorations/tick_format.hpp"
#include "core/plot/scales/plot_axis.hpp"
#include "core/plot/scales/tick_values.hpp"
#include "core/util/memory_budget.hpp"

namespace {

using namespace quivane::core;

// Measures axis work at three points: mapping values to positions, turning numbers into tick
// labels, and generating the tick values themselves. Inputs and axes are built before the timed
// loops. The two mapping benchmarks wrap their loop in a memory ceiling and catch bad_alloc inside
// it, so a failed allocation is counted and does not end the run. Their samples are evenly spaced
// with both ends included, which takes at least two samples.
std::vector<double> sample_values(std::size_t n, double lo, double hi) {
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(n - 1);
    return values;
}

// The samples and the domain start at 1 because the same data also serves the logarithmic scale,
// which has no value at zero.
void scale_value_to_range_bench(benchmark::State& state, ScaleKind kind) {
    const std::vector<double> values = sample_values(1024, 1, 1000);
    std::size_t failed = 0;
    double sum = 0;
    {
        // The ceiling is taken after the samples exist and lifted at the end of this block, before
        // the counters are stored, since inserting a counter allocates. Only the mapping loop runs
        // under it.
        quivane::util::ScopedMemoryLimit no_allocation(quivane::util::memory_in_use());
        for (auto _ : state) {
            try {
                for (double v : values)
                    sum += scale_value_to_range(kind, v, 1, 1000, 0, 80, 1);
            } catch (const std::bad_alloc&) {
                // An exception abandons the rest of that pass over the 1,024 values, so the count
                // rises by at most one per iteration.
                ++failed;
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
    state.counters["allocations"] = static_cast<double>(failed);
}

// Two breaks, 30 to 40 and 60 to 70, leave three stretches of the 0 to 100 range, so the lookup
// has to deal with more than one piece.
void axis_value_to_offset_bench(benchmark::State& state) {
    ArgMap options{{"range", Value::list({Value::number(0), Value::number(100)})},
                   {"breaks", Value::list({Value::list({Value::number(30), Value::number(40)}),
                                           Value::list({Value::number(60), Value::number(70)})})}};
    auto built = build_axis("/bench.qui", std::move(options), "x", 0, "bottom", {}, Loc{});
    // The axis_segments call below runs once at length 80 ahead of the ceiling, so whatever it
    // allocates is not counted against the mapping.
    PlotAxis axis = std::move(*built);
    (void)axis_segments(axis, UnitContext{"/bench.qui"}, Loc{}, 80);
    // Some samples fall inside a break: index 358 gives 100 * 358 / 1023, about 35. An empty
    // answer adds 0 to the sum.
    const std::vector<double> values = sample_values(1024, 0, 100);
    std::size_t failed = 0;
    double sum = 0;
    {
        quivane::util::ScopedMemoryLimit no_allocation(quivane::util::memory_in_use());
        for (auto _ : state) {
            try {
                for (double v : values)
                    sum += axis_value_to_offset(axis, v).value_or(0);
            } catch (const std::bad_alloc&) {
                ++failed;
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
    state.counters["allocations"] = static_cast<double>(failed);
}

// The eight values mix signs, magnitudes from about 0.00001 to 12 million, and whole and
// fractional numbers, so one format meets several cases per pass. An item is one formatted number,
// not one pass.
void format_tick_number_bench(benchmark::State& state, const char* format) {
    const std::vector<double> values{0.5, -3, 12345678, 0.00001234, 3.14159, -1234567, 2.675, 42};
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (double v : values) {
            std::string text = format_tick_number_text(format, v);
            bytes += text.size();
            benchmark::DoNotOptimize(text);
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}

// Asking for 1e9 ticks on the range 0 to 1 goes far beyond the cap, so the cap decides the amount
// of work. The counter shows how many values the last pass returned.
void axis_major_ticks_at_cap(benchmark::State& state) {
    ArgMap options{{"range", Value::list({Value::number(0), Value::number(1)})},
                   {"_tick_count", Value::number(1e9)}};
    PlotAxis axis = std::move(*build_axis("/bench.qui", std::move(options), "x", 0, "bottom", {}, Loc{}));
    std::size_t count = 0;
    for (auto _ : state) {
        std::vector<double> ticks = axis_major_ticks(axis);
        count = ticks.size();
        benchmark::DoNotOptimize(ticks);
    }
    state.counters["ticks"] = static_cast<double>(count);
}

} // namespace

// The second macro argument becomes a suffix of the benchmark's name, as in
// scale_value_to_range_bench/linear, and the rest is passed to the function.
BENCHMARK_CAPTURE(scale_value_to_range_bench, linear, ScaleKind::Linear);
BENCHMARK_CAPTURE(scale_value_to_range_bench, log, ScaleKind::Log);
BENCHMARK_CAPTURE(scale_value_to_range_bench, symlog, ScaleKind::Symlog);
BENCHMARK(axis_value_to_offset_bench);
// All format cases run over the same values, so their times differ only through the format string;
// the first passes an empty one.
BENCHMARK_CAPTURE(format_tick_number_bench, general, "");
BENCHMARK_CAPTURE(format_tick_number_bench, fixed, ".2f");
BENCHMARK_CAPTURE(format_tick_number_bench, exponent, ".2e");
BENCHMARK_CAPTURE(format_tick_number_bench, percent_grouped, ",.0%");
BENCHMARK_CAPTURE(format_tick_number_bench, integer_grouped, ",d");
BENCHMARK_CAPTURE(format_tick_number_bench, padded, "*^9d");
BENCHMARK_CAPTURE(format_tick_number_bench, currency_parentheses, "($.2f");
BENCHMARK_CAPTURE(format_tick_number_bench, long_precision, ".100f");
BENCHMARK(axis_major_ticks_at_cap);
