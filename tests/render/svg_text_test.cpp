/*
 * Pins the SVG written for text runs, and the font faces embedded with them, down to the exact
 * markup. Single items go straight through append_svg_text_item, while whole scenes go through
 * render_svg_document, whose result then serves as the reference for the routes that hand the
 * drawing or the head to a sink in pieces. Joined in the order head, content, tail, those parts
 * must give the reference again. An error returned by a sink has to reach the caller with its
 * message unchanged.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/fonts/font_subset.hpp"
#include "core/util/base64.hpp"
#include "render/lib/render.hpp"
#include "render/lib/svg_writer.hpp"
#include "tests/render/svg_pieces.hpp"

using nlohmann::json;
using namespace quivane;
using render::SvgDefinitions;

namespace {

// Starts from empty definitions on every call, so no row can depend on what an earlier one
// defined. A failed write is recorded without stopping the test, and whatever was appended up to
// then is returned for the comparison.
std::string item_markup(const json& item) {
    SvgDefinitions defs;
    std::string out;
    auto status = render::append_svg_text_item(out, item, defs);
    EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().message);
    return out;
}

TEST(SvgText, ItemMarkup) {
    struct Row {
        json item;
        std::string markup;
    };
    // Rows with little more than a kind pin the defaults, such as size 3 and weight 400 for a
    // glyph. A glyph takes its y from "baseline", a formula from "y". Only a boolean "dashed"
    // gives the dashed path: the string "true" still draws the solid rectangle. Double quotes
    // become &quot; in glyph content, while the apostrophe in a formula's source stays as it is,
    // since its attribute is double-quoted.
    const std::vector<Row> rows = {
        {{{"kind", "glyph"},
          {"x", 1.5},
          {"baseline", 3.0},
          {"fontFamily", "QuiVane_0123456789abcdef"},
          {"fontSize", 3.5},
          {"fontWeight", 700.7},
          {"fontItalic", true},
          {"color", "#FF0000"},
          {"content", "a<b & \"c\""}},
         "<text x=\"1.5\" y=\"3\" font-family=\"QuiVane_0123456789abcdef\" font-size=\"3.5\" "
         "font-weight=\"700.7\" "
         "font-style=\"italic\" fill=\"#ff0000\" xml:space=\"preserve\">a&lt;b &amp; &quot;c&quot;</text>"},
        {{{"kind", "glyph"}},
         "<text x=\"0\" y=\"0\" font-family=\"\" font-size=\"3\" font-weight=\"400\" font-style=\"normal\" "
         "fill=\"#000000\" xml:space=\"preserve\"></text>"},
        {{{"kind", "box"}},
         "<rect data-missing-glyph=\"true\" x=\"0\" y=\"0\" width=\"2\" height=\"3\" fill=\"none\" "
         "stroke=\"#000000\" stroke-width=\"0.15\"/>"},
        {{{"kind", "rule"}, {"x", 1}, {"width", 4}, {"height", 0.5}},
         "<rect x='1' y='0' width='4' height='0.5' fill='#000000' opacity='1'/>"},
        {{{"kind", "rule"}, {"dashed", true}},
         "<path d='M0 0h0' stroke='#000000' stroke-width='0.1' stroke-dasharray='0.3 0.2' "
         "opacity='1'/>"},
        {{{"kind", "rule"}, {"dashed", "true"}},
         "<rect x='0' y='0' width='0' height='0' fill='#000000' opacity='1'/>"},
        {{{"kind", "path"}, {"d", "M0,0 L1,1"}},
         "<path d=\"M0,0 L1,1\" fill=\"#000000\" stroke=\"none\" stroke-width=\"0\" opacity=\"1\"/>"},
        {{{"kind", "formula"}}, "<g transform=\"translate(0 0)\" data-latex-source=\"\"><title></title></g>"},
        {{{"kind", "formula"},
          {"x", 2},
          {"y", 1},
          {"source", "a<b&c'"},
          {"items", json::array({{{"kind", "box"}}})}},
         "<g transform=\"translate(2 1)\" data-latex-source=\"a&lt;b&amp;c'\"><title>a&lt;b&amp;c'</title>"
         "<rect data-missing-glyph=\"true\" x=\"0\" y=\"0\" width=\"2\" height=\"3\" fill=\"none\" "
         "stroke=\"#000000\" stroke-width=\"0.15\"/></g>"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(item_markup(row.item), row.markup) << row.item.dump();

    // A kind the writer does not know is an error that names it, not an item silently left out.
    SvgDefinitions defs;
    std::string out;
    auto unknown = render::append_svg_text_item(out, json{{"kind", "nonsense"}}, defs);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "未知 Scene 对象：nonsense");
}

TEST(SvgText, UsedFontFaces) {
    // F occurs twice, upright at 400 inside the text and italic at 700.9 beside it, and must end
    // as one entry. G sits two levels down, in a formula among the runs, so the walk has to enter
    // "children", "runs" and "items". The glyph without a family must add no entry, which leaves
    // three.
    json tree = {
        {"kind", "group"},
        {"children",
         json::array({{{"kind", "text"},
                       {"runs", json::array({{{"kind", "glyph"}, {"fontFamily", "F"}, {"fontWeight", 400}},
                                             {{"kind", "glyph"}},
                                             {{"kind", "formula"},
                                              {"items", json::array({{{"kind", "glyph"},
                                                                      {"fontFamily", "G"},
                                                                      {"fontWeight", 100000}}})}}})}},
                      {{"kind", "glyph"}, {"fontFamily", "F"}, {"fontWeight", 700.9}, {"fontItalic", true}},
                      {{"kind", "glyph"}, {"fontFamily", "H"}, {"fontWeight", -5}}})}};
    render::UsedFontFaces faces;
    render::collect_used_font_faces(tree, faces);
    ASSERT_EQ(faces.size(), 3u);
    // The fraction is dropped, not rounded: 700.9 gives 700.
    EXPECT_EQ(faces["F"].weight, 700);
    EXPECT_TRUE(faces["F"].italic);
    // Weights are held within 0 to 65535, so 100000 ends at the upper bound and the -5 of H at the
    // lower.
    EXPECT_EQ(faces["G"].weight, 65535);
    EXPECT_EQ(faces["H"].weight, 0);
}

TEST(SvgText, TextNodeAndFontFaceRule) {
    core::SceneDocument doc;
    // A canvas whose size is not positive and finite is refused, so the size has to be set before
    // rendering.
    doc.width_mm = 20;
    doc.height_mm = 10;
    json text = {
        {"kind", "text"},
        {"id", ""},
        {"x", 1.0},
        {"y", 2.0},
        {"width", 4.0},
        {"height", 2.0},
        {"rotation", 0.0},
        {"opacity", 1.0},
        {"runs",
         json::array(
             {{{"kind", "glyph"}, {"fontFamily", "QuiVane_f"}, {"fontWeight", 700}, {"content", "x"}}})}};
    doc.elements.push_back(std::make_shared<const core::SceneItem>(text));
    // The leading "OTTO" is the signature of an OpenType font with CFF outlines, hence font/otf in
    // the rule. Six bytes make exactly eight Base64 characters, T1RUT2Fi, with no padding.
    doc.fonts["QuiVane_f"] = core::EmbeddedFont{std::make_shared<const std::string>("OTTOab"), "Fam", 0};
    doc.fonts["QuiVane_unused"] = core::EmbeddedFont{std::make_shared<const std::string>("xyz"), "Other", 0};
    auto svg = render::render_svg_document(doc, true);
    ASSERT_TRUE(svg.ok());
    // The search text runs from the opening to the closing style tag, so it also proves that
    // QuiVane_unused, which no run names, gets no rule.
    EXPECT_NE(svg->find("<style>@font-face{font-family:'QuiVane_f';font-weight:700;font-style:normal;"
                        "src:url(data:font/otf;base64,T1RUT2Fi)}</style>"),
              std::string::npos)
        << *svg;
    // An empty id still writes its attribute, while rotation 0 and opacity 1 write nothing. The
    // face's own family name, Fam, follows the embedded one as a fallback.
    EXPECT_NE(svg->find("<g data-id=\"\" transform=\"translate(1 2)\">"
                        "<text x=\"0\" y=\"0\" font-family=\"'QuiVane_f', 'Fam'\""),
              std::string::npos)
        << *svg;
    // With false as the second argument the style element stays but holds no rules.
    auto plain = render::render_svg_document(doc, false);
    ASSERT_TRUE(plain.ok());
    EXPECT_NE(plain->find("<style></style>"), std::string::npos);
}

// A document written in pieces, however small, gives the bytes of the whole: the pieces leave the
// writer between the runs of a text and between top-level nodes, in order, and never before the head.
TEST(SvgText, DrawingSpilledInPiecesMakesTheSameDocument) {
    core::SceneDocument doc;
    doc.width_mm = 20;
    doc.height_mm = 10;
    json runs = json::array();
    // Three passes of a glyph and a formula give six runs, the count that the threshold of one
    // byte relies on below.
    for (int i = 0; i < 3; ++i) {
        runs.push_back({{"kind", "glyph"}, {"x", i}, {"fontFamily", "QuiVane_f"}, {"content", "x"}});
        runs.push_back({{"kind", "formula"},
                        {"x", i + 0.5},
                        {"source", "x"},
                        {"items", json::array({{{"kind", "path"}, {"d", "M0 0L1 1"}}})}});
    }
    json text = {{"kind", "text"}, {"id", "t"}, {"width", 4.0}, {"height", 2.0}, {"runs", runs}};
    json box = {{"kind", "rect"}, {"id", "r"}, {"width", 1.0}, {"height", 1.0}};
    doc.elements.push_back(std::make_shared<const core::SceneItem>(text));
    doc.elements.push_back(std::make_shared<const core::SceneItem>(box));
    doc.fonts["QuiVane_f"] = core::EmbeddedFont{std::make_shared<const std::string>("OTTOab"), "Fam", 0};
    auto whole = render::render_svg_document(doc, true);
    ASSERT_TRUE(whole.ok());

    // The last threshold, 1 MiB, is larger than this document, so nothing is spilled and the
    // joined text comes wholly from what the writer still holds at the end.
    for (std::size_t threshold : {std::size_t{1}, std::size_t{200}, std::size_t{1} << 20}) {
        const auto [pieces, joined] = svg_test::write_svg_in_pieces(doc, threshold);
        for (const std::string& piece : pieces)
            EXPECT_GE(piece.size(), threshold);
        EXPECT_EQ(joined, *whole) << threshold;
        // With a threshold of one byte: a piece after each of the six runs, after the text's closing tag and
        // after the rectangle; with a large one, none.
        if (threshold == 1)
            EXPECT_EQ(pieces.size(), 8u);
        else if (threshold == 200)
            EXPECT_TRUE(pieces.size() > 1 && pieces.size() < 8) << pieces.size();
        else
            EXPECT_TRUE(pieces.empty());
    }

    // A threshold of one byte makes sure the sink is called, so its refusal must fail the whole
    // render.
    auto refused = render::render_svg_document_parts(
        doc, true, {},
        [](std::string_view) -> core::Status {
            return core::new_diagnostic("E_RENDER", "disk full", "", core::Loc{});
        },
        1);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "disk full");
}

// The SVG file is written with its faces' Base64 made piece by piece into a bounded buffer: the pieces joined
// are the whole document, byte for byte, whose style text holds each face, in family order, under its
// escaped name: a face reduced to the characters its text shows, and one that the subsetter refuses whole,
// larger than many buffers and of a length that is no multiple of three.
TEST(SvgText, HeadWrittenInPiecesMakesTheSameDocument) {
    // Binary mode keeps the font's bytes unchanged. A file that cannot be opened yields an empty
    // string, which the size check below turns into a clear failure.
    std::ifstream in(std::string(QUIVANE_FIXTURES) + "/fonts/DejaVuSans.ttf", std::ios::binary);
    auto ttf = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                                   std::istreambuf_iterator<char>());
    ASSERT_GT(ttf->size(), std::size_t{200000});
    std::string otf_bytes = "OTTO";
    // The length, not i, ends the loop, at 300001 bytes: one more than a multiple of three, so the
    // Base64 ends in "==". The filler repeats only every 251 bytes, so a piece lost, doubled or
    // shifted at a 64 KiB boundary changes the text.
    for (std::size_t i = 0; otf_bytes.size() < 300001; ++i)
        otf_bytes += static_cast<char>(i * 131 % 251);
    auto otf = std::make_shared<const std::string>(std::move(otf_bytes));

    core::SceneDocument doc;
    doc.width_mm = 20;
    doc.height_mm = 10;
    // Holds characters special to CSS and to XML. In the rule the quote becomes \27 and the
    // backslash \5c, each followed by a space, because the next letters, a and b, are hexadecimal
    // digits and would otherwise be read as part of the escape. The markup characters then become
    // entities.
    const std::string quoted = "Q'a\\b<&>";
    json runs = json::array(
        {{{"kind", "glyph"}, {"fontFamily", quoted}, {"fontWeight", 700}, {"content", "x"}},
         {{"kind", "glyph"}, {"fontFamily", "QuiVane_o"}, {"fontItalic", true}, {"content", "y"}}});
    doc.elements.push_back(std::make_shared<const core::SceneItem>(
        json{{"kind", "text"}, {"id", "t"}, {"width", 4.0}, {"height", 2.0}, {"runs", runs}}));
    doc.fonts[quoted] = core::EmbeddedFont{ttf, "DejaVu Sans", 0};
    doc.fonts["QuiVane_o"] = core::EmbeddedFont{otf, "Fam", 0};
    auto whole = render::render_svg_document(doc, true);
    ASSERT_TRUE(whole.ok());
    // Makes the expected face with the request the document implies: the one character, x, shown
    // in that family. The writer must arrive at the same bytes.
    const std::optional<std::string> reduced =
        core::subset_face(*ttf, 0, core::FaceSubsetRequest{{U'x'}, {}});
    ASSERT_TRUE(reduced && reduced->size() < ttf->size() / 10);
    // The two rules stand side by side inside one style element, which pins their order: the
    // quoted name comes first because an apostrophe sorts before "u".
    const std::string style = "<style>@font-face{font-family:'Q\\27 a\\5c b&lt;&amp;&gt;';font-weight:700;"
                              "font-style:normal;src:url(data:font/ttf;base64," +
                              util::base64_encode(*reduced) +
                              ")}@font-face{font-family:'QuiVane_o';font-weight:400;font-style:italic;"
                              "src:url(data:font/otf;base64," +
                              util::base64_encode(*otf) + ")}</style>";
    EXPECT_NE(whole->find(style), std::string::npos);

    auto parts = render::render_svg_document_parts(doc, true);
    ASSERT_TRUE(parts.ok());
    std::string joined;
    std::size_t pieces = 0;
    auto status = render::write_svg_head(*parts, [&](std::string_view piece) {
        // No piece may exceed 64 KiB, however large the face it comes from.
        EXPECT_LE(piece.size(), std::size_t{1} << 16);
        EXPECT_FALSE(piece.empty());
        joined += piece;
        ++pieces;
        return core::ok_status();
    });
    ASSERT_TRUE(status.ok());
    // The shift binds last, so this is the Base64 length divided by 65536. The unreduced face
    // alone gives 400001 >> 16 = 6, so at least seven pieces are needed.
    EXPECT_GT(pieces, (reduced->size() + otf->size()) * 4 / 3 >> 16);
    joined += parts->content;
    joined += render::kSvgDocumentTail;
    // Comparing inside EXPECT_TRUE prints just the two sizes on failure, not two documents of some
    // 400 KB.
    EXPECT_TRUE(joined == *whole) << joined.size() << " " << whole->size();

    // A sink that fails stops the writing at its first failure and fails it.
    pieces = 0;
    auto refused = render::write_svg_head(*parts, [&](std::string_view) -> core::Status {
        ++pieces;
        return core::new_diagnostic("E_RENDER", "disk full", "", core::Loc{});
    });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "disk full");
    EXPECT_EQ(pieces, 1u);
}

} // namespace
