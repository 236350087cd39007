#pragma once
// Member access on values: steps of geometry queries, the name and category of colormaps, and the views,
// sizes, end points and page anchors of objects.

#include <string_view>

#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// The member `name` of `value` (borrowed). Diagnostics carry the current file and `loc`.
Result<Value> get_member(Interpreter& interp, const Value& value, std::string_view name, Loc loc);

// Appends one step to a copy of `query`. An unbound query gives a Geometry value at once; a bound one is
// evaluated: a plain result becomes a Measured value (the new query with the value), a geometric view the
// Geometry value of the new query, a failure the diagnostic.
Result<Value> extend_geometry_query(Interpreter& interp, const Query& query, QueryStep step, Loc loc);

} // namespace quivane::core
