#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fonts/font_context.hpp"
#include "core/fonts/font_files.hpp"
#include "core/fonts/text_items.hpp"
#include "core/formula/layout_formula.hpp"
#include "core/geometry/curve.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/geometry/vector_path.hpp"
#include "core/model/bar_nodes.hpp"
#include "core/model/scene_node.hpp"
#include "core/util/memory_budget.hpp"
#include "render/draw/draw_module.hpp"
#include "render/draw/pdf_text_layer.hpp"
#include "render/lib/render.hpp"
#include "render/lib/svg_writer.hpp"
#include "render/native/export.hpp"
#include "tests/render_native/font_fixture.hpp"

#include <libdeflate.h>

using nlohmann::json;
using namespace quivane;

namespace {

core::SceneDocument canvas(double w, double h) {
    core::SceneDocument doc;
    doc.width_mm = w;
    doc.height_mm = h;
    return doc;
}

std::uint32_t be32(const std::string& s, std::size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

// Every glyph half an em wide; the glyph id is the character, except that there is no glyph above U+FF.
class HalfEmFont : public render::FormulaGlyphs {
public:
    render::FormulaGlyph glyph(char32_t c) const override {
        return {static_cast<std::uint16_t>(c <= 0xFF ? c : U'x'), 0.5};
    }
};

std::string layer_of(const json& node) {
    return render::formula_text_layer({&node}, HalfEmFont()).content;
}

} // namespace

TEST(PngExport, PixelSizeRoundsAndIsAtLeastOne) {
    struct Case {
        double w_mm, h_mm, dpi, w, h;
    };
    for (Case c : {Case{80, 60, 96, 302, 227}, Case{80, 60, 300, 945, 709}, Case{1, 1, 1, 1, 1},
                   Case{254, 254, 1000, 10000, 10000}, Case{0.01, 1e-9, 96, 1, 1}}) {
        render::PixelSize size = render::png_pixel_size(c.w_mm, c.h_mm, c.dpi);
        EXPECT_EQ(size.width, c.w) << c.w_mm << " mm at " << c.dpi;
        EXPECT_EQ(size.height, c.h) << c.h_mm << " mm at " << c.dpi;
    }
}

TEST(PngExport, StraightAlphaRoundsAndClamps) {
    struct Case {
        std::vector<unsigned char> premultiplied, straight;
    };
    for (const Case& c :
         {Case{{128, 128, 128, 128}, {255, 255, 255, 128}}, Case{{64, 32, 1, 128}, {128, 64, 2, 128}},
          Case{{0, 0, 0, 0}, {0, 0, 0, 0}}, Case{{7, 7, 7, 0}, {0, 0, 0, 0}},
          Case{{9, 200, 7, 255}, {9, 200, 7, 255}}, Case{{1, 0, 0, 1}, {255, 0, 0, 1}}}) {
        std::vector<unsigned char> px = c.premultiplied;
        render::unpremultiply_rgba(px.data(), 1);
        EXPECT_EQ(px, c.straight) << int(c.premultiplied[0]) << "," << int(c.premultiplied[3]);
    }
}

TEST(PngExport, RefusesDpiOutsideTheRangeAndTooManyPixelsBeforeDrawing) {
    core::SceneDocument doc = canvas(10, 10);
    for (double dpi : {0.0, -96.0, double(INFINITY), double(NAN), 25400.001}) {
        auto r = render::export_png(doc, dpi);
        ASSERT_FALSE(r.ok()) << dpi;
        EXPECT_EQ(r.error().code, "E_RENDER");
        EXPECT_EQ(r.error().message, "DPI 必须为 0–25400 之间的正数");
        EXPECT_EQ(r.error().file, "");
    }
    EXPECT_TRUE(render::export_png(canvas(0.1, 0.1), 25400).ok());
    // A DPI so small that the file's pixels per metre would round to 0.
    for (double dpi : {1e-300, 0.01, 0.999}) {
        auto r = render::export_png(doc, dpi);
        ASSERT_FALSE(r.ok()) << dpi;
        EXPECT_EQ(r.error().message, "DPI 不能小于 1");
    }
    EXPECT_TRUE(render::export_png(doc, 1).ok());
    // One row more than 10,000 × 10,000 pixels, and a canvas the SVG writer would refuse: the pixel count
    // is checked first.
    for (auto [w, h] : {std::pair{254.0, 254.03}, {1e12, 1.0}}) {
        auto r = render::export_png(canvas(w, h), 1000);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, "PNG 像素数超过上限");
    }
}

TEST(PngExport, ChunksAndResolutionOfAnEmptyCanvas) {
    auto r = render::export_png(canvas(80, 60), 96);
    ASSERT_TRUE(r.ok()) << r.error().message;
    const std::string& png = r.value();
    ASSERT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8), 0);
    std::vector<std::string> kinds;
    std::size_t phys = 0;
    for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + be32(png, at)) {
        kinds.push_back(png.substr(at + 4, 4));
        if (kinds.back() == "pHYs")
            phys = at + 8;
    }
    ASSERT_GE(kinds.size(), 5u);
    EXPECT_EQ(kinds[0], "IHDR");
    EXPECT_EQ(kinds[1], "pHYs");
    EXPECT_EQ(kinds[2], "sRGB");
    EXPECT_EQ(kinds.back(), "IEND");
    for (std::size_t i = 3; i + 1 < kinds.size(); ++i)
        EXPECT_EQ(kinds[i], "IDAT");
    EXPECT_EQ(be32(png, 16), 302u);
    EXPECT_EQ(be32(png, 20), 227u);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);
    EXPECT_EQ(be32(png, phys), 3780u);
    EXPECT_EQ(be32(png, phys + 4), 3780u);
    EXPECT_EQ(png[phys + 8], 1);
}

TEST(PdfExport, OnePageWithoutChangingMetadata) {
    auto first = render::export_pdf(canvas(80, 60));
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(first.value().compare(0, 5, "%PDF-"), 0);
    EXPECT_EQ(first.value().find("CreationDate"), std::string::npos);
    auto second = render::export_pdf(canvas(80, 60));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(first.value(), second.value());
}

namespace {

// A 60 × 40 mm figure of `count` small rectangles, filled and stroked, overlapping in rows.
core::SceneDocument filled_and_stroked_rects(int count) {
    core::SceneDocument doc = canvas(60, 40);
    for (int i = 0; i < count; ++i)
        doc.elements.push_back(std::make_shared<const core::SceneItem>(json{{"kind", "rect"},
                                                                            {"x", i % 60},
                                                                            {"y", i / 150},
                                                                            {"width", 0.8},
                                                                            {"height", 0.5},
                                                                            {"fill", "#3366cc"},
                                                                            {"stroke", "#000000"},
                                                                            {"strokeWidth", 0.1}}));
    return doc;
}

} // namespace

// The PDF surface of the drawing library records every fill and stroke with its path until the page is
// finished, outside the program's own allocations: the export charges that recording to the memory budget,
// so a figure of many shapes fails with the budget's error rather than growing past the ceiling unseen.
TEST(PdfExport, TheDrawingLibrarysRecordingCountsAgainstTheMemoryCeiling) {
    const core::SceneDocument doc = filled_and_stroked_rects(4500);
    // The modules are opened (and their first allocations made) before any ceiling is set.
    ASSERT_TRUE(render::export_png(doc, 96).ok());
    ASSERT_TRUE(render::export_pdf(doc).ok());
    // About 10 MB of recording (a fill and a stroke of about 1.1 KB each per rectangle) against 8 MiB of
    // room, which the PNG export, drawing each shape at once, does not need (its pixels, and the
    // compressor's pieces and rows).
    {
        util::ScopedMemoryLimit limit(util::memory_in_use() + (std::size_t{8} << 20));
        EXPECT_TRUE(render::export_png(doc, 96).ok());
        auto pdf = render::export_pdf(doc);
        ASSERT_FALSE(pdf.ok());
        EXPECT_EQ(pdf.error().code, "E_LIMIT") << pdf.error().message;
    }
    {
        util::ScopedMemoryLimit limit(util::memory_in_use() + (std::size_t{64} << 20));
        EXPECT_TRUE(render::export_pdf(doc).ok());
    }
    // Under any ceiling the export either succeeds or fails with the budget's error, wherever the ceiling
    // is met: in the recording, in the bytes the drawing library writes, or in the PDF library that reads
    // them back and writes the file.
    const std::size_t base = util::memory_in_use();
    bool succeeded = false;
    for (std::size_t room = std::size_t{6} << 20; room <= (std::size_t{64} << 20) && !succeeded;
         room += std::size_t{1} << 19) {
        util::ScopedMemoryLimit limit(base + room);
        auto pdf = render::export_pdf(doc);
        succeeded = pdf.ok();
        if (!succeeded)
            ASSERT_EQ(pdf.error().code, "E_LIMIT") << (room >> 10) << " KiB: " << pdf.error().message;
    }
    EXPECT_TRUE(succeeded);
}

// However little room the ceiling leaves, an export ends in its file or in the budget's error, wherever the
// ceiling is met: in the reservation, the drawing's input, the render tree, the drawing, the compression or
// the file's pieces. Ceilings from 1 MiB up, in small steps, until the file is written. The PNG's
// reservation is sized from its image: this small figure's PNG is written within 4 MiB of room, where a
// guess of 5 MiB for the compressor alone refused it.
TEST(Export, EveryCeilingEndsInTheFileOrTheBudgetsError) {
    const core::SceneDocument doc = filled_and_stroked_rects(4500);
    // The modules are opened (and their first allocations made) before any ceiling is set.
    ASSERT_TRUE(render::export_png(doc, 96).ok());
    ASSERT_TRUE(render::export_pdf(doc).ok());
    const std::size_t base = util::memory_in_use();
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    struct Format {
        const char* name;
        bool pdf;
        std::size_t step;
        std::size_t written_by; // the room within which the file is written
    };
    for (const Format& format :
         {Format{"PNG", false, kMiB / 16, 4 * kMiB}, Format{"PDF", true, kMiB / 4, 16 * kMiB}}) {
        SCOPED_TRACE(format.name);
        std::size_t written_at = 0;
        for (std::size_t room = kMiB; room <= 2 * format.written_by && written_at == 0; room += format.step) {
            std::optional<core::Result<std::string>> result;
            std::string message;
            try {
                util::ScopedMemoryLimit limit(base + room);
                result.emplace(format.pdf ? render::export_pdf(doc) : render::export_png(doc, 96));
                const util::MemoryCeilingLifted lifted;
                message = util::memory_limit_message();
            } catch (const std::exception& e) {
                FAIL() << (room >> 10) << " KiB: " << e.what();
            }
            if (result->ok()) {
                written_at = room;
                continue;
            }
            ASSERT_EQ(result->error().code, "E_LIMIT") << (room >> 10) << " KiB: " << result->error().message;
            EXPECT_EQ(result->error().message, message) << (room >> 10) << " KiB";
        }
        EXPECT_GT(written_at, 0u);
        EXPECT_LE(written_at, format.written_by);
    }
}

TEST(FormulaTextLayer, FormulaIsStretchedOverItsBoxWithItsSourceAsActualText) {
    json formula = {{"kind", "formula"}, {"x", 0}, {"y", 0}, {"width", 10}, {"height", 5}, {"source", "x^2"}};
    std::string layer = layer_of(formula);
    // Three glyphs of half an em at 5 mm are 7.5 mm: stretched by 10 / 7.5.
    EXPECT_NE(layer.find("1.333333373 0 0 1 0 0 cm"), std::string::npos) << layer;
    EXPECT_NE(layer.find("/Span <</ActualText <FEFF0078005E0032>>> BDC"), std::string::npos) << layer;
    EXPECT_NE(layer.find("/QvFormula 5 Tf\n1 0 0 -1 0 4 Tm\n<0078005E0032> Tj"), std::string::npos) << layer;
    formula["ascent"] = 3.5;
    EXPECT_NE(layer_of(formula).find("1 0 0 -1 0 3.5 Tm"), std::string::npos);
}

TEST(FormulaTextLayer, MissingGlyphsEmptySourcesAndFlatHeights) {
    json cjk = {{"kind", "formula"}, {"width", 4}, {"height", 2}, {"source", "中x"}};
    std::string layer = layer_of(cjk);
    EXPECT_NE(layer.find("<FEFF4E2D0078>"), std::string::npos)
        << layer; // the actual text keeps the character
    // Its own code, drawn with the glyph of x.
    EXPECT_NE(layer.find("<4E2D0078> Tj"), std::string::npos) << layer;
    const render::TextLayer codes = render::formula_text_layer({&cjk}, HalfEmFont());
    ASSERT_EQ(codes.codes.size(), 2u);
    EXPECT_EQ(codes.codes.at(0x4E2D).character, U'中');
    EXPECT_EQ(codes.codes.at(0x4E2D).glyph, 'x');
    EXPECT_EQ(codes.codes.at(0x0078).character, U'x');
    EXPECT_EQ(codes.codes.at(0x0078).glyph, 'x');
    // A character beyond the plane takes the first free private-use code.
    json astral = {{"kind", "formula"}, {"width", 4}, {"height", 2}, {"source", "\U0001D465\uE000"}};
    const render::TextLayer beyond = render::formula_text_layer({&astral}, HalfEmFont());
    EXPECT_NE(beyond.content.find("<E000E001> Tj"), std::string::npos) << beyond.content;
    EXPECT_EQ(beyond.codes.at(0xE000).character, U'\U0001D465');
    EXPECT_EQ(beyond.codes.at(0xE001).character, U'\uE000');
    EXPECT_EQ(layer_of({{"kind", "formula"}, {"width", 4}, {"height", 2}, {"source", ""}}), "");
    EXPECT_EQ(layer_of({{"kind", "path"}, {"width", 4}, {"height", 2}, {"source", "x"}}), "");
    layer = layer_of({{"kind", "formula"}, {"width", 4}, {"height", 0}, {"source", "x"}});
    EXPECT_NE(layer.find("/QvFormula 0.100000001 Tf\n1 0 0 -1 0 0 Tm"), std::string::npos) << layer;
}

