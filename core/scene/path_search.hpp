#pragma once
// The search methods of path views: nearest, intersections, extrema, inflections and corners. Each returns
// the candidate anchors it finds, normalised and in path order; the document indexes them explicitly.

#include <string_view>
#include <vector>

#include "core/scene/geometry_view.hpp"

namespace quivane::core {

// The (route, segment) pairs a path method works on (t unused): every segment of the selected route and
// segment, or of every route.
std::vector<Position> path_scope(const GeometryView& view);

Result<GeometryView> call_path_search(Interpreter& interp, const GeometryView& view, std::string_view name,
                                      const List& positional, const ArgMap& named, std::size_t owner,
                                      const SelfNode* self, Loc loc);

} // namespace quivane::core
