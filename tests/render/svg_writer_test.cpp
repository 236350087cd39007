#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/bar_nodes.hpp"
#include "core/model/scene_node.hpp"
#include "core/util/number_text.hpp"
#include "render/lib/render.hpp"
#include "render/lib/svg_writer.hpp"
#include "tests/render/svg_pieces.hpp"

using nlohmann::json;
using namespace quivane;
using render::SvgDefinitions;

namespace {

core::SceneDocument canvas(double w, double h) {
    core::SceneDocument doc;
    doc.width_mm = w;
    doc.height_mm = h;
    return doc;
}

std::string render_ok(const core::SceneDocument& doc) {
    auto r = render::render_svg_document(doc, true);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? r.value() : "";
}

std::string node_ok(const json& node, SvgDefinitions& defs) {
    auto r = render::write_svg_node(node, defs, core::AffineTransform::identity());
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? r.value() : "";
}

} // namespace

TEST(SvgDocument, EmptyCanvasIsTheRootElementAlone) {
    EXPECT_EQ(render_ok(canvas(80, 60)),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
              "width=\"80mm\" height=\"60mm\" viewBox=\"0 0 80 60\"><defs><style></style></defs></svg>\n");
}

TEST(SvgDocument, SizeMustBePositiveAndFinite) {
    for (auto [w, h] : {std::pair{0.0, 10.0}, {10.0, -1.0}, {NAN, 10.0}, {10.0, INFINITY}}) {
        auto r = render::render_svg_document(canvas(w, h), true);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, "E_RENDER");
        EXPECT_EQ(r.error().message, "画布尺寸必须为正");
        EXPECT_EQ(r.error().file, "");
        EXPECT_EQ(r.error().loc, (core::Loc{0, 0, 0}));
    }
}

TEST(SvgDocument, BackgroundPaintTakesTheFirstDefinition) {
    auto doc = canvas(80, 60);
    doc.background = std::make_shared<const json>(json{{"kind", "linearGradient"}});
    doc.elements.push_back(std::make_shared<const core::SceneItem>(
        json{{"kind", "rect"}, {"width", 1}, {"height", 1}, {"fill", {{"kind", "radialGradient"}}}}));
    std::string svg = render_ok(doc);
    // The ids begin with the document's own prefix: "q", eight hexadecimal digits and "-".
    const std::size_t at = svg.find("<linearGradient id='q");
    ASSERT_NE(at, std::string::npos) << svg;
    const std::string prefix = svg.substr(at + 20, 10);
    EXPECT_EQ(prefix.back(), '-') << prefix;
    EXPECT_NE(svg.find("<linearGradient id='" + prefix + "paint-0'"), std::string::npos);
    EXPECT_NE(svg.find("<radialGradient id='" + prefix + "paint-1'"), std::string::npos);
    EXPECT_NE(svg.find("</defs><rect width='80' height='60' fill='url(#" + prefix + "paint-0)'/>"),
              std::string::npos);

    doc.background = std::make_shared<const json>("none");
    doc.elements.clear();
    EXPECT_EQ(render_ok(doc).find("<rect"), std::string::npos);
}

TEST(SvgNode, RectangleInsideItsPlacementGroup) {
    SvgDefinitions defs;
    json node = {{"kind", "rect"}, {"id", "r"}, {"x", 30}, {"y", 25}, {"width", 20}, {"height", 10}};
    EXPECT_EQ(node_ok(node, defs),
              "<g data-id=\"r\" transform=\"translate(30 25)\">"
              "<rect width='20' height='10' rx='0' fill='none' stroke='none' stroke-width='0'/></g>");
}

TEST(SvgNode, UnknownKindNamesIt) {
    SvgDefinitions defs;
    for (auto [node, message] : {std::pair{json{{"kind", "Rect"}}, "未知 Scene 对象：Rect"},
                                 {json::object(), "未知 Scene 对象："}}) {
        auto r = render::write_svg_node(node, defs, core::AffineTransform::identity());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, "E_RENDER");
        EXPECT_EQ(r.error().message, message);
    }
}

TEST(SvgNode, PathContentScaleAndStroke) {
    SvgDefinitions defs;
    json node = {{"kind", "path"},
                 {"d", "M0,0 L10,0"},
                 {"width", 20},
                 {"intrinsicWidth", 10},
                 {"strokeStyle", {{"color", "#ff0000"}, {"width", 0.5}, {"dash", {1, "x", 0.5}}}}};
    std::string svg = node_ok(node, defs);
    EXPECT_NE(svg.find("<g transform='scale(2 1)'><path d=\"M0,0 L10,0\" fill=\"none\" stroke=\"#ff0000\" "
                       "stroke-width=\"0.5\" stroke-dasharray=\"1 0.5\"/></g>"),
              std::string::npos)
        << svg;
}

