#pragma once
// Colour forms for editors: a colour's channels in another model, the eight-digit hex form, and the colour
// of a constant colour-constructor call read straight from the syntax tree.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/color/color.hpp"

namespace quivane::core {

struct Expr; // core/parser/ast.hpp

// The three channels of a colour in the model `space`: the stored channels when it is the colour's own
// model, else from the drawn colour: "hsv" (hue degrees, saturation, value), "oklch" (lightness, chroma,
// hue degrees), and for any other name red, green and blue times 255, unrounded.
std::array<double, 3> color_channels_in_space(const Color& color, std::string_view space);

// "#rrggbb", or "#rrggbbaa" when the alpha is below 1.
std::string format_color_hex_alpha(const Color& color);

// The colour of rgb(...), hsv(...) or oklch(...) called with constant numbers only (the alpha named
// `alpha`); nothing for any other expression or an invalid colour.
std::optional<Color> color_from_constructor_call(const Expr& expr);

// A number literal, possibly under unary minus signs; "deg" kept, "rad" turned into degrees, any other
// unit refused.
std::optional<double> fold_signed_number(const Expr& expr);

} // namespace quivane::core
