/*
 * Translates the arguments of a formula material into the JSON request that layout_formula reads,
 * and returns its node or error.
 */
#include "core/scene/formula_nodes.hpp"

#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/fonts/font_context.hpp"
#include "core/formula/layout_formula.hpp"
#include "core/model/object.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

Result<nlohmann::json> build_formula_node(Interpreter& interp, const Object& material, const ArgMap& args,
                                          SizeRequest size) {
    (void)size;
    nlohmann::json request = nlohmann::json::object();
    request["content"] = get_text_attr(args, "source", "");
    // A size that does not convert to millimetres is left out, just like an absent one.
    if (const Value* font_size = find_attr(args, "font_size"))
        if (auto mm = length_to_mm(*font_size, "pt", interp.layout_dpi))
            request["font_size"] = *mm;
    // Unset keys stay out of the request instead of arriving as empty text.
    for (const char* key : {"color", "math_font", "style"})
        if (find_attr(args, key) != nullptr)
            request[key] = get_text_attr(args, key, "");
    if (const Value* family = find_attr(args, "font_family"))
        request["font_family"] = value_to_json(*family);
    // The fallback context lives for this call only; interp.fonts stays unset, so the next call
    // makes another.
    std::shared_ptr<FontContext> fonts = interp.fonts;
    if (!fonts)
        fonts = std::make_shared<FontContext>(false);
    return layout_formula(request, *fonts, interp.warnings, material.file, material.loc);
}

} // namespace quivane::core
