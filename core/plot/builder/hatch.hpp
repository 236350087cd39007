#pragma once
// Hatching of filled plot shapes: parallel diagonal lines at a physical spacing, cut to the shape by the
// even-odd rule over all its rings and to the horizontal extent of the box.

#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/geometry/vector_path.hpp"
#include "core/model/result.hpp"
#include "core/plot/layers/prepared_layer.hpp"

namespace quivane::core {

// The paint of a layer whose `hatch` is a `hatch(...)` object, as the JSON that fills take; nothing for the
// words and switches of `hatch`.
std::optional<nlohmann::json> layer_hatch_paint(const ArgMap& options);

// The hatch node of one closed shape whose rings (outline first, then holes) are in the millimetres of a
// W × H box, or nothing when the shape is open, hatching is off (`hatch_is_on`) or no line meets the shape.
// `hatch` "cross" draws both diagonals, any other text the rising one; `hatch_spacing` (1.5 mm) is the
// distance across the lines, `hatch_width` (0.15 mm) their width; they take the shape's stroke colour, or
// the layer's `color` when the shape has none. A spacing that would need more than 100000 lines per
// direction fails with E_LIMIT at the layer call (`__call_origin`). A `hatch(...)` paint is drawn as given
// (`layer_hatch_paint`): the rings filled even-odd with it, without a stroke.
Result<std::optional<nlohmann::json>> hatch_polygon_lines(const Interpreter& interp, const LayerShape& shape,
                                                          std::span<const std::vector<Point>> rings,
                                                          const ArgMap& options, double width, double height);

} // namespace quivane::core
