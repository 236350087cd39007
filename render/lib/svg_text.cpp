// Text and formula items as SVG markup, and the font faces that glyph items use.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/assets/xml_escape.hpp"
#include "core/color/color.hpp"
#include "core/fonts/text_items.hpp"
#include "core/formula/layout_formula.hpp"
#include "core/model/scene_node.hpp"
#include "core/util/number_text.hpp"
#include "core/util/numeric.hpp"
#include "render/lib/svg_writer.hpp"

namespace quivane::render {

using core::json_number_field;
using core::json_text_field_or;
using nlohmann::json;

namespace {

bool flag(const json& item, std::string_view key) {
    const json* value = core::json_field(item, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

void put_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

void put_number_attribute(std::string& out, std::string_view name, double value) {
    put_attribute(out, name, format_svg_number(value));
}

void put_escaped_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    core::append_escaped_xml_text(out, value);
    out += '"';
}

// The colour attribute `name` and, for a translucent colour, its opacity attribute.
void put_color_attribute(std::string& out, std::string_view name, const json& item, std::string_view key,
                         std::string_view fallback) {
    append_svg_paint(out, name, svg_color_paint(json_text_field_or(item, key, fallback)), '"');
}

void glyph_markup(std::string& out, const json& glyph_item, const SvgDefinitions& defs) {
    const core::GlyphItemMembers item(glyph_item);
    out += "<text";
    put_number_attribute(out, "x", item.number("x", 0));
    put_number_attribute(out, "y", item.number("baseline", 0));
    const std::string_view family = item.text_or("fontFamily", "");
    const std::string* listed = nullptr;
    if (defs.font_families)
        if (auto it = defs.font_families->find(family); it != defs.font_families->end())
            listed = &it->second;
    put_escaped_attribute(out, "font-family", listed ? std::string_view(*listed) : family);
    put_number_attribute(out, "font-size", item.number("fontSize", 3));
    put_number_attribute(out, "font-weight", item.number("fontWeight", 400));
    put_attribute(out, "font-style", item.flag("fontItalic") ? "italic" : "normal");
    append_svg_paint(out, "fill", svg_color_paint(item.text_or("color", "#000000")), '"');
    put_attribute(out, "xml:space", "preserve");
    out += '>';
    // A right-to-left run is drawn in the order layout gave it whatever the viewer's paragraph direction:
    // its text stands between two right-to-left marks, so that spaces and punctuation at either end lie
    // between strong right-to-left characters and go with the run, and no trailing space is reset to the
    // element's direction as line-end white space (which an override or embedding, ended before the
    // element's end, does not prevent).
    const bool right_to_left = item.text_or("direction", "") == "rtl";
    if (right_to_left)
        out += "\u200F";
    core::append_escaped_xml_text(out, item.text_or("content", ""));
    if (right_to_left)
        out += "\u200F";
    out += "</text>";
}

void box_markup(std::string& out, const json& item) {
    out += "<rect";
    put_attribute(out, "data-missing-glyph", "true");
    put_number_attribute(out, "x", json_number_field(item, "x", 0));
    put_number_attribute(out, "y", json_number_field(item, "y", 0));
    put_number_attribute(out, "width", json_number_field(item, "width", 2));
    put_number_attribute(out, "height", json_number_field(item, "height", 3));
    put_attribute(out, "fill", "none");
    put_color_attribute(out, "stroke", item, "color", "#000000");
    put_number_attribute(out, "stroke-width", json_number_field(item, "strokeWidth", 0.15));
    out += "/>";
}

void rule_markup(std::string& out, const json& item) {
    const SvgPaint color = svg_color_paint(json_text_field_or(item, "color", "#000000"));
    const double x = json_number_field(item, "x", 0), y = json_number_field(item, "y", 0);
    const double width = json_number_field(item, "width", 0), opacity = json_number_field(item, "opacity", 1);
    if (!flag(item, "dashed")) {
        out += "<rect x='" + format_svg_number(x) + "' y='" + format_svg_number(y) + "' width='" +
               format_svg_number(width) + "' height='" +
               format_svg_number(json_number_field(item, "height", 0)) + "'" +
               svg_paint_attributes("fill", color) + " opacity='" + format_svg_number(opacity) + "'/>";
        return;
    }
    const double h = json_number_field(item, "height", 0.1);
    // The dash lengths keep the sign of zero: the plain decimal form, not the SVG number form.
    out += "<path d='M" + format_svg_number(x) + " " + format_svg_number(y) + "h" + format_svg_number(width) +
           "'" + svg_paint_attributes("stroke", color) + " stroke-width='" + format_svg_number(h) +
           "' stroke-dasharray='" + format_number(3 * h) + " " + format_number(2 * h) + "' opacity='" +
           format_svg_number(opacity) + "'/>";
}

// The id of the definition of a formula glyph's outline, in font units, made at its first use: once for the
// document, stroked by no inherited stroke (the glyph is a fill). Empty for a glyph without an outline (a
// space), which draws nothing either way.
const std::string& glyph_outline_id(const core::GlyphOutlinePlacement& placed, SvgDefinitions& defs) {
    auto [outline, first] = defs.glyphs.outlines.try_emplace(std::make_pair(placed.face, placed.glyph));
    if (first) {
        const std::string d = core::glyph_outline_in_font_units(placed.face, placed.glyph);
        if (!d.empty()) {
            outline->second = defs.next_id("glyph-");
            std::string definition = "<path id=\"" + outline->second + "\" d=\"";
            append_svg_path_data(definition, d);
            definition += "\" stroke=\"none\"/>";
            defs.push_back(std::move(definition));
        }
    }
    return outline->second;
}

// The id of the definition of an outline at one size, made at its first use: the outline scaled by `scale`,
// which also turns the face's y-up units down. The factor keeps its significant digits, not a step of the
// millimetre (see util::round_factor), and factors that write alike share the definition.
const std::string& sized_glyph_id(const std::string& outline, double scale, SvgDefinitions& defs) {
    std::string factor;
    util::append_number(factor, util::round_factor(scale));
    auto [sized, first] = defs.glyphs.sized.try_emplace(outline + ' ' + factor);
    if (first) {
        sized->second = defs.next_id("glyph-");
        const std::string flipped = factor.starts_with('-') ? factor.substr(1) : '-' + factor;
        defs.push_back("<use id=\"" + sized->second + "\" xlink:href=\"#" + outline +
                       "\" transform=\"scale(" + factor + ' ' + flipped + ")\"/>");
    }
    return sized->second;
}

// A formula glyph in an SVG file: a reference to its outline's definition at its size, placed at its origin
// with its paint. It draws what path_markup draws of the same item, whose path data a page of formulas would
// otherwise repeat at every occurrence of a glyph.
core::Status shared_glyph_markup(std::string& out, const json& item,
                                 const core::GlyphOutlinePlacement& placed, SvgDefinitions& defs) {
    const std::string& outline = glyph_outline_id(placed, defs);
    if (outline.empty())
        return core::ok_status();
    if (!std::isfinite(placed.scale) || !std::isfinite(placed.x) || !std::isfinite(placed.y))
        return non_finite_svg_error();
    out += "<use xlink:href=\"#";
    out += sized_glyph_id(outline, placed.scale, defs);
    out += '"';
    put_number_attribute(out, "x", placed.x);
    put_number_attribute(out, "y", placed.y);
    put_color_attribute(out, "fill", item, "fill", "#000000");
    if (const double opacity = json_number_field(item, "opacity", 1); opacity != 1)
        put_number_attribute(out, "opacity", opacity);
    out += "/>";
    return core::ok_status();
}

core::Status path_markup(std::string& out, const json& item, SvgDefinitions& defs) {
    std::string drawn;
    std::string_view d;
    if (const json* outline = core::json_field(item, core::kGlyphOutline)) {
        // The drawing modules take the outline as it stands, and so does a glyph given a stroke, whose
        // width a scaled definition would scale too.
        if (!defs.native && !defs.drawing && json_text_field_or(item, "stroke", "none") == "none")
            if (std::optional<core::GlyphOutlinePlacement> placed = core::glyph_outline_placement(*outline))
                return shared_glyph_markup(out, item, *placed, defs);
        drawn = core::glyph_outline_path_data(*outline);
        d = drawn;
    } else {
        d = json_text_field_or(item, "d", "");
    }
    if (!note_path_data(d))
        return non_finite_svg_error();
    out += "<path d=\"";
    append_svg_path_data(out, d);
    out += '"';
    put_color_attribute(out, "fill", item, "fill", "#000000");
    put_color_attribute(out, "stroke", item, "stroke", "none");
    put_number_attribute(out, "stroke-width", json_number_field(item, "strokeWidth", 0));
    put_number_attribute(out, "opacity", json_number_field(item, "opacity", 1));
    out += "/>";
    return core::ok_status();
}

} // namespace

core::Status append_svg_text_item(std::string& out, const json& item, SvgDefinitions& defs) {
    if (core::is_packed_glyph_item(item)) {
        glyph_markup(out, item, defs);
        return core::ok_status();
    }
    const std::string* kind = core::json_text_field(item, "kind");
    if (kind != nullptr) {
        if (*kind == "glyph") {
            glyph_markup(out, item, defs);
            return core::ok_status();
        }
        if (*kind == "box") {
            box_markup(out, item);
            return core::ok_status();
        }
        if (*kind == "rule") {
            rule_markup(out, item);
            return core::ok_status();
        }
        if (*kind == "path" && core::json_field(item, "strokeStyle") == nullptr)
            return path_markup(out, item, defs);
        if (*kind == "formula")
            return append_svg_formula(out, item, defs);
    }
    QV_TRY_ASSIGN(std::string node, write_svg_node(item, defs, core::AffineTransform::identity()));
    out += node;
    return core::ok_status();
}

core::Status append_svg_formula(std::string& out, const json& formula, SvgDefinitions& defs) {
    std::string content;
    if (const json* items = core::json_field(formula, "items"); items != nullptr && items->is_array()) {
        for (const json& item : *items)
            QV_TRY(append_svg_text_item(content, item, defs));
    }
    const std::string source = core::escape_xml_text(json_text_field_or(formula, "source", ""));
    out += "<g";
    put_attribute(out, "transform",
                  "translate(" + format_svg_number(json_number_field(formula, "x", 0)) + " " +
                      format_svg_number(json_number_field(formula, "y", 0)) + ")");
    put_attribute(out, "data-latex-source", source);
    out += "><title>";
    out += source;
    out += "</title>";
    out += content;
    out += "</g>";
    return core::ok_status();
}

NodeLists node_lists(const json& node) {
    NodeLists out;
    if (!node.is_object()) {
        // A packed glyph item is a binary value that stands for an object of kind "glyph" without lists.
        if (node.is_binary() && core::is_packed_glyph_item(node)) {
            static const std::string glyph = "glyph";
            out.kind = &glyph;
        }
        return out;
    }
    // The names told apart by their length, then by their bytes: every node of a drawing is walked so.
    auto is = [](const std::string& key, std::string_view name) {
        return std::memcmp(key.data(), name.data(), name.size()) == 0;
    };
    for (const auto& [key, value] : node.get_ref<const json::object_t&>()) {
        switch (key.size()) {
        case 4:
            if (is(key, "kind")) {
                if (value.is_string())
                    out.kind = &value.get_ref<const std::string&>();
            } else if (is(key, "runs") && value.is_array()) {
                out.runs = &value;
            }
            break;
        case 5:
            if (is(key, "items") && value.is_array())
                out.items = &value;
            break;
        case 8:
            if (value.is_array()) {
                if (is(key, "children"))
                    out.children = &value;
                else if (is(key, "svgFonts"))
                    out.svg_fonts = &value;
            }
            break;
        default:
            break;
        }
    }
    return out;
}

namespace {

// The face of a glyph item (`lists` being its lists), over an earlier use of its family.
void add_glyph_face(const json& node, const NodeLists& lists, UsedFontFaces& faces) {
    if (lists.kind != nullptr && *lists.kind == "glyph") {
        const core::GlyphItemMembers item(node);
        if (const std::optional<std::string_view> family = item.text("fontFamily")) {
            const double w = item.number("fontWeight", 400);
            const UsedFace face{util::saturating_cast<std::uint16_t>(w), item.flag("fontItalic")};
            // Most glyph items name a family met before: no key is made for them.
            if (auto known = faces.find(*family); known != faces.end())
                known->second = face;
            else
                faces.emplace(std::string(*family), face);
        }
    }
}

// The faces of an image node's "svgFonts", each unless its family is already listed.
void add_image_faces(const json& node, UsedFontFaces& faces) {
    if (const json* fonts = core::json_field(node, "svgFonts"); fonts != nullptr && fonts->is_array()) {
        for (const json& font : *fonts) {
            const json* keys = core::json_field(font, "faces");
            if (keys == nullptr || !keys->is_array())
                continue;
            const bool italic = flag(font, "italic");
            const auto weight = util::saturating_cast<std::uint16_t>(json_number_field(font, "weight", 400));
            for (const json& key : *keys)
                if (key.is_string())
                    faces.emplace(key.get<std::string>(), UsedFace{weight, italic});
        }
    }
}

} // namespace

void collect_used_font_faces(const json& node, UsedFontFaces& faces) {
    if (!node.is_object() && !node.is_binary()) // a binary value may be a packed glyph item
        return;
    const NodeLists lists = node_lists(node);
    add_glyph_face(node, lists, faces);
    for (const json* list : {lists.children, lists.runs, lists.items})
        if (list != nullptr)
            for (const json& child : *list)
                collect_used_font_faces(child, faces);
}

void collect_image_font_faces(const json& node, UsedFontFaces& faces) {
    if (!node.is_object())
        return;
    add_image_faces(node, faces);
    const NodeLists lists = node_lists(node);
    for (const json* list : {lists.children, lists.runs, lists.items})
        if (list != nullptr)
            for (const json& child : *list)
                collect_image_font_faces(child, faces);
}

bool collect_font_faces(const json& node, UsedFontFaces& faces) {
    if (!node.is_object() && !node.is_binary()) // a binary value may be a packed glyph item
        return false;
    const NodeLists lists = node_lists(node);
    add_glyph_face(node, lists, faces);
    add_image_faces(node, faces);
    bool formula = lists.kind != nullptr && *lists.kind == "formula";
    for (const json* list : {lists.children, lists.runs, lists.items})
        if (list != nullptr)
            for (const json& child : *list)
                formula = collect_font_faces(child, faces) || formula;
    return formula;
}

namespace {

// Lists `family` among the walk's families.
void note_font_family(std::string_view family, FontFamilyWalk& walk) {
    auto& recent = walk.recent;
    std::size_t at = 0;
    while (at < recent.size() && recent[at] != nullptr && *recent[at] != family)
        ++at;
    if (at == recent.size() || recent[at] == nullptr) {
        auto known = walk.families.find(family);
        if (known == walk.families.end())
            known = walk.families.emplace(family).first;
        at = std::min(at, recent.size() - 1);
        recent[at] = &*known;
    }
    std::rotate(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(at),
                recent.begin() + static_cast<std::ptrdiff_t>(at) + 1);
}

} // namespace

bool collect_font_families(const json& node, FontFamilyWalk& walk) {
    if (!node.is_object() && !node.is_binary()) // a binary value may be a packed glyph item
        return false;
    auto& families = walk.families;
    const NodeLists lists = node_lists(node);
    const std::string_view kind = lists.kind != nullptr ? std::string_view(*lists.kind) : std::string_view();
    if (kind == "glyph")
        if (const std::optional<std::string_view> family = core::GlyphItemMembers(node).text("fontFamily"))
            note_font_family(*family, walk);
    if (lists.svg_fonts != nullptr)
        for (const json& font : *lists.svg_fonts)
            if (const json* keys = core::json_field(font, "faces"); keys != nullptr && keys->is_array())
                for (const json& key : *keys)
                    if (key.is_string())
                        families.insert(key.get_ref<const std::string&>());
    bool formula = kind == "formula";
    for (const json* list : {lists.children, lists.runs, lists.items})
        if (list != nullptr)
            for (const json& child : *list) {
                // A text's runs are packed glyph items, read here at once: a binary value that is not one
                // names no family and holds no lists.
                if (child.is_binary()) {
                    if (const std::optional<core::PackedGlyphFields> run = core::packed_glyph_fields(child))
                        note_font_family(run->family, walk);
                    continue;
                }
                formula = collect_font_families(child, walk) || formula;
            }
    return formula;
}

core::SvgFontFaces image_font_faces(const json& node) {
    core::SvgFontFaces out;
    const json* fonts = core::json_field(node, "svgFonts");
    if (fonts == nullptr || !fonts->is_array())
        return out;
    for (const json& font : *fonts) {
        const json* keys = core::json_field(font, "faces");
        if (keys == nullptr || !keys->is_array())
            continue;
        std::string families;
        for (const json& key : *keys) {
            if (!key.is_string())
                continue;
            if (!families.empty())
                families += ", ";
            families += key.get<std::string>();
        }
        core::SvgFont wanted{std::string(json_text_field_or(font, "family", "")),
                             util::saturating_cast<std::uint16_t>(json_number_field(font, "weight", 400)),
                             flag(font, "italic")};
        if (!families.empty())
            out.emplace(std::move(wanted), std::move(families));
    }
    return out;
}

} // namespace quivane::render
