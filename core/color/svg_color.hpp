#pragma once
// Colour values as SVG attributes write them: CSS colour keywords ("steelblue", "transparent"), hex forms
// and the rgb()/rgba()/hsl()/hsla() functions with numbers or percentages. Used where colour texts from
// outside the language's own colour syntax must still be read.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quivane::core {

struct SvgColor {
    std::array<std::uint8_t, 3> rgb{0, 0, 0};
    double alpha = 1.0;
};

// The colour when the whole text (white space around it aside) is one SVG attribute colour value.
std::optional<SvgColor> parse_svg_color(std::string_view text);

// The red, green and blue bytes of a CSS colour keyword (ASCII letters in any case).
std::optional<std::array<std::uint8_t, 3>> css_named_color(std::string_view name);

} // namespace quivane::core