TEST(FormulaTextLayer, GroupsScaleTheirChildrenAndTextRunsArePlacedInTheirNode) {
    json child = {{"kind", "formula"}, {"width", 10}, {"height", 5}, {"source", "y"}};
    json group = {{"kind", "group"},
                  {"x", 2},
                  {"y", 3},
                  {"width", 25},
                  {"height", 10},
                  {"contentWidth", 50},
                  {"children", json::array({child})}};
    std::string layer = layer_of(group);
    EXPECT_NE(layer.find("q\n1 0 0 1 2 3 cm\n0.5 0 0 1 0 0 cm\n"), std::string::npos) << layer;
    group["contentWidth"] = 0;
    EXPECT_NE(layer_of(group).find("1 0 0 1 0 0 cm\n"), std::string::npos);

    json text = {
        {"kind", "text"},
        {"x", 1},
        {"y", 1},
        {"width", 30},
        {"height", 8},
        {"runs",
         json::array({{{"kind", "glyphs"}, {"source", "no"}},
                      {{"kind", "formula"}, {"x", 4}, {"width", 2}, {"height", 3}, {"source", "z"}}})}};
    layer = layer_of(text);
    EXPECT_NE(layer.find("1 0 0 1 1 1 cm\nq\n1 0 0 1 4 0 cm\n"), std::string::npos) << layer;
    EXPECT_EQ(layer.find("006E006F"), std::string::npos);

    // A formula run of a text inside a group is found however deep it lies; a page of plain text and
    // groups has no layer at all.
    json outer = {{"kind", "group"}, {"width", 10}, {"height", 10}, {"children", json::array({group, text})}};
    EXPECT_NE(layer_of(outer).find("/QvFormula"), std::string::npos);
    json plain = text;
    plain["runs"].erase(1);
    outer["children"] = json::array({plain, {{"kind", "group"}, {"children", json::array({plain})}}});
    const render::TextLayer none = render::formula_text_layer({&outer, &plain}, HalfEmFont());
    EXPECT_TRUE(none.content.empty() && none.codes.empty()) << none.content;
    outer["children"][1]["children"].push_back(text);
    EXPECT_NE(layer_of(outer).find("007A"), std::string::npos);
}

// Readers refuse integers past 2^31 - 1 (and the plain decimal form writes a whole number as an integer):
// a formula, or a group with its children, that would need such a number is left out of the layer, its
// neighbours not.
TEST(FormulaTextLayer, PartsPastTheNumbersOfTheFormatAreLeftOut) {
    json kept = {{"kind", "formula"}, {"x", 1}, {"y", 2}, {"width", 4}, {"height", 2}, {"source", "k"}};
    auto at = [&](double x, double y, double height) {
        json f = kept;
        f["x"] = x;
        f["y"] = y;
        f["height"] = height;
        f["source"] = "f";
        return f;
    };
    struct Case {
        const char* name;
        json node;
        bool written; // whether the layer holds the formula f
    } cases[] = {
        {"far below", at(5, 1e20, 2), false},
        {"far left", at(-3e9, 0, 2), false},
        {"within the integers", at(5, 2e9, 2), true},
        {"huge size", at(5, 5, 1e300), false},
        {"group far away",
         {{"kind", "group"},
          {"x", 0},
          {"y", 1e12},
          {"width", 5},
          {"height", 5},
          {"children", json::array({at(1, 1, 2)})}},
         false},
        {"group shrinking to nothing",
         {{"kind", "group"},
          {"width", 5},
          {"height", 5},
          {"contentWidth", 1e-300},
          {"children", json::array({at(1, 1, 2)})}},
         false},
    };
    for (const Case& c : cases) {
        const json nodes[] = {c.node, kept};
        std::string layer = render::formula_text_layer({&nodes[0], &nodes[1]}, HalfEmFont()).content;
        EXPECT_EQ(layer.find("<0066> Tj") != std::string::npos, c.written) << c.name << "\n" << layer;
        EXPECT_NE(layer.find("<006B> Tj"), std::string::npos) << c.name;
        for (std::size_t i = 0, digits = 0; i < layer.size(); ++i) {
            digits = std::isdigit(static_cast<unsigned char>(layer[i])) ? digits + 1 : 0;
            ASSERT_LE(digits, 19u) << c.name << ": " << layer; // 2147483520 with nine decimals at most
        }
    }
}

TEST(FormulaTextLayer, RotationTurnsAboutTheBoxCentre) {
    std::string layer =
        layer_of({{"kind", "formula"}, {"width", 10}, {"height", 4}, {"rotation", 90}, {"source", "r"}});
    // c = 0, s = 1: tx = 5 + 2 = 7, ty = 2 - 5 = -3.
    EXPECT_NE(layer.find("0 1 -1 0 7 -3 cm"), std::string::npos) << layer;
}

// A large figure writes attributes longer than the SVG reader's default ceiling (the path data of a line
// through a million points); the reader takes our own SVG without that ceiling.
TEST(PngExport, DrawsAnAttributeLongerThanTenMegabytes) {
    render::DrawInput input;
    input.svg = "<svg xmlns='http://www.w3.org/2000/svg' width='4px' height='4px' viewBox='0 0 4 4'>"
                "<path fill='#ff0000' d='M0,0";
    input.svg.append(std::size_t{11} << 20, ' ');
    input.svg += "L4,0 L4,4 L0,4 Z'/></svg>";
    std::string out;
    ASSERT_TRUE(render::draw_png(input, 4, 4, 96, out)) << out;
    EXPECT_EQ(out.compare(0, 8, "\x89PNG\r\n\x1a\n", 8), 0);
}

namespace {

// The RGBA rows of a PNG written by the exporter (filter "up" or none on every row).
struct Pixels {
    std::uint32_t width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

Pixels decode_png(const std::string& png) {
    Pixels out;
    std::string idat;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        std::uint32_t length = be32(png, at);
        std::string type = png.substr(at + 4, 4);
        if (type == "IHDR") {
            out.width = be32(png, at + 8);
            out.height = be32(png, at + 12);
        } else if (type == "IDAT") {
            idat += png.substr(at + 8, length);
        }
        at += 12 + length;
    }
    const std::size_t row = std::size_t{out.width} * 4;
    std::vector<unsigned char> filtered((row + 1) * out.height);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::size_t got = 0;
    libdeflate_result r =
        libdeflate_zlib_decompress(d, idat.data(), idat.size(), filtered.data(), filtered.size(), &got);
    libdeflate_free_decompressor(d);
    if (r != LIBDEFLATE_SUCCESS || got != filtered.size())
        return {};
    out.rgba.assign(row * out.height, 0);
    for (std::size_t y = 0; y < out.height; ++y) {
        const unsigned char* in = &filtered[(row + 1) * y];
        unsigned char* px = &out.rgba[row * y];
        for (std::size_t i = 0; i < row; ++i) {
            unsigned above = y > 0 ? px[i - row] : 0;
            px[i] = static_cast<unsigned char>(in[1 + i] + (in[0] == 2 ? above : 0));
        }
    }
    return out;
}

// How two pictures of one size differ: per pixel the largest difference of a channel.
struct Difference {
    std::size_t pixels = 0;    // 0 when the sizes differ or a picture is missing
    std::size_t coloured = 0;  // pixels of the first picture that are not white
    std::size_t differing = 0; // pixels that differ by more than 24
    double mean = 0;
    int worst = 0;
};

Difference difference(const Pixels& a, const Pixels& b) {
    Difference out;
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size() || a.rgba.empty())
        return out;
    double total = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 4; ++c)
            d = std::max(d, std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])));
        total += d;
        out.worst = std::max(out.worst, d);
        out.differing += d > 24;
        out.coloured += a.rgba[i] != 255 || a.rgba[i + 1] != 255 || a.rgba[i + 2] != 255;
    }
    out.pixels = a.rgba.size() / 4;
    out.mean = total / static_cast<double>(out.pixels);
    return out;
}

json markers(int count, double seed) {
    json positions = json::array(), fills = json::array(), sizes = json::array(), opacities = json::array();
    for (int i = 0; i < count; ++i) {
        positions.push_back(3 + std::fmod(i * 0.37 + seed, 30.0));
        positions.push_back(12 + 8 * std::sin(i * 0.11 + seed));
        fills.push_back(i % 3 == 0 ? "#1f77b4" : i % 3 == 1 ? "orange" : "#2ca02c80");
        sizes.push_back(0.6 + 0.2 * (i % 4));
        opacities.push_back(i % 5 == 0 ? 0.5 : 1.0);
    }
    return {{"kind", "points"},
            {"positions", positions},
            {"markerFills", fills},
            {"markerSizes", sizes},
            {"pointOpacities", opacities}};
}

// A rotated, clipped, scaled group holding a rect below the markers, two marker sets and a bar above them.
core::SceneDocument marker_figure(double inner_opacity) {
    core::SceneDocument doc = canvas(40, 30);
    doc.background = std::make_shared<const json>("#ffffff");
    json circles = markers(150, 0);
    json stars = markers(80, 1.5);
    stars["marker"] = "star";
    stars["stroke"] = "#333333";
    stars["strokeWidth"] = 0.15;
    stars["opacity"] = 0.8;
    json plain = markers(100, 3);
    plain.erase("markerFills");
    plain.erase("pointOpacities");
    plain["marker"] = "square";
    plain["fill"] = "#d62728";
    plain["opacity"] = 0.7; // through the coverage mask inside the node's group
    // A line through many points, partly across the markers, drawn between them and the bar.
    std::string d = "M3 20";
    for (int i = 1; i < 3000; ++i)
        d += " L" + std::to_string(3 + i * 0.01) + " " +
             std::to_string(14 + 6 * std::sin(i * 0.004) + 0.3 * std::sin(i * 0.9));
    json line = {
        {"kind", "path"},
        {"d", d},
        {"strokeStyle", {{"color", "#9467bd"}, {"width", 0.35}, {"cap", "round"}, {"join", "round"}}}};
    // A dense zigzag with mitred joins and butt ends: the stroke's edge follows each tiny segment's
    // direction, so the tops of the zigzag must not be cut when the path is simplified.
    std::string zd = "M20 6";
    for (int i = 1; i < 4000; ++i)
        zd += " L" + std::to_string(20 + i * 0.0025) + " " + std::to_string(6 + 2 * std::sin(i * 0.05));
    json zigzag = {
        {"kind", "path"},
        {"d", zd},
        {"strokeStyle", {{"color", "#17becf"}, {"width", 0.3}, {"cap", "butt"}, {"join", "miter"}}}};
    json inner = {{"kind", "group"},
                  {"x", 1},
                  {"y", 1},
                  {"width", 34},
                  {"height", 24},
                  {"contentWidth", 34},
                  {"contentHeight", 24},
                  {"opacity", inner_opacity},
                  {"clipPath", {{"d", "M0 0 L34 6 L24 24 L2 12 Z"}, {"fillRule", "evenodd"}}},
                  {"children", {plain}}};
    json group = {
        {"kind", "group"},
        {"x", 2},
        {"y", 2},
        {"width", 36},
        {"height", 26},
        {"rotation", 8},
        {"contentWidth", 40},
        {"contentHeight", 30},
        {"clip", {{"x", 1}, {"y", 2}, {"width", 36}, {"height", 15}}},
        {"children",
         {{{"kind", "rect"}, {"x", 5}, {"y", 5}, {"width", 20}, {"height", 12}, {"fill", "#cccccc"}},
          circles,
          stars,
          line,
          zigzag,
          {{"kind", "rect"}, {"x", 14}, {"y", 8}, {"width", 4}, {"height", 14}, {"fill", "#444444"}},
          inner}}};
    doc.elements.push_back(std::make_shared<const core::SceneItem>(group));
    return doc;
}

} // namespace

// Large marker sets are drawn by the PNG module itself, between runs of the SVG that the reader draws. The
// document in runs holds exactly the markup of the SVG export when nothing is split off, but for the prefix
// of the SVG file's ids.
TEST(PngExport, MarkerSetsSplitTheDocumentIntoRunsAroundThem) {
    for (double inner_opacity : {1.0, 0.6}) {
        core::SceneDocument doc = marker_figure(inner_opacity);
        auto svg = render::render_svg_document(doc, false);
        ASSERT_TRUE(svg.ok());
        const std::size_t id = svg.value().find(" id='q");
        ASSERT_NE(id, std::string::npos);
        const std::string prefix = svg.value().substr(id + 5, 10);
        for (std::size_t at = svg.value().find(prefix); at != std::string::npos;
             at = svg.value().find(prefix, at))
            svg.value().erase(at, prefix.size());
        auto whole = render::render_native_document(doc, {}, SIZE_MAX);
        ASSERT_TRUE(whole.ok());
        ASSERT_EQ(whole.value().runs.size(), 1u);
        EXPECT_EQ(whole.value().runs[0], svg.value());
        EXPECT_TRUE(whole.value().items.empty());

        auto split = render::render_native_document(doc, {}, 50, 1000);
        ASSERT_TRUE(split.ok());
        // The squares inside the translucent group stay markup: drawing them apart would change the group.
        const std::size_t sets = inner_opacity == 1 ? 5 : 4;
        ASSERT_EQ(split.value().items.size(), sets) << inner_opacity;
        ASSERT_EQ(split.value().runs.size(), sets + 1);
        EXPECT_EQ(split.value().items[0].markers().markers.size(), 150u);
        ASSERT_TRUE(split.value().items[0].clips);
        EXPECT_EQ(split.value().items[0].clips->size(), 1u);
        EXPECT_EQ(split.value().items[0].markers().fills.size(), 3u);
        EXPECT_DOUBLE_EQ(split.value().items[1].opacity, 0.8);
        EXPECT_FALSE(split.value().items[1].markers().circle);
        EXPECT_TRUE(split.value().items[2].is_path);
        EXPECT_EQ(split.value().items[2].shape().path.ops.size(), 3000u);
        EXPECT_EQ(split.value().items[2].shape().cap, 1);
        EXPECT_TRUE(split.value().items[3].is_path);
        EXPECT_EQ(split.value().items[3].shape().join, 0);
        if (sets == 5)
            EXPECT_EQ(split.value().items[4].clips->size(), 2u);
        EXPECT_FALSE(split.value().runs[0].empty());
        for (const std::string& run : split.value().runs) {
            // A run that draws nothing is left empty; the others are whole documents.
            if (!run.empty())
                EXPECT_EQ(run.rfind("</svg>\n"), run.size() - 7);
            EXPECT_EQ(run.find("<circle"), std::string::npos);
        }
        // Fewer markers and shorter path data than the thresholds stay markup.
        auto small = render::render_native_document(doc, {}, 151, SIZE_MAX);
        ASSERT_TRUE(small.ok());
        EXPECT_TRUE(small.value().items.empty());
    }
}

