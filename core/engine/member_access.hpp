#pragma once
// Member access on values: steps of geometry queries, the name and category of colormaps, and the views,
// sizes, end points and page anchors of objects.

#include <string_view>
#include <vector>

#include "core/engine/interpreter.hpp"
#include "core/geometry/node_anchors.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// The member `name` of `value` (borrowed). Diagnostics carry the current file and `loc`.
Result<Value> get_member(Interpreter& interp, const Value& value, std::string_view name, Loc loc);

// Appends one step to a copy of `query`. An unbound query gives a Geometry value at once; a bound one is
// evaluated: a plain result becomes a Measured value (the new query with the value), a geometric view the
// Geometry value of the new query, a failure the diagnostic.
Result<Value> extend_geometry_query(Interpreter& interp, const Query& query, QueryStep step, Loc loc);

// A method call on a geometry value: drops named arguments beginning with "__" and appends a Call step
// through extend_geometry_query; any other receiver fails with "E_CALL" "此对象没有几何查询方法".
Result<Value> call_geometry_method(Interpreter& interp, const Value& receiver, std::string_view method,
                                   List positional, ArgMap named, Loc loc);

// The members and methods that a placed object of that kind (or the canvas) answers, in this order: its
// geometry views (ink for drawn material only; axes and plot_area for a plot), width and height, the end
// points of a line, the nine box anchors, a plot's plot area anchors, then the methods (add and fuse on the
// canvas, data and axis on a plot). Every other member is refused when read, every other method when
// called (material placed once is not placed into, and only a plot has data and axis anchors).
std::vector<std::string_view> placed_member_names(PlacedKind kind);

// A deep copy of query steps.
std::vector<QueryStep> clone_query_steps(const std::vector<QueryStep>& steps);

} // namespace quivane::core
