#pragma once
// The arguments of `head(...)`: the checked head record that a shape's endpoint recipe stores, and the part
// of those checks that the `head` call itself runs.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/model/result.hpp"
#include "core/model/value.hpp"
#include "core/util/message_language.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

// The six head shapes.
inline constexpr std::string_view kHeadShapes[] = {"triangle", "open", "stealth", "diamond", "dot", "bar"};

// The text of E_STROKE for a shape that is none of them: `未知头部形状 "arow"；可选：triangle、...`, in
// English `Unknown head shape "arow"; choices: triangle, ...` for the language tools' English sessions.
std::string unknown_head_shape_message(std::string_view shape,
                                       util::MessageLanguage language = util::MessageLanguage::Chinese);

// The head record {"shape", "size": [length, width], "fill", "border_color", "border_width", "opacity"} of a
// head's arguments on a line of width `line_width` and colour `line_colour`. Checked in the order shape
// (E_STROKE "未知头部形状"), size (two finite lengths above 0: E_STROKE "head.size 需要两个正长度", E_UNIT
// for items that are not finite lengths; without one, max(4 w, 1.5) long and max(w, 0.9 length) wide),
// colours (E_COLOR; an open head has no fill and a border in the line colour, the others the reverse), border
// width (E_UNIT; negative: E_STROKE "头部描边需要非负宽度，透明度在 0–1 之间"; default the line width for an
// open head, else 0) and opacity (a number outside 0 to 1: the same E_STROKE message).
Result<nlohmann::json> head_record(const UnitContext& units, const ArgMap& head, double line_width,
                                   std::string_view line_colour, Loc loc);

// The checks of a `head(...)` call that do not depend on its line: the shape name and a negative border
// width, with the messages above.
Status check_head_call(const UnitContext& units, const ArgMap& head, Loc loc);

} // namespace quivane::core
