#pragma once
// The text, span and formula materials and label text: the argument object that text layout reads, the
// material builders, and the one entry through which plots turn a label into a scene node.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/engine/services.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Nesting of spans inside spans that a text accepts.
inline constexpr std::size_t kMaxSpanDepth = 64;

// The argument object of a text, span or formula call: its arguments as JSON, "file" and "loc", the
// content with the place where its literal stands, font sizes and line height in millimetres (bare numbers
// are points), and nested "spans" each through the style cascade under this map. Registers the font files
// that `font_family` names. Fails with E_LAYOUT when spans nest deeper than kMaxSpanDepth.
Result<nlohmann::json> text_material_to_json(Interpreter& interp, const ArgMap& args, std::string_view file,
                                             Loc loc);

// The material builder of the kinds "text", "span" and "formula": the laid-out node, wrapped at the
// requested width when there is one.
Result<nlohmann::json> build_text_material(Interpreter& interp, const Object& material, const ArgMap& args,
                                           SizeRequest size);

// A label as a scene node: a material label is built like any material at `font_size` (unless it sets its
// own) inheriting the label's text style but not its colours; any other value is laid out as text with
// the label's arguments, a line height of 1.25 × `font_size` unless given, and no wrap width. Diagnostics
// name the owner's place, or for a located label (`__label_location`) the label argument's own.
Result<nlohmann::json> build_label_text(Interpreter& interp, const Value& label, const ArgMap& label_args,
                                        const Object& owner, double font_size);

// The interpreter's font context; one without system fonts when the interpreter has none yet.
FontContext& font_context(Interpreter& interp);

// Fills the text layout services of the table.
void add_text_services(Services& services);

} // namespace quivane::core
