/*
 * Checks the arguments of a head and turns them into a JSON record, filling what is not given from
 * the line's width and colour. The checks stop at the first failure, so their order decides which
 * diagnostic is reported. The shape name comes first because the defaults for colours and border
 * depend on it, and the record is built only after the last check has passed. The early check of a
 * head call uses the same shape test and border message, so both entry points word a problem
 * alike.
 */
#include "core/geometry/head_arguments.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/color/color.hpp"
#include "core/model/scene_node.hpp"
#include "core/util/suggest.hpp"
#include "core/values/argument_location.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;

constexpr std::string_view kBadHeadSize = "head.size 需要两个正长度";
constexpr std::string_view kBadBorderOrOpacity = "头部描边需要非负宽度，透明度在 0–1 之间";
constexpr std::string_view kNeedFiniteLength = "需要有限的物理长度";

// JSON has no form for NaN or infinity, so such a number is stored as null.
json number_json(double v) {
    return std::isfinite(v) ? json(v) : json(nullptr);
}

// `shape` is written even when the check fails, so callers use it only after success. A missing
// shape becomes "triangle", which is in the list and passes. The match is exact: "Open" is
// refused.
Status check_shape(const UnitContext& units, const ArgMap& head, std::string& shape, Loc loc) {
    shape = get_text_attr(head, "shape", "triangle");
    if (std::find(std::begin(kHeadShapes), std::end(kHeadShapes), shape) == std::end(kHeadShapes))
        return relocate_diagnostic_to_argument(
            new_diagnostic_owned("E_STROKE", unknown_head_shape_message(shape), units.file, loc), head,
            "shape");
    return ok_status();
}

// The border width when given: a finite length that is not negative.
Result<std::optional<double>> given_border_width(const UnitContext& units, const ArgMap& head, Loc loc) {
    // An absent width gives an empty optional and not 0, so that the caller can tell "not given"
    // from an explicit 0.
    const Value* bw = find_attr(head, "border_width");
    if (bw == nullptr)
        return std::optional<double>();
    std::optional<double> v = length_to_mm(*bw, units.default_unit, units.layout_dpi);
    if (!v || !std::isfinite(*v))
        return units.error("E_UNIT", kNeedFiniteLength, loc);
    if (*v < 0)
        return units.error("E_STROKE", kBadBorderOrOpacity, loc);
    return v;
}

} // namespace

std::string unknown_head_shape_message(std::string_view shape, util::MessageLanguage language) {
    return util::describe_unknown_word(language == util::MessageLanguage::English ? "Unknown head shape"
                                                                                  : "未知头部形状",
                                       shape, kHeadShapes, language);
}

Result<json> head_record(const UnitContext& units, const ArgMap& head, double line_width,
                         std::string_view line_colour, Loc loc) {
    std::string shape;
    QV_TRY(check_shape(units, head, shape, loc));

    double len = 0, width = 0;
    if (const Value* size = find_attr(head, "size")) {
        const List* items = size->follow_measured().if_list();
        if (items == nullptr || items->size() != 2)
            return units.error("E_STROKE", kBadHeadSize, loc);
        double mm[2];
        // This loop asks only for finite lengths; a zero or negative one gets through and is
        // refused below with E_STROKE instead of E_UNIT.
        for (int i = 0; i < 2; ++i) {
            std::optional<double> v = length_to_mm((*items)[i], units.default_unit, units.layout_dpi);
            if (!v || !std::isfinite(*v))
                return units.error("E_UNIT", kNeedFiniteLength, loc);
            mm[i] = *v;
        }
        len = mm[0];
        width = mm[1];
    } else {
        len = std::max(4 * line_width, 1.5);
        width = std::max(line_width, 0.9 * len);
    }
    // Tested after both branches because a NaN line width, as the first operand of std::max,
    // carries through into the default size.
    if (!(std::isfinite(len) && len > 0 && std::isfinite(width) && width > 0))
        return units.error("E_STROKE", kBadHeadSize, loc);

    bool open = shape == "open";
    std::string fill = get_text_attr(head, "fill", open ? "none" : line_colour);
    std::string border = get_text_attr(head, "border_color", open ? line_colour : "none");
    // The defaults are parsed as well, so a bad line colour is reported here when fill or border
    // falls back to it.
    for (const std::string* text : {&fill, &border}) {
        auto parsed = parse_color(*text);
        if (!parsed.ok())
            return new_diagnostic_owned("E_COLOR", std::string(parsed.error()), units.file, loc);
    }

    QV_TRY_ASSIGN(std::optional<double> given, given_border_width(units, head, loc));
    // A given width wins even when it is 0: an open head with border_width 0 does not fall back to
    // the line width.
    double border_width = given ? *given : open ? line_width : 0;

    double opacity = 1;
    if (const Value* op = find_attr(head, "opacity"))
        if (const NumberValue* n = op->follow_measured().if_number()) {
            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // too.
            if (!(n->value >= 0 && n->value <= 1))
                return units.error("E_STROKE", kBadBorderOrOpacity, loc);
            opacity = n->value;
        }
    // Filled member by member: a braced list would build every value twice (once in the list, once copied
    // into the object), which cost more than the rest of the record for a line's default head.
    json size = json::array();
    size.get_ref<json::array_t&>().reserve(2);
    size.push_back(number_json(len));
    size.push_back(number_json(width));
    json record = json::object();
    // In key order, each member goes in without a search.
    add_json_member(record, "border_color", normalize_color_text(border));
    add_json_member(record, "border_width", number_json(border_width));
    add_json_member(record, "fill", normalize_color_text(fill));
    add_json_member(record, "opacity", opacity);
    // `shape` and `size` are moved into the record, so neither may be read after this point.
    add_json_member(record, "shape", std::move(shape));
    add_json_member(record, "size", std::move(size));
    return record;
}

Status check_head_call(const UnitContext& units, const ArgMap& head, Loc loc) {
    std::string shape;
    QV_TRY(check_shape(units, head, shape, loc));
    // A border width that is not a length is left to the catalogued length check.
    if (const Value* bw = find_attr(head, "border_width")) {
        std::optional<double> v = length_to_mm(*bw, units.default_unit, units.layout_dpi);
        if (v && *v < 0)
            return units.error("E_STROKE", kBadBorderOrOpacity, loc);
    }
    return ok_status();
}

} // namespace quivane::core