// The markers drawn natively agree with the reader's drawing of their markup: transforms, clips, z-order,
// per-marker fills, sizes and opacities, strokes and group opacity. Overlapping opaque markers are filled
// together, which changes only anti-aliased edges where they overlap.
TEST(PngExport, NativeMarkersMatchTheReadersDrawing) {
    for (double dpi : {96.0, 300.0}) {
        core::SceneDocument doc = marker_figure(1);
        auto markup = render::export_png(doc, dpi, {}, SIZE_MAX, SIZE_MAX);
        auto native = render::export_png(doc, dpi, {}, 1, 1);
        ASSERT_TRUE(markup.ok() && native.ok());
        const Difference d = difference(decode_png(markup.value()), decode_png(native.value()));
        ASSERT_GT(d.pixels, 0u);
        EXPECT_GT(d.coloured, d.pixels / 10) << dpi; // the figure is drawn at all
        EXPECT_LT(d.mean, 0.5) << dpi;
        EXPECT_LT(d.differing, d.pixels / 500) << dpi << " worst " << d.worst;
    }
}

namespace {

core::ShapePath typed_shape(double x, double y, double w, double h, const char* fill, double stroke_width,
                            std::vector<double> dash = {}) {
    core::ShapePath s;
    s.id = "typed";
    s.x = core::JsonNumber::finite(x);
    s.y = core::JsonNumber::finite(y);
    s.width = core::JsonNumber::finite(w);
    s.height = core::JsonNumber::finite(h);
    s.rotation = core::JsonNumber::finite(15);
    s.opacity = core::JsonNumber::finite(1);
    s.d = core::SharedText("M0 0H" + std::to_string(w) + "V" + std::to_string(h) + "H0Z");
    s.fill = std::make_shared<const json>(fill);
    s.fill_rule = "nonzero";
    auto stroke = std::make_shared<core::ShapeStroke>();
    stroke->color = "#202020";
    stroke->width = core::JsonNumber::finite(stroke_width);
    stroke->cap = "butt";
    stroke->join = "miter";
    stroke->miter_limit = core::JsonNumber::finite(4);
    stroke->opacity = core::JsonNumber::finite(0.8);
    for (double d : dash)
        stroke->dash.push_back(core::JsonNumber::finite(d));
    s.stroke = std::move(stroke);
    return s;
}

// Plain shapes in every form the writer reads, drawn by the module: typed shape paths (one dashed), rects
// with square and rounded corners and an outline, an ellipse, an even-odd star with round joins, a
// translucent node; a gradient-filled rect and a hatched ellipse (markup) between them; all inside a rotated,
// scaled group with a clip path, beside a top-level rect.
core::SceneDocument shape_figure() {
    core::SceneDocument doc = canvas(50, 40);
    doc.background = std::make_shared<const json>("#ffffff");
    json gradient = {
        {"kind", "linearGradient"},
        {"start", {0, 0}},
        {"end", {1, 0}},
        {"stops", {{{"offset", 0}, {"color", "#ff0000"}}, {{"offset", 1}, {"color", "#0000ff"}}}}};
    json hatch = {{"kind", "hatch"}, {"spacing", 1}, {"angle", 45}, {"background", "#ffee99"}};
    json children = json::array();
    children.push_back(
        {{"kind", "rect"}, {"x", 2}, {"y", 2}, {"width", 14}, {"height", 9}, {"fill", "#88aa33"}});
    children.push_back({{"kind", "rect"},
                        {"x", 18},
                        {"y", 3},
                        {"width", 12},
                        {"height", 8},
                        {"radius", 2.5},
                        {"fill", "#3355cc"},
                        {"stroke", "#cc0000"},
                        {"strokeWidth", 0.6}});
    children.push_back(
        {{"kind", "rect"}, {"x", 5}, {"y", 14}, {"width", 20}, {"height", 6}, {"fill", gradient}});
    children.push_back({{"kind", "ellipse"},
                        {"x", 26},
                        {"y", 13},
                        {"width", 11},
                        {"height", 7},
                        {"fill", "rgba(200,120,0,0.7)"},
                        {"stroke", "#000000"},
                        {"strokeWidth", 0.3}});
    children.push_back(
        {{"kind", "ellipse"}, {"x", 4}, {"y", 22}, {"width", 10}, {"height", 8}, {"fill", hatch}});
    children.push_back({{"kind", "path"},
                        {"x", 16},
                        {"y", 21},
                        {"width", 10},
                        {"height", 10},
                        {"opacity", 0.6},
                        {"d", "M5 0L6.2 3.8L10 3.8L7 6.2L8 10L5 7.6L2 10L3 6.2L0 3.8L3.8 3.8Z M3 3H7V7H3Z"},
                        {"fillRule", "evenodd"},
                        {"fill", "#aa22aa"},
                        {"strokeStyle", {{"color", "#111111"}, {"width", 0.4}, {"join", "round"}}}});
    json group = {{"kind", "group"},
                  {"x", 3},
                  {"y", 2},
                  {"width", 42},
                  {"height", 33},
                  {"rotation", -6},
                  {"contentWidth", 40},
                  {"contentHeight", 32},
                  {"clipPath", {{"d", "M0 0L40 2L38 32L1 28Z"}}},
                  {"children", children}};
    doc.elements.push_back(std::make_shared<const core::SceneItem>(group));
    doc.elements.push_back(
        std::make_shared<const core::SceneItem>(typed_shape(30, 24, 12, 7, "#22aa88", 0.5)));
    doc.elements.push_back(
        std::make_shared<const core::SceneItem>(typed_shape(8, 31, 16, 5, "none", 0.7, {1.5, 0.5, 0.25})));
    doc.elements.push_back(std::make_shared<const core::SceneItem>(
        json{{"kind", "rect"}, {"x", 40}, {"y", 2}, {"width", 8}, {"height", 8}, {"fill", "#ffaa00"}}));
    return doc;
}

} // namespace

// Every plain shape is drawn by the module; the shapes that need the reader (paints other than colours)
// stay markup in runs between them, and stretches with nothing to draw are not read at all.
TEST(PngExport, PlainShapesSplitTheDocumentAndEmptyRunsAreLeftOut) {
    core::SceneDocument doc = shape_figure();
    auto split = render::render_native_document(doc, {}, 1, 1);
    ASSERT_TRUE(split.ok());
    const render::NativeDocument& d = split.value();
    // The white background; rect, rounded rect, ellipse and star in the group; two typed shapes and a rect
    // at the top.
    ASSERT_EQ(d.items.size(), 8u);
    ASSERT_EQ(d.runs.size(), 9u);
    EXPECT_FALSE(d.items[0].clips);
    EXPECT_EQ(d.items[0].shape().fill.r, 1);
    EXPECT_EQ(d.items[0].shape().path.coords, (std::vector<double>{0, 0, 50, 0, 50, 40, 0, 40}));
    for (std::size_t k = 1; k < 5; ++k) {
        ASSERT_TRUE(d.items[k].clips) << k;
        EXPECT_EQ(d.items[k].clips->size(), 1u);
    }
    // The items of one group share its clips.
    EXPECT_EQ(d.items[1].clips, d.items[2].clips);
    EXPECT_EQ(d.items[1].clips, d.items[4].clips);
    EXPECT_FALSE(d.items[5].clips);
    EXPECT_DOUBLE_EQ(d.items[4].opacity, 0.6);
    EXPECT_TRUE(d.items[4].shape().even_odd);
    EXPECT_EQ(d.items[6].shape().dash, (std::vector<double>{1.5, 0.5, 0.25}));
    EXPECT_EQ(d.items[6].shape().fill.a, 0);
    EXPECT_NEAR(d.items[5].shape().stroke.a, 0.8, 1e-12);
    // Runs: nothing before the background (0) nor between it and the group's first rect (1), none between
    // the first two rects (2), the gradient rect (3), the hatched ellipse (4), the group's closing tags (5)
    // and nothing between the top-level shapes (6 to 8).
    const std::vector<bool> drawn = {false, false, false, true, true, false, false, false, false};
    for (std::size_t k = 0; k < d.runs.size(); ++k)
        EXPECT_EQ(!d.runs[k].empty(), drawn[k]) << k << ": " << d.runs[k];
    EXPECT_NE(d.runs[3].find("<rect"), std::string::npos);
    EXPECT_NE(d.runs[4].find("<ellipse"), std::string::npos);
}

// A typed shape with a recipe is drawn from the recipe's outline, not from its path data read again: the
// outline is the one the path data holds, the recipe's origin (where a normalised outline was moved)
// included, for every kind of recipe.
TEST(PngExport, TypedShapesAreDrawnFromTheOutlineTheirPathDataHolds) {
    using Kind = core::ShapeRecipe::Kind;
    struct Case {
        const char* name;
        Kind kind;
        double width, height, radius, inner, start, sweep;
        bool normalised; // moved so that its box starts at the origin, as rings, arcs and sectors are
    };
    const Case cases[] = {
        {"rect", Kind::Rect, 12, 7, 0, 0, 0, 0, false},
        {"rounded rect", Kind::Rect, 12, 7, 2, 0, 0, 0, false},
        {"ellipse", Kind::Ellipse, 9, 5, 0, 0, 0, 0, false},
        {"ring", Kind::Ring, 0, 0, 6, 2.5, 0, 0, true},
        {"arc", Kind::Arc, 0, 0, 5, 0, 0.3, 2.2, true},
        {"sector", Kind::Sector, 0, 0, 5, 0, -1, 4, true},
    };
    for (const Case& c : cases) {
        core::ShapeRecipe recipe;
        recipe.kind = c.kind;
        recipe.set_width(core::JsonNumber::raw(c.width));
        recipe.set_height(core::JsonNumber::raw(c.height));
        recipe.set_radius(core::JsonNumber::finite(c.radius));
        recipe.set_inner(core::JsonNumber::finite(c.inner));
        recipe.set_start(core::JsonNumber::finite(c.start));
        recipe.set_sweep(core::JsonNumber::finite(c.sweep));
        core::VectorPath outline = core::recipe_local_path(recipe, core::kRecipeTolerance);
        recipe.origin = {core::JsonNumber::integer(0), core::JsonNumber::integer(0)};
        if (c.normalised) {
            const core::Rect box = *core::path_bounds(outline);
            outline = core::map_path(core::AffineTransform::translate(-box.x0, -box.y0), outline);
            recipe.origin = {core::JsonNumber::finite(box.x0), core::JsonNumber::finite(box.y0)};
        }
        const core::Rect box = *core::path_bounds(outline);
        core::ShapePath shape = typed_shape(3, 4, box.x1, box.y1, "#22aa88", 0.5);
        shape.d = core::SharedText(core::svg_path_data(outline));
        shape.recipe = std::make_shared<const core::ShapeRecipe>(recipe);
        core::SceneDocument doc = canvas(30, 20);
        doc.elements.push_back(std::make_shared<const core::SceneItem>(shape));
        auto split = render::render_native_document(doc, {}, 1, 1);
        ASSERT_TRUE(split.ok()) << c.name;
        ASSERT_EQ(split.value().items.size(), 1u) << c.name;
        const render::NativePath& drawn = split.value().items[0].shape().path;
        const std::optional<core::VectorPath> written = core::parse_svg_path_data(shape.d);
        ASSERT_TRUE(written) << c.name;
        std::vector<double> coords;
        for (const core::PathElement& e : written->elements)
            for (int k = 0; k < (e.verb == core::PathVerb::ClosePath ? 0 : e.point_count()); ++k) {
                coords.push_back(e.pts[k].x);
                coords.push_back(e.pts[k].y);
            }
        ASSERT_EQ(drawn.ops.size(), written->elements.size()) << c.name;
        ASSERT_EQ(drawn.coords.size(), coords.size()) << c.name;
        for (std::size_t k = 0; k < coords.size(); ++k)
            EXPECT_NEAR(drawn.coords[k], coords[k], 1e-12) << c.name << " " << k;
    }
}

namespace {

bool svg_reader_loaded() {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return true;
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, maps))
        found = std::strstr(line, "librsvg") != nullptr;
    std::fclose(maps);
    return found;
}

// A coloured page, plain shapes in both forms and a marker set: every mark is the module's to draw.
core::SceneDocument plain_figure() {
    core::SceneDocument doc = canvas(30, 20);
    doc.background = std::make_shared<const json>("#f4f0e8");
    doc.elements.push_back(std::make_shared<const core::SceneItem>(
        json{{"kind", "rect"}, {"x", 2}, {"y", 3}, {"width", 9}, {"height", 5}, {"fill", "#aa3311"}}));
    doc.elements.push_back(
        std::make_shared<const core::SceneItem>(typed_shape(12, 6, 10, 8, "#2255cc", 0.4, {1, 0.5})));
    doc.elements.push_back(std::make_shared<const core::SceneItem>(markers(40, 0.5)));
    return doc;
}

} // namespace

