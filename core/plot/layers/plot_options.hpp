#pragma once
// Options that every plot part reads the same way: whether a layer is hatched, the style of a named plot
// part, font-file paths in font families and the colour of an axis's texts.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Whether a layer's options ask for hatching: `hatch` is present and is neither false, null nor the text
// "none". Drawing, the layout mode and legend samples share this one test.
bool hatch_is_on(const ArgMap& options);

// The colour of a line drawn over a fill (a median line over its box, hatching over its bar): `line` itself
// when it stands out from the fill, else black or white, whichever contrasts more with the fill. A fill that
// is no colour text ("none", a gradient or pattern object) and a line that is no colour keep `line`.
std::string contrasting_line_color(std::string_view line, const nlohmann::json& fill);

// The colour of a median line over its box: `line` when it stands out from the fill, else black, unless black
// shows too little on the fill (a contrast below 3:1, the darkest fills), then white. Unlike
// `contrasting_line_color` it does not weigh black against white, so boxes of the series colours all get
// black medians. Fills and lines that are no colour keep `line`.
std::string median_line_color(std::string_view line, const nlohmann::json& fill);

// The outline of a filled shape that stands out both from its fill and from the page around it (a box with
// its whiskers): `line` itself unless it is hard to tell apart from the fill (a default layer strokes in its
// fill colour), else the fill's shade at half its channels. Fills and lines that are no colour keep `line`.
std::string outline_against_fill(std::string_view line, const nlohmann::json& fill);

// The style of one part of a plot ("area", "grid", "marker", "axis", "tick-label", "axis-label", "legend",
// "colorbar"): the parent style with the plot's bookkeeping keys, then what the stylesheet gives the part
// (the plot's `class` and `__style_file` take part in matching), then `overrides`.
Result<ArgMap> resolve_plot_part_style(Interpreter& interp, const ArgMap& plot_args, const ArgMap& parent,
                                       std::string_view part, std::optional<std::string_view> part_argument,
                                       const ArgMap& overrides);

// A font family with its font-file references (texts holding "/" or "\", or naming a .ttf, .otf, .ttc or
// .otc file, optionally followed by "#index") resolved against the directory of `base_file`; lists item by
// item; every other value unchanged.
Value resolve_font_paths(const Value& family, std::string_view base_file);

// The colour of an axis's texts: the axis object's own colour, the plot's `color`, the axis's or the plot
// style's line colour, the style's `color`, else "#222222".
Value axis_text_color(const ArgMap& axis_options, const ArgMap& style);

} // namespace quivane::core
