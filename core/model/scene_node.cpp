#include "core/model/scene_node.hpp"

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

namespace quivane::core {

namespace {
nlohmann::json finite_or_null(double v) {
    return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr);
}
} // namespace

SceneNode new_scene_node(std::string_view kind, double width, double height) {
    nlohmann::json node = nlohmann::json::object();
    node["kind"] = std::string(kind);
    node["id"] = "";
    node["x"] = 0.0;
    node["y"] = 0.0;
    node["width"] = finite_or_null(width);
    node["height"] = finite_or_null(height);
    node["rotation"] = 0.0;
    node["opacity"] = 1.0;
    return node;
}

} // namespace quivane::core
