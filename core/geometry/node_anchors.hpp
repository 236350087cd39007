#pragma once
// The nine anchors of a scene node's (rotated) box and the mapping of a node's content coordinates into its
// container: plain geometry on the node's "x", "y", "width", "height", "rotation" and content size.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/geometry/vector_path.hpp"
#include "core/util/message_language.hpp"

namespace quivane::core {

// The nine box anchor names, row by row from top_left to bottom_right.
std::span<const std::string_view> box_anchor_names();

// The nine anchors of a placed plot's plot area: "plot_" and a box anchor name, in the same order.
std::span<const std::string_view> plot_anchor_names();

// What is placed, as far as the names it answers depend on it: the canvas, a plot, a line (the only
// material with end points) or any other material.
enum class PlacedKind { Canvas, Plot, Line, Material };

// The names `anchor =` may give when material of that kind is placed: the nine box anchors, then "start"
// and "end" for a line, or the plot area's anchors for a plot. Placing refuses every other name.
std::vector<std::string_view> placement_anchor_names(PlacedKind kind);

// The text of E_LAYOUT for an anchor name that placing does not know: `未知 anchor "centre"，是否指
// "center"？可选：` and the nine names; in English `Unknown anchor "centre", did you mean "center"? Choices:
// ...` for the language tools' English sessions.
std::string unknown_anchor_message(std::string_view name,
                                   util::MessageLanguage language = util::MessageLanguage::Chinese);

// The members of an anchor: its coordinates, and the direction of the path it lies on.
inline constexpr std::string_view kAnchorMembers[] = {"x", "y", "tangent", "normal", "tangent_angle"};

// The fractions (fx to the right, fy downwards) of the nine box anchor names; nothing for other texts.
std::optional<Point> box_anchor_fractions(std::string_view name);

// The point of a box anchor on a node's box (rotated about its centre; fractions applied to the axis-aligned
// extent of the rotated box), in the coordinates of the node's container.
Point node_anchor_point(const nlohmann::json& node, std::string_view anchor);
Point node_anchor_point(const SceneItem& node, std::string_view anchor);

// A point of a node's content coordinates mapped into its container (content scale, rotation, offset).
Point content_point_to_parent(const nlohmann::json& node, Point point);
Point content_point_to_parent(const SceneItem& node, Point point);

} // namespace quivane::core
