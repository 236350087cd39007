#pragma once
// Small measures shared by the geometry tests.

#include <cmath>
#include <numbers>
#include <vector>

#include "core/geometry/curve.hpp"
#include "core/geometry/vector_path.hpp"

namespace quivane::core::testing {

inline constexpr double kPi = std::numbers::pi;

// Area of a polygonal region given as closed contours with opposite-wound holes.
inline double region_area(const VectorPath& p) {
    return std::fabs(path_signed_area(p));
}

inline int subpath_count(const VectorPath& p) {
    int n = 0;
    for (const PathElement& e : p.elements)
        n += e.verb == PathVerb::MoveTo;
    return n;
}

// Signed areas of each closed contour, in order.
inline std::vector<double> contour_areas(const VectorPath& p) {
    std::vector<double> out;
    VectorPath cur;
    auto flush = [&] {
        if (!cur.empty())
            out.push_back(path_signed_area(cur));
        cur = {};
    };
    for (const PathElement& e : p.elements) {
        if (e.verb == PathVerb::MoveTo)
            flush();
        cur.elements.push_back(e);
    }
    flush();
    return out;
}

inline bool covers(const VectorPath& p, Point q) {
    return winding_number(p, q) != 0;
}

inline bool only_polygonal(const VectorPath& p) {
    for (const PathElement& e : p.elements)
        if (e.verb == PathVerb::QuadTo || e.verb == PathVerb::CubicTo)
            return false;
    return true;
}

} // namespace quivane::core::testing
