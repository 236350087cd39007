#pragma once
// The nine anchors of a scene node's (rotated) box and the mapping of a node's content coordinates into its
// container: plain geometry on the node's "x", "y", "width", "height", "rotation" and content size.

#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/geometry/vector_path.hpp"

namespace quivane::core {

// The nine box anchor names, row by row from top_left to bottom_right.
std::span<const std::string_view> box_anchor_names();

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
