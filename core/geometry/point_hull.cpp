/*
 * Builds a convex hull with the monotone chain method: the points are sorted, near duplicates
 * dropped, and one boundary chain is built in each direction through the sorted list. The two
 * chains are then joined into a closed polygon.
 */
#include "core/geometry/point_hull.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

namespace quivane::core {

VectorPath convex_hull_path(std::vector<Point>& points) {
    VectorPath out;
    if (points.empty())
        return out;
    // IEEE total order, so that -0 sorts before +0 and NaN has a place.
    std::stable_sort(points.begin(), points.end(), [](Point p, Point q) {
        if (std::strong_order(p.x, q.x) != 0)
            return std::strong_order(p.x, q.x) < 0;
        return std::strong_order(p.y, q.y) < 0;
    });
    std::size_t kept = 1;
    for (std::size_t i = 1; i < points.size(); ++i)
        if (!(distance(points[i], points[kept - 1]) < 1e-12))
            points[kept++] = points[i];
    points.resize(kept);

    auto turn = [](Point r, Point q, Point p) {
        return (q.x - r.x) * (p.y - q.y) - (q.y - r.y) * (p.x - q.x);
    };
    auto chain = [&](auto first, auto last) {
        std::vector<Point> c;
        for (auto it = first; it != last; ++it) {
            // A last point that makes no strict positive turn is removed, which drops collinear
            // points as well as dents.
            while (c.size() >= 2 && turn(c[c.size() - 2], c.back(), *it) <= 0)
                c.pop_back();
            c.push_back(*it);
        }
        return c;
    };
    std::vector<Point> lower = chain(points.begin(), points.end());
    std::vector<Point> upper = chain(points.rbegin(), points.rend());
    // Each chain ends where the other begins, so the last point of each is left out. For a single
    // point both chains become empty.
    std::vector<Point> hull(lower.begin(), lower.end() - 1);
    hull.insert(hull.end(), upper.begin(), upper.end() - 1);
    if (hull.empty())
        return out;
    out.move_to(hull.front());
    for (std::size_t i = 1; i < hull.size(); ++i)
        out.line_to(hull[i]);
    out.close();
    return out;
}

} // namespace quivane::core
