#pragma once
// Text layout: a text material's argument object becomes a text node of positioned glyph runs,
// missing-glyph boxes and inline formulas.
//
// The argument object's spans (text_spans.hpp) are cut into grapheme clusters; each cluster gets a face from
// font resolution and is measured alone; line assembly (text_lines.hpp) then breaks the clusters into lines
// at the Unicode line-break opportunities, orders each line's runs by the bidirectional algorithm, shapes
// every run as a whole and aligns the lines. All lengths are millimetres; y grows downward; positions are
// relative to the node's top-left corner.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

struct Interpreter;
struct FontContext;

// The default font size of text, 10 pt in millimetres.
inline constexpr double kDefaultTextSize = 3.5277777777777777;

// Lays the argument object out, wrapped at `wrap_width` when given. An object whose "kind" is "formula" goes
// whole to the formula layout service. Warnings (fonts, missing glyphs) go to the interpreter's list;
// failures name `file` and `loc` (the material's), or a span's own place for span errors.
Result<nlohmann::json> layout_text(const nlohmann::json& request, std::optional<double> wrap_width,
                                   FontContext& fonts, Interpreter& interp, std::string_view file, Loc loc);

} // namespace quivane::core
