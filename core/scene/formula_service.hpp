#pragma once
// Formula layout as the service text layout calls for formula materials and inline formulas: the argument
// object (or span) goes to the TeX engine with the document's fonts; its font warnings join the
// interpreter's warnings.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/engine/services.hpp"

namespace quivane::core {

Result<nlohmann::json> layout_formula_service(const nlohmann::json& request, FontContext& fonts,
                                              Interpreter& interp, std::string_view file, Loc loc);

} // namespace quivane::core
