// A document with text, rendered by the real command line: the same bytes every time, and ink where the
// text box is when a rasteriser draws it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include <png.h>
#include <unistd.h>

#include "cli/command_line.hpp"
#include "core/engine/loading.hpp"
#include "core/fonts/font_context.hpp"
#include "core/fonts/font_subset.hpp"
#include "core/util/base64.hpp"
#include "render/lib/render.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_whole_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct TextDocument {
    fs::path dir = fs::temp_directory_path() / ("quivane-text-" + std::to_string(::getpid()));
    TextDocument() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(fs::path(QUIVANE_FIXTURES) / "fonts" / "DejaVuSans.ttf", dir / "DejaVuSans.ttf");
        // A 40 x 20 mm canvas; the text box is the middle 30 x 10 mm.
        std::ofstream(dir / "a.qui") << "c = canvas(size = (40mm, 20mm), background = \"#ffffff\")\n"
                                        "c.add(text(\"HHHH HHHH\", font_family = \"DejaVuSans.ttf\", "
                                        "font_size = 12, size = (30mm, 10mm), align = \"center\"), "
                                        "anchor = \"center\", target = c.center)\n";
        had_setting = std::getenv("QUIVANE_NO_SYSTEM_FONTS") != nullptr;
        setenv("QUIVANE_NO_SYSTEM_FONTS", "1", 1);
    }
    ~TextDocument() {
        if (!had_setting)
            unsetenv("QUIVANE_NO_SYSTEM_FONTS");
        fs::remove_all(dir);
    }
    bool had_setting = false;

    std::string render(const std::string& name) {
        const fs::path out = dir / name;
        EXPECT_EQ(quivane::cli::run_command_line({"render", (dir / "a.qui").string(), "-o", out.string()},
                                                 std::nullopt),
                  0);
        return read_whole_file(out);
    }
};

TEST(TextRender, SameBytesEveryTime) {
    TextDocument doc;
    const std::string first = doc.render("one.svg");
    EXPECT_EQ(first, doc.render("two.svg"));
    EXPECT_NE(first.find("<text "), std::string::npos);
    EXPECT_NE(first.find("@font-face{font-family:'QuiVane_"), std::string::npos);
}

// A drawing of more than a megabyte leaves the writer in pieces while it is written; the file still has
// the head with its font rules first, every formula once and in order, and the closing tag last. (Each
// formula's glyphs refer to outlines defined once in the head, so it takes a few thousand formulas.)
TEST(TextRender, LargeDrawingWrittenInPiecesIsWhole) {
    TextDocument doc;
    constexpr int kFormulas = 2400;
    std::string content;
    for (int i = 0; i < kFormulas; ++i)
        content += "x$x" + std::to_string(i % 10) + "$";
    std::ofstream(doc.dir / "a.qui") << "c = canvas(size = (200, 200))\n"
                                        "c.add(text(\""
                                     << content << "\", font_family = \"DejaVuSans.ttf\"))\n";
    const std::string svg = doc.render("large.svg");
    ASSERT_GT(svg.size(), std::size_t{1} << 20);
    EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
    const std::size_t rules = svg.find("@font-face{");
    const std::size_t first = svg.find("data-latex-source=");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(rules, first);
    std::size_t at = first;
    for (int i = 0; i < kFormulas; ++i) {
        const std::string source = "data-latex-source=\"x" + std::to_string(i % 10) + "\"";
        ASSERT_EQ(svg.compare(at, source.size(), source), 0) << i;
        at = svg.find("data-latex-source=", at + 1);
    }
    EXPECT_EQ(at, std::string::npos);
    EXPECT_EQ(svg.find("</svg>"), svg.size() - 7);
}

