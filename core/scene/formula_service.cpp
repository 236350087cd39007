#include "core/scene/formula_service.hpp"

#include "core/engine/interpreter.hpp"
#include "core/formula/layout_formula.hpp"

namespace quivane::core {

Result<nlohmann::json> layout_formula_service(const nlohmann::json& request, FontContext& fonts,
                                              Interpreter& interp, std::string_view file, Loc loc) {
    return layout_formula(request, fonts, interp.warnings, file, loc);
}

} // namespace quivane::core
