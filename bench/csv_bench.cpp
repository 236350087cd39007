// Reading a 100,000-row, 3-column CSV file into a table value.

#include <benchmark/benchmark.h>

#include <string>

#include <malloc.h>

#include "core/data/data_source.hpp"
#include "core/model/object.hpp"
#include "core/model/value.hpp"

namespace {

std::string make_csv(int rows) {
    std::string text = "x,y,label\n";
    text.reserve(static_cast<std::size_t>(rows) * 32);
    for (int i = 0; i < rows; ++i) {
        text += std::to_string(i);
        text += ',';
        text += std::to_string(i * 0.001 + 0.5);
        text += ",item ";
        text += std::to_string(i % 97);
        text += '\n';
    }
    return text;
}

void BM_CsvTable100k(benchmark::State& state) {
    const std::string text = make_csv(100'000);
    for (auto _ : state) {
        auto table = quivane::core::load_data_source("table", "data.csv", text, "bench.qui", {});
        if (!table.ok())
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CsvTable100k)->Unit(benchmark::kMillisecond);

// The same with the allocator keeping freed memory, so that each run reuses pages already mapped: the cost
// of reading and building the table without the first touch of fresh memory (about 26 MB of values),
// which on some virtual machines costs more than the reading itself.
void BM_CsvTable100kWarmHeap(benchmark::State& state) {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    BM_CsvTable100k(state);
}
BENCHMARK(BM_CsvTable100kWarmHeap)->Unit(benchmark::kMillisecond);

} // namespace