// The file the command line writes, with the faces' Base64 made piece by piece as it goes out, is byte for
// byte the document render_svg_document gives: here with a whole font file and a face cut out of a
// collection, each rule holding its face reduced to the characters of its text.
TEST(TextRender, FileWithFacesWrittenInPiecesIsTheWholeDocument) {
    TextDocument doc;
    fs::copy_file(fs::path(QUIVANE_FIXTURES) / "fonts" / "two-faces.ttc", doc.dir / "two-faces.ttc");
    std::ofstream(doc.dir / "a.qui") << "c = canvas(size = (60, 20))\n"
                                        "c.add(text(\"Hello\", font_family = \"DejaVuSans.ttf\"))\n"
                                        "c.add(text(\"Hi\", font_family = \"two-faces.ttc\", font_weight = "
                                        "\"bold\"), anchor = \"center\", target = c.center)\n";
    const std::string file = doc.render("faces.svg");

    quivane::core::Services services = quivane::cli::load_services();
    services.make_font_context = [](bool) { return std::make_shared<quivane::core::FontContext>(false); };
    auto loaded = quivane::core::evaluate_document_file((doc.dir / "a.qui").string(), services);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    ASSERT_EQ(loaded->fonts.size(), 2u);
    auto whole = quivane::render::render_svg_document(*loaded, true, services.recipes);
    ASSERT_TRUE(whole.ok());
    EXPECT_TRUE(file == *whole) << file.size() << " " << whole->size();
    auto reduced = [](std::string_view bytes, std::uint32_t index, std::u32string_view text) {
        const std::optional<std::string> face = quivane::core::subset_face(
            bytes, index, quivane::core::FaceSubsetRequest{{text.begin(), text.end()}, {}});
        return face ? quivane::util::base64_encode(*face) : std::string("none");
    };
    const std::string dejavu = read_whole_file(doc.dir / "DejaVuSans.ttf");
    EXPECT_NE(file.find("src:url(data:font/ttf;base64," + reduced(dejavu, 0, U"Hello") + ")}"),
              std::string::npos);
    for (const auto& [key, face] : loaded->fonts)
        EXPECT_TRUE(
            file.find("base64," + reduced(face.data(), face.index, U"Hello") + ")}") != std::string::npos ||
            file.find("base64," + reduced(face.data(), face.index, U"Hi") + ")}") != std::string::npos)
            << key;
}

TEST(TextRender, RasterShowsInkInsideTheTextBox) {
    if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsvg-convert is not installed";
    TextDocument doc;
    doc.render("a.svg");
    const fs::path png_path = doc.dir / "a.png";
    // 4 pixels per millimetre: 160 x 80 pixels.
    const std::string command =
        "rsvg-convert -w 160 -h 80 -o '" + png_path.string() + "' '" + (doc.dir / "a.svg").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string bytes = read_whole_file(png_path);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    image.format = PNG_FORMAT_GRAY;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    ASSERT_EQ(image.width, 160u);
    std::size_t inside = 0, outside = 0;
    for (unsigned y = 0; y < image.height; ++y)
        for (unsigned x = 0; x < image.width; ++x) {
            if (pixels[y * image.width + x] > 128)
                continue;
            const bool in_box = x >= 20 && x < 140 && y >= 20 && y < 60;
            (in_box ? inside : outside)++;
        }
    EXPECT_GT(inside, 100u);
    EXPECT_EQ(outside, 0u);
}

// SVG text names, after the embedded face, the face's own family and its generic family: a viewer that does
// not load embedded faces (librsvg, Inkscape) then shows that family, or at least its kind.
TEST(TextRender, SvgTextNamesTheFacesFamilyAfterTheEmbeddedOne) {
    TextDocument doc;
    const std::string svg = doc.render("a.svg");
    const std::string head = "font-family=\"'QuiVane_", tail = "', 'DejaVu Sans', sans-serif\"";
    const std::size_t at = svg.find(head);
    ASSERT_NE(at, std::string::npos) << svg.substr(svg.find("<text"), 300);
    const std::string key = svg.substr(at + head.size(), 16);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    EXPECT_EQ(svg.substr(at + head.size() + 16, tail.size()), tail) << svg.substr(at, 120);
    // The font rule still names the embedded face alone.
    EXPECT_NE(svg.find("@font-face{font-family:'QuiVane_"), std::string::npos);
}

