// Text items and formulas as SVG: glyphs, missing-glyph boxes, solid and dashed rules, paths and formula
// groups.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/assets/xml_escape.hpp"
#include "core/color/color.hpp"
#include "core/model/scene_node.hpp"
#include "render/lib/svg_writer.hpp"

namespace quivane::render {

namespace {

using core::json_number_field;
using nlohmann::json;

// Returns a copy, so the result does not depend on the item's lifetime; the fallback stands in
// whenever json_text_field gives null.
std::string text_or(const json& item, std::string_view key, std::string_view fallback) {
    if (const std::string* text = core::json_text_field(item, key))
        return *text;
    return std::string(fallback);
}

// Escaping comes last, so what normalisation returns is what gets escaped; the fallback takes the
// same two steps as a stored colour.
std::string color_attr(const json& item, std::string_view key, std::string_view fallback) {
    return core::escape_xml_text(core::normalize_color_text(text_or(item, key, fallback)));
}

// Strict about the type: a missing key, the number 1 or the text "true" all count as false.
bool flag(const json& item, std::string_view key) {
    const json* value = core::json_field(item, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

// The value goes in as it stands, so callers must escape any free text first. The leading space
// lets calls be chained straight after an element name.
std::string attr(std::string_view name, std::string_view value) {
    std::string out = " ";
    out += name;
    out += "=\"";
    out += value;
    out += '"';
    return out;
}

// A number that is not finite comes out as "0" and raises the thread's count, so the writers below
// can insert the result without a check of their own.
std::string num(const json& item, std::string_view key, double fallback) {
    return format_svg_number(json_number_field(item, key, fallback));
}

} // namespace

// Declared ahead because the two functions call each other: an item of kind "formula" is written
// as a group, whose items come back through write_svg_text_item.
core::Result<std::string> write_svg_formula(const json& formula, SvgDefinitions& defs);

core::Result<std::string> write_svg_text_item(const json& item, SvgDefinitions& defs) {
    // A value that is not an object leaves the kind null, fails every test below and reaches
    // write_svg_node at the end.
    const std::string* kind = item.is_object() ? core::json_text_field(item, "kind") : nullptr;
    if (kind != nullptr && *kind == "glyph") {
        std::string out = "<text";
        out += attr("x", num(item, "x", 0));
        // SVG places text by its baseline, so y comes from "baseline" here, while boxes and rules
        // read "y" as the position itself.
        out += attr("y", num(item, "baseline", 0));
        out += attr("font-family", core::escape_xml_text(text_or(item, "fontFamily", "")));
        out += attr("font-size", num(item, "fontSize", 3));
        out += attr("font-weight", num(item, "fontWeight", 400));
        out += attr("font-style", flag(item, "fontItalic") ? "italic" : "normal");
        out += attr("fill", color_attr(item, "color", "#000000"));
        // Without this, SVG white-space handling would collapse runs of spaces and strip those at
        // the ends of the content.
        out += attr("xml:space", "preserve");
        out += '>';
        out += core::escape_xml_text(text_or(item, "content", ""));
        out += "</text>";
        return out;
    }
    if (kind != nullptr && *kind == "box") {
        std::string out = "<rect";
        out += attr("data-missing-glyph", "true");
        out += attr("x", num(item, "x", 0));
        out += attr("y", num(item, "y", 0));
        out += attr("width", num(item, "width", 2));
        out += attr("height", num(item, "height", 3));
        out += attr("fill", "none");
        out += attr("stroke", color_attr(item, "color", "#000000"));
        out += attr("stroke-width", num(item, "strokeWidth", 0.15));
        out += "/>";
        return out;
    }
    if (kind != nullptr && *kind == "rule") {
        const std::string color = color_attr(item, "color", "#000000");
        if (flag(item, "dashed")) {
            // The rule's height becomes the stroke width and sets the dash pattern: the default
            // 0.1 gives dashes of 0.3 with gaps of 0.2, so the pattern scales with the thickness.
            const double h = json_number_field(item, "height", 0.1);
            return "<path d='M" + num(item, "x", 0) + " " + num(item, "y", 0) + "h" + num(item, "width", 0) +
                   "' stroke='" + color + "' stroke-width='" + format_svg_number(h) + "' stroke-dasharray='" +
                   format_number(3 * h) + " " + format_number(2 * h) + "' opacity='" +
                   num(item, "opacity", 1) + "'/>";
        }
        return "<rect x='" + num(item, "x", 0) + "' y='" + num(item, "y", 0) + "' width='" +
               num(item, "width", 0) + "' height='" + num(item, "height", 0) + "' fill='" + color +
               "' opacity='" + num(item, "opacity", 1) + "'/>";
    }
    // A path with a "strokeStyle" falls through to write_svg_node; only the plain form with
    // "stroke" and "strokeWidth" is written here. Reading item.contains is sound because a kind
    // that is not null implies an object.
    if (kind != nullptr && *kind == "path" && !item.contains("strokeStyle")) {
        const std::string d = text_or(item, "d", "");
        // Path data is copied as text and never passes through num, so its numbers need this
        // separate check before anything is written.
        if (!note_path_data(d))
            return non_finite_svg_error();
        std::string out = "<path";
        out += attr("d", core::escape_xml_text(d));
        out += attr("fill", color_attr(item, "fill", "#000000"));
        out += attr("stroke", color_attr(item, "stroke", "none"));
        out += attr("stroke-width", num(item, "strokeWidth", 0));
        out += attr("opacity", num(item, "opacity", 1));
        out += "/>";
        return out;
    }
    if (kind != nullptr && *kind == "formula")
        return write_svg_formula(item, defs);
    // The identity transform means that the node is written as if its parent's coordinates were
    // the page's.
    return write_svg_node(item, defs, core::AffineTransform{});
}

core::Result<std::string> write_svg_formula(const json& formula, SvgDefinitions& defs) {
    std::string content;
    // A formula without an "items" array still yields its group and title, with no drawing inside.
    if (const json* items = core::json_field(formula, "items"); items != nullptr && items->is_array()) {
        for (const json& item : *items) {
            // Items keep their array order, so later ones paint over earlier ones. Their
            // coordinates are relative to the formula's origin, since the group below translates
            // them.
            QV_TRY_ASSIGN(std::string markup, write_svg_text_item(item, defs));
            content += markup;
        }
    }
    // Escaped once and used twice, as an attribute value and as the text of the title.
    const std::string source = core::escape_xml_text(text_or(formula, "source", ""));
    std::string out = "<g";
    out += attr("transform", "translate(" + num(formula, "x", 0) + " " + num(formula, "y", 0) + ")");
    out += attr("data-latex-source", source);
    out += "><title>";
    out += source;
    out += "</title>";
    out += content;
    out += "</g>";
    return out;
}

// Adds to `faces` without clearing it, so calls for several nodes gather into one map.
void collect_used_font_faces(const json& node, UsedFontFaces& faces) {
    if (!node.is_object())
        return;
    const std::string* kind = core::json_text_field(node, "kind");
    const std::string* family = core::json_text_field(node, "fontFamily");
    if (kind != nullptr && *kind == "glyph" && family != nullptr) {
        const json* weight_value = core::json_field(node, "fontWeight");
        double weight =
            weight_value != nullptr && weight_value->is_number() ? weight_value->get<double>() : 400;
        // Clamping must precede the cast, because converting a double outside the range of
        // uint16_t is undefined. A weight of 70000 becomes 65535, and 450.7 is truncated to 450.
        weight = std::clamp(weight, 0.0, 65535.0); // NaN is not a JSON number
        const json* italic = core::json_field(node, "fontItalic");
        // Assignment replaces weight and slant together: a family met first at 400 italic and then
        // at 700 upright ends as 700 upright.
        faces[*family] = UsedFontFace{static_cast<std::uint16_t>(weight),
                                      italic != nullptr && italic->is_boolean() && italic->get<bool>()};
    }
    // All three lists are tried whatever the node's kind. Their order here, with each child walked
    // to its full depth before the next, decides which glyph of a family comes last and so sets
    // its entry.
    for (const char* key : {"children", "runs", "items"})
        if (const json* list = core::json_field(node, key); list != nullptr && list->is_array())
            for (const json& child : *list)
                collect_used_font_faces(child, faces);
}

} // namespace quivane::render
