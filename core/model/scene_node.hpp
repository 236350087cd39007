#pragma once
// The base of every scene node: a JSON object with the keys that all node kinds share.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quivane::core {

using SceneNode = nlohmann::json;

// {"kind", "id": "", "x": 0.0, "y": 0.0, "width", "height", "rotation": 0.0, "opacity": 1.0}; a width or
// height that is not finite is written as null. Lengths are millimetres, the rotation degrees.
SceneNode new_scene_node(std::string_view kind, double width, double height);

} // namespace quivane::core
