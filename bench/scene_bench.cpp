// A document that places 10,000 shapes, loaded and written as SVG: the whole road from the document text
// through the placement step and the shape builders to the SVG writer.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/engine/loading.hpp"
#include "core/scene/scene_services.hpp"
#include "render/lib/render.hpp"

namespace {

// Fills the 400 by 400 canvas exactly: 100 columns by 100 rows, 4 apart. A larger count would
// start rows at y = 400 and beyond.
constexpr int kShapes = 10'000;

// Rectangles, ellipses, stars, polygons and lines in turn, each with its own offset and rotation.
std::string many_shapes_document() {
    std::string text = "c = canvas(size = (400, 400))\n";
    for (int i = 0; i < kShapes; ++i) {
        // The integer division picks the row before scaling. For i = 257, x = 57 * 4 = 228 and y =
        // 2 * 4 = 8; the shape is a star (257 % 5 = 2), rotated by 77.
        double x = (i % 100) * 4.0, y = (i / 100) * 4.0;
        std::string material;
        switch (i % 5) {
        case 0:
            material = "rect(size = (3, 2), fill = \"#3366cc\", border_color = \"#000000\")";
            break;
        case 1:
            material = "ellipse(size = (3, 2), fill = \"#cc3333\")";
            break;
        case 2:
            material = "star(points = 5, outer_radius = 1.5, inner_radius = 0.7, fill = \"#ffcc00\")";
            break;
        case 3:
            material = "polygon(points = [(0, 0), (3, 0), (1.5, 2)], border_color = \"#006600\")";
            break;
        default:
            material = "line(length = 3, angle = 30, line_width = 0.5)";
            break;
        }
        text += fmt::format("c.add({}, offset = ({}, {}), rotation = {})\n", material, x, y, i % 90);
    }
    return text;
}

void BM_LoadAndRenderShapes(benchmark::State& state) {
    // Set before the first evaluation, and it stays set for the rest of the process.
    setenv("QUIVANE_NO_SYSTEM_FONTS", "1", 1);
    std::filesystem::path file = std::filesystem::temp_directory_path() / "quivane-scene-bench.qui";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loop reads it.
    std::ofstream(file, std::ios::binary) << many_shapes_document();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Reading the file and building the services are part of the timed work.
        auto document = quivane::core::evaluate_document_file(file.string(), quivane::core::scene_services());
        if (!document.ok()) {
            // SkipWithError does not leave the loop by itself, hence the break; the cleanup after
            // the loop still runs.
            state.SkipWithError(document.error().message.c_str());
            break;
        }
        auto svg = quivane::render::render_svg_document(*document, true);
        if (!svg.ok()) {
            state.SkipWithError(svg.error().message.c_str());
            break;
        }
        // Overwritten in each pass, so the counter reports the size of one SVG, not a sum.
        bytes = svg->size();
        benchmark::DoNotOptimize(svg->data());
    }
    state.counters["svg_bytes"] = static_cast<double>(bytes);
    state.counters["shapes"] = kShapes;
    std::filesystem::remove(file);
}
BENCHMARK(BM_LoadAndRenderShapes)->Unit(benchmark::kMillisecond);

} // namespace