// A figure whose every mark the module draws is not read at all: its runs are empty, the drawing loads no
// SVG reader, and the picture is the one its markup gives. A figure with markup to read still loads it.
TEST(PngExportDeathTest, AFigureTheModuleDrawsWholeDoesNotLoadTheReader) {
    const core::SceneDocument plain = plain_figure();
    auto split = render::render_native_document(plain, {}, 1, 1);
    ASSERT_TRUE(split.ok());
    EXPECT_EQ(split.value().items.size(), 4u);
    for (const std::string& run : split.value().runs)
        EXPECT_TRUE(run.empty()) << run;

    // A process of its own, which has loaded no drawing module yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool drawn = render::export_png(plain, 96).ok();
            const bool loaded_by_plain = svg_reader_loaded();
            drawn = drawn && render::export_pdf(plain).ok();
            const bool loaded_by_pdf = svg_reader_loaded();
            drawn = drawn && render::export_png(shape_figure(), 96).ok();
            std::_Exit(!drawn ? 1 : loaded_by_plain || loaded_by_pdf ? 2 : svg_reader_loaded() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");

    for (double dpi : {96.0, 250.0}) {
        auto markup = render::export_png(plain, dpi, {}, SIZE_MAX, SIZE_MAX);
        auto native = render::export_png(plain, dpi);
        ASSERT_TRUE(markup.ok() && native.ok());
        const Difference d = difference(decode_png(markup.value()), decode_png(native.value()));
        ASSERT_GT(d.pixels, 0u);
        EXPECT_EQ(d.coloured, d.pixels) << dpi;
        EXPECT_LT(d.differing, d.pixels / 500) << dpi << " worst " << d.worst;
    }
}

// The shapes drawn by the module agree with the reader's drawing of their markup: frames, clips, corners,
// outlines, dashes, fill rules, translucency and the order of painting.
TEST(PngExport, PlainShapesMatchTheReadersDrawing) {
    for (double dpi : {96.0, 200.0}) {
        core::SceneDocument doc = shape_figure();
        auto markup = render::export_png(doc, dpi, {}, SIZE_MAX, SIZE_MAX);
        auto native = render::export_png(doc, dpi, {}, 1, 1);
        ASSERT_TRUE(markup.ok() && native.ok());
        const Difference d = difference(decode_png(markup.value()), decode_png(native.value()));
        ASSERT_GT(d.pixels, 0u);
        EXPECT_GT(d.coloured, d.pixels / 4) << dpi;
        EXPECT_LT(d.mean, 0.5) << dpi;
        EXPECT_LT(d.differing, d.pixels / 500) << dpi << " worst " << d.worst;
    }
}

// Translucent shapes drawn by the module, its opacity folded into the paint of a shape that is only
// filled or only stroked (overlapping one another), and through a group clipped to the ink for a shape
// both filled and stroked (whose stroke must not show the fill through it) and for markers, look as the
// reader draws each node in a group of its own: in a turned, clipped frame, at several opacities and
// resolutions, near the page's edges and past them.
TEST(PngExport, TranslucentShapesMatchTheReadersGroups) {
    core::SceneDocument doc = canvas(40, 30);
    doc.background = std::make_shared<const json>("#f8f8f0");
    json children = json::array();
    const double opacities[] = {0.55, 0.9, 0.3};
    for (int i = 0; i < 12; ++i) {
        const double o = opacities[i % 3];
        const double x = -2 + 3.5 * i, y = 2 + 1.5 * (i % 5);
        if (i % 4 == 0) // only filled
            children.push_back({{"kind", "rect"},
                                {"x", x},
                                {"y", y},
                                {"width", 7},
                                {"height", 6},
                                {"fill", "#1f77b4"},
                                {"opacity", o}});
        else if (i % 4 == 1) // only stroked, wide
            children.push_back({{"kind", "ellipse"},
                                {"x", x},
                                {"y", y},
                                {"width", 8},
                                {"height", 5},
                                {"fill", "none"},
                                {"stroke", "#d62728"},
                                {"strokeWidth", 1.2},
                                {"opacity", o}});
        else if (i % 4 == 2) // filled and stroked: the stroke covers half of the fill's edge
            children.push_back({{"kind", "rect"},
                                {"x", x},
                                {"y", y},
                                {"width", 6},
                                {"height", 7},
                                {"fill", "#2ca02c"},
                                {"stroke", "#000000"},
                                {"strokeWidth", 1.5},
                                {"opacity", o}});
        else // a path crossing itself, only stroked with mitred joins
            children.push_back({{"kind", "path"},
                                {"x", x},
                                {"y", y},
                                {"width", 8},
                                {"height", 8},
                                {"opacity", o},
                                {"d", "M0 0L8 8L8 0L0 8Z"},
                                {"fill", "none"},
                                {"strokeStyle", {{"color", "#9467bd"}, {"width", 0.9}, {"join", "miter"}}}});
    }
    json dots = markers(60, 0.7);
    dots["opacity"] = 0.6;
    children.push_back(dots);
    json group = {{"kind", "group"},
                  {"x", 1},
                  {"y", 1},
                  {"width", 38},
                  {"height", 28},
                  {"rotation", 7},
                  {"contentWidth", 40},
                  {"contentHeight", 30},
                  {"clipPath", {{"d", "M0 0L40 1L39 30L2 27Z"}}},
                  {"children", children}};
    doc.elements.push_back(std::make_shared<const core::SceneItem>(group));
    for (double o : {0.55, 0.9}) {
        core::ShapePath both = typed_shape(20, 18, 14, 8, "#ff7f0e", 1.0);
        both.opacity = core::JsonNumber::finite(o);
        core::ShapePath dashed = typed_shape(4, 20, 12, 6, "none", 0.8, {1.5, 0.5});
        dashed.opacity = core::JsonNumber::finite(o);
        doc.elements.push_back(std::make_shared<const core::SceneItem>(std::move(both)));
        doc.elements.push_back(std::make_shared<const core::SceneItem>(std::move(dashed)));
    }
    for (double dpi : {96.0, 300.0}) {
        auto markup = render::export_png(doc, dpi, {}, SIZE_MAX, SIZE_MAX);
        auto native = render::export_png(doc, dpi, {}, 1, 1);
        ASSERT_TRUE(markup.ok() && native.ok());
        const Difference d = difference(decode_png(markup.value()), decode_png(native.value()));
        ASSERT_GT(d.pixels, 0u);
        EXPECT_LT(d.mean, 0.5) << dpi;
        EXPECT_LT(d.differing, d.pixels / 500) << dpi << " worst " << d.worst;
    }
}

// A line through tens of noisy points per pixel column is thinned per column before it is stroked; the
// picture stays the one the reader draws through every vertex, within anti-aliasing: hairlines and wide
// strokes, mitred joins (whose tips stick out at the columns' extremes), round and bevelled joins, butt and
// square caps, a turned and scaled frame.
TEST(PngExport, ThinnedDenseLinesMatchTheReadersDrawing) {
    struct Case {
        const char* name;
        double width; // mm
        const char* join;
        const char* cap;
        double rotation;
        double dpi;
    };
    const Case cases[] = {
        {"thin mitred", 0.21, "miter", "butt", 0, 96},      {"hairline", 0.05, "miter", "butt", 0, 96},
        {"wide mitred", 1.1, "miter", "square", 0, 96},     {"round", 0.6, "round", "round", 0, 96},
        {"bevelled turned", 0.35, "bevel", "butt", 17, 96}, {"fine pixels", 0.21, "miter", "butt", 0, 200},
    };
    std::string d = "M2 12";
    std::uint32_t state = 7;
    for (int i = 1; i < 3000; ++i) {
        state = state * 1664525u + 1013904223u;
        d += " L" + std::to_string(2 + i * 0.012) + " " +
             std::to_string(4 + 5 * std::sin(i * 0.002) + 12 * ((state >> 8) / 16777216.0));
    }
    for (const Case& c : cases) {
        core::SceneDocument doc = canvas(40, 25);
        doc.background = std::make_shared<const json>("#ffffff");
        json line = {
            {"kind", "path"},
            {"d", d},
            {"strokeStyle", {{"color", "#0072b2"}, {"width", c.width}, {"cap", c.cap}, {"join", c.join}}}};
        doc.elements.push_back(std::make_shared<const core::SceneItem>(json{{"kind", "group"},
                                                                            {"x", 1},
                                                                            {"y", 1},
                                                                            {"width", 38},
                                                                            {"height", 23},
                                                                            {"rotation", c.rotation},
                                                                            {"contentWidth", 40},
                                                                            {"contentHeight", 25},
                                                                            {"children", {line}}}));
        auto markup = render::export_png(doc, c.dpi, {}, SIZE_MAX, SIZE_MAX);
        auto native = render::export_png(doc, c.dpi, {}, 1, 1);
        ASSERT_TRUE(markup.ok() && native.ok()) << c.name;
        const Difference diff = difference(decode_png(markup.value()), decode_png(native.value()));
        ASSERT_GT(diff.pixels, 0u) << c.name;
        EXPECT_GT(diff.coloured, diff.pixels / 10) << c.name;
        // The simplification of straight runs alone leaves a mean of 0.8 on the hairline.
        EXPECT_LT(diff.mean, 1.0) << c.name;
        EXPECT_LT(diff.differing, diff.coloured / 100) << c.name;
        EXPECT_LT(diff.worst, 128) << c.name;
    }
}

// A noisy closed curve with tens of points per pixel of its length crosses itself at every step; the module
// strokes it in consecutive pieces. The picture stays the one the reader draws through the whole path,
// within anti-aliasing where pieces meet: a translucent stroke covers each pixel once (not once per piece),
// a dash keeps its phase from piece to piece, the joins where pieces meet are drawn, and a clip cuts the
// pieces as it cut the whole stroke.
TEST(PngExport, DenseSelfCrossingLinesMatchTheReadersDrawing) {
    struct Case {
        const char* name;
        double width; // mm
        const char* join;
        const char* cap;
        double stroke_opacity;
        double node_opacity;
        std::vector<double> dash;
        bool clipped;
    };
    const Case cases[] = {
        {"opaque mitred", 0.21, "miter", "butt", 1, 1, {}, false},
        {"translucent stroke", 0.5, "miter", "butt", 0.5, 1, {}, false},
        {"translucent node", 0.4, "round", "round", 1, 0.6, {}, false},
        {"dashed", 0.3, "bevel", "butt", 1, 1, {0.8, 0.5}, false},
        {"clipped to a disc", 0.3, "miter", "butt", 0.7, 1, {}, true},
    };
    // One turn of a curve whose radius jumps at random around 8 mm: 6,000 points, about 120 for every
    // millimetre of its length, each jump up to 2.5 mm across.
    std::string d;
    std::uint32_t state = 11;
    for (int i = 0; i <= 6000; ++i) {
        state = state * 1664525u + 1013904223u;
        const double angle = i * 2 * M_PI / 6000;
        const double r = 8 + 1.2 * std::sin(3 * angle) + 2.5 * ((state >> 8) / 16777216.0 - 0.5);
        d += (i ? " L" : "M") + std::to_string(12 + r * std::cos(angle)) + " " +
             std::to_string(12 + r * std::sin(angle));
    }
    for (const Case& c : cases) {
        core::SceneDocument doc = canvas(25, 25);
        doc.background = std::make_shared<const json>("#ffffff");
        json stroke = {{"color", "#0072b2"},
                       {"width", c.width},
                       {"cap", c.cap},
                       {"join", c.join},
                       {"opacity", c.stroke_opacity}};
        if (!c.dash.empty())
            stroke["dash"] = c.dash;
        json line = {{"kind", "path"}, {"d", d}, {"strokeStyle", stroke}, {"opacity", c.node_opacity}};
        json group = {{"kind", "group"},   {"x", 0.5},      {"y", 0.5},           {"width", 24},
                      {"height", 24},      {"rotation", 7}, {"contentWidth", 24}, {"contentHeight", 24},
                      {"children", {line}}};
        if (c.clipped)
            group["clipPath"] = {{"d", "M12 3.5 A8.5 8.5 0 1 1 11.99 3.5 Z"}, {"fillRule", "nonzero"}};
        doc.elements.push_back(std::make_shared<const core::SceneItem>(group));
        auto markup = render::export_png(doc, 150, {}, SIZE_MAX, SIZE_MAX);
        auto native = render::export_png(doc, 150, {}, 1, 1);
        ASSERT_TRUE(markup.ok() && native.ok()) << c.name;
        const Difference diff = difference(decode_png(markup.value()), decode_png(native.value()));
        ASSERT_GT(diff.pixels, 0u) << c.name;
        EXPECT_GT(diff.coloured, diff.pixels / 10) << c.name;
        EXPECT_LT(diff.mean, 0.5) << c.name;
        EXPECT_LT(diff.differing, diff.coloured / 200) << c.name << " worst " << diff.worst;
        EXPECT_LT(diff.worst, 128) << c.name;
    }
}

// A long data line whose node keeps its points packed instead of path data: the module draws them as they
// are and the markup writes their text, so both draw the line (and the same picture, within anti-aliasing)
// at several resolutions; a dashed, a translucent and a filled closed line too. A spike of a single point
// above noise keeps its column inked up to its tip on the module's side.
TEST(PngExport, PackedLinesDrawAsTheirPathData) {
    struct Case {
        const char* name;
        double dpi;
        std::vector<double> dash;
        double stroke_opacity;
        bool closed;
    };
    const Case cases[] = {
        {"plain", 96, {}, 1, false},         {"fine pixels", 300, {}, 1, false},
        {"coarse pixels", 50, {}, 1, false}, {"dashed", 96, {0.6, 0.4}, 1, false},
        {"translucent", 96, {}, 0.5, false}, {"closed and filled", 96, {}, 1, true},
    };
    // 4,000 noisy points across 36 mm, 3 to 9 mm down the page, and one spike up to 1 mm at x = 20 mm.
    std::vector<std::pair<double, double>> points;
    std::uint32_t state = 5;
    for (int i = 0; i < 4000; ++i) {
        state = state * 1664525u + 1013904223u;
        points.push_back({2 + i * 0.009, 3 + 6 * ((state >> 8) / 16777216.0)});
    }
    points[2000].second = 1;
    const double spike_x = points[2000].first;
    for (const Case& c : cases) {
        core::SceneDocument doc = canvas(40, 12);
        doc.background = std::make_shared<const json>("#ffffff");
        json stroke = {{"color", "#0072b2"}, {"width", 0.25}, {"opacity", c.stroke_opacity}};
        if (!c.dash.empty())
            stroke["dash"] = c.dash;
        json line = {{"kind", "path"},
                     {"width", 40},
                     {"height", 12},
                     {"fill", c.closed ? "#e69f00" : "none"},
                     {"strokeStyle", stroke}};
        core::set_node_polyline(line, points.size(), c.closed, [&](std::size_t i, double& x, double& y) {
            x = points[i].first;
            y = points[i].second;
        });
        doc.elements.push_back(std::make_shared<const core::SceneItem>(line));
        auto markup = render::export_png(doc, c.dpi, {}, SIZE_MAX, SIZE_MAX);
        auto native = render::export_png(doc, c.dpi, {}, 1, 1);
        ASSERT_TRUE(markup.ok() && native.ok()) << c.name;
        const Pixels drawn = decode_png(native.value());
        const Difference diff = difference(decode_png(markup.value()), drawn);
        ASSERT_GT(diff.pixels, 0u) << c.name;
        EXPECT_GT(diff.coloured, diff.pixels / 10) << c.name;
        EXPECT_LT(diff.mean, 1.0) << c.name;
        EXPECT_LT(diff.differing, diff.coloured / 100) << c.name << " worst " << diff.worst;
        // The spike's column: inked from above 1.5 mm down to the noise.
        const double px = c.dpi / 25.4;
        const std::size_t column = static_cast<std::size_t>(spike_x * px);
        std::size_t top = drawn.height;
        for (std::size_t y = 0; y < drawn.height && top == drawn.height; ++y)
            for (std::size_t x = column - 1; x <= column + 1; ++x) {
                const unsigned char* p = &drawn.rgba[(y * drawn.width + x) * 4];
                if (p[0] < 200 || p[1] < 200)
                    top = y;
            }
        EXPECT_LT(static_cast<double>(top), 1.5 * px) << c.name;
    }
}

// A stretch of markup between two items costs a run that the reader parses with all the definitions: past
// a bound, small items stay in the markup, so that alternating shapes cost a bounded number of runs.
TEST(PngExport, InterleavedMarkupBoundsTheRunsOfSmallItems) {
    core::SceneDocument doc = canvas(100, 100);
    json gradient = {
        {"kind", "radialGradient"},
        {"stops", {{{"offset", 0}, {"color", "#ffffff"}}, {{"offset", 1}, {"color", "#000000"}}}}};
    for (int i = 0; i < 300; ++i) {
        const double x = i % 20 * 5, y = i / 20 * 5;
        doc.elements.push_back(std::make_shared<const core::SceneItem>(
            json{{"kind", "rect"}, {"x", x}, {"y", y}, {"width", 2}, {"height", 2}, {"fill", gradient}}));
        doc.elements.push_back(std::make_shared<const core::SceneItem>(json{
            {"kind", "rect"}, {"x", x + 2}, {"y", y + 2}, {"width", 2}, {"height", 2}, {"fill", "#123456"}}));
    }
    auto split = render::render_native_document(doc, {}, 1, 1);
    ASSERT_TRUE(split.ok());
    EXPECT_EQ(split.value().items.size(), 256u);
    // A large item still splits the document after the bound.
    std::string d = "M0 0";
    for (int i = 0; i < 15000; ++i)
        d += " L" + std::to_string(i % 100) + " " + std::to_string(i % 7);
    ASSERT_GT(d.size(), 65536u);
    doc.elements.push_back(std::make_shared<const core::SceneItem>(
        json{{"kind", "path"}, {"d", d}, {"strokeStyle", {{"color", "#000000"}, {"width", 0.2}}}}));
    auto more = render::render_native_document(doc, {}, 1, 1);
    ASSERT_TRUE(more.ok());
    EXPECT_EQ(more.value().items.size(), 257u);
    EXPECT_TRUE(more.value().items.back().is_path);
}

TEST(PngExport, MarkupThatDrawsNothing) {
    struct Case {
        const char* markup;
        bool draws;
    };
    const Case cases[] = {
        {"", false},
        {"<g>", false},
        {"</g></g>", false},
        {"<g data-id=\"a>b\" opacity=\"1\"><g transform='scale(1 1)'></g></g>", false},
        {"<g clip-path='url(#clip-0)'>", false},
        {"<g><rect width='1' height='1'/></g>", true},
        {"<path d='M0 0'/>", true},
        {"<gx>", true},
        {"<g data-id='unterminated", true},
        {"text", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render::svg_markup_draws(c.markup), c.draws) << c.markup;
}

// The document the drawing modules read differs from the SVG file only where the reader or PDF viewers would
// draw the file wrongly: a hatch there is one tile over the whole shape (tiles of one cell show seams).
TEST(DrawingDocument, HatchIsOneTileOverTheShapeThatTheSvgFileRepeats) {
    core::SceneDocument doc = canvas(60, 40);
    // Lines at 15° turn the pattern of rising (45°) lines by 30° clockwise.
    json hatch = {{"kind", "hatch"}, {"spacing", 2}, {"angle", 15}, {"background", "#ffcc00"}};
    doc.elements.push_back(std::make_shared<const core::SceneItem>(
        json{{"kind", "rect"}, {"x", 5}, {"y", 5}, {"width", 50}, {"height", 30}, {"fill", hatch}}));
    auto file = render::render_svg_document(doc, false);
    render::DrawingRoad road;
    auto drawn = render::render_drawing_document(doc, {}, road);
    ASSERT_TRUE(file.ok() && drawn.ok());
    EXPECT_NE(file.value().find("-paint-0' patternUnits='userSpaceOnUse' width='2' height='2'"),
              std::string::npos);
    // The rect's corners in the pattern's space (turned by -30 degrees) span about 58.3 × 51 mm; the tile
    // adds a cell on each side and keeps to the grid of the small tile.
    const std::string& svg = drawn.value();
    const std::string head = "<pattern id='paint-0' patternUnits='userSpaceOnUse' ";
    const std::size_t at = svg.find(head);
    ASSERT_NE(at, std::string::npos);
    double x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(svg.c_str() + at + head.size(), "x='%lf' y='%lf' width='%lf' height='%lf'", &x, &y,
                          &w, &h),
              4);
    EXPECT_EQ(std::fmod(x, 2), 0);
    EXPECT_EQ(std::fmod(y, 2), 0);
    const double c = std::cos(-M_PI / 6), s = std::sin(-M_PI / 6);
    for (double px : {0.0, 50.0})
        for (double py : {0.0, 30.0}) {
            const double u = c * px - s * py, v = s * px + c * py;
            EXPECT_TRUE(x < u && u < x + w && y < v && v < y + h) << px << " " << py;
        }
    EXPECT_LT(w * h, 66.0 * 60.0);
}

// A spacing of metres over a shape of centimetres: the one tile is the shape's box, not three cells of the
// grid (which no drawing surface holds), and what reaches the shape is drawn all the same: the rising line
// through the page's corner, its stroke 12 mm wide, covers the shape's corner; no dot comes near.
TEST(DrawingDocument, HatchFarWiderThanTheShapeDrawsWhatReachesIt) {
    for (const char* pattern : {"slash", "cross", "dots"}) {
        core::SceneDocument doc = canvas(60, 40);
        json hatch = {{"kind", "hatch"},
                      {"spacing", 3000},
                      {"pattern", pattern},
                      {"line_width", 12},
                      {"background", "#00ff00"}};
        doc.elements.push_back(std::make_shared<const core::SceneItem>(
            json{{"kind", "rect"}, {"x", 0}, {"y", 0}, {"width", 40}, {"height", 30}, {"fill", hatch}}));
        auto png = render::export_png(doc, 96);
        ASSERT_TRUE(png.ok()) << pattern << ": " << png.error().message;
        const Pixels pixels = decode_png(png.value());
        ASSERT_EQ(pixels.width, 227u) << pattern;
        auto green_at = [&](double x_mm, double y_mm) {
            const std::size_t x = static_cast<std::size_t>(x_mm * 96 / 25.4);
            const std::size_t y = static_cast<std::size_t>(y_mm * 96 / 25.4);
            const unsigned char* px = &pixels.rgba[(y * pixels.width + x) * 4];
            return px[0] < 40 && px[1] > 215 && px[2] < 40 && px[3] > 215;
        };
        EXPECT_EQ(green_at(1, 1), std::string_view(pattern) == "dots") << pattern;
        EXPECT_TRUE(green_at(30, 5)) << pattern;
    }
}

// A pen far wider than the spacing, which is wider than the shape: the lines and dots that reach the tile are
// few (a farther line's stroke covers nothing a nearer one leaves bare, a dot is cut to its own cell), so the
// export is quick, and the shape is covered.
TEST(DrawingDocument, HatchWithAPenFarWiderThanItsSpacingCoversTheShape) {
    for (const char* pattern : {"slash", "cross", "dots"}) {
        core::SceneDocument doc = canvas(60, 40);
        json hatch = {{"kind", "hatch"},
                      {"spacing", 45},
                      {"pattern", pattern},
                      {"line_width", 1e9},
                      {"background", "#00ff00"}};
        doc.elements.push_back(std::make_shared<const core::SceneItem>(
            json{{"kind", "rect"}, {"x", 0}, {"y", 0}, {"width", 40}, {"height", 30}, {"fill", hatch}}));
        auto png = render::export_png(doc, 96);
        ASSERT_TRUE(png.ok()) << pattern << ": " << png.error().message;
        const Pixels pixels = decode_png(png.value());
        for (double x_mm : {2.0, 20.0, 38.0}) {
            const std::size_t x = static_cast<std::size_t>(x_mm * 96 / 25.4), y = 57;
            const unsigned char* px = &pixels.rgba[(y * pixels.width + x) * 4];
            EXPECT_TRUE(px[0] < 40 && px[1] < 40 && px[2] < 40 && px[3] > 215) << pattern << " at " << x_mm;
        }
    }
}

namespace {

// Text nodes set in the fixture face, as text layout writes them: a node per glyph run, in many sizes and
// colours, turned and translucent ones, a right-to-left run, a run with ligature and kerning pairs, and
// formulas (alone and inline) of glyph runs, an outline, rules and a nested formula.
core::SceneDocument text_figure() {
    core::SceneDocument doc = canvas(60, 40);
    doc.background = std::make_shared<const json>("#ffffff");
    const std::string bytes = fixtures::read_font_fixture("DejaVuSans.ttf");
    const std::string key = core::font_face_key(bytes);
    doc.fonts[key] = core::EmbeddedFont{std::make_shared<const std::string>(bytes), "DejaVu Sans", 0};
    auto node = [&](double x, double y, double size, const std::string& content, const std::string& color,
                    double rotation = 0, double opacity = 1, bool rtl = false) {
        json run = {{"kind", "glyph"},        {"content", content},  {"x", 0.0},
                    {"baseline", size * 0.8}, {"fontFamily", key},   {"fontSize", size},
                    {"fontWeight", 400},      {"fontItalic", false}, {"color", color}};
        if (rtl)
            run["direction"] = "rtl";
        json text = {{"kind", "text"},
                     {"x", x},
                     {"y", y},
                     {"width", size * 0.6 * content.size()},
                     {"height", size},
                     {"rotation", rotation},
                     {"opacity", opacity},
                     {"runs", json::array({run})}};
        doc.elements.push_back(std::make_shared<const core::SceneItem>(text));
    };
    node(2, 2, 4, "Hello, fi ffl AVA To.", "#000000");
    node(4, 9, 2.5, "Turned label 12.5%", "#cc2200", 15);
    node(30, 9, 3, "Translucent", "#0044aa", 0, 0.5);
    node(2, 16, 3.5, "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", "#006600", 0, 1, true);
    // A formula node and a text with an inline formula: glyph runs, a math outline, rules, a nested formula.
    auto glyph = [&](const std::string& content, double x, double baseline, double size) {
        return json{{"kind", "glyph"},      {"content", content},  {"x", x},
                    {"baseline", baseline}, {"fontFamily", key},   {"fontSize", size},
                    {"fontWeight", 400},    {"fontItalic", false}, {"color", "#000000"}};
    };
    json parts = json::array(
        {{{"kind", "path"}, {"d", "M0 3 L2.5 0 L3 3 Z"}, {"fill", "#aa0000"}, {"opacity", 0.8}},
         {{"kind", "rule"}, {"x", 0}, {"y", 3.6}, {"width", 7}, {"height", 0.25}, {"color", "#000000"}},
         glyph("ab", 3.5, 3, 3),
         {{"kind", "formula"}, {"x", 1}, {"y", 4}, {"source", "c"}, {"items", {glyph("c", 0, 3, 2.5)}}}});
    doc.elements.push_back(std::make_shared<const core::SceneItem>(json{{"kind", "formula"},
                                                                        {"x", 42},
                                                                        {"y", 13},
                                                                        {"width", 8},
                                                                        {"height", 8},
                                                                        {"source", "x"},
                                                                        {"items", parts}}));
    json inline_formula = {{"kind", "formula"}, {"x", 8}, {"y", 0}, {"source", "x"}, {"items", parts}};
    json runs = json::array({glyph("Area", 0, 3, 3), inline_formula});
    doc.elements.push_back(std::make_shared<const core::SceneItem>(
        json{{"kind", "text"}, {"x", 30}, {"y", 2}, {"width", 25}, {"height", 6}, {"runs", runs}}));
    for (int i = 0; i < 12; ++i)
        node(2 + (i % 4) * 14, 22 + (i / 4) * 5, 1.5 + 0.25 * i, "size " + std::to_string(i),
             i % 2 ? "#333333" : "#7733aa80");
    return doc;
}

} // namespace

// Text is shaped and drawn by the module from the document's faces: every text node becomes one item, no
// run is left for the reader, and the picture is the one the reader draws from the markup within
// anti-aliasing (the same glyphs, no standard ligatures, kerning, right-to-left order, turned and
// translucent nodes), in many sizes in one document.
TEST(PngExport, TextIsDrawnFromTheDocumentsFacesAsTheReaderDrawsIt) {
    core::SceneDocument doc = text_figure();
    auto split = render::render_native_document(doc, {}, 1, 1);
    ASSERT_TRUE(split.ok()) << split.error().message;
    std::size_t texts = 0;
    for (const render::NativeItem& item : split.value().items)
        texts += item.glyphs.empty() ? 0 : 1;
    EXPECT_EQ(texts, doc.elements.size());
    for (const std::string& run : split.value().runs)
        EXPECT_TRUE(run.empty());
    for (double dpi : {96.0, 200.0}) {
        auto markup = render::export_png(doc, dpi, {}, SIZE_MAX, SIZE_MAX);
        auto native = render::export_png(doc, dpi, {}, 1, 1);
        ASSERT_TRUE(markup.ok() && native.ok());
        const Difference d = difference(decode_png(markup.value()), decode_png(native.value()));
        EXPECT_GT(d.coloured, d.pixels / 50) << dpi;
        EXPECT_LT(d.mean, 0.5) << dpi;
        EXPECT_LT(d.differing, d.pixels / 1000) << dpi << " worst " << d.worst;
    }
}

namespace {

// The page of a PDF as poppler's pdftoppm draws it at `dpi` (opaque RGBA rows); none when the tool is not
// installed or fails.
std::optional<Pixels> poppler_page(const std::string& pdf, int dpi) {
    char folder[] = "/tmp/quivane-page-XXXXXX";
    if (!::mkdtemp(folder))
        return std::nullopt;
    const std::string dir = folder, file = dir + "/page.pdf", ppm = dir + "/page.ppm";
    std::optional<Pixels> out;
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(pdf.data(), 1, pdf.size(), f);
        std::fclose(f);
        const std::string command =
            "pdftoppm -r " + std::to_string(dpi) + " -singlefile " + file + " " + dir + "/page 2>/dev/null";
        if (std::system(command.c_str()) == 0)
            if (std::FILE* p = std::fopen(ppm.c_str(), "rb")) {
                unsigned w = 0, h = 0, max = 0;
                if (std::fscanf(p, "P6 %u %u %u", &w, &h, &max) == 3 && max == 255 && std::fgetc(p) != EOF) {
                    Pixels page;
                    page.width = w;
                    page.height = h;
                    std::vector<unsigned char> rgb(std::size_t{w} * h * 3);
                    if (std::fread(rgb.data(), 1, rgb.size(), p) == rgb.size()) {
                        for (std::size_t i = 0; i < rgb.size(); i += 3)
                            page.rgba.insert(page.rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
                        out = std::move(page);
                    }
                }
                std::fclose(p);
            }
    }
    std::remove(ppm.c_str());
    std::remove(file.c_str());
    ::rmdir(folder);
    return out;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

// In a PDF the module's glyphs keep their text (a character map for extraction) and one embedded copy of
// the face serves every size; poppler draws the page as it draws the reader's text from the markup.
TEST(PdfExport, TextIsDrawnFromTheDocumentsFacesAsTheReaderDrawsIt) {
    core::SceneDocument doc = text_figure();
    auto markup = render::export_pdf(doc, {}, SIZE_MAX, SIZE_MAX);
    auto native = render::export_pdf(doc, {}, 1, 1);
    ASSERT_TRUE(markup.ok() && native.ok());
    // The drawing library embeds the reader's face as two subsets (its Latin glyphs and its others, the
    // Hebrew), whatever the number of sizes; the writer, which sets the module's glyphs itself, embeds the
    // face once, every glyph in one subset; the formulas' text layer has its own face in both. Each font
    // carries its map to text.
    EXPECT_EQ(count_of(native.value(), "/FontFile2"), 2u);
    EXPECT_EQ(count_of(markup.value(), "/FontFile2"), 3u);
    EXPECT_EQ(count_of(native.value(), "/ToUnicode"), 2u);
    std::optional<Pixels> before = poppler_page(markup.value(), 150);
    std::optional<Pixels> after = poppler_page(native.value(), 150);
    if (!before || !after)
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    const Difference d = difference(*before, *after);
    EXPECT_GT(d.coloured, d.pixels / 50);
    // poppler anti-aliases the translucent node's group a little differently (its edges, by less than 90),
    // and the writer puts each glyph where layout put it, the reader where its own shaping does (a fraction
    // of a pixel apart along a line, which shows on the glyphs' edges).
    EXPECT_LT(d.mean, 1.0);
    EXPECT_LT(d.differing, d.pixels / 50) << " worst " << d.worst;
    EXPECT_LT(d.worst, 128);
}

namespace {

// The parts of texts and formulas that their markup strokes, as text and formula layout write them: a
// missing glyph's box, a dashed rule (\hdashline), the strikes of \cancel and \xcancel, the frame of
// \boxed, the open frame of \phase, and a path that both fills and strokes at an opacity (one group).
struct StrokedTextCase {
    std::string name;
    bool in_text;      // the parts in a text node's runs (else a formula node's items)
    json parts;        // the runs or items
    std::size_t drawn; // of them, parts drawn stroked by the module
};

std::vector<StrokedTextCase> stroked_text_cases(const std::string& key) {
    auto glyph = [&](const std::string& content, double x, double size) {
        return json{{"kind", "glyph"},   {"content", content}, {"x", x},
                    {"baseline", 3.0},   {"fontFamily", key},  {"fontSize", size},
                    {"color", "#000000"}};
    };
    auto box = [](double x, const std::string& color) {
        return json{{"kind", "box"}, {"content", "\u25A1"},  {"x", x},        {"y", 0.6}, {"width", 1.95},
                    {"height", 2.4}, {"strokeWidth", 0.135}, {"color", color}};
    };
    auto stroked = [](const std::string& d, const std::string& fill, const std::string& stroke, double width,
                      double opacity) {
        return json{{"kind", "path"},    {"d", d}, {"fill", fill}, {"stroke", stroke}, {"strokeWidth", width},
                    {"opacity", opacity}};
    };
    const json dashed = {{"kind", "rule"}, {"x", 0},         {"y", 4.2},
                         {"width", 14},    {"height", 0.12}, {"color", "#0044aa"},
                         {"opacity", 0.7}, {"dashed", true}};
    const json cancel = stroked("M0 4 L3.5 0", "none", "#000000", 0.12, 1);
    return {
        {"missing glyph in a text", true, {glyph("ab", 0, 3), box(3.6, "#aa2200"), glyph("cd", 6, 3)}, 1},
        {"missing glyph in a formula", false, {glyph("x", 0, 3), box(2, "#00000080")}, 1},
        {"dashed rule",
         false,
         {glyph("a b", 0, 3),
          dashed,
          {{"kind", "rule"}, {"x", 0}, {"y", 5}, {"width", 14}, {"height", 0.12}}},
         1},
        {"cancel and xcancel",
         false,
         {glyph("x", 0.5, 3), cancel, glyph("y", 5.5, 3), stroked("M5 4 L8.5 0", "none", "#cc0000", 0.12, 1),
          stroked("M5 0 L8.5 4", "none", "#cc0000", 0.12, 1)},
         3},
        {"boxed frame",
         false,
         {glyph("x+1", 0.6, 3),
          stroked("M0.06 -0.3 L7.5 -0.3 L7.5 4.2 L0.06 4.2 Z", "none", "#000000", 0.12, 1)},
         1},
        {"phase",
         false,
         {glyph("x", 2.4, 3), stroked("M2.2 -0.4 L0 4.1 L5.5 4.1", "none", "#000000", 0.12, 0.6)},
         1},
        {"filled and stroked at an opacity",
         false,
         {stroked("M1 1 C4 -1 9 3 12 1 L12 5 L1 5 Z", "#ffcc00", "#0000aa", 0.5, 0.5)},
         1},
        {"cancel in an inline formula",
         true,
         {glyph("Area", 0, 3),
          {{"kind", "formula"},
           {"x", 8},
           {"y", 0},
           {"source", "\\cancel{x}"},
           {"items", {glyph("x", 0, 3), cancel}}}},
         1},
    };
}

core::SceneDocument stroked_text_figure(const StrokedTextCase& c) {
    core::SceneDocument doc = canvas(24, 12);
    doc.background = std::make_shared<const json>("#ffffff");
    const std::string bytes = fixtures::read_font_fixture("DejaVuSans.ttf");
    doc.fonts[core::font_face_key(bytes)] =
        core::EmbeddedFont{std::make_shared<const std::string>(bytes), "DejaVu Sans", 0};
    json node = {{"kind", c.in_text ? "text" : "formula"},
                 {"x", 3},
                 {"y", 3},
                 {"width", 16},
                 {"height", 6},
                 {"source", "x"},
                 {c.in_text ? "runs" : "items", c.parts}};
    doc.elements.push_back(std::make_shared<const core::SceneItem>(node));
    return doc;
}

std::size_t stroked_parts_drawn(const render::NativeDocument& split) {
    std::size_t n = 0;
    for (const render::NativeItem& item : split.items)
        for (const render::NativeGlyphRun& run : item.glyphs)
            n += run.stroked() ? 1 : 0;
    return n;
}

} // namespace

// Missing-glyph boxes, dashed rules and stroked formula paths are drawn by the module with the rest of their
// text, nothing of the node is left for the reader, and the picture is the one the reader draws from the
// markup.
TEST(PngExport, StrokedTextPartsAreDrawnByTheModuleAsTheReaderDrawsThem) {
    const std::string key = core::font_face_key(fixtures::read_font_fixture("DejaVuSans.ttf"));
    for (const StrokedTextCase& c : stroked_text_cases(key)) {
        const core::SceneDocument doc = stroked_text_figure(c);
        auto split = render::render_native_document(doc, {}, 1, 1);
        ASSERT_TRUE(split.ok()) << c.name << ": " << split.error().message;
        std::size_t texts = 0;
        for (const render::NativeItem& item : split.value().items)
            texts += item.glyphs.empty() ? 0 : 1;
        EXPECT_EQ(texts, 1u) << c.name;
        EXPECT_EQ(stroked_parts_drawn(split.value()), c.drawn) << c.name;
        for (const std::string& run : split.value().runs)
            EXPECT_TRUE(run.empty()) << c.name;
        for (double dpi : {96.0, 200.0}) {
            auto markup = render::export_png(doc, dpi, {}, SIZE_MAX, SIZE_MAX);
            auto native = render::export_png(doc, dpi, {}, 1, 1);
            ASSERT_TRUE(markup.ok() && native.ok()) << c.name;
            const Difference d = difference(decode_png(markup.value()), decode_png(native.value()));
            EXPECT_GT(d.coloured, d.pixels / 200) << c.name << " " << dpi;
            EXPECT_LT(d.differing, d.coloured / 100 + 1) << c.name << " " << dpi << " worst " << d.worst;
        }
    }
}

TEST(PdfExport, StrokedTextPartsAreDrawnByTheModuleAsTheReaderDrawsThem) {
    const std::string key = core::font_face_key(fixtures::read_font_fixture("DejaVuSans.ttf"));
    for (const StrokedTextCase& c : stroked_text_cases(key)) {
        const core::SceneDocument doc = stroked_text_figure(c);
        auto markup = render::export_pdf(doc, {}, SIZE_MAX, SIZE_MAX);
        auto native = render::export_pdf(doc, {}, 1, 1);
        ASSERT_TRUE(markup.ok() && native.ok()) << c.name;
        std::optional<Pixels> before = poppler_page(markup.value(), 200);
        std::optional<Pixels> after = poppler_page(native.value(), 200);
        if (!before || !after)
            GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
        const Difference d = difference(*before, *after);
        EXPECT_GT(d.coloured, d.pixels / 200) << c.name;
        // The reader draws the translucent dashed rule in a group (its markup path has the default fill,
        // which paints nothing on a line), the module with the colour's alpha; poppler anti-aliases the
        // group's dash ends a little differently; the writer puts each glyph where layout put it, the reader
        // where its own shaping does.
        EXPECT_LT(d.differing, d.pixels / 300) << c.name << " worst " << d.worst;
        EXPECT_LT(d.worst, 90) << c.name;
    }
}

namespace {

// The pixels of `a` that differ by more than 64 in some channel from every pixel of `b` within one pixel
// of them; all when the sizes differ.
std::size_t unmatched_within_a_pixel(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size())
        return a.rgba.size() / 4;
    std::size_t out = 0;
    const long w = a.width, h = a.height;
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const unsigned char* p = &a.rgba[4 * (y * w + x)];
            bool matched = false;
            for (long dy = -1; dy <= 1 && !matched; ++dy)
                for (long dx = -1; dx <= 1 && !matched; ++dx) {
                    if (y + dy < 0 || y + dy >= h || x + dx < 0 || x + dx >= w)
                        continue;
                    const unsigned char* q = &b.rgba[4 * ((y + dy) * w + x + dx)];
                    int d = 0;
                    for (int c = 0; c < 4; ++c)
                        d = std::max(d, std::abs(int(p[c]) - int(q[c])));
                    matched = d <= 64;
                }
            out += matched ? 0 : 1;
        }
    return out;
}

} // namespace

// On a page a formula's glyphs of the built-in math faces are glyphs of those faces, a subset of each face
// embedded once whatever the number of formulas, sizes and colours (beside the formula layer's own face),
// not an outline per glyph: the same picture within anti-aliasing, turned, coloured and translucent, as the
// reader draws from the outlines of the markup. A reference to no glyph, or to no face, draws nothing.
TEST(PdfExport, FormulaGlyphsAreGlyphsOfTheEmbeddedMathFaces) {
    core::SceneDocument doc = canvas(60, 30);
    doc.background = std::make_shared<const json>("#ffffff");
    const char* sources[] = {"x_{i}^2", "\\mathbb{R}\\mathcal{L}", "\\frac{a}{b}", "\\Bigg(\\sum_k\\Bigg]"};
    for (int i = 0; i < 8; ++i) {
        core::FontContext fonts(false);
        std::vector<core::Diagnostic> warnings;
        json args = {{"content", sources[i % 4]}, {"font_size", 2.5 + i % 3}};
        if (i % 3 == 1)
            args["color"] = "#cc2200";
        auto laid = core::layout_formula(args, fonts, warnings, "doc.qui", core::Loc{1, 1, 0});
        ASSERT_TRUE(laid.ok()) << sources[i % 4];
        json node = std::move(laid).value();
        node["x"] = 3 + (i % 4) * 14;
        node["y"] = 3 + (i / 4) * 14;
        node["rotation"] = i * 25;
        node["opacity"] = i % 2 ? 1.0 : 0.6;
        node["source"] = sources[i % 4];
        if (i == 0) {
            node["items"].push_back({{"kind", "path"},
                                     {core::kGlyphOutline, {"Main-Regular", 1u << 30, 0.005, 1, 1}},
                                     {"fill", "#000000"}});
            node["items"].push_back(
                {{"kind", "path"}, {core::kGlyphOutline, {"No-Such", 2, 0.005, 1, 1}}, {"fill", "#000000"}});
        }
        doc.elements.push_back(std::make_shared<const core::SceneItem>(std::move(node)));
    }
    auto markup = render::export_pdf(doc, {}, SIZE_MAX, SIZE_MAX);
    auto native = render::export_pdf(doc, {}, 1, 1);
    ASSERT_TRUE(markup.ok() && native.ok());
    // AMS, Caligraphic, Main, Math-Italic, Size1 and Size4, and the formula layer's face.
    EXPECT_EQ(count_of(markup.value(), "/FontFile2"), 1u);
    EXPECT_EQ(count_of(native.value(), "/FontFile2"), 7u);
    // Each face one subset: the tag in front of its name is the same wherever the file names it. Main is
    // subset twice: once for the glyphs drawn, once for the formula layer's hidden face of the sources.
    for (const char* face : {"AMS-Regular", "Caligraphic-Regular", "Main-Regular", "Math-Italic",
                             "Size1-Regular", "Size4-Regular"}) {
        const std::string name = std::string("+KaTeX_") + face, &file = native.value();
        std::set<std::string> tags;
        for (std::size_t at = file.find(name); at != std::string::npos; at = file.find(name, at + 1))
            tags.insert(file.substr(at >= 6 ? at - 6 : 0, 6));
        EXPECT_EQ(tags.size(), std::string_view(face) == "Main-Regular" ? 2u : 1u) << face;
    }
    std::optional<Pixels> before = poppler_page(markup.value(), 200);
    std::optional<Pixels> after = poppler_page(native.value(), 200);
    if (!before || !after)
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    // poppler sets a glyph of text on whole pixels down the page (a quarter pixel across) and fills a path
    // where it stands: each picture's pixels are matched within a pixel's reach in the other.
    const Difference d = difference(*before, *after);
    EXPECT_GT(d.coloured, d.pixels / 100);
    EXPECT_LT(unmatched_within_a_pixel(*before, *after), d.pixels / 1000);
    EXPECT_LT(unmatched_within_a_pixel(*after, *before), d.pixels / 1000);
}

// A figure of text and formulas alone, their stroked parts included, loads no SVG reader in PNG or PDF.
TEST(PngExportDeathTest, TextAndFormulasAloneDoNotLoadTheReader) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool drawn = render::export_png(text_figure(), 96).ok() && render::export_pdf(text_figure()).ok();
            const std::string key = core::font_face_key(fixtures::read_font_fixture("DejaVuSans.ttf"));
            for (const StrokedTextCase& c : stroked_text_cases(key))
                drawn = drawn && render::export_png(stroked_text_figure(c), 96).ok() &&
                        render::export_pdf(stroked_text_figure(c)).ok();
            // A formula that draws nothing, alone on the page.
            core::SceneDocument empty = canvas(20, 10);
            empty.elements.push_back(std::make_shared<const core::SceneItem>(json{
                {"kind", "formula"}, {"x", 2}, {"y", 2}, {"source", "\\quad"}, {"items", json::array()}}));
            drawn = drawn && render::export_png(empty, 96).ok() && render::export_pdf(empty).ok();
            const bool loaded = svg_reader_loaded();
            // The same figure drawn from its markup does load it: the check sees the reader.
            drawn = drawn && render::export_png(text_figure(), 96, {}, SIZE_MAX, SIZE_MAX).ok();
            std::_Exit(!drawn ? 1 : loaded ? 2 : svg_reader_loaded() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

// A run larger than FreeType's sizes (tens of thousands of pixels an em) is filled from outlines taken at a
// size it takes; the text after it is drawn as without it (a refused size would end the drawing there).
TEST(PngExport, TextPastFreeTypesSizesLeavesTheRestOfTheDrawing) {
    core::SceneDocument doc = text_figure();
    core::SceneDocument with_huge = doc;
    const std::string key = doc.fonts.begin()->first;
    // The stem of an 8 m "I" runs from about 0.8 m to 1.5 m right of its origin and 5.8 m up from its
    // baseline: over the whole page.
    json huge = {{"kind", "text"},
                 {"x", -820},
                 {"y", -3000},
                 {"width", 10000},
                 {"height", 8000},
                 {"runs",
                  {{{"kind", "glyph"},
                    {"content", "I"},
                    {"x", 0.0},
                    {"baseline", 7000.0},
                    {"fontFamily", key},
                    {"fontSize", 8000.0},
                    {"color", "#00000040"}}}}};
    with_huge.elements.insert(with_huge.elements.begin(), std::make_shared<const core::SceneItem>(huge));
    for (double dpi : {96.0, 300.0}) {
        auto plain = render::export_png(doc, dpi);
        auto drawn = render::export_png(with_huge, dpi);
        ASSERT_TRUE(plain.ok() && drawn.ok());
        const Pixels a = decode_png(plain.value()), b = decode_png(drawn.value());
        const Difference d = difference(a, b);
        ASSERT_GT(d.pixels, 0u);
        // The huge glyph's stem, a quarter black, covers part of the page; everything else is the same.
        std::size_t darker = 0, other = 0;
        for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
            const int change = int(a.rgba[i + 1]) - int(b.rgba[i + 1]);
            darker += change > 0 && a.rgba[i + 1] == 255;
            other += std::abs(change) > 80;
        }
        EXPECT_GT(darker, d.pixels / 20) << dpi;
        EXPECT_LT(other, d.pixels / 200) << dpi;
    }
}

// The runs of many texts, past the room of one block of the store that holds them, keep their places and
// values while later texts are read, and so do the glyphs they hold of their own; a text that is written as
// markup after some of its runs were read (a size of 0 in its last run) leaves no run behind.
TEST(PngExport, GlyphRunsOfManyTextsKeepTheirPlaces) {
    const std::string bytes = fixtures::read_font_fixture("DejaVuSans.ttf");
    const std::string key = core::font_face_key(bytes);
    core::SceneDocument doc = canvas(200, 200);
    doc.fonts[key] = core::EmbeddedFont{std::make_shared<const std::string>(bytes), "DejaVu Sans", 0};
    auto glyph = [&](const std::string& content, double x, const std::string& color, int index, double size) {
        return json{{"kind", "glyph"}, {"content", content},        {"x", x},
                    {"baseline", 3.0}, {"fontFamily", key},         {"fontSize", size},
                    {"color", color},  {"glyphs", {index, 0, 1200}}};
    };
    constexpr int kTexts = 300;
    for (int n = 0; n < kTexts; ++n) {
        json runs =
            json::array({glyph("a", n, "#000000", n, 2.5), glyph("b", n + 0.5, "#cc2200", n + 1, 2.5),
                         glyph("c", n + 1, n % 2 ? "#112233" : "#445566", n + 2, n % 7 == 3 ? 0 : 2.5)});
        doc.elements.push_back(std::make_shared<const core::SceneItem>(
            json{{"kind", "text"}, {"x", 0}, {"y", n * 0.5}, {"width", 10}, {"height", 4}, {"runs", runs}}));
    }
    auto split = render::render_native_document(doc, {}, 1, 1);
    ASSERT_TRUE(split.ok()) << split.error().message;
    std::vector<int> drawn;
    for (int n = 0; n < kTexts; ++n)
        if (n % 7 != 3)
            drawn.push_back(n);
    ASSERT_EQ(split.value().items.size(), drawn.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const int n = drawn[i];
        const render::ItemSpan<const render::NativeGlyphRun> runs = split.value().items[i].glyphs;
        ASSERT_EQ(runs.size(), 3u) << n;
        for (std::size_t r = 0; r < 3; ++r) {
            EXPECT_EQ(runs[r].content, std::string(1, static_cast<char>('a' + r))) << n;
            EXPECT_EQ(runs[r].x, n + 0.5 * static_cast<double>(r)) << n;
            ASSERT_EQ(runs[r].glyphs.size(), 1u) << n;
            EXPECT_EQ(runs[r].glyphs[0].index, static_cast<std::uint32_t>(n) + r) << n;
            EXPECT_EQ(runs[r].glyphs[0].advance, 1200) << n;
        }
        EXPECT_EQ(runs[1].color.r, 0xcc / 255.0) << n;
        EXPECT_EQ(runs[2].color.b, (n % 2 ? 0x33 : 0x66) / 255.0) << n;
    }
}

// Text nodes whose glyph items are packed, as layout makes them, are written and drawn as the objects they
// stand for: the SVG file (its markup, its ids, which digest every member, and the faces reduced to what the
// runs draw) is the same byte for byte, and the module gets the same runs (face, content, place, size,
// colour, direction and the glyphs layout chose).
TEST(PngExport, PackedGlyphItemsAreWrittenAndDrawnAsTheObjectsTheyStandFor) {
    const std::string bytes = fixtures::read_font_fixture("DejaVuSans.ttf");
    core::FontContext fonts(false);
    core::register_font_bytes(fonts, "/doc/DejaVuSans.ttf", bytes);
    std::vector<core::Diagnostic> warnings;
    const std::optional<std::string> key =
        core::resolve_font(fonts, "DejaVuSans.ttf", 400, false, "a", "/doc/a.qui", core::Loc{}, warnings);
    ASSERT_TRUE(key);
    std::vector<json> packed_runs;
    auto run = [&](std::string content, double x, double size, std::string color, bool rtl,
                   std::vector<core::ShapedGlyph> glyphs) {
        core::GlyphRun r{std::move(content), x, size * 0.8, size, std::move(color), size * 2, 400, false};
        r.right_to_left = rtl;
        r.glyphs = std::move(glyphs);
        packed_runs.push_back(core::make_packed_glyph_item(fonts, *key, r));
    };
    run("office", 0, 4, "#000000", false, {{82, 0, 1253, 0, 0}, {5040, 1, 1300, 0, 0}, {70, 4, 1126, 0, 0}});
    run(" AVA", 9.5, 4, "#cc220080", false, {});
    run("\u05E9\u05DC\u05D5\u05DD", 0, 3, "#006600", true, {});
    run("size", 2.25, 2.5, "#7733aa", false, {});
    auto document = [&](bool packed) {
        core::SceneDocument doc = canvas(60, 30);
        doc.fonts[*key] = core::EmbeddedFont{std::make_shared<const std::string>(bytes), "DejaVu Sans", 0};
        for (std::size_t node = 0; node < 2; ++node) {
            json runs = json::array();
            for (std::size_t i = node * 2; i < node * 2 + 2; ++i)
                runs.push_back(packed ? packed_runs[i] : core::glyph_item_json(packed_runs[i]));
            doc.elements.push_back(std::make_shared<const core::SceneItem>(json{{"kind", "text"},
                                                                                {"x", 2.0 + 20 * node},
                                                                                {"y", 3},
                                                                                {"width", 18},
                                                                                {"height", 6},
                                                                                {"runs", runs}}));
        }
        return doc;
    };
    const core::SceneDocument packed = document(true), objects = document(false);
    ASSERT_TRUE(core::is_packed_glyph_item(packed.elements[0]->json()->at("runs")[0]));
    auto svg = render::render_svg_document(packed, true),
         svg_objects = render::render_svg_document(objects, true);
    ASSERT_TRUE(svg.ok() && svg_objects.ok());
    EXPECT_EQ(*svg, *svg_objects);
    EXPECT_NE(svg->find("\u200F\u05E9"), std::string::npos);

    auto drawn = render::render_native_document(packed, {}, 1, 1);
    auto drawn_objects = render::render_native_document(objects, {}, 1, 1);
    ASSERT_TRUE(drawn.ok() && drawn_objects.ok());
    ASSERT_EQ(drawn.value().items.size(), 2u);
    ASSERT_EQ(drawn_objects.value().items.size(), 2u);
    for (std::size_t n = 0; n < 2; ++n) {
        const render::ItemSpan<const render::NativeGlyphRun> got = drawn.value().items[n].glyphs;
        const render::ItemSpan<const render::NativeGlyphRun> want = drawn_objects.value().items[n].glyphs;
        ASSERT_EQ(got.size(), 2u);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(want[i].content);
            EXPECT_EQ(got[i].face, want[i].face);
            EXPECT_EQ(got[i].content, want[i].content);
            EXPECT_EQ(got[i].x, want[i].x);
            EXPECT_EQ(got[i].baseline, want[i].baseline);
            EXPECT_EQ(got[i].size, want[i].size);
            EXPECT_TRUE(got[i].color.r == want[i].color.r && got[i].color.g == want[i].color.g &&
                        got[i].color.b == want[i].color.b && got[i].color.a == want[i].color.a);
            EXPECT_EQ(got[i].right_to_left, want[i].right_to_left);
            ASSERT_EQ(got[i].glyphs.size(), want[i].glyphs.size());
            for (std::size_t g = 0; g < got[i].glyphs.size(); ++g)
                EXPECT_TRUE(got[i].glyphs[g].index == want[i].glyphs[g].index &&
                            got[i].glyphs[g].cluster == want[i].glyphs[g].cluster &&
                            got[i].glyphs[g].advance == want[i].glyphs[g].advance);
        }
    }
    EXPECT_EQ(drawn.value().items[0].glyphs[0].glyphs.size(), 3u);
    EXPECT_TRUE(drawn.value().items[1].glyphs[0].right_to_left);
}