// The placement group carries only what moves, turns or fades the node; a content scale of 1 has no group.
// A node that is one element fades through that element's own opacity (the same picture, and importers that
// apply a group's opacity to its children as well draw it right).
TEST(SvgNode, PlacementGroupLeavesOutIdentities) {
    struct Case {
        json frame;
        std::string_view opening;
        std::string_view faded = "";
    };
    const Case cases[] = {
        {{{"x", 0}, {"y", 0}}, "<g data-id=\"p\"><path "},
        {{{"x", -0.0}, {"y", 0}, {"opacity", 1}, {"rotation", 0}}, "<g data-id=\"p\"><path "},
        {{{"x", 2.5}, {"y", 0}}, "<g data-id=\"p\" transform=\"translate(2.5 0)\"><path "},
        {{{"x", 0.3}, {"y", 1.2}, {"opacity", 0.5}},
         "<g data-id=\"p\" transform=\"translate(0.3 1.2)\"><path ",
         " opacity=\"0.5\""},
        {{{"x", 1}, {"y", 2}, {"rotation", 30}},
         "<g data-id=\"p\" transform=\"translate(6 4) rotate(30) translate(-5 -2)\"><path "},
    };
    for (const Case& c : cases) {
        SvgDefinitions defs;
        json node = {{"kind", "path"},       {"id", "p"},        {"d", "M0,0 L10,0"},
                     {"width", 10},          {"height", 4},      {"intrinsicWidth", 10},
                     {"intrinsicHeight", 4}, {"fill", "#112233"}};
        node.update(c.frame);
        EXPECT_EQ(node_ok(node, defs), std::string(c.opening) + "d=\"M0,0 L10,0\" fill=\"#112233\"" +
                                           std::string(c.faded) + "/></g>")
            << c.frame.dump();
    }
    // Through a content scale to the one path; a group of two keeps its opacity.
    SvgDefinitions defs;
    json scaled = {{"kind", "path"},       {"id", "p"},         {"d", "M0,0 L10,0"},
                   {"width", 20},          {"height", 4},       {"intrinsicWidth", 10},
                   {"intrinsicHeight", 4}, {"fill", "#112233"}, {"opacity", 0.25}};
    EXPECT_EQ(node_ok(scaled, defs), "<g data-id=\"p\"><g transform='scale(2 1)'><path d=\"M0,0 L10,0\" "
                                     "fill=\"#112233\" opacity=\"0.25\"/></g></g>");
    json child = {{"kind", "path"}, {"d", "M0,0 L1,0"}, {"width", 1}, {"height", 1}, {"fill", "#112233"}};
    json pair = {{"kind", "group"}, {"id", "g"},   {"opacity", 0.5},
                 {"width", 1},      {"height", 1}, {"children", {child, child}}};
    EXPECT_EQ(node_ok(pair, defs).rfind("<g data-id=\"g\" opacity=\"0.5\">", 0), 0u) << node_ok(pair, defs);
}

TEST(SvgNode, RotatedWrapper) {
    SvgDefinitions defs;
    json node = {{"kind", "ellipse"}, {"x", 1}, {"y", 2}, {"width", 10}, {"height", 4}, {"rotation", 90}};
    EXPECT_EQ(node_ok(node, defs)
                  .rfind("<g data-id=\"\" transform=\"translate(6 4) rotate(90) translate(-5 -2)\">", 0),
              0u);
}

TEST(SvgPaint, FormsAndDefaults) {
    SvgDefinitions defs;
    EXPECT_EQ(render::write_svg_paint(nullptr, defs).value, "none");
    EXPECT_EQ(render::write_svg_paint("none", defs).value, "none");
    EXPECT_TRUE(defs.empty());
    EXPECT_EQ(render::write_svg_paint(json{{"kind", "linearGradient"}, {"stops", json::array()}}, defs).value,
              "url(#paint-0)");
    EXPECT_EQ(defs[0], "<linearGradient id='paint-0' x1='0%' y1='0%' x2='100%' y2='100%'></linearGradient>");
    EXPECT_EQ(render::write_svg_paint(json{{"kind", "radialGradient"}}, defs).value, "url(#paint-1)");
    EXPECT_EQ(defs[1], "<radialGradient id='paint-1' cx='50%' cy='50%' r='50%'></radialGradient>");
    render::write_svg_paint(json{{"kind", "hatch"}, {"spacing", 0}, {"angle", 45}}, defs);
    EXPECT_NE(defs[2].find("width='0.001' height='0.001' patternTransform='rotate(0)'"), std::string::npos)
        << defs[2];
    render::write_svg_paint(json{{"kind", "hatch"}, {"style", "dots"}, {"pattern", "cross"}}, defs);
    EXPECT_NE(defs[3].find("M-2 0L2 4"), std::string::npos) << defs[3];
    // An image paint: the picture's one definition, then the pattern that shows it.
    EXPECT_EQ(
        render::write_svg_paint(json{{"kind", "imagePaint"}, {"fit", "cover"}, {"data", "AAAA"}}, defs).value,
        "url(#paint-5)");
    EXPECT_EQ(defs[4], "<image id='image-4' width='1' height='1' preserveAspectRatio='none' "
                       "xlink:href='data:image/png;base64,AAAA'/>");
    EXPECT_NE(defs[5].find("preserveAspectRatio='xMidYMid slice'"), std::string::npos);
    EXPECT_NE(defs[5].find("<use xlink:href='#image-4' transform='matrix(1 0 0 1 0 0)'/>"), std::string::npos)
        << defs[5];
    // Another paint of the same picture refers to the same definition.
    render::write_svg_paint(json{{"kind", "imagePaint"}, {"fit", "stretch"}, {"data", "AAAA"}}, defs);
    ASSERT_EQ(defs.size(), 7u);
    EXPECT_NE(defs[6].find("<use xlink:href='#image-4'"), std::string::npos) << defs[6];
}

