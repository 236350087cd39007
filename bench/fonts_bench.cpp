// Fonts: discovering and reading the system's fonts (the database a first text of a process builds), and
// resolving 1,000 different CJK characters on a system without a CJK font, where every character walks the
// whole fallback list (the per-process face checks make that cheap after the first character).
//
// Targets on the development machine: the database under 30 ms; the 1,000 characters under 50 ms, cold
// (first time in the process, every installed face checked) and warm.
//
//   build-release/bench/bench_fonts_bench

#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/fonts/font_context.hpp"
#include "core/fonts/font_database.hpp"
#include "core/fonts/shaping.hpp"
#include "core/util/utf8.hpp"

namespace {

using namespace quivane::core;

void SystemFontDatabase(benchmark::State& state) {
    std::size_t faces = 0;
    for (auto _ : state)
        faces = discover_system_faces().size();
    state.counters["faces"] = double(faces);
}

// One context, as one evaluation would make it; resolves each character (no face covers any) and
// measures the cluster in the chosen face when there is one.
std::size_t resolve_cjk(std::size_t count) {
    auto ctx = make_font_context(true);
    std::vector<Diagnostic> warnings;
    std::size_t covered = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        quivane::util::append_utf8(text, char32_t(0x4E00 + i));
        auto key = resolve_font(*ctx, nlohmann::json("Noto Sans CJK SC"), 400, false, text, "/doc/a.qui",
                                Loc{1, 1, 0}, warnings);
        if (key) {
            benchmark::DoNotOptimize(shape_text_run(ctx->fonts.at(*key), text, 10));
            ++covered;
        }
    }
    return covered;
}

void Cjk1000Cold(benchmark::State& state) {
    std::size_t covered = 0;
    for (auto _ : state)
        covered = resolve_cjk(1000);
    state.counters["covered"] = double(covered);
    state.counters["installed_faces"] = double(FontDatabase::system_fonts()->size());
}

void Cjk1000Warm(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(resolve_cjk(1000));
}

// Latin text in an installed face, cluster by cluster and as one run.
void LatinClusters1000(benchmark::State& state) {
    const std::string text = "The quick brown fox jumps over the lazy dog. ";
    for (auto _ : state) {
        auto ctx = make_font_context(true);
        std::vector<Diagnostic> warnings;
        double width = 0;
        for (int i = 0; i < 1000; ++i) {
            std::string cluster(1, text[i % text.size()]);
            if (auto key = resolve_font(*ctx, nlohmann::json("DejaVu Sans"), 400, false, cluster,
                                        "/doc/a.qui", Loc{1, 1, 0}, warnings))
                width += shape_text_run(ctx->fonts.at(*key), cluster, 10).width;
        }
        benchmark::DoNotOptimize(width);
    }
}

} // namespace

BENCHMARK(SystemFontDatabase)->Unit(benchmark::kMillisecond);
// The first run of the process pays the system database and a check of every installed face.
BENCHMARK(Cjk1000Cold)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
BENCHMARK(Cjk1000Warm)->Unit(benchmark::kMillisecond);
BENCHMARK(LatinClusters1000)->Unit(benchmark::kMillisecond);
