#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/draw/draw_module.hpp"
#include "render/draw/pdf_text_layer.hpp"
#include "render/native/export.hpp"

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
    json cjk = {{"kind", "formula"}, {"width", 4}, {"height", 2}, {"source", "中"}};
    std::string layer = layer_of(cjk);
    EXPECT_NE(layer.find("<FEFF4E2D>"), std::string::npos) << layer; // the actual text keeps the character
    EXPECT_NE(layer.find("<0078> Tj"), std::string::npos) << layer;  // drawn with the glyph of x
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