// `angle` is the direction of the lines on the page, counter-clockwise from horizontal; the tile's own lines
// rise at 45°, so the pattern turns by the difference (clockwise in SVG, whose y runs down). A hatch
// without `angle` is the documented default, 45: a "/".
TEST(SvgPaint, HatchAngleIsTheDirectionOfTheLines) {
    struct Case {
        json angle;
        const char* rotation;
    };
    for (const Case& c :
         {Case{nullptr, "rotate(0)"}, Case{45, "rotate(0)"}, Case{0, "rotate(45)"}, Case{90, "rotate(-45)"},
          Case{135, "rotate(-90)"}, Case{-45, "rotate(90)"}, Case{22.5, "rotate(22.5)"}}) {
        for (const char* pattern : {"slash", "cross", "dots"}) {
            SvgDefinitions defs;
            json paint = {{"kind", "hatch"}, {"pattern", pattern}};
            if (!c.angle.is_null())
                paint["angle"] = c.angle;
            render::write_svg_paint(paint, defs);
            ASSERT_EQ(defs.size(), 1u);
            EXPECT_NE(defs[0].find(std::string("patternTransform='") + c.rotation + "'"), std::string::npos)
                << c.angle << " " << pattern << " " << defs[0];
        }
    }
}

TEST(SvgPaint, Stops) {
    EXPECT_EQ(render::write_svg_gradient_stops(json::array({0.25, "#ff0000"})),
              "<stop offset='25%' stop-color='#ff0000' stop-opacity='1'/>");
    EXPECT_EQ(render::write_svg_gradient_stops(json{{"color", "#000000"}}),
              "<stop offset='0%' stop-color='#000000' stop-opacity='1'/>");
}

// A stroke that paints nothing writes no attribute; a visible one writes only what differs from the
// reader's defaults (width 1, opacity 1, butt caps, miter joins, miter limit 4, no dash offset).
TEST(SvgPaint, StrokeAttributesLeaveOutDefaults) {
    const std::pair<json, std::string_view> cases[] = {
        {json{{"width", 1}, {"dash", json::array()}, {"dashOffset", 2}}, ""},
        {nullptr, ""},
        {json{{"color", "#ff0000"}, {"width", 0}}, ""},
        {json{{"color", "#ff0000"},
              {"width", 1},
              {"opacity", 1},
              {"cap", "butt"},
              {"join", "miter"},
              {"miterLimit", 4}},
         " stroke=\"#ff0000\""},
        {json{{"color", "#ff0000"},
              {"width", 0.25},
              {"opacity", 0.5},
              {"cap", "round"},
              {"join", "bevel"},
              {"miterLimit", 10}},
         " stroke=\"#ff0000\" stroke-width=\"0.25\" stroke-opacity=\"0.5\" stroke-linecap=\"round\" "
         "stroke-linejoin=\"bevel\" stroke-miterlimit=\"10\""},
        {json{{"color", "#000000"}, {"width", 2}, {"dash", {1, 2}}, {"dashOffset", 0}},
         " stroke=\"#000000\" stroke-width=\"2\" stroke-dasharray=\"1 2\""},
        {json{{"color", "#000000"}, {"width", 1}, {"dash", {3}}, {"dashOffset", 1.5}},
         " stroke=\"#000000\" stroke-dasharray=\"3\" stroke-dashoffset=\"1.5\""},
    };
    for (const auto& [style, attributes] : cases)
        EXPECT_EQ(render::write_svg_stroke_attributes(style), attributes) << style.dump();
}

