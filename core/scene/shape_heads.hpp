#pragma once
// The endpoint step of shape construction: the `start_head`, `end_head`, `start_cap` and `end_cap`
// arguments of an open shape become the node's "endpointRecipe", checked once against the node's path; a
// line of length 0 gets the box of its ink (its heads and caps) instead of a point.

#include <nlohmann/json_fwd.hpp>

#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/model/shape_path.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// The node built so far (with "strokeStyle", and "zeroAngle" for a line of length 0) completed with its
// "endpointRecipe". `d_path`, when given, is the path that the node's "d" was written from, taken instead
// of reading the text back. Failures: E_STROKE for caps other than butt, round and square, values that are
// not heads, unknown head shapes, sizes that are not two positive lengths, negative border widths, opacities
// outside 0 to 1 and recipes the path cannot carry (a closed subpath, an end without direction); E_UNIT for
// sizes and border widths that are not finite lengths; E_COLOR for head colours that do not parse.
Result<nlohmann::json> add_endpoint_heads(Interpreter& interp, nlohmann::json node, const VectorPath* d_path,
                                          const ArgMap& args, Loc loc);

// add_endpoint_heads for a shape path held typed, of a length other than 0: its endpoint parts are set
// (shared with the shape built before when equal), and it is checked alike, with the same failures.
Status add_shape_endpoint_heads(Interpreter& interp, ShapePath& shape, const VectorPath* d_path,
                                const ArgMap& args, Loc loc);

} // namespace quivane::core