// A glyph item's laid-out glyphs reach the module as they are (indexes, clusters, advances, offsets; a
// binary value's records read in place, not copied), and the module draws them; glyphs that do not fit the
// item (a count that is not whole, a cluster past the content, a number that is not a whole one in range,
// offsets of another count) are not drawn: the module shapes the content itself.
TEST(PngExport, TextRunsCarryTheGlyphsLayoutChose) {
    auto records = [](std::vector<core::ShapedGlyph> glyphs) {
        core::GlyphRun run;
        run.glyphs = std::move(glyphs);
        return core::make_glyph_item(core::FontContext(false), "QuiVane_0000000000000000", run)["glyphs"];
    };
    const std::string bytes = fixtures::read_font_fixture("DejaVuSans.ttf");
    const std::string key = core::font_face_key(bytes);
    struct Case {
        const char* name;
        json glyphs;
        json offsets; // null: absent
        std::vector<render::NativeGlyph> read;
    } cases[] = {
        {"glyphs",
         {82, 0, 1253, 5040, 1, 1300, 70, 4, 1126},
         nullptr,
         {{82, 0, 1253, 0, 0}, {5040, 1, 1300, 0, 0}, {70, 4, 1126, 0, 0}}},
        {"offsets",
         {82, 0, 1253, 70, 4, -1126},
         {0, 0, -30, 410},
         {{82, 0, 1253, 0, 0}, {70, 4, -1126, -30, 410}}},
        {"count", {82, 0, 1253, 70, 4}, nullptr, {}},
        {"cluster past the content", {82, 0, 1253, 70, 7, 1126}, nullptr, {}},
        {"negative glyph", {-82, 0, 1253}, nullptr, {}},
        {"fraction", {82, 0, 1253.5}, nullptr, {}},
        {"huge advance", {82, 0, std::uint64_t{1} << 40}, nullptr, {}},
        {"offsets count", {82, 0, 1253}, {0}, {}},
        {"not a list", "82 0 1253", nullptr, {}},
        // As layout writes them: the records in one binary value.
        {"records",
         records({{82, 0, 1253, 0, 0}, {70, 4, -1126, -30, 410}}),
         nullptr,
         {{82, 0, 1253, 0, 0}, {70, 4, -1126, -30, 410}}},
        {"record cluster past the content", records({{82, 0, 1253, 0, 0}, {70, 6, 1126, 0, 0}}), nullptr, {}},
        {"records cut short",
         json::binary(std::vector<std::uint8_t>(core::kGlyphRecordBytes + 3)),
         nullptr,
         {}},
    };
    for (const Case& c : cases) {
        core::SceneDocument doc = canvas(40, 10);
        doc.fonts[key] = core::EmbeddedFont{std::make_shared<const std::string>(bytes), "DejaVu Sans", 0};
        json run = {{"kind", "glyph"},    {"content", "office"}, {"x", 0.0},          {"baseline", 6.0},
                    {"fontFamily", key},  {"fontSize", 5.0},     {"fontWeight", 400}, {"fontItalic", false},
                    {"color", "#000000"}, {"glyphs", c.glyphs}};
        if (!c.offsets.is_null())
            run["glyphOffsets"] = c.offsets;
        doc.elements.push_back(std::make_shared<const core::SceneItem>(json{{"kind", "text"},
                                                                            {"x", 1},
                                                                            {"y", 1},
                                                                            {"width", 30},
                                                                            {"height", 8},
                                                                            {"runs", json::array({run})}}));
        auto split = render::render_native_document(doc, {}, 1, 1);
        ASSERT_TRUE(split.ok()) << c.name << ": " << split.error().message;
        ASSERT_EQ(split.value().items.size(), 1u) << c.name;
        const render::ItemSpan<const render::NativeGlyphRun> runs = split.value().items[0].glyphs;
        ASSERT_EQ(runs.size(), 1u) << c.name;
        ASSERT_EQ(runs[0].glyphs.size(), c.read.size()) << c.name;
        for (std::size_t i = 0; i < c.read.size(); ++i) {
            const render::NativeGlyph &got = runs[0].glyphs[i], &want = c.read[i];
            EXPECT_TRUE(got.index == want.index && got.cluster == want.cluster &&
                        got.advance == want.advance && got.x_offset == want.x_offset &&
                        got.y_offset == want.y_offset)
                << c.name << " glyph " << i;
        }
        // The run views the text and the laid-out records where the scene holds them: a sheet of labels
        // would otherwise copy every run's text and glyphs.
        const json& held = doc.elements[0]->json()->at("runs")[0];
        EXPECT_EQ(static_cast<const void*>(runs[0].content.data()),
                  static_cast<const void*>(held.at("content").get_ref<const std::string&>().data()))
            << c.name;
        if (held.at("glyphs").is_binary() && !c.read.empty()) {
            EXPECT_EQ(static_cast<const void*>(runs[0].glyphs.data()),
                      static_cast<const void*>(held.at("glyphs").get_binary().data()))
                << c.name;
            EXPECT_EQ(runs[0].parts, nullptr) << c.name;
        }
        auto png = render::export_png(doc, 96, {}, 1, 1);
        EXPECT_TRUE(png.ok()) << c.name;
    }
}

