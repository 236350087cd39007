#pragma once
// Turning data values into colours through a colour-scale map: the options `cmap`, `norm`, `vmin`, `vmax`,
// `center`, `constant`, `boundaries`, `under` and `over` of a layer, a colour bar or a `color_scale` value.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/value.hpp"
#include "core/plot/scales/scale_transform.hpp"

namespace quivane::core {

// (lower, upper): the first and last boundary of a "boundary" norm with at least two boundaries, else
// (`vmin`, `vmax`) with the defaults 0 and 1.
std::pair<double, double> color_scale_bounds(const ArgMap& scale);

// The position of a value between the bounds, not clamped: two linear halves around `center` for the
// "centered" norm, else the "linear", "log" or "symlog" transform (any other norm text is linear).
double normalize_scale_value(const ArgMap& scale, double value);

// The colour text of a value: "none" for a non-finite value or an unreadable position, the display text
// of `under`/`over` or of a boundary-norm list item, else the canonical text of the interpolated list
// colour or of the named colormap's colour.
std::string map_value_to_color(const ArgMap& scale, double value);

// The colour of a filled band from `lo` to `hi`: the colour of its middle (the geometric middle on a
// logarithmic scale), as readers of filled contours expect a neutral band of a diverging map to be neutral.
std::string band_middle_color(const ArgMap& scale, double lo, double hi);

// A colour scale read once: its options turned into numbers and tables (the colormap's colours, the list's
// channels, the texts of `under`, `over` and the boundary colours with their parsed colours), so that
// mapping a value reads no option and parses no colour text. Mapping a grid of a million cells through the
// options themselves formats and parses a colour text per cell.
class CompiledColorScale {
public:
    explicit CompiledColorScale(const ArgMap& scale);

    // map_value_to_color(scale, value).
    std::string text(double value) const;
    // The colour of text(value) as parse_color reads it, each channel rounded to a byte (half away from
    // zero); nothing when that text is not a colour.
    std::optional<std::array<std::uint8_t, 4>> rgba(double value) const;
    // normalize_scale_value(scale, value).
    double position(double value) const;

private:
    // A colour text with its parsed colour in bytes (nothing when it does not parse).
    struct Known {
        std::string text;
        std::optional<std::array<std::uint8_t, 4>> rgba;
    };
    // Where a value's colour comes from: "none", a known text, or a colour interpolated in the list.
    struct Pick {
        const Known* known = nullptr; // null and !mixed: "none"
        bool mixed = false;
        std::array<double, 4> channels{}; // red, green, blue (0-255) and alpha of the mixed colour
    };
    Pick pick(double value) const;

    double lo_ = 0, hi_ = 1;
    std::string norm_;
    // The norm read once, not for every value (a heat map's cells run to the hundred thousand).
    bool centered_ = false;
    ScaleKind norm_kind_ = ScaleKind::Linear;
    double center_ = 0, constant_ = 1;
    bool boundary_ = false;
    std::vector<double> boundaries_;
    std::optional<Known> under_, over_;
    std::vector<Known> items_;                         // the colour list's items, as texts
    std::vector<std::array<double, 4>> item_channels_; // and as channels for interpolation
    std::vector<Known> colormap_;                      // the named colormap's colours (empty: none)
};

// Red, green and blue (0-255) and alpha of a colour-list item for interpolation: the language's colour
// syntax, else an SVG attribute colour (CSS keywords included), else bare hex digits; black otherwise.
// The alpha comes from the language's colour syntax only (1 for anything else).
std::array<double, 4> color_list_item_channels(std::string_view text);

} // namespace quivane::core