// A serif document read by librsvg, which does not load the embedded face, is drawn in the installed face
// of that family: its ink spans what the module's own drawing of the embedded face spans (a sans face
// sets the line noticeably narrower).
TEST(TextRender, ViewerWithoutEmbeddedFacesDrawsTheFacesFamily) {
    const fs::path serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0 || !fs::exists(serif))
        GTEST_SKIP() << "rsvg-convert or DejaVu Serif is not installed";
    TextDocument doc;
    fs::copy_file(serif, doc.dir / "DejaVuSerif.ttf");
    std::ofstream(doc.dir / "a.qui")
        << "c = canvas(size = (120mm, 20mm), background = \"#ffffff\")\n"
           "c.add(text(\"Mighty Williams waltz\", font_family = \"DejaVuSerif.ttf\", "
           "font_size = 16), anchor = \"middle_left\", target = c.middle_left, offset = (5mm, 0))\n";
    doc.render("a.svg");
    const fs::path ours = doc.dir / "ours.png", theirs = doc.dir / "theirs.png";
    ASSERT_EQ(
        quivane::cli::run_command_line(
            {"render", (doc.dir / "a.qui").string(), "-o", ours.string(), "--dpi", "254"}, std::nullopt),
        0);
    const std::string command = "rsvg-convert -b white -w 1200 -h 200 -o '" + theirs.string() + "' '" +
                                (doc.dir / "a.svg").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The columns from the first to the last dark pixel.
    auto ink = [](const fs::path& path) {
        const std::string bytes = read_whole_file(path);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
        image.format = PNG_FORMAT_GRAY;
        std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
        png_color white{255, 255, 255};
        EXPECT_TRUE(png_image_finish_read(&image, &white, pixels.data(), 0, nullptr));
        unsigned first = image.width, last = 0;
        for (unsigned y = 0; y < image.height; ++y)
            for (unsigned x = 0; x < image.width; ++x)
                if (pixels[std::size_t(y) * image.width + x] < 128) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        return std::pair{first, last};
    };
    const auto [our_first, our_last] = ink(ours);
    const auto [their_first, their_last] = ink(theirs);
    ASSERT_LT(our_first, our_last);
    EXPECT_NEAR(double(their_first), double(our_first), 4);
    EXPECT_NEAR(double(their_last), double(our_last), 6);
}

} // namespace

// A colour font's glyphs keep their colours in PNG, as SVG and PDF readers show them: the fixture's one
// glyph is a red square with a blue square in its middle (its plain outline, which a reader filling
// outlines shows in the text colour, is the red square alone).
TEST(TextRender, ColourGlyphsKeepTheirColoursInPng) {
    TextDocument doc;
    fs::copy_file(fs::path(QUIVANE_FIXTURES) / "fonts" / "color-emoji.ttf", doc.dir / "color-emoji.ttf");
    std::ofstream(doc.dir / "a.qui") << "c = canvas(size = (20mm, 20mm), background = \"#ffffff\")\n"
                                        "c.add(text(\"\xF0\x9F\x98\x80\", font_family = \"color-emoji.ttf\", "
                                        "font_size = 36, color = \"#00ff00\"), anchor = \"center\", "
                                        "target = c.center)\n";
    const std::string bytes = doc.render("emoji.png");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    const png_color white{255, 255, 255};
    ASSERT_TRUE(png_image_finish_read(&image, &white, pixels.data(), 0, nullptr));
    std::size_t red = 0, blue = 0, text_colour = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
        red += r > 200 && g < 60 && b < 60;
        blue += b > 200 && r < 60 && g < 60;
        text_colour += g > 200 && r < 60 && b < 60;
    }
    EXPECT_GT(red, 100u);
    EXPECT_GT(blue, 20u);
    EXPECT_EQ(text_colour, 0u);
}
