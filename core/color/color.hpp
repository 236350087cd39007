#pragma once
// The one colour record of the system, its parser, its constructor and its canonical text.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/result.hpp"

namespace quivane::core {

// An immutable colour. `space` is the model it was written in ("hex", "rgb", "hsv" or "oklch"),
// `channels` the channels as written in that model's units (hue reduced into [0, 360)), `rgba` the drawn
// colour: gamma-encoded sRGB, each of red, green and blue clamped into [0, 1], then the alpha again.
// `mapped` is set when an OKLCH colour lay outside the sRGB gamut and its chroma was reduced to fit.
struct Color {
    std::string space = "rgb";
    std::array<double, 3> channels{0.0, 0.0, 0.0};
    double alpha = 1.0;
    std::array<double, 4> rgba{0.0, 0.0, 0.0, 1.0};
    bool mapped = false;

    friend bool operator==(const Color&, const Color&) = default;
};

// The transparent colour "none": rgb 0, 0, 0 with alpha 0.
Color transparent_color();

// Builds a colour from a model name ("rgb", "hsv" or "oklch", byte-exact) and three channels in that
// model's units. Fails with a message text for non-finite input, an alpha outside [0, 1], channels out of
// range or an unknown model.
Result<Color, std::string> make_color(std::string_view model, double c1, double c2, double c3, double alpha);

// Reads "none", "#rgb", "#rgba", "#rrggbb", "#rrggbbaa" and rgb()/rgba()/hsv()/oklch() texts.
Result<Color, std::string> parse_color(std::string_view text);

// Canonical text: "#rrggbb" when the alpha is exactly 1, else "rgba(R,G,B,A)" with unrounded channels.
std::string format_color(const Color& color);

// The canonical text of a valid colour, "none" for exactly "none", the input unchanged otherwise.
std::string normalize_color_text(std::string_view text);

// OKLCH (lightness, chroma, hue in degrees) to gamma-encoded sRGB, not clamped.
std::array<double, 3> oklch_to_srgb(double lightness, double chroma, double hue_degrees);

// The two steps of parse_color that read a colour function's arguments.
std::vector<std::string_view> split_color_arguments(std::string_view arguments);
Result<double, std::string> parse_color_channel(std::string_view piece);

} // namespace quivane::core