// A "bars" node draws to PNG and PDF as the path nodes it stands for: the drawing module takes each bar
// (a dashed outline fitted to each bar's path), and the same pixels and file come out.
TEST(PngExport, BarsNodeDrawsAsThePathNodesItStandsFor) {
    const std::vector<std::array<double, 8>> corners = {
        {2, 20, 6, 20, 6, 4.25, 2, 4.25}, {7, 20, 11, 20, 11, 9.5, 7, 9.5}, {12, 20, 16, 20, 16, 2, 12, 2}};
    struct Case {
        const char* name;
        json changes;
    };
    const Case cases[] = {
        {"colour", json::object()},
        {"translucent", {{"opacity", 0.5}}},
        {"dashed outline", {{"strokeStyle", {{"color", "#aa0000"}, {"width", 0.5}, {"dash", {0.6, 0.3}}}}}},
    };
    for (const Case& c : cases) {
        json look = {{"kind", "path"},
                     {"id", ""},
                     {"x", 1.0},
                     {"y", 0.0},
                     {"width", 20.0},
                     {"height", 24.0},
                     {"rotation", 0.0},
                     {"opacity", 1.0},
                     {"fill", "#0072b2"},
                     {"fillRule", "evenodd"},
                     {"strokeStyle", {{"color", "#0072b2"}, {"width", 0.2}}}};
        look.update(c.changes);
        json paths = json::array();
        for (const auto& k : corners) {
            json path = look;
            std::string d;
            core::append_polyline_text(d, 4, true, [&](std::size_t i) {
                return std::pair{k[2 * i], k[2 * i + 1]};
            });
            path["d"] = d;
            paths.push_back(std::move(path));
        }
        json bars = paths[0];
        core::make_bars_node(bars, {corners[0][0], corners[0][1], corners[0][2], corners[0][3], corners[0][4],
                                    corners[0][5], corners[0][6], corners[0][7]});
        for (std::size_t b = 1; b < corners.size(); ++b)
            core::append_bar(bars, {corners[b][0], corners[b][1], corners[b][2], corners[b][3], corners[b][4],
                                    corners[b][5], corners[b][6], corners[b][7]});
        const auto document = [](json children) {
            core::SceneDocument doc = canvas(24, 24);
            doc.background = std::make_shared<const json>("#ffffff");
            doc.elements.push_back(std::make_shared<const core::SceneItem>(
                json{{"kind", "group"}, {"width", 24}, {"height", 24}, {"children", std::move(children)}}));
            return doc;
        };
        const core::SceneDocument unpacked = document(paths), packed = document(json::array({bars}));
        auto png = render::export_png(unpacked, 96), packed_png = render::export_png(packed, 96);
        ASSERT_TRUE(png.ok() && packed_png.ok()) << c.name;
        EXPECT_EQ(packed_png.value(), png.value()) << c.name;
        auto pdf = render::export_pdf(unpacked), packed_pdf = render::export_pdf(packed);
        ASSERT_TRUE(pdf.ok() && packed_pdf.ok()) << c.name;
        EXPECT_EQ(packed_pdf.value(), pdf.value()) << c.name;
    }
}