// No value in a scene node can end an attribute or inject markup, whichever quote the attribute uses.
TEST(SvgEscaping, ValuesCannotLeaveTheirAttribute) {
    SvgDefinitions defs;
    json node = {{"kind", "rect"}, {"id", "a\"b<c"},           {"width", 1},
                 {"height", 1},    {"fill", "red' onload='x"}, {"stroke", "x\"><script>"}};
    std::string svg = node_ok(node, defs);
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_EQ(svg.find("' onload"), std::string::npos);
    EXPECT_NE(svg.find("data-id=\"a&quot;b&lt;c\""), std::string::npos);
    render::write_svg_paint(json{{"kind", "imagePaint"}, {"data", "'/><script>"}, {"mime", "x'y"}}, defs);
    for (const std::string& definition : defs)
        EXPECT_EQ(definition.find("<script"), std::string::npos) << definition;
    ASSERT_GE(defs.size(), 2u);
    EXPECT_NE(defs[defs.size() - 2].find("data:x&apos;y;base64,'"), std::string::npos);
}

TEST(SvgNode, GroupScalesItsContentAndClips) {
    SvgDefinitions defs;
    json node = {{"kind", "group"},
                 {"width", 20},
                 {"height", 5},
                 {"contentWidth", 10},
                 {"contentHeight", 10},
                 {"clipPath", {{"d", "M0,0"}}},
                 {"clip", json::object()},
                 {"children", {json{{"kind", "rect"}, {"width", 1}, {"height", 1}}}}};
    std::string svg = node_ok(node, defs);
    EXPECT_NE(svg.find("<g transform='scale(2 0.5)'><g clip-path='url(#clip-0)'><g data-id"),
              std::string::npos)
        << svg;
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(defs[0], "<clipPath id='clip-0' clipPathUnits='userSpaceOnUse'><path d=\"M0,0\" "
                       "clip-rule=\"nonzero\"/></clipPath>");
}

TEST(SvgNode, ImageFitting) {
    struct Case {
        const char* fit;
        const char* image;
        bool clipped;
    } cases[] = {
        {"contain", "<use xlink:href='#image-0' transform='matrix(40 0 0 20 0 5)'", false},
        {"cover", "<use xlink:href='#image-1' transform='matrix(60 0 0 30 -10 0)'", true},
        {"stretch", "<use xlink:href='#image-0' transform='matrix(40 0 0 30 0 0)'", false},
    };
    for (const auto& c : cases) {
        SvgDefinitions defs;
        json node = {{"kind", "image"},       {"width", 40},  {"height", 30},  {"intrinsicWidth", 80},
                     {"intrinsicHeight", 40}, {"fit", c.fit}, {"data", "AAAA"}};
        std::string svg = node_ok(node, defs);
        EXPECT_NE(svg.find(c.image), std::string::npos) << c.fit << ": " << svg;
        // The clip of a covering picture, and the picture's one definition.
        EXPECT_EQ(defs.size(), c.clipped ? 2u : 1u) << c.fit;
    }
}

TEST(SvgNode, PointMarkersFillPrecedenceAndShapes) {
    SvgDefinitions defs;
    json node = {{"kind", "points"},     {"positions", {1, 2, 3, 4, 5}}, {"fill", "red"},
                 {"markerFill", "blue"}, {"markerFills", {"green", 5}},  {"marker", "square"}};
    std::string svg = node_ok(node, defs);
    EXPECT_NE(svg.find("<path d='M0 1L2 1L2 3L0 3Z' fill=\"green\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("fill=\"blue\""), std::string::npos);
    EXPECT_EQ(svg.find("fill=\"red\""), std::string::npos);
}

// Numbers without a finite value have no SVG form: whatever member or path data would carry one, the node
// or document is not written.
TEST(SvgNumbers, NonFiniteValuesFailTheWrite) {
    const double huge = 1.7e308;
    const json cases[] = {
        {{"kind", "rect"}, {"width", huge}, {"height", 1}, {"x", huge}}, // x + width / 2 overflows
        {{"kind", "path"}, {"d", "M0,0 Linf,NaN"}},                      // stored path data
        {{"kind", "path"}, {"d", "M0,0 L1,1"}, {"width", huge}, {"intrinsicWidth", 1e-300}},
        {{"kind", "group"},
         {"clipPath", {{"d", "M0,0 L-inf,0"}}},
         {"width", 1},
         {"height", 1},
         {"children", json::array()}},
    };
    for (const json& node : cases) {
        SvgDefinitions defs;
        auto r = render::write_svg_node(node, defs, core::AffineTransform::identity());
        ASSERT_FALSE(r.ok()) << node.dump() << " wrote " << r.value();
        EXPECT_EQ(r.error().code, "E_RENDER");
    }
    core::SceneDocument doc = canvas(10, 10);
    doc.elements.push_back(std::make_shared<const core::SceneItem>(cases[1]));
    EXPECT_FALSE(render::render_svg_document(doc, true).ok());
    // Finite extremes are written in full.
    SvgDefinitions defs;
    EXPECT_NE(node_ok({{"kind", "rect"}, {"width", 1e300}, {"height", 1}}, defs)
                  .find("width='1" + std::string(300, '0')),
              std::string::npos);
}

