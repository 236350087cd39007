// Cost of the built-in catalog: the one-time parse of the embedded JSON (paid only by whoever needs the whole
// description), the lookups in it, and the lookups in the constant tables that every built-in call and
// argument check makes.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "core/engine/api_catalog.hpp"
#include "core/engine/binding.hpp"

namespace {

using namespace quivane::core;

// The first use of the catalog pays this once per process.
void BM_ParseCatalog(benchmark::State& state) {
    std::string_view text = api_catalog_text();
    for (auto _ : state) {
        nlohmann::json doc = parse_api_catalog(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCatalog)->Unit(benchmark::kMillisecond);

// The last entry and its last parameter: the longest scans.
void BM_LookupLastEntry(benchmark::State& state) {
    (void)api_catalog();
    for (auto _ : state) {
        const nlohmann::json* entry = find_api_entry("cmap.reversed");
        benchmark::DoNotOptimize(entry);
        const nlohmann::json* param = find_api_parameter(*find_api_entry("axis"), "break_mark_size");
        benchmark::DoNotOptimize(param);
    }
}
BENCHMARK(BM_LookupLastEntry);

// The same lookups in the constant tables.
void BM_LookupLastSignature(benchmark::State& state) {
    for (auto _ : state) {
        const ApiSignature* entry = find_api_signature("cmap.reversed");
        benchmark::DoNotOptimize(entry);
        const ApiParameter* param = find_api_signature("axis")->find_parameter("break_mark_size");
        benchmark::DoNotOptimize(param);
    }
}
BENCHMARK(BM_LookupLastSignature);

// A typical constructor check: six named arguments, two of them point lengths.
void BM_CheckRectCall(benchmark::State& state) {
    for (auto _ : state) {
        ArgMap named;
        named.emplace("size", Value::list({Value::number(20), Value::number(10)}));
        named.emplace("fill", Value::text("#336699"));
        named.emplace("border_width", Value::number(0.5));
        named.emplace("border_dash", Value::list({Value::number(2), Value::number(1)}));
        named.emplace("class", Value::text("box"));
        named.emplace("__call_origin", location_record("/doc.qui", Loc{}));
        Status status = check_builtin_call("/doc.qui", "rect", named, 0, Loc{});
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_CheckRectCall);

} // namespace