namespace {

// The page's drawing in a PDF written by the export: every stream's bytes, inflated where they are
// compressed, one after the other.
std::string pdf_streams(const std::string& pdf) {
    std::string out;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (std::size_t at = pdf.find("stream"); at != std::string::npos; at = pdf.find("stream", at)) {
        std::size_t begin = at + 6;
        if (begin < pdf.size() && pdf[begin] == '\r')
            ++begin;
        if (begin >= pdf.size() || pdf[begin] != '\n' || (at >= 3 && pdf.compare(at - 3, 3, "end") == 0)) {
            at = begin;
            continue;
        }
        ++begin;
        const std::size_t end = pdf.find("endstream", begin);
        if (end == std::string::npos)
            break;
        const std::string packed = pdf.substr(begin, end - begin);
        std::string text(packed.size() * 8 + 1024, '\0');
        for (;;) {
            std::size_t got = 0;
            const libdeflate_result r =
                libdeflate_zlib_decompress(d, packed.data(), packed.size(), text.data(), text.size(), &got);
            if (r == LIBDEFLATE_INSUFFICIENT_SPACE) {
                text.resize(text.size() * 2);
                continue;
            }
            text = r == LIBDEFLATE_SUCCESS ? text.substr(0, got) : packed;
            break;
        }
        out += text;
        out += '\n';
        at = end + 9;
    }
    libdeflate_free_decompressor(d);
    return out;
}

// How many times `op` stands as an operator (a word of its own) in content text.
std::size_t count_operator(const std::string& content, const std::string& op) {
    std::size_t count = 0;
    auto separator = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t at = content.find(op); at != std::string::npos; at = content.find(op, at + 1))
        if ((at == 0 || separator(content[at - 1])) &&
            (at + op.size() == content.size() || separator(content[at + op.size()])))
            ++count;
    return count;
}

