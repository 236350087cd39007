// Shapes are held as typed shape paths; everything that reads or writes a scene node must see the same
// node as in its JSON form. Each shape below is checked against its own JSON form: the field readers, the
// writes of placement and naming, the anchors, and the SVG markup in frames that keep, move, magnify and
// flatten it.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/geometry/node_anchors.hpp"
#include "core/model/scene_document.hpp"
#include "core/model/shape_path.hpp"
#include "core/scene/shape_nodes.hpp"
#include "render/lib/render.hpp"
#include "render/lib/svg_writer.hpp"
#include "scene/scene_support.hpp"

namespace quivane::core::testing {
namespace {

using json = nlohmann::json;

// One row of the shared table. A row that leaves out width and height passes kAuto for both, so
// the shape takes its size from its arguments, as the ring and the arc do. The name goes into
// failure messages.
struct ShapeCase {
    std::string name;
    std::string kind;
    ArgMap args;
    double width = kAuto;
    double height = kAuto;
};

// The table is made from the caller's scene because its head objects are created there, so build
// the shapes with the same scene. Adding a row with heads or end caps also changes the count
// checked at the end of HeadedShapesGiveTheIdsOfTheirJsonForm.
std::vector<ShapeCase> shape_cases(Scene& scene) {
    auto head = [&](ArgMap args) { return Value::object(scene.make("head", std::move(args))); };
    return {
        {"plain rect", "rect", {}, 20, 10},
        {"rounded dashed rect",
         "rect",
         {{"border_radius", num(2)},
          {"fill", txt("#3366cc")},
          {"border_color", txt("#000000")},
          {"border_style", txt("dashed")},
          {"border_dash_offset", num(1)}},
         20,
         10},
        {"double border", "rect", {{"border_style", txt("double")}, {"border_width", num(2)}}, 15, 8},
        {"triple border", "ellipse", {{"border_style", txt("triple")}, {"border_width", num(3)}}, 15, 8},
        {"ellipse with a background", "ellipse", {{"background", txt("#ff0000")}}, 10, 20},
        {"ring", "ring", {{"outer_radius", num(6)}, {"inner_radius", num(3)}, {"fill", txt("#00aa88")}}},
        {"dotted arc", "arc", {{"radius", num(10)}, {"end", num(120)}, {"line_style", txt("dotted")}}},
        {"sector", "sector", {{"radius", num(8)}, {"start", num(30)}, {"end", num(300)}}},
        {"stretched star", "star", {{"points", num(7)}, {"opacity", num(0.5)}}, 40, kAuto},
        {"polygon", "polygon", {{"points", Value::list({pair(0, 0), pair(10, 0), pair(5, 8)})}}},
        {"double polyline",
         "polyline",
         {{"points", Value::list({pair(0, 0), pair(5, 5), pair(10, 0)})},
          {"line_style", txt("double")},
          {"line_width", num(2)}}},
        {"line",
         "line",
         {{"length", num(20)}, {"angle", num(30)}, {"line_dash", Value::list({num(2), num(1)})}}},
        {"unknown opacity", "rect", {{"opacity", txt("x")}}, 3, 2},
        {"numbers that are not finite",
         "rect",
         {{"border_color", txt("#000000")},
          {"border_dash", Value::list({num(kNaN), num(1)})},
          {"border_miter_limit", num(INFINITY)},
          {"border_radius", num(kNaN)},
          {"opacity", num(kNaN)}},
         3,
         2},
        // Heads and caps: their recipe is held beside the typed fields.
        {"arrow", "line", {{"length", num(20)}, {"angle", num(30)}, {"end_head", head({})}}},
        {"dashed translucent line with two heads",
         "line",
         {{"length", num(15)},
          {"angle", num(-70)},
          {"line_dash", Value::list({num(2), num(1)})},
          {"line_color", txt("#3366cc80")},
          {"start_head", head({{"shape", txt("open")}})},
          {"end_head", head({{"fill", txt("#ff0000")}})}}},
        {"arc with a head and round caps",
         "arc",
         {{"radius", num(10)}, {"end", num(120)}, {"line_cap", txt("round")}, {"end_head", head({})}}},
        {"polyline with a square start",
         "polyline",
         {{"points", Value::list({pair(0, 0), pair(5, 5), pair(10, 0)})}, {"start_cap", txt("square")}}},
    };
}

// Builds the node of one row from a local copy of the material's object, so copy must live until
// build_shape_node returns. A failed build is recorded with EXPECT and gives an empty SceneItem,
// since gtest's ASSERT macros need a function that returns void.
SceneItem typed_shape(Scene& scene, const ShapeCase& c) {
    ObjectRef material = scene.make(c.kind, c.args, Loc{5, 2, 30});
    Object copy = *material->read();
    auto built = build_shape_node(*scene.interp, copy, copy.args, c.width, c.height);
    EXPECT_TRUE(built.ok()) << c.name << ": " << (built.ok() ? "" : built.error().message);
    if (!built.ok())
        return SceneItem();
    // The typed form must really be in use here. If the builder gave JSON instead, the tests below
    // would compare JSON with JSON and pass without testing anything.
    EXPECT_NE(built->shape(), nullptr) << c.name;
    return std::move(built).value();
}

// NaN never equals itself, so two NaN readings need their own branch to count as the same.
// Everything else is compared exactly, without a tolerance, since both forms should give the same
// double.
bool same_number(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Writes one node under parent and hands back the text, with the definitions it needs in defs_out.
// A failure becomes text starting with "error: ", so callers can compare two results directly, and
// defs_out is then left as it was.
std::string markup(const SceneItem& item, const AffineTransform& parent, std::vector<std::string>& defs_out) {
    render::SvgDefinitions defs;
    std::string out;
    core::Status written = render::append_svg_node(out, item, defs, parent);
    if (!written.ok())
        return "error: " + written.error().message;
    // The definitions are copied out because the set they were collected in ends with this call.
    defs_out.assign(defs.begin(), defs.end());
    return out;
}

TEST(ShapeItems, ReadLikeTheirJsonForm) {
    Scene scene;
    for (const ShapeCase& c : shape_cases(scene)) {
        SceneItem item = typed_shape(scene, c);
        // The typed item is turned into JSON and wrapped again, so both sides answer through the
        // same SceneItem interface but from different storage.
        SceneItem form(item.to_json());
        ASSERT_NE(form.json(), nullptr);
        EXPECT_EQ(item.kind(), form.kind()) << c.name;
        // The list goes beyond numeric fields on purpose. "d" and "kind" hold text, "strokeStyle"
        // holds an object and "nothing" is no field of a shape, so the two forms must also agree
        // on when the fallback is returned.
        for (const char* key :
             {"x", "y", "width", "height", "rotation", "opacity", "intrinsicWidth", "intrinsicHeight",
              "zeroAngle", "contentWidth", "radius", "strokeWidth", "d", "kind", "strokeStyle", "nothing"}) {
            // The fallback is -7, a value that is easy to tell from a real size or an opacity. A
            // field missing in one form but present in the other therefore shows up as a
            // difference.
            EXPECT_TRUE(same_number(item.number(key, -7), form.number(key, -7))) << c.name << " " << key;
            // The free function reads the raw JSON without going through SceneItem, which catches
            // a mistake that both kinds of SceneItem might share.
            EXPECT_TRUE(same_number(item.number(key, -7), json_number_field(*form.json(), key, -7)))
                << c.name << " " << key;
        }
        // The anchors are a corner, the middle and the opposite corner, which together depend on
        // both width and height. They are compared before any placement is written, so the
        // position is the one the builder gave.
        for (const char* anchor : {"top_left", "center", "bottom_right"})
            EXPECT_EQ(node_anchor_point(item, anchor), node_anchor_point(*form.json(), anchor)) << c.name;
        EXPECT_EQ(content_point_to_parent(item, {1, 2}), content_point_to_parent(*form.json(), {1, 2}));
        EXPECT_EQ(node_local_transform(item).e, node_local_transform(*form.json()).e);
    }
}

TEST(ShapeItems, PlacementWritesLikeTheirJsonForm) {
    Scene scene;
    for (const ShapeCase& c : shape_cases(scene)) {
        SceneItem item = typed_shape(scene, c);
        SceneItem form(item.to_json());
        // The same writes go to both forms in the same order, so a difference afterwards comes
        // from how a form stores them.
        for (SceneItem* target : {&item, &form}) {
            target->set_number("rotation", JsonNumber::finite(30));
            // A NaN passed through JsonNumber::finite must end up as JSON null, which the last
            // check of this loop confirms for the typed item.
            target->set_number("opacity", JsonNumber::finite(kNaN));
            // x and y use two other ways to make a number. An integer -3 prints as "-3" while a
            // double would print as "-3.0", so the typed form has to remember which kind it was
            // given.
            target->set_number("x", JsonNumber::raw(12.5));
            target->set_number("y", JsonNumber::integer(-3));
            target->set_id("box#2");
        }
        // The printed text is compared rather than the json values, because nlohmann's equality
        // treats the integer -3 and the double -3.0 as equal and would miss a change of number
        // type.
        EXPECT_EQ(item.to_json().dump(), form.to_json().dump()) << c.name;
        EXPECT_EQ(item.to_json()["opacity"], nullptr);
    }
}

TEST(ShapeItems, WriteTheMarkupOfTheirJsonForm) {
    Scene scene;
    const AffineTransform parents[] = {
        AffineTransform::identity(), AffineTransform::translate(3.25, -7),
        AffineTransform::scale(4, 4) * AffineTransform::rotate(0.3), // magnified: recipes are rebuilt
        AffineTransform::scale(0, 1),                                // flattened: no inverse
    };
    for (const ShapeCase& c : shape_cases(scene)) {
        SceneItem item = typed_shape(scene, c);
        // Placement and id are written before the JSON form is taken, so the form carries them
        // too. Taken earlier, it would lack the rotation and the id, and the two markups would
        // differ.
        item.set_number("x", JsonNumber::finite(4));
        item.set_number("rotation", JsonNumber::finite(15));
        item.set_id("s");
        SceneItem form(item.to_json());
        for (const AffineTransform& parent : parents) {
            // Both lists start empty for each parent, so definitions of an earlier frame cannot
            // hide a failed write, which leaves its list untouched.
            std::vector<std::string> typed_defs, json_defs;
            std::string typed = markup(item, parent, typed_defs);
            EXPECT_EQ(typed, markup(form, parent, json_defs)) << c.name;
            EXPECT_EQ(typed_defs, json_defs) << c.name;
            // Finding the text at position 0 is a prefix test. It also rules out two equal error
            // texts, which would satisfy the comparison above.
            EXPECT_EQ(typed.rfind("<g data-id=\"s\"", 0), 0u) << c.name << ": " << typed;
        }
    }
}

// The ids of a document's definitions follow a digest of its nodes: a shape with heads gives the digest of
// its JSON form.
TEST(ShapeItems, HeadedShapesGiveTheIdsOfTheirJsonForm) {
    Scene scene;
    // This rectangle is filled with a radial gradient so that the document has a definition, and
    // with it an id that can be compared. The same node stands in both documents, so it adds the
    // same content to each digest.
    const auto gradient = std::make_shared<const SceneItem>(
        json{{"kind", "rect"}, {"width", 1}, {"height", 1}, {"fill", {{"kind", "radialGradient"}}}});
    int headed = 0;
    for (const ShapeCase& c : shape_cases(scene)) {
        SceneItem item = typed_shape(scene, c);
        // Shapes without heads or caps of their own have no endpoint_parts and are passed over
        // here.
        if (item.shape() == nullptr || item.shape()->endpoint_parts == nullptr)
            continue;
        ++headed;
        std::string written[2];
        // Round 0 writes the typed item and round 1 its JSON form. The page size and the gradient
        // stay the same, so the form of the shape is all that differs.
        for (int form = 0; form < 2; ++form) {
            SceneDocument doc;
            doc.width_mm = 50;
            doc.height_mm = 40;
            doc.elements = {std::make_shared<const SceneItem>(form == 0 ? item : SceneItem(item.to_json())),
                            gradient};
            auto svg = render::render_svg_document(doc, true);
            ASSERT_TRUE(svg.ok()) << c.name << ": " << svg.error().message;
            written[form] = svg.value();
        }
        // Without this check the test could pass on documents that contain no generated id at all.
        EXPECT_NE(written[0].find("<radialGradient id='q"), std::string::npos) << written[0];
        EXPECT_EQ(written[0], written[1]) << c.name;
    }
    // Guards against a loop that skips everything. The four are the arrow, the line with two
    // heads, the arc with a head and the polyline whose square start cap counts although it has no
    // head.
    EXPECT_EQ(headed, 4);
}

// One shape writes one outline wherever it stands, in both forms, at the document's scale and magnified:
// the outline is made in the node's own frame, never on the page and mapped back, so a 0.3 mm square at
// x = j * 0.4 stays "0.3" and its group names x as placement gave it.
TEST(ShapeItems, OutlineTextDoesNotDependOnThePosition) {
    Scene scene;
    struct Case {
        ShapeCase shape;
        bool straight; // an outline of straight sides only: every number is one of the sizes given
    };
    // The bordered rectangle is marked false although its sides are straight: its colour #000000
    // itself contains the run of zeros searched for below. The other false rows have curves, whose
    // coordinates are computed and may have long decimals.
    const Case cases[] = {
        {{"small square", "rect", {{"fill", txt("#3366cc")}}, 0.3, 0.3}, true},
        {{"bordered rect", "rect", {{"border_color", txt("#000000")}, {"border_width", num(0.1)}}, 0.7, 0.3},
         false},
        {{"rounded rect", "rect", {{"border_radius", num(0.1)}}, 0.3, 0.3}, false},
        {{"ellipse", "ellipse", {}, 0.3, 0.9}, false},
        {{"sector", "sector", {{"radius", num(0.3)}, {"start", num(30)}, {"end", num(300)}}}, false},
    };
    const AffineTransform parents[] = {AffineTransform::identity(), AffineTransform::scale(8, 8)};
    for (const auto& [c, straight] : cases) {
        SceneItem typed = typed_shape(scene, c);
        for (const AffineTransform& parent : parents)
            for (double rotation : {0.0, 30.0}) {
                // The reference is reset for each pair of parent and rotation, so outlines are
                // compared across positions and forms but not between scales or angles.
                std::string first_body;
                for (int j = 0; j < 400; ++j) {
                    // Products such as 3 * 0.4 give 1.2000000000000002 in doubles. An outline
                    // computed on the page and mapped back would pick up such errors, and they
                    // would vary with j.
                    const double x = j * 0.4, y = j * 0.7;
                    SceneItem item = typed;
                    item.set_number("x", JsonNumber::finite(x));
                    item.set_number("y", JsonNumber::finite(y));
                    item.set_number("rotation", JsonNumber::finite(rotation));
                    for (const SceneItem& written : {item, SceneItem(item.to_json())}) {
                        std::vector<std::string> defs;
                        const std::string svg = markup(written, parent, defs);
                        // The first '>' ends the opening group tag, which holds the id and the
                        // transform. What follows should not depend on the position, so the
                        // comparison starts here.
                        const std::size_t body = svg.find('>');
                        ASSERT_NE(body, std::string::npos) << svg;
                        if (first_body.empty())
                            first_body = svg.substr(body);
                        ASSERT_EQ(svg.substr(body), first_body) << c.name << " at x = " << x;
                        // With no rotation the transform is a bare translate, whose text can be
                        // predicted with the writer's own number format. The origin is left out.
                        if (rotation == 0 && j > 0) {
                            EXPECT_NE(svg.find("translate(" + render::format_number(x) + " " +
                                               render::format_number(y) + ")"),
                                      std::string::npos)
                                << svg;
                        }
                    }
                }
                if (straight) {
                    // Long runs of nines or zeros are the trace of rounding, as in
                    // 0.30000000000000004 where 0.3 was meant.
                    EXPECT_EQ(first_body.find("99999"), std::string::npos) << c.name << ": " << first_body;
                    EXPECT_EQ(first_body.find("00000"), std::string::npos) << c.name << ": " << first_body;
                }
            }
    }
}

// The placed outline of a plain rectangle is four straight sides, and the markup of a filled one stays
// well under 300 bytes.
TEST(ShapeItems, PlainRectangleMarkupIsShort) {
    Scene scene;
    SceneItem item = typed_shape(scene, {"filled", "rect", {{"fill", txt("#3366cc")}}, 1.25, 0.5});
    item.set_number("x", JsonNumber::finite(123.4));
    item.set_number("y", JsonNumber::finite(56.7));
    item.set_id("@10000");
    std::vector<std::string> defs;
    // The position appears in the group's translate alone, while the path starts at 0,0 and uses
    // the given 1.25 and 0.5 unchanged. With no border there is no stroke attribute. The text is
    // compared in full, so a change in number format or attribute order shows here.
    EXPECT_EQ(markup(item, AffineTransform::identity(), defs),
              "<g data-id=\"@10000\" transform=\"translate(123.4 56.7)\"><path d=\"M0,0 L1.25,0 L1.25,0.5 "
              "L0,0.5 Z\" "
              "fill=\"#3366cc\"/></g>");
}

TEST(ShapeItems, FreePathsAndHeadedLinesKeepTheJsonForm) {
    Scene scene;
    ObjectRef path = scene.make("path", {{"commands", Value::list({})}}, Loc{5, 2, 30});
    Object copy = *path->read();
    auto built = build_shape_node(*scene.interp, copy, copy.args, kAuto, kAuto);
    ASSERT_TRUE(built.ok()) << built.error().message;
    // A free path is held as JSON rather than as a typed shape, even with no commands in it. The
    // pointer is dereferenced next, hence the ASSERT.
    ASSERT_NE(built->json(), nullptr);
    EXPECT_EQ((*built->json())["geometryRecipe"]["kind"], "path");

    // A line of length 0 carries the caps of its ends and the box of their ink.
    ObjectRef zero = scene.make("line", {{"length", num(0)}, {"angle", num(1.5, "rad")}}, Loc{5, 2, 30});
    // The angle has to be given, because a line of length 0 has no direction of its own and is
    // refused without one.
    Object zero_copy = *zero->read();
    auto zero_built = build_shape_node(*scene.interp, zero_copy, zero_copy.args, kAuto, kAuto);
    ASSERT_TRUE(zero_built.ok()) << zero_built.error().message;
    ASSERT_NE(zero_built->json(), nullptr);
    EXPECT_EQ((*zero_built->json())["endpointRecipe"],
              json::parse(R"({"end_cap":"butt","start_cap":"butt"})"));
}

} // namespace
} // namespace quivane::core::testing
