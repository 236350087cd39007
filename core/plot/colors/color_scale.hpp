#pragma once
// Turning data values into colours through a colour-scale map: the options `cmap`, `norm`, `vmin`, `vmax`,
// `center`, `constant`, `boundaries`, `under` and `over` of a layer, a colour bar or a `color_scale` value.

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core/model/value.hpp"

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

// Red, green and blue (0-255) and alpha of a colour-list item for interpolation: the language's colour
// syntax, else an SVG attribute colour (CSS keywords included), else bare hex digits; black otherwise.
// The alpha comes from the language's colour syntax only (1 for anything else).
std::array<double, 4> color_list_item_channels(std::string_view text);

} // namespace quivane::core
