#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fonts/font_context.hpp"
#include "core/fonts/text_items.hpp"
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

// The items of a formula laid out with the built-in faces.
json formula_items(const json& args) {
    quivane::core::FontContext fonts(false);
    std::vector<quivane::core::Diagnostic> warnings;
    auto formula = quivane::core::layout_formula(args, fonts, warnings, "doc.qui", {});
    EXPECT_TRUE(formula.ok());
    return formula.ok() ? formula.value()["items"] : json::array();
}

// The command letters and the numbers of path data, in order.
struct PathParts {
    std::string commands;
    std::vector<double> numbers;
};
PathParts path_parts(std::string_view d) {
    PathParts out;
    for (std::size_t at = 0; at < d.size();) {
        const char c = d[at];
        if (std::isalpha(static_cast<unsigned char>(c))) {
            out.commands += c;
            ++at;
        } else if (c == ' ') {
            ++at;
        } else {
            const std::size_t end = d.find_first_of(" MLQCZ", at + 1);
            out.numbers.push_back(std::stod(std::string(d.substr(at, end - at))));
            at = end == std::string_view::npos ? d.size() : end;
        }
    }
    return out;
}

// The value of attribute `name` in the first element of `markup` that has it.
std::string attribute(std::string_view markup, std::string_view name) {
    const std::string key = " " + std::string(name) + "=\"";
    const std::size_t at = markup.find(key);
    if (at == std::string_view::npos)
        return "";
    const std::size_t from = at + key.size();
    return std::string(markup.substr(from, markup.find('"', from) - from));
}

// The definition among `defs` whose id is `id`.
std::string definition(const SvgDefinitions& defs, std::string_view id) {
    for (const std::string& d : defs)
        if (attribute(d, "id") == id)
            return d;
    return "";
}

