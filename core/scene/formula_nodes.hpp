#pragma once
// The builder of formula materials: the material's arguments become the argument object of formula
// layout, which makes the node.

#include <nlohmann/json_fwd.hpp>

#include "core/engine/services.hpp"

namespace quivane::core {

Result<nlohmann::json> build_formula_node(Interpreter& interp, const Object& material, const ArgMap& args,
                                          SizeRequest size);

} // namespace quivane::core
