#pragma once
// The placement step `add`: a material built into a scene node through the style cascade and the material
// builders, positioned by one of its own anchors on a target point plus an offset, appended to a canvas or
// group, and registered as a placed instance. `place_material` is declared with the interpreter's services
// (core/engine/services.hpp) and defined here.

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Deepest nesting of groups inside groups.
inline constexpr double kMaxGroupDepth = 128;

// Builds the node of one placement of `material`: the material's arguments through the cascade under
// `parent_style`, the placement's named arguments laid over them, then the material builders. The current
// file is the material's own while it builds.
Result<nlohmann::json> instantiate_material(Interpreter& interp, const ObjectRef& material,
                                            const ArgMap& named, const ArgMap& parent_style);

} // namespace quivane::core
