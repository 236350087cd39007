// Whole loads of a document that runs close to the limit of 1,000,000 executed steps: nested loops,
// arithmetic with units, list and dictionary building, user-function calls and a few interpolated texts.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/engine/execute.hpp"
#include "core/engine/interpreter.hpp"
#include "core/engine/loading.hpp"
#include "core/parser/parser.hpp"
#include "core/scene/scene_services.hpp"

namespace {

using namespace quivane::core;

// About 531 steps per outer iteration; 1,860 of them stay just below the step limit.
std::string make_document(int outer) {
    std::string doc = R"(c = canvas(size = [80mm, 60mm])
function scaled(v, k) { return v * k + 0.5mm }
function tally(xs) {
    n = 0
    for x in xs { n = n + 1 }
    return n
}
total = 0mm
angle = 0deg
counts = {}
)";
    doc += "for i in range(" + std::to_string(outer) + ") {\n";
    doc += R"(    xs = []
    for j in range(100) {
        w = scaled(1cm, j) - 2pt
        total = total + w / 100
        angle = angle + 1rad / 1000
        if j < 10 { xs = append(xs, w) }
    }
    counts[f"row {i}"] = tally(xs)
    k = 0
    while k < 3 { k = k + 1 }
}
)";
    return doc;
}

constexpr int kOuter = 1860;

const std::string& document_path() {
    static const std::string path = [] {
        std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("quivane-interpreter-bench-" + std::to_string(::getpid()) + ".qui");
        std::ofstream(file, std::ios::binary) << make_document(kOuter);
        std::atexit([] { std::filesystem::remove(document_path()); });
        return file.string();
    }();
    return path;
}

// Steps the document executes (and whether it ran to its end), counted once outside the timing.
std::pair<std::uint64_t, std::string> count_steps() {
    Interpreter interp;
    interp.current_file = document_path();
    start_stack_guard(interp);
    auto statements = parse_module_text(make_document(kOuter), interp.current_file);
    if (!statements.ok())
        return {0, format_diagnostic(statements.error())};
    EnvRef root = new_scope();
    auto flow = execute_block(interp, *statements, root);
    std::string outcome = flow.ok() ? "" : format_diagnostic(flow.error());
    release_load_state(interp);
    return {interp.steps, outcome};
}

void BM_LoadNearStepLimit(benchmark::State& state) {
    const std::string& path = document_path();
    auto [steps, outcome] = count_steps();
    if (!outcome.empty()) {
        state.SkipWithError(outcome.c_str());
        return;
    }
    for (auto _ : state) {
        auto loaded = evaluate_document_file(path, quivane::core::scene_services());
        if (!loaded.ok()) {
            state.SkipWithError(format_diagnostic(loaded.error()).c_str());
            return;
        }
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["steps_per_s"] = benchmark::Counter(
        static_cast<double>(steps) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadNearStepLimit)->Unit(benchmark::kMillisecond);

} // namespace