// `count` short strokes on a ring of radius 20 about (30, 30) inside a group clipped by a polygon of
// `sides` sides of the given radius about the same centre (a round plot area, as a polar plot's) or by its
// box.
core::SceneDocument strokes_in_a_clip(int count, int sides, bool round, double radius = 29) {
    core::SceneDocument doc = canvas(60, 60);
    json children = json::array();
    for (int i = 0; i < count; ++i) {
        const double a = 6.283185307179586 * i / count;
        children.push_back({{"kind", "path"},
                            {"x", 28 + 20 * std::cos(a)},
                            {"y", 28 + 20 * std::sin(a)},
                            {"width", 4},
                            {"height", 4},
                            {"d", "M0 0L4 4"},
                            {"strokeStyle", {{"color", "#0072b2"}, {"width", 0.3}}}});
    }
    std::string clip = round ? "" : "M0 0L60 0L60 60L0 60Z";
    for (int k = 0; round && k < sides; ++k) {
        const double a = 6.283185307179586 * k / sides;
        clip += (k ? "L" : "M") + std::to_string(30 + radius * std::cos(a)) + " " +
                std::to_string(30 + radius * std::sin(a));
    }
    if (round)
        clip += "Z";
    doc.elements.push_back(std::make_shared<const core::SceneItem>(json{{"kind", "group"},
                                                                        {"x", 0},
                                                                        {"y", 0},
                                                                        {"width", 60},
                                                                        {"height", 60},
                                                                        {"contentWidth", 60},
                                                                        {"contentHeight", 60},
                                                                        {"clipPath", {{"d", clip}}},
                                                                        {"children", children}}));
    return doc;
}

} // namespace

// The drawing library cuts a clip down to each drawing's extent and writes the cut clip before it on a
// page: a path whose ink lies inside a clip other than an upright rectangle (a polar plot's round area and
// its thousands of error bars) is drawn without it, as the library itself drops a rectangle around the
// drawing, so that the clip's path is not written once per shape. Every stroke is still drawn, and a path
// that reaches the clip's edge keeps it.
TEST(PdfExport, PathsInsideARoundClipAreNotClippedAgainEachOnItsOwn) {
    for (int count : {3, 200}) {
        auto pdf = render::export_pdf(strokes_in_a_clip(count, 90, true));
        ASSERT_TRUE(pdf.ok()) << pdf.error().message;
        const std::string content = pdf_streams(pdf.value());
        EXPECT_EQ(count_operator(content, "S"), static_cast<std::size_t>(count));
        EXPECT_EQ(count_operator(content, "W") + count_operator(content, "W*"), 0u) << count;
        // Each stroke's one segment, and no side of the clip.
        EXPECT_EQ(count_operator(content, "l"), static_cast<std::size_t>(count)) << count;
    }
    // Strokes that cross the clip's edge (a ring of radius 20 in a clip of radius 21: the ones along the
    // radius) keep it, and the others are still drawn.
    auto crossing = render::export_pdf(strokes_in_a_clip(40, 90, true, 21));
    ASSERT_TRUE(crossing.ok()) << crossing.error().message;
    const std::string content = pdf_streams(crossing.value());
    EXPECT_EQ(count_operator(content, "S"), 40u);
    EXPECT_GE(count_operator(content, "W") + count_operator(content, "W*"), 2u);
}

// A page of more runs and glyphs than one block of the writer's records holds, in two stretches of text (a
// path between them), each a placeholder whose runs the writer releases as it writes them: every label is
// set, each on its own line with all its glyphs.
TEST(PdfExport, EveryGlyphOfALargePageIsSetAsItsRecordsAreReleased) {
    core::SceneDocument doc = canvas(200, 720);
    const std::string bytes = fixtures::read_font_fixture("DejaVuSans.ttf");
    const std::string key = core::font_face_key(bytes);
    doc.fonts[key] = core::EmbeddedFont{std::make_shared<const std::string>(bytes), "DejaVu Sans", 0};
    constexpr int kLabels = 4400;
    for (int i = 0; i < kLabels; ++i) {
        if (i == kLabels / 2)
            doc.elements.push_back(std::make_shared<const core::SceneItem>(
                json{{"kind", "path"},
                     {"x", 0},
                     {"y", 0},
                     {"width", 10},
                     {"height", 10},
                     {"d", "M0 0L10 10"},
                     {"strokeStyle", {{"color", "#000000"}, {"width", 0.3}}}}));
        char label[8];
        std::snprintf(label, sizeof label, "w%04d", i);
        json run = {{"kind", "glyph"},   {"content", label}, {"x", 0.0},          {"baseline", 1.6},
                    {"fontFamily", key}, {"fontSize", 2.0},  {"color", "#000000"}};
        doc.elements.push_back(std::make_shared<const core::SceneItem>(json{{"kind", "text"},
                                                                            {"x", 2 + (i % 20) * 9.5},
                                                                            {"y", 2 + (i / 20) * 3.2},
                                                                            {"width", 8},
                                                                            {"height", 2},
                                                                            {"runs", json::array({run})}}));
    }
    auto pdf = render::export_pdf(doc, {}, 1, 1);
    ASSERT_TRUE(pdf.ok()) << pdf.error().message;
    const std::string content = pdf_streams(pdf.value());
    EXPECT_EQ(count_operator(content, "Tm"), static_cast<std::size_t>(kLabels));
    // The glyph codes shown: four hexadecimal digits each, in the strings of the show operators' arrays.
    std::size_t digits = 0;
    for (std::size_t open = content.find('['); open != std::string::npos; open = content.find('[', open)) {
        const std::size_t close = content.find(']', open);
        if (close == std::string::npos)
            break;
        if (content.compare(close, 4, "] TJ") != 0) { // not a show operator's (the font files' bytes)
            ++open;
            continue;
        }
        bool in_string = false;
        for (std::size_t at = open; at < close; ++at) {
            if (content[at] == '<' || content[at] == '>')
                in_string = content[at] == '<';
            else if (in_string && std::isxdigit(static_cast<unsigned char>(content[at])))
                ++digits;
        }
        open = close;
    }
    EXPECT_EQ(digits, 4u * 5 * kLabels);
}
