#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fonts/font_context.hpp"
#include "core/formula/layout_formula.hpp"
#include "render/lib/svg_writer.hpp"

namespace {

using nlohmann::json;
using namespace quivane::render;

std::string markup(const json& item) {
    SvgDefinitions defs;
    std::string out;
    auto status = append_svg_text_item(out, item, defs);
    return status.ok() ? out : "error: " + status.error().message;
}

TEST(SvgTextItems, EachKindWithItsDefaults) {
    struct Case {
        json item;
        std::string expected;
    };
    const Case cases[] = {
        {{{"kind", "box"}},
         R"(<rect data-missing-glyph="true" x="0" y="0" width="2" height="3" fill="none" stroke="#000000" stroke-width="0.15"/>)"},
        {{{"kind", "glyph"}, {"content", "a<"}, {"fontWeight", 700.7}},
         R"(<text x="0" y="0" font-family="" font-size="3" font-weight="700.7" font-style="normal" fill="#000000" xml:space="preserve">a&lt;</text>)"},
        // A right-to-left run keeps its logical text between two right-to-left marks, so its edge spaces
        // stay where layout put them; any other direction value writes the text as it is.
        {{{"kind", "glyph"}, {"content", "\u05E9\u05DC\u05D5\u05DD "}, {"direction", "rtl"}},
         "<text x=\"0\" y=\"0\" font-family=\"\" font-size=\"3\" font-weight=\"400\" font-style=\"normal\" "
         "fill=\"#000000\" xml:space=\"preserve\">\u200F\u05E9\u05DC\u05D5\u05DD \u200F</text>"},
        {{{"kind", "glyph"}, {"content", "ab "}, {"direction", "ltr"}},
         R"(<text x="0" y="0" font-family="" font-size="3" font-weight="400" font-style="normal" fill="#000000" xml:space="preserve">ab </text>)"},
        {{{"kind", "rule"}, {"x", 1}, {"y", 2}, {"width", 3}, {"color", "#FF0000"}},
         "<rect x='1' y='2' width='3' height='0' fill='#ff0000' opacity='1'/>"},
        {{{"kind", "rule"}, {"dashed", "true"}},
         "<rect x='0' y='0' width='0' height='0' fill='#000000' opacity='1'/>"},
        {{{"kind", "rule"}, {"dashed", true}, {"width", 5}},
         "<path d='M0 0h5' stroke='#000000' stroke-width='0.1' stroke-dasharray='0.3 0.2' "
         "opacity='1'/>"},
        {{{"kind", "path"}, {"d", "M0 0L1 1Z"}, {"fill", "#00ff00"}, {"opacity", 0.5}},
         R"(<path d="M0 0L1 1Z" fill="#00ff00" stroke="none" stroke-width="0" opacity="0.5"/>)"},
        {{{"kind", "formula"}},
         R"x(<g transform="translate(0 0)" data-latex-source=""><title></title></g>)x"},
        {{{"kind", "formula"},
          {"x", 2},
          {"y", 3},
          {"source", "a<b&'"},
          {"items", json::array({{{"kind", "box"}}})}},
         R"x(<g transform="translate(2 3)" data-latex-source="a&lt;b&amp;'"><title>a&lt;b&amp;'</title><rect data-missing-glyph="true" x="0" y="0" width="2" height="3" fill="none" stroke="#000000" stroke-width="0.15"/></g>)x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(markup(c.item), c.expected) << c.item.dump();
}

TEST(SvgTextItems, GlyphOutlineKeptByReferenceIsWrittenAsItsPathData) {
    quivane::core::FontContext fonts(false);
    std::vector<quivane::core::Diagnostic> warnings;
    auto formula = quivane::core::layout_formula({{"content", "x"}}, fonts, warnings, "doc.qui", {});
    ASSERT_TRUE(formula.ok());
    json item = formula.value()["items"][0];
    const json outline = item.at(quivane::core::kGlyphOutline);
    const std::string d = quivane::core::glyph_outline_path_data(outline);
    ASSERT_FALSE(d.empty());
    std::string written; // the path data as the file holds it, rounded to 1e-6
    quivane::render::append_svg_path_data(written, d);
    EXPECT_EQ(markup(item), "<path d=\"" + written +
                                "\" fill=\"#000000\" stroke=\"none\" stroke-width=\"0\" opacity=\"1\"/>");
    // An outline moved to a place that is not finite has numbers without an SVG form, as path data would.
    item[quivane::core::kGlyphOutline][3] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(markup(item), "error: " + non_finite_svg_error().message);
}

TEST(SvgTextItems, UnknownKindsGoToTheNodeWriter) {
    EXPECT_EQ(markup({{"kind", "nonsense"}}), "error: 未知 Scene 对象：nonsense");
    EXPECT_EQ(markup({{"kind", "formula"}, {"items", json::array({{{"kind", "nonsense"}}})}}),
              "error: 未知 Scene 对象：nonsense");
}

TEST(SvgTextItems, UsedFontFacesWalkChildrenRunsAndItems) {
    const json node = {
        {"kind", "group"},
        {"children",
         json::array(
             {{{"kind", "glyph"}, {"fontFamily", "F"}, {"fontWeight", 400}},
              {{"kind", "text"},
               {"runs",
                json::array(
                    {{{"kind", "glyph"}, {"fontFamily", "F"}, {"fontWeight", 700}, {"fontItalic", true}},
                     {{"kind", "glyph"}, {"fontWeight", 100}},
                     {{"kind", "formula"},
                      {"items",
                       json::array({{{"kind", "glyph"}, {"fontFamily", "G"}, {"fontWeight", 100000}},
                                    {{"kind", "glyph"}, {"fontFamily", "H"}, {"fontWeight", -5}}})}}})}}})}};
    UsedFontFaces faces;
    collect_used_font_faces(node, faces);
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(faces["F"].weight, 700);
    EXPECT_TRUE(faces["F"].italic);
    EXPECT_EQ(faces["G"].weight, 65535);
    EXPECT_EQ(faces["H"].weight, 0);
    EXPECT_FALSE(faces["H"].italic);
}

} // namespace
