/*
 * Turns an anchor name into fractions of a box and those fractions into a point, and carries
 * points from a node's content coordinates into its container. The name tables drive both the
 * lists offered to callers and the fraction lookup, so their order is part of the arithmetic. The
 * two point formulas are templates over a number reader, so a JSON node and a SceneItem go through
 * the same calculation and differ just in how a member is read.
 */
#include "core/geometry/node_anchors.hpp"

#include <cmath>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/util/suggest.hpp"
#include "core/util/units.hpp"

namespace quivane::core {

namespace {

// A content size that is not a number above 1e-12 (zero, negative, NaN) is replaced by 1e-12.
double content_extent(double value) {
    return value > 1e-12 ? value : 1e-12;
}

} // namespace

namespace {

// The position in this table encodes the anchor: index % 3 is the column and index / 3 the row.
// Reordering or inserting a name would silently move the anchors.
constexpr std::string_view kBoxAnchorNames[] = {
    "top_left",     "top_center",  "top_right",     "middle_left",  "center",
    "middle_right", "bottom_left", "bottom_center", "bottom_right",
};

constexpr std::string_view kPlotAnchorNames[] = {
    "plot_top_left",     "plot_top_center",  "plot_top_right",     "plot_middle_left",  "plot_center",
    "plot_middle_right", "plot_bottom_left", "plot_bottom_center", "plot_bottom_right",
};

} // namespace

std::span<const std::string_view> box_anchor_names() {
    return kBoxAnchorNames;
}

std::span<const std::string_view> plot_anchor_names() {
    return kPlotAnchorNames;
}

std::vector<std::string_view> placement_anchor_names(PlacedKind kind) {
    std::vector<std::string_view> names(std::begin(kBoxAnchorNames), std::end(kBoxAnchorNames));
    if (kind == PlacedKind::Line) {
        names.push_back("start");
        names.push_back("end");
    } else if (kind == PlacedKind::Plot) {
        names.insert(names.end(), std::begin(kPlotAnchorNames), std::end(kPlotAnchorNames));
    }
    return names;
}

std::string unknown_anchor_message(std::string_view name, util::MessageLanguage language) {
    return util::describe_unknown_word(language == util::MessageLanguage::English ? "Unknown anchor"
                                                                                  : "未知 anchor",
                                       name, kBoxAnchorNames, language);
}

// The index is split into column and row, each halved to give 0, 0.5 or 1. "middle_right" has
// index 5: column 2 gives x = 1, row 1 gives y = 0.5.
std::optional<Point> box_anchor_fractions(std::string_view name) {
    // In the order of the names: rows from the top, columns from the left.
    for (std::size_t i = 0; i < std::size(kBoxAnchorNames); ++i)
        if (kBoxAnchorNames[i] == name)
            return Point{static_cast<double>(i % 3) / 2, static_cast<double>(i / 3) / 2};
    return std::nullopt;
}

namespace {

// `number(key, fallback)` reads a number member of the node.
template <class Number> Point anchor_point(const Number& number, std::string_view anchor) {
    // A name outside the table falls back to the top left corner here, so a caller that must
    // refuse unknown names has to check them first.
    Point f = box_anchor_fractions(anchor).value_or(Point{0, 0});
    double x = number(node_key::kX, 0), y = number(node_key::kY, 0);
    double w = number(node_key::kWidth, 0), h = number(node_key::kHeight, 0);
    double radians = util::radians_from_degrees(number(node_key::kRotation, 0));
    double c = std::abs(std::cos(radians)), s = std::abs(std::sin(radians));
    // Size of the upright box around the rotated one. A 40 by 20 node at (0, 0) turned by 90
    // degrees has extents 20 by 40; sharing the same centre, its "top_left" lies at (10, -10).
    double extent_w = c * w + s * h, extent_h = s * w + c * h;
    return {x + (w - extent_w) / 2 + f.x * extent_w, y + (h - extent_h) / 2 + f.y * extent_h};
}

template <class Number> Point content_point(const Number& number, Point point) {
    double x = number(node_key::kX, 0), y = number(node_key::kY, 0);
    double w = number(node_key::kWidth, 0), h = number(node_key::kHeight, 0);
    double radians = util::radians_from_degrees(number(node_key::kRotation, 0));
    // A missing content width defaults to the node's width, which gives a scale of 1. The lower
    // bound keeps a zero content size from dividing by zero.
    double sx = w / content_extent(number(node_key::kContentWidth, w));
    double sy = h / content_extent(number(node_key::kContentHeight, h));
    // The scaled point is taken relative to the box centre, because the rotation below turns about
    // that centre and not about the corner.
    double u = sx * point.x - w / 2, v = sy * point.y - h / 2;
    double c = std::cos(radians), s = std::sin(radians);
    return {x + w / 2 + u * c - v * s, y + h / 2 + u * s + v * c};
}

// The reader holds a reference to the node, so it must not outlive it; the callers below use it
// within one expression.
auto json_numbers(const nlohmann::json& node) {
    return [&node](std::string_view key, double fallback) { return json_number_field(node, key, fallback); };
}

auto node_numbers(const SceneItem& node) {
    return [&node](std::string_view key, double fallback) { return node.number(key, fallback); };
}

} // namespace

Point node_anchor_point(const nlohmann::json& node, std::string_view anchor) {
    return anchor_point(json_numbers(node), anchor);
}

Point node_anchor_point(const SceneItem& node, std::string_view anchor) {
    return anchor_point(node_numbers(node), anchor);
}

Point content_point_to_parent(const nlohmann::json& node, Point point) {
    return content_point(json_numbers(node), point);
}

Point content_point_to_parent(const SceneItem& node, Point point) {
    return content_point(node_numbers(node), point);
}

} // namespace quivane::core
