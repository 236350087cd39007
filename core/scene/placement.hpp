#pragma once
// The placement step `add`: a material built into a scene node through the style cascade and the material
// builders, positioned by one of its own anchors on a target point plus an offset, appended to a canvas or
// group, and registered as a placed instance. The interpreter reaches `place_material` through its service
// table.

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/model/scene_node.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Deepest nesting of groups inside groups.
inline constexpr double kMaxGroupDepth = 128;

// Builds the node of one placement of `material`: the material's arguments through the cascade under
// `parent_style`, the placement's named arguments laid over them, then the material builders. The current
// file is the material's own while it builds.
Result<SceneItem> instantiate_material(Interpreter& interp, const ObjectRef& material, const ArgMap& named,
                                       const ArgMap& parent_style);
// The same under a parent style held as a Map value, which the node's style shares instead of copying.
Result<SceneItem> instantiate_material(Interpreter& interp, const ObjectRef& material, const ArgMap& named,
                                       const Value& parent_style);

// The `add` method of a container: places the first positional argument and returns the placed instance.
Result<Value> place_material(Interpreter& interp, const ObjectRef& container, List positional, ArgMap named,
                             Loc loc);

} // namespace quivane::core