// Scene construction refuses compound strokes too costly to outline; a frame that magnifies the node is
// checked again when it is written.
TEST(SvgNode, CompoundStrokeOutlineWithinItsBudget) {
    json node = {{"kind", "path"},
                 {"d", "M10,5 C10,7.761 7.761,10 5,10 C2.239,10 0,7.761 0,5 C0,2.239 2.239,0 5,0 "
                       "C7.761,0 10,2.239 10,5 Z"},
                 {"width", 10},
                 {"height", 10},
                 {"strokeStyle", {{"width", 0.3}, {"compound", "double"}, {"color", "#000000"}}}};
    SvgDefinitions defs;
    EXPECT_TRUE(render::write_svg_node(node, defs, core::AffineTransform::scale(10, 10)).ok());
    auto magnified = render::write_svg_node(node, defs, core::AffineTransform::scale(1e6, 1e6));
    ASSERT_FALSE(magnified.ok());
    EXPECT_EQ(magnified.error().code, "E_LIMIT");
}

// Path data reaches the file with its float noise rounded away (numbers of more than six decimals, to 1e-6),
// everything else as written, escaped for the attribute.
TEST(SvgPathDataMarkup, RoundsNoisyNumbersAndKeepsTheRest) {
    struct Case {
        const char* d;
        const char* markup;
    } cases[] = {
        {"M1.3000000000000003,3 L8.999999999999998,0.30000000000000004 Z", "M1.3,3 L9,0.3 Z"},
        {"M2.9545454545454573,45 L62.04545454545454,45", "M2.954545,45 L62.045455,45"},
        {"M0,0 L1.25,-3.5 L123456.123456,7", "M0,0 L1.25,-3.5 L123456.123456,7"}, // six decimals or fewer
        {"M-0.0000001 1", "M0 1"},
        {"M1.5.0000001 2", "M1.5 0 2"},        // ".5" after "1.5" is a number of its own
        {"L1-0.30000000000000004", "L1 -0.3"}, // a space where the sign was the separator
        {"M1e-7,2.5e-10 L3E+2,+0.12345678", "M1e-7,2.5e-10 L3E+2,0.123457"},
        {"m.5.25a5,5 0 1010,0", "m.5.25a5,5 0 1010,0"},
        {"M0,0 L<1,2>&", "M0,0 L&lt;1,2&gt;&amp;"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string out = "x";
        render::append_svg_path_data(out, c.d);
        EXPECT_EQ(out, std::string("x") + c.markup) << c.d;
    }
}

// For the drawing modules, a hatch dot wider than its cell or than the filled area is drawn only inside
// both: the cell itself when the dot covers it, else the cell's edges joined by arcs of the dot. The drawing
// libraries trace every dot along its whole circumference, so a dot a billion points wide took them
// minutes. Ordinary dots stay whole circles, and the SVG keeps the dot as it is given.
TEST(SvgPaint, HatchDotsWiderThanTheAreaAreClippedForTheDrawing) {
    struct Case {
        double spacing, line_width;
        std::vector<std::string> present, absent;
    };
    const render::PaintArea area{0, 0, 10, 10};
    for (const Case& c : {
             Case{1, 1e9, {"H", "V", "Z"}, {"a", "A", "5e+08", "500000000"}},
             Case{40, 30, {"A15 15 0 0 1 ", "Z"}, {"a15"}},
             Case{2, 0.5, {"a0.25 0.25 0 1 0 0.5 0a0.25 0.25 0 1 0 -0.5 0"}, {"A", "Z"}},
         }) {
        render::DrawingRoad road;
        SvgDefinitions defs;
        defs.drawing = &road;
        const json paint = {{"kind", "hatch"},
                            {"pattern", "dots"},
                            {"spacing", c.spacing},
                            {"lineWidth", c.line_width},
                            {"angle", 45}};
        render::write_svg_paint(paint, defs, &area);
        ASSERT_EQ(defs.size(), 1u);
        const std::size_t d = defs[0].find("<path d='");
        ASSERT_NE(d, std::string::npos) << defs[0];
        const std::string data = defs[0].substr(d + 9, defs[0].find('\'', d + 9) - d - 9);
        for (const std::string& text : c.present)
            EXPECT_NE(data.find(text), std::string::npos) << c.line_width << " " << text << " in " << data;
        for (const std::string& text : c.absent)
            EXPECT_EQ(data.find(text), std::string::npos) << c.line_width << " " << text << " in " << data;
    }
    SvgDefinitions svg;
    render::write_svg_paint(json{{"kind", "hatch"}, {"pattern", "dots"}, {"spacing", 1}, {"lineWidth", 1e9}},
                            svg, &area);
    EXPECT_NE(svg[0].find("<circle cx='0.5' cy='0.5' r='500000000'"), std::string::npos) << svg[0];
}

// A "bars" node, of bars or of error bars, is written as the path nodes it stands for: each in its own
// placement group, whatever the look they share (a plain colour, a paint with a definition per bar, a dash
// pattern fitted to each bar's path, a compound stroke's outline, a magnified frame), and a document holding
// it has the same ids. A polar plot's error bars stand each for its path node with its recipe and the path
// nodes of its caps.
TEST(SvgNode, BarsNodeIsWrittenAsThePathNodesItStandsFor) {
    const json stroke = {{"cap", "butt"},   {"color", "#101010"}, {"dash", json::array()}, {"dashOffset", 0},
                         {"join", "miter"}, {"miterLimit", 4},    {"width", 0.2}};
    const json bar = {{"kind", "path"},
                      {"id", ""},
                      {"x", 0.0},
                      {"y", 0.0},
                      {"width", 100.0},
                      {"height", 50.0},
                      {"rotation", 0.0},
                      {"opacity", 1.0},
                      {"fill", "#336699"},
                      {"fillRule", "evenodd"},
                      {"strokeStyle", stroke}};
    // Corners with noisy digits, which the path data rounds, and a coordinate met twice.
    const std::vector<std::array<double, 8>> corners = {
        {1.1234567891, 50, 1.9, 50, 1.9, 12.000000001, 1.1234567891, 12.000000001},
        {2.1, 50, 2.9, 50, 2.9, 0.1 + 0.2, 2.1, 0.1 + 0.2},
        {3.1, 50, 3.9, 50, 3.9, -0.0, 3.1, -0.0},
    };
    json dashed = stroke;
    dashed["dash"] = {0.5, 0.25};
    json doubled = stroke;
    doubled["compound"] = "double";
    doubled["width"] = 1;
    struct Case {
        const char* name;
        json changes;
    };
    const Case cases[] = {
        {"colour", json::object()},
        {"translucent and placed", {{"opacity", 0.5}, {"x", 2}, {"y", -3}, {"id", "b"}}},
        {"gradient", {{"fill", {{"kind", "linearGradient"}}}}},
        {"dashed", {{"strokeStyle", dashed}}},
        {"double stroke", {{"strokeStyle", doubled}}},
        {"turned", {{"rotation", 30}}},
        {"magnified", {{"width", 200.0}, {"intrinsicWidth", 100.0}}},
    };
    const auto group = [](json children) {
        return json{{"kind", "group"},
                    {"width", 100},
                    {"height", 50},
                    {"clip", {{"x", 0}, {"y", 0}, {"width", 100}, {"height", 50}}},
                    {"children", std::move(children)}};
    };
    // Error bars of two caps and of none: the bar, then each cap as a piece of its own.
    const std::vector<std::vector<double>> capped = {
        {1.1234567891, 40, 1.1234567891, 12.000000001, 0.6, 40, 1.6, 40, 0.6, 12.000000001, 1.6,
         12.000000001},
        {2.5, 0.1 + 0.2, 2.5, 9, 2, 0.1 + 0.2, 3, 0.1 + 0.2, 2, 9, 3, 9},
    };
    const std::vector<std::vector<double>> uncapped = {{1, 2, 3, 4}, {-0.0, 2.25, 5, 4}};
    // A polar plot's error bars of two caps, one and none: each bar carries its recipe (its ends in data
    // units) and each cap is a path node of its own.
    const std::vector<std::vector<double>> capped_one = {{4, 30, 4, 20, 3.5, 30, 4.5, 30},
                                                         {5.25, 30, 5.25, 20, 4.75, 30, 5.75, 30}};
    struct Run {
        core::BarShape shape;
        std::vector<std::vector<double>> bars;
        bool polar = false;
    };
    std::vector<Run> runs = {{core::BarShape::Box, {}},
                             {core::BarShape::ErrorBar, capped},
                             {core::BarShape::ErrorBar, uncapped},
                             {core::BarShape::ErrorBar, capped, true},
                             {core::BarShape::ErrorBar, capped_one, true},
                             {core::BarShape::ErrorBar, uncapped, true}};
    for (const auto& k : corners)
        runs[0].bars.emplace_back(k.begin(), k.end());
    const auto path_data = [](core::BarShape shape, const std::vector<double>& k) {
        const auto point = [&](std::size_t i) {
            return util::format_number(k[2 * i]) + "," + util::format_number(k[2 * i + 1]);
        };
        if (shape == core::BarShape::Box)
            return "M" + point(0) + " L" + point(1) + " L" + point(2) + " L" + point(3) + " Z";
        std::string d = "M" + point(0) + " L" + point(1);
        for (std::size_t i = 2; 2 * i < k.size(); i += 2)
            d += "M" + point(i) + "L" + point(i + 1);
        return d;
    };
    const auto segment_data = [](const std::vector<double>& k, std::size_t i) {
        return "M" + util::format_number(k[2 * i]) + "," + util::format_number(k[2 * i + 1]) + " L" +
               util::format_number(k[2 * i + 2]) + "," + util::format_number(k[2 * i + 3]);
    };
    // The recipe of a polar bar but for its rings, and the bar's ends in data units.
    const json polar_recipe = {{"closed", false},
                               {"interpolation", "polar"},
                               {"kind", "polar"},
                               {"layer", "errorbar"},
                               {"m", {{"center", {50, 25}}, {"radius", 20}}},
                               {"mode", "projected"},
                               {"wrap", "shortest"}};
    const auto data_ends = [](std::size_t b) {
        return std::array<double, 4>{30.0 * static_cast<double>(b), 1.5, 30.0 * static_cast<double>(b),
                                     0.1 + 0.2};
    };
    const json plain_stroke = stroke;
    for (const Run& run : runs)
        for (const Case& c : cases) {
            json look = bar;
            if (run.shape == core::BarShape::ErrorBar)
                look["fill"] = "none";
            look.update(c.changes);
            json cap_look = look;
            cap_look["strokeStyle"] = plain_stroke;
            if (run.polar) {
                look["color"] = "#101010";
                look["geometryRecipe"] = polar_recipe;
            }
            json paths = json::array();
            for (std::size_t b = 0; b < run.bars.size(); ++b) {
                const std::vector<double>& k = run.bars[b];
                json path = look;
                if (!run.polar) {
                    path["d"] = path_data(run.shape, k);
                    paths.push_back(std::move(path));
                    continue;
                }
                path["d"] = segment_data(k, 0);
                const std::array<double, 4> ends = data_ends(b);
                path["geometryRecipe"]["rings"] = {{{ends[0], ends[1]}, {ends[2], ends[3]}}};
                paths.push_back(std::move(path));
                for (std::size_t i = 2; 2 * i < k.size(); i += 2) {
                    json cap = cap_look;
                    cap["d"] = segment_data(k, i);
                    paths.push_back(std::move(cap));
                }
            }
            json bars = paths[0];
            if (run.polar) {
                const std::array<double, 4> first = data_ends(0);
                core::make_polar_bars_node(bars, run.bars[0], {first[0], first[1], first[2], first[3]},
                                           paths.size() > 1 ? paths[1] : json());
                for (std::size_t b = 1; b < run.bars.size(); ++b) {
                    const std::array<double, 4> ends = data_ends(b);
                    core::append_polar_bar(bars, run.bars[b], {ends[0], ends[1], ends[2], ends[3]});
                }
            } else {
                core::make_bars_node(bars, run.shape, run.bars[0]);
                for (std::size_t b = 1; b < run.bars.size(); ++b)
                    core::append_bar(bars, run.bars[b]);
            }
            const std::optional<core::NodeBars> read = core::node_bars(bars);
            ASSERT_TRUE(read) << c.name;
            ASSERT_EQ(read->nodes(), paths.size()) << c.name;
            EXPECT_EQ(core::standing_node_count(bars), paths.size()) << c.name;
            for (std::size_t b = 0; b < paths.size(); ++b)
                EXPECT_EQ(core::bar_path_node(bars, *read, b), paths[b]) << c.name;
            SvgDefinitions unpacked_defs, packed_defs;
            const std::string unpacked = node_ok(group(paths), unpacked_defs);
            EXPECT_EQ(node_ok(group(json::array({bars})), packed_defs), unpacked) << c.name;
            EXPECT_EQ(packed_defs.size(), unpacked_defs.size()) << c.name;
            auto unpacked_doc = canvas(100, 50), packed_doc = canvas(100, 50);
            unpacked_doc.elements.push_back(std::make_shared<const core::SceneItem>(group(paths)));
            packed_doc.elements.push_back(
                std::make_shared<const core::SceneItem>(group(json::array({bars}))));
            EXPECT_EQ(render_ok(packed_doc), render_ok(unpacked_doc)) << c.name;
        }
}

// A line held as its packed points is written from the numbers, byte for byte as the path data text that
// the points stand for: noisy digits rounded, "-0" kept, a closing "Z"; what needs the text (a dash
// pattern fitted to its length, an image fill's area, a point that is not finite) goes through it.
TEST(SvgNode, PackedPolylineIsWrittenAsItsPathData) {
    const std::vector<std::pair<double, double>> points = {
        {1.1234567891, 50}, {0.1 + 0.2, -0.0}, {1e-7, 12345678.123456789}, {-2.5, 1.0 / 3}, {7, 8}};
    const json image_fill = {{"kind", "imagePaint"}, {"mime", "image/png"}, {"data", ""}};
    struct Case {
        const char* name;
        json changes;
        bool closed = false;
        bool finite = true;
    };
    const Case cases[] = {
        {"plain", json::object()},
        {"closed and filled", {{"fill", "#e69f00"}}, true},
        {"translucent and placed", {{"opacity", 0.5}, {"x", 2}, {"y", -3}, {"id", "l"}}},
        {"scaled", {{"intrinsicWidth", 20}}},
        {"dashed", {{"strokeStyle", {{"color", "#0072b2"}, {"width", 0.25}, {"dash", {0.5, 0.25}}}}}},
        {"image fill", {{"fill", image_fill}}, true},
        {"not finite", json::object(), false, false},
    };
    for (const Case& c : cases) {
        json line = {{"kind", "path"},
                     {"width", 40},
                     {"height", 12},
                     {"fill", "none"},
                     {"strokeStyle", {{"color", "#0072b2"}, {"width", 0.25}}}};
        line.update(c.changes);
        core::set_node_polyline(line, points.size(), c.closed, [&](std::size_t i, double& x, double& y) {
            x = points[i].first;
            y = c.finite || i != 2 ? points[i].second : INFINITY;
        });
        json text = line;
        std::string storage;
        text["d"] = std::string(core::node_path_data(line, storage));
        text.erase("polyline");
        SvgDefinitions packed_defs, text_defs;
        auto packed = render::write_svg_node(line, packed_defs, core::AffineTransform::identity());
        auto written = render::write_svg_node(text, text_defs, core::AffineTransform::identity());
        ASSERT_EQ(packed.ok(), c.finite) << c.name;
        ASSERT_EQ(written.ok(), c.finite) << c.name;
        if (c.finite)
            EXPECT_EQ(packed.value(), written.value()) << c.name;
    }
}

// The ids' prefix of a document with a packed line is made from its points, not from their text: it is
// the same in every run and changes with any point and with whether the line is closed.
TEST(SvgDocument, IdPrefixFollowsThePointsOfAPackedLine) {
    auto prefix_of = [](double last_y, bool closed) {
        json line = {{"kind", "path"}, {"width", 40}, {"height", 12}, {"fill", "none"}};
        core::set_node_polyline(line, 3, closed, [&](std::size_t i, double& x, double& y) {
            x = static_cast<double>(i);
            y = i == 2 ? last_y : 1.5;
        });
        auto doc = canvas(40, 12);
        doc.elements.push_back(std::make_shared<const core::SceneItem>(
            json{{"kind", "group"},
                 {"width", 40},
                 {"height", 12},
                 {"clip", {{"x", 0}, {"y", 0}, {"width", 40}, {"height", 12}}},
                 {"children", json::array({line})}}));
        const std::string svg = render_ok(doc);
        const std::size_t at = svg.find("<clipPath id='q");
        EXPECT_NE(at, std::string::npos) << svg;
        return at == std::string::npos ? std::string() : svg.substr(at + 14, 10);
    };
    const std::string plain = prefix_of(2, false);
    EXPECT_EQ(plain.size(), 10u);
    EXPECT_EQ(prefix_of(2, false), plain);
    EXPECT_NE(prefix_of(2.000001, false), plain);
    EXPECT_NE(prefix_of(2, true), plain);
}

// The drawing leaves the writer in pieces between the markers of a scatter and between the children of a
// group, not only between top-level nodes, so that a large plot is never held whole; the pieces joined are
// the document. A lone marker keeps its group's opacity carried onto it whatever the pieces.
TEST(SvgDocument, DrawingSpilledBetweenMarkersAndChildrenMakesTheSameDocument) {
    json positions = json::array();
    for (int i = 0; i < 40; ++i) {
        positions.push_back(i * 0.5);
        positions.push_back(10 - i * 0.25);
    }
    const json scatter = {{"kind", "points"},    {"width", 40},       {"height", 20},
                          {"opacity", 0.5},      {"markerSize", 0.4}, {"positions", positions},
                          {"markerFill", "#c00"}};
    const json lone = {{"kind", "points"}, {"width", 40},       {"height", 20},
                       {"opacity", 0.5},   {"markerSize", 0.4}, {"positions", {1, 2}}};
    const json box = {{"kind", "rect"}, {"width", 1}, {"height", 1}, {"fill", "#123"}};
    const json inner = {{"kind", "group"}, {"width", 40}, {"height", 20}, {"children", {box, lone, box}}};
    auto doc = canvas(40, 20);
    doc.elements.push_back(std::make_shared<const core::SceneItem>(
        json{{"kind", "group"},
             {"width", 40},
             {"height", 20},
             {"clip", {{"x", 0}, {"y", 0}, {"width", 40}, {"height", 20}}},
             {"children", {lone, scatter, inner, box}}}));
    const std::string whole = render_ok(doc);
    EXPECT_NE(whole.find("<g data-id=\"\"><circle cx='1' cy='2' r='0.2'"), std::string::npos) << whole;
    for (std::size_t threshold : {std::size_t{1}, std::size_t{500}, std::size_t{1} << 20}) {
        const auto [pieces, joined] = svg_test::write_svg_in_pieces(doc, threshold);
        EXPECT_EQ(joined, whole) << threshold;
        if (threshold == 1)
            EXPECT_GE(pieces.size(), 40u + 4u);
        else if (threshold == 500)
            EXPECT_GT(pieces.size(), 2u);
        else
            EXPECT_TRUE(pieces.empty());
    }
}