TEST(SvgTextItems, FormulaGlyphIsAReferenceToItsOutlineAtItsSize) {
    json item = formula_items({{"content", "x"}})[0];
    const json outline = item.at(quivane::core::kGlyphOutline);
    SvgDefinitions defs;
    std::string out;
    ASSERT_TRUE(append_svg_text_item(out, item, defs).ok());
    // The outline in font units, then that outline scaled to the glyph's size, then a placement at its
    // origin.
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_TRUE(defs[0].starts_with("<path id=\"glyph-0\" d=\"M")) << defs[0];
    EXPECT_TRUE(defs[0].ends_with("\" stroke=\"none\"/>")) << defs[0];
    EXPECT_EQ(defs[1], "<use id=\"glyph-1\" xlink:href=\"#glyph-0\" transform=\"scale(0.00352777777778 "
                       "-0.00352777777778)\"/>");
    EXPECT_EQ(out, "<use xlink:href=\"#glyph-1\" x=\"" + format_svg_number(outline[3].get<double>()) +
                       "\" y=\"" + format_svg_number(outline[4].get<double>()) + "\" fill=\"#000000\"/>");
    // A translucent occurrence carries its opacity, and its colour's.
    item["fill"] = "#ff000080";
    item["opacity"] = 0.5;
    out.clear();
    ASSERT_TRUE(append_svg_text_item(out, item, defs).ok());
    EXPECT_EQ(defs.size(), 2u);
    EXPECT_NE(out.find(" fill=\"#ff0000\" fill-opacity=\"0.50196"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with(" opacity=\"0.5\"/>")) << out;
    // An outline moved to a place that is not finite has numbers without an SVG form, as path data would.
    item[quivane::core::kGlyphOutline][3] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(markup(item), "error: " + non_finite_svg_error().message);
}

TEST(SvgTextItems, EachGlyphOutlineIsDefinedOnceAndEachSizeOnce) {
    // x twice at 10 pt and once as a superscript, x again at 14 pt, and y once: two outlines, four sizes.
    json items = formula_items({{"content", "x x^{x}"}});
    for (const json& more : formula_items({{"content", "xy"}, {"font_size", 4.9389}}))
        items.push_back(more);
    SvgDefinitions defs;
    std::string out;
    for (const json& item : items)
        ASSERT_TRUE(append_svg_text_item(out, item, defs).ok());
    std::size_t outlines = 0, sizes = 0;
    for (const std::string& d : defs) {
        outlines += d.starts_with("<path id=");
        sizes += d.starts_with("<use id=");
    }
    EXPECT_EQ(outlines, 2u);
    EXPECT_EQ(sizes, 4u);
    EXPECT_EQ(defs.size(), outlines + sizes);
    // Each occurrence is a reference that draws the outline its path data would: every point of the outline
    // in font units, scaled by its definition and moved to the reference's place, lands where the path data
    // puts it (to the millionth of a millimetre that the file keeps).
    std::size_t at = 0, placed = 0;
    for (const json& item : items) {
        const std::size_t end = out.find("/>", at) + 2;
        const std::string use = out.substr(at, end - at);
        at = end;
        const std::string sized = definition(defs, attribute(use, "xlink:href").substr(1));
        const std::string outline = definition(defs, attribute(sized, "xlink:href").substr(1));
        ASSERT_FALSE(outline.empty()) << use;
        const std::string scale = attribute(sized, "transform");
        ASSERT_TRUE(scale.starts_with("scale(")) << sized;
        const double s = std::stod(scale.substr(6));
        const double x = std::stod(attribute(use, "x")), y = std::stod(attribute(use, "y"));
        const PathParts units = path_parts(attribute(outline, "d"));
        const PathParts page =
            path_parts(quivane::core::glyph_outline_path_data(item.at(quivane::core::kGlyphOutline)));
        ASSERT_EQ(units.commands, page.commands);
        ASSERT_EQ(units.numbers.size(), page.numbers.size());
        for (std::size_t k = 0; k + 1 < units.numbers.size(); k += 2) {
            EXPECT_NEAR(units.numbers[k] * s + x, page.numbers[k], 1e-6) << use << " point " << k / 2;
            EXPECT_NEAR(y - units.numbers[k + 1] * s, page.numbers[k + 1], 1e-6) << use << " point " << k / 2;
        }
        ++placed;
    }
    EXPECT_EQ(placed, 5u);
    EXPECT_EQ(at, out.size());
}

TEST(SvgTextItems, DrawingModulesAndStrokedGlyphsKeepTheOutlineAsPathData) {
    json item = formula_items({{"content", "x"}})[0];
    const std::string d = quivane::core::glyph_outline_path_data(item.at(quivane::core::kGlyphOutline));
    ASSERT_FALSE(d.empty());
    std::string written; // the path data as the file holds it, rounded to 1e-6
    append_svg_path_data(written, d);
    DrawingRoad road;
    SvgDefinitions drawing;
    drawing.drawing = &road;
    std::string out;
    ASSERT_TRUE(append_svg_text_item(out, item, drawing).ok());
    EXPECT_EQ(out, "<path d=\"" + written +
                       "\" fill=\"#000000\" stroke=\"none\" stroke-width=\"0\" opacity=\"1\"/>");
    EXPECT_TRUE(drawing.empty());
    // A stroke's width would be scaled with a definition of the outline: the stroked glyph stands as it is.
    item["stroke"] = "#0000ff";
    item["strokeWidth"] = 0.1;
    EXPECT_EQ(markup(item),
              "<path d=\"" + written +
                  "\" fill=\"#000000\" stroke=\"#0000ff\" stroke-width=\"0.1\" opacity=\"1\"/>");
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

    // The walk that lists both the glyphs' faces and the images' lists what the two walks list one after
    // the other: a glyph's face wherever it lies over an image's face of the same family, and an image's
    // first listing of a family over a later one.
    json both = node;
    const json image_first = {
        {"kind", "image"},
        {"svgFonts", json::array({{{"faces", json::array({"F", "I"})}, {"weight", 300}},
                                  {{"faces", json::array({"I", 5})}, {"italic", true}}})}};
    both["children"].insert(both["children"].begin(), image_first);
    both["children"].push_back(
        {{"kind", "image"},
         {"svgFonts", json::array({{{"faces", json::array({"H", "J"})}, {"weight", 900}}})}});
    UsedFontFaces apart, together;
    collect_used_font_faces(both, apart);
    collect_image_font_faces(both, apart);
    EXPECT_TRUE(collect_font_faces(both, together)) << "the formula among the text's runs";
    ASSERT_EQ(together.size(), 5u);
    for (const auto& [family, face] : apart) {
        ASSERT_TRUE(together.count(family)) << family;
        EXPECT_EQ(together[family].weight, face.weight) << family;
        EXPECT_EQ(together[family].italic, face.italic) << family;
    }
    EXPECT_EQ(together["F"].weight, 700);
    EXPECT_EQ(together["I"].weight, 300);
    EXPECT_FALSE(together["I"].italic);
    EXPECT_EQ(together["H"].weight, 0);

    // The walk for the drawing modules lists the same families in the same order, whichever of a few
    // families the glyph items named just before.
    json again = both;
    again["children"].push_back({{"kind", "text"},
                                 {"runs", json::array({{{"kind", "glyph"}, {"fontFamily", "K"}},
                                                       {{"kind", "glyph"}, {"fontFamily", "F"}},
                                                       {{"kind", "glyph"}, {"fontFamily", "K"}},
                                                       {{"kind", "glyph"}, {"fontFamily", "A"}},
                                                       {{"kind", "glyph"}, {"fontFamily", "B"}},
                                                       {{"kind", "glyph"}, {"fontFamily", "C"}},
                                                       {{"kind", "glyph"}, {"fontFamily", "D"}},
                                                       {{"kind", "glyph"}, {"fontFamily", "K"}}})}});
    UsedFontFaces faces_again;
    FontFamilyWalk walk;
    EXPECT_TRUE(collect_font_faces(again, faces_again));
    EXPECT_TRUE(collect_font_families(again, walk));
    std::vector<std::string> want, got(walk.families.begin(), walk.families.end());
    for (const auto& [family, face] : faces_again)
        want.push_back(family);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.size(), 10u);

    // Runs as layout makes them (packed binary values) name their families to both walks alike.
    quivane::core::FontContext ctx(false);
    ctx.fonts["P"] = quivane::core::make_font_record("not a font", "Packed Family");
    const quivane::core::GlyphRun packed_run{"p", 0, 2, 3, "#000000", 4, 400, false};
    json packed = again;
    packed["children"].push_back(
        {{"kind", "text"},
         {"runs", json::array({quivane::core::make_packed_glyph_item(ctx, "P", packed_run)})}});
    UsedFontFaces packed_faces;
    FontFamilyWalk packed_walk;
    collect_font_faces(packed, packed_faces);
    collect_font_families(packed, packed_walk);
    EXPECT_TRUE(packed_faces.count("P"));
    EXPECT_TRUE(packed_walk.families.count("P"));
    EXPECT_EQ(packed_walk.families.size(), packed_faces.size());

    both["children"][2]["runs"].erase(2);
    EXPECT_FALSE(collect_font_faces(both, together));
    FontFamilyWalk without_formula;
    EXPECT_FALSE(collect_font_families(both, without_formula));
}

} // namespace
