#pragma once
// Records and path readers shared by the polar tests.

#include <cmath>
#include <limits>
#include <vector>

#include "core/geometry/vector_path.hpp"
#include "core/plot/projection/projection_record.hpp"

namespace quivane::core::polar_testing {

// A fine flattening tolerance for the sampling tests, mm.
inline constexpr double kTol = 0.0008;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// An 80 x 60 chart's first automatic pass: centre (40, 30), outer radius 20, a full degree turn, radial
// domain [0, 3].
inline ProjectionRecord polar_record() {
    ProjectionRecord r;
    r.center = {40, 30};
    r.outer_radius = 20;
    r.theta_start = 0;
    r.theta_end = 360;
    r.radial_lo = 0;
    r.radial_hi = 3;
    r.r_label_angle = 0.39269908169872414;
    return r;
}

struct SubpathView {
    std::vector<Point> points; // the MoveTo point, then each LineTo point
    bool closed = false;
};

// The subpaths of a path of MoveTo, LineTo and ClosePath elements.
inline std::vector<SubpathView> subpath_views(const VectorPath& path) {
    std::vector<SubpathView> out;
    for (const PathElement& e : path.elements) {
        if (e.verb == PathVerb::MoveTo)
            out.push_back({{e.pts[0]}, false});
        else if (e.verb == PathVerb::LineTo && !out.empty())
            out.back().points.push_back(e.pts[0]);
        else if (e.verb == PathVerb::ClosePath && !out.empty())
            out.back().closed = true;
    }
    return out;
}

} // namespace quivane::core::polar_testing
