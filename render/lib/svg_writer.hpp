#pragma once
// The SVG writers shared by the document writer, the node writer and the paint writer.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/geometry/recipe_path.hpp"
#include "core/geometry/vector_path.hpp"
#include "core/model/result.hpp"
#include "core/model/shape_path.hpp"

namespace quivane::render {

// Definition elements (clip paths, patterns, gradients) of one document, in order; entry n has the id
// "clip-n" or "paint-n", so both prefixes share one counter. They travel with the recipe builders that the
// node writer needs to rebuild magnified outlines.
struct SvgDefinitions : std::vector<std::string> {
    core::RecipeBuilders recipes;
};

// Display numbers of the SVG writers: the plain decimal form, except that zero of either sign gives "0".
std::string format_svg_number(double value);
// The plain decimal form itself (util::format_number), "-0" kept.
std::string format_number(double value);
void append_number(std::string& out, double value);

// A number that is not finite has no SVG form. Every writer above puts "0" in its place and counts it in a
// running count of the thread; a document or node whose writing raised the count is not written (see
// render_svg_document and write_svg_node). Path data texts are checked with note_path_data.
std::size_t non_finite_svg_numbers();
// Counts a path data text whose numbers are not all finite (as "inf" and "NaN" stand in it) and returns
// whether it is sound.
bool note_path_data(std::string_view d);
// The failure of a document or node that needed such a number.
core::Diagnostic non_finite_svg_error();

// One scene node as markup, wrapped in its placement group. `parent` maps the node's parent content
// coordinates to the page. The node is read, never copied: geometry rebuilt for the page stands in for the
// stored path data while it is written. `append_svg_node` appends the markup to `out` (and leaves a part of
// it there when it fails).
core::Result<std::string> write_svg_node(const nlohmann::json& node, SvgDefinitions& defs,
                                         const core::AffineTransform& parent);
core::Status append_svg_node(std::string& out, const core::SceneItem& node, SvgDefinitions& defs,
                             const core::AffineTransform& parent);
std::string wrap_svg_node_group(const nlohmann::json& node, std::string_view content);

// One text item (glyph, missing-glyph box, rule, path or inline formula) as markup; any other item is
// written as a scene node.
core::Result<std::string> write_svg_text_item(const nlohmann::json& item, SvgDefinitions& defs);
// A formula node or inline formula item: a group translated to its "x" and "y", carrying the TeX source in
// "data-latex-source" and a title, with its items.
core::Result<std::string> write_svg_formula(const nlohmann::json& formula, SvgDefinitions& defs);

// The faces that glyph items use, by family (byte order): weight (0–65535, fraction dropped) and italic
// flag; a later glyph of a family replaces the earlier entry.
struct UsedFontFace {
    std::uint16_t weight = 400;
    bool italic = false;
};
using UsedFontFaces = std::map<std::string, UsedFontFace>;
// Adds the faces of `node` and of everything below it (children, text runs, formula items), depth first.
void collect_used_font_faces(const nlohmann::json& node, UsedFontFaces& faces);

// The value of a fill attribute; appends at most one definition (gradients, hatches, image fills).
std::string write_svg_paint(const nlohmann::json& paint, SvgDefinitions& defs);
std::string write_svg_gradient_stops(const nlohmann::json& stop);
// The stroke attributes of a stroke style, double-quoted, without a leading space.
std::string write_svg_stroke_attributes(const nlohmann::json& style);

// What the stroke attributes are written from: a "strokeStyle" object (its missing members take the
// defaults below; dash items that are not numbers are left out) or the stroke of a typed shape path.
struct SvgStroke {
    std::string_view color = "none";
    std::string_view cap = "butt";
    std::string_view join = "miter";
    double width = 0;
    double opacity = 1;
    double miter_limit = 4;
    double dash_offset = 0;
    std::vector<double> dash;
};
SvgStroke svg_stroke_of(const nlohmann::json& style);
SvgStroke svg_stroke_of(const core::ShapeStroke& stroke);
void append_svg_stroke_attributes(std::string& out, const SvgStroke& stroke);

// A colour text as the writers insert it between apostrophes: normalised, then escaped for that quote.
std::string svg_color_attribute(std::string_view text);

} // namespace quivane::render
