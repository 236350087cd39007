#pragma once
// Materials turned into scene nodes: the dispatch by kind, the group branch, and the finishing steps every
// drawn material passes through (negative sizes, the padding/background/border box, the node's opacity).

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/model/object.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// The `size` argument of a placement (see SizeRequest).
SizeRequest read_size_request(const UnitContext& units, const ArgMap& args);

// The scene node of a material, not yet positioned ("x" and "y" stay 0). `args` is the resolved argument
// map of the placement. Diagnostics carry the current file and the material's location.
Result<SceneItem> build_material_node(Interpreter& interp, const Object& material, const ArgMap& args);

// The node of one placement of a group: its children moved so that their bounds start at (0, 0), drawn
// scaled from the content size to the requested size.
Result<nlohmann::json> build_group_node(Interpreter& interp, const Object& group, const ArgMap& args,
                                        SizeRequest size);

} // namespace quivane::core
