// Every document in examples/ loads and renders to SVG without a single warning, with the fixture font as
// the only font (so that no glyph is missing whatever the machine has installed; its one regular face
// stands in for bold and italic requests, which is the only warning let through).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/command_line.hpp"
#include "core/assets/svg_sanitize.hpp"
#include "core/engine/loading.hpp"
#include "core/fonts/font_context.hpp"
#include "core/fonts/font_files.hpp"
#include "fonts/font_fixtures.hpp"
#include "language/inspect/inspection_report.hpp"
#include "render/lib/render.hpp"
#include "render/native/export.hpp"

namespace examples_test {

namespace fs = std::filesystem;

std::shared_ptr<quivane::core::FontContext> fixture_font_context(bool) {
    auto fonts = std::make_shared<quivane::core::FontContext>(false);
    quivane::core::register_font_bytes(*fonts, quivane::test::font_fixture_path("DejaVuSans.ttf"),
                                       quivane::test::read_font_fixture("DejaVuSans.ttf"));
    return fonts;
}

// Documents that other examples import: they have no canvas of their own.
const std::set<std::string> kModules = {"common.qui"};

TEST(Examples, RenderWithoutWarnings) {
    quivane::core::Services services = quivane::cli::load_services();
    services.make_font_context = fixture_font_context;
    std::vector<fs::path> documents;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(QUIVANE_SOURCE_DIR) / "examples"))
        if (entry.path().extension() == ".qui" && !kModules.contains(entry.path().filename().string()))
            documents.push_back(entry.path());
    std::sort(documents.begin(), documents.end());
    ASSERT_GE(documents.size(), 20u);
    for (const fs::path& path : documents) {
        const std::string name = path.filename().string();
        auto loaded = quivane::core::evaluate_document_file(path.string(), services);
        ASSERT_TRUE(loaded.ok()) << name << ": " << loaded.error().message;
        std::vector<std::string> warnings;
        for (const quivane::core::Diagnostic& warning : loaded->warnings) {
            // The fixture holds the regular face only: bold and italic requests fall back to it.
            if (warning.code == "W_FONT" && warning.message.find("没有匹配的字重或斜体") != std::string::npos)
                continue;
            warnings.push_back(warning.code + ": " + warning.message);
        }
        EXPECT_EQ(warnings, std::vector<std::string>{}) << name;
        // A document that builds plots places them: the report lists one plot per `plot(` call.
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        const std::string source = text.str();
        std::size_t calls = 0;
        for (std::size_t at = source.find("plot("); at != std::string::npos;
             at = source.find("plot(", at + 1))
            if (at == 0 || !(std::isalnum(static_cast<unsigned char>(source[at - 1])) ||
                             source[at - 1] == '_' || source[at - 1] == '.'))
                ++calls;
        const nlohmann::json report = quivane::language::build_inspection_report(*loaded);
        EXPECT_EQ(report.contains("plots") ? report["plots"].size() : 0u, calls) << name;
        auto svg = quivane::render::render_svg_document(*loaded, false, services.recipes);
        ASSERT_TRUE(svg.ok()) << name << ": " << svg.error().message;
        EXPECT_FALSE(svg->empty()) << name;
    }
}

std::size_t count_of(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Figures are composed from figures: the SVG file the program writes for each example (fonts embedded, as
// `render -o x.svg` writes it) is accepted by the image import with all its drawing kept, and a document
// that places it evaluates and renders to SVG and PNG.
TEST(Examples, OwnSvgOutputPlacesAsAnImage) {
    quivane::core::Services services = quivane::cli::load_services();
    services.make_font_context = fixture_font_context;
    const fs::path dir = fs::temp_directory_path() / ("quivane-own-svg-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::size_t placed = 0;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(QUIVANE_SOURCE_DIR) / "examples")) {
        if (entry.path().extension() != ".qui" || kModules.contains(entry.path().filename().string()))
            continue;
        const std::string name = entry.path().filename().string();
        auto loaded = quivane::core::evaluate_document_file(entry.path().string(), services);
        ASSERT_TRUE(loaded.ok()) << name << ": " << loaded.error().message;
        auto svg = quivane::render::render_svg_document(*loaded, true, services.recipes);
        ASSERT_TRUE(svg.ok()) << name << ": " << svg.error().message;
        auto sanitized = quivane::core::sanitize_svg(*svg, "figure.svg", "", quivane::core::Loc{});
        ASSERT_TRUE(sanitized.ok()) << name << ": " << sanitized.error().message;
        // Nothing that draws is dropped (an SVG image inside is drawn inline, adding its own).
        for (std::string_view element :
             {"<path", "<text", "<rect", "<pattern", "<linearGradient", "<clipPath"})
            EXPECT_GE(count_of(sanitized->text, element), count_of(*svg, element)) << name << " " << element;
        std::ofstream(dir / "figure.svg", std::ios::binary) << *svg;
        std::ofstream(dir / "place.qui") << "c = canvas(size = (400, 400))\nc.add(image(\"figure.svg\"), "
                                            "offset = (5, 5))\n";
        auto placing = quivane::core::evaluate_document_file((dir / "place.qui").string(), services);
        ASSERT_TRUE(placing.ok()) << name << ": " << placing.error().message;
        auto again = quivane::render::render_svg_document(*placing, false, services.recipes);
        ASSERT_TRUE(again.ok()) << name << ": " << again.error().message;
        EXPECT_EQ(count_of(*again, "data:image/svg+xml;base64,"), 1u) << name;
        auto png = quivane::render::export_png(*placing, 12, services.recipes);
        ASSERT_TRUE(png.ok()) << name << ": " << png.error().message;
        EXPECT_TRUE(png->starts_with("\x89PNG")) << name;
        ++placed;
    }
    fs::remove_all(dir);
    EXPECT_GE(placed, 20u);
}

} // namespace examples_test
