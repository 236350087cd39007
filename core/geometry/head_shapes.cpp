/*
 * Builds head outlines from a stored head record. The record's size is read first, and without a
 * usable one the result is an empty path; otherwise the shape name picks a fixed set of corners,
 * the shared rectangle or the curved ellipse, which alone depends on the tolerance.
 */
#include "core/geometry/head_shapes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "core/model/scene_node.hpp"
#include "core/util/numeric.hpp"

namespace quivane::core {

VectorPath rect_path(double x0, double y0, double x1, double y1) {
    VectorPath p;
    p.move_to({x0, y0});
    p.line_to({x1, y0});
    p.line_to({x1, y1});
    p.line_to({x0, y1});
    p.close();
    return p;
}

std::optional<Point> head_size(const nlohmann::json& head) {
    const nlohmann::json* size = json_array_field(head, "size");
    // A null entry, the stored form of a length that was not finite, is not a number and so counts
    // as no size.
    if (size == nullptr || size->size() < 2 || !(*size)[0].is_number() || !(*size)[1].is_number())
        return std::nullopt;
    return Point{(*size)[0].get<double>(), (*size)[1].get<double>()};
}

namespace {

// The ellipse of semi-axes a (along x) and b (across), as cubic arcs from the end of its longer semi-axis.
VectorPath dot_outline(double a, double b, double tol) {
    VectorPath p;
    double r1 = std::max(a, b), r2 = std::min(a, b);
    bool turned = a < b; // the longer axis along y
    // A quarter turn, not a swap of coordinates, keeps the direction of travel the same for both
    // orientations.
    auto turn = [&](Point q) { return turned ? Point{-q.y, q.x} : q; };
    // The error of a cubic arc falls with the sixth power of its angle, hence the sixth root. With
    // r1 = 10 and tol = 0.001 the demand is about 4.73, giving 5 arcs; small dots stay at 4.
    double demand = std::max(std::pow(r1 / tol * 1.1163, 1.0 / 6.0), 3.999999);
    int n = std::clamp(util::saturating_cast<int>(std::ceil(demand)), 4, 1 << 16);
    double delta = 2 * std::numbers::pi / n;
    // Handle length for an arc of angle delta on a unit circle: about 0.5523 for a quarter turn.
    double k = 4.0 / 3.0 * std::tan(delta / 4);
    auto at = [&](double alpha) { return turn({r1 * std::cos(alpha), r2 * std::sin(alpha)}); };
    auto tangent = [&](double alpha) { return turn({-r1 * std::sin(alpha), r2 * std::cos(alpha)}); };
    p.move_to(at(0));
    for (int i = 0; i < n; ++i) {
        double a0 = i * delta, a1 = a0 + delta;
        p.cubic_to(at(a0) + k * tangent(a0), at(a1) - k * tangent(a1), at(a1));
    }
    return p;
}

} // namespace

VectorPath head_shape_outline(const nlohmann::json& head, double tol) {
    VectorPath p;
    std::optional<Point> size = head_size(head);
    if (!size)
        return p;
    double len = size->x, hw = size->y / 2;
    std::string_view shape = json_text_field_or(head, "shape", "triangle");
    if (shape == "triangle") {
        p.move_to({0, 0});
        p.line_to({-len, -hw});
        p.line_to({-len, hw});
        p.close();
    } else if (shape == "stealth") {
        p.move_to({0, 0});
        p.line_to({-len, -hw});
        p.line_to({-0.7 * len, 0});
        p.line_to({-len, hw});
        p.close();
    } else if (shape == "open") {
        // Left unclosed: closing it would add a back edge and make the V a triangle.
        p.move_to({-len, -hw});
        p.line_to({0, 0});
        p.line_to({-len, hw});
    } else if (shape == "diamond") {
        p.move_to({len / 2, 0});
        p.line_to({0, hw});
        p.line_to({-len / 2, 0});
        p.line_to({0, -hw});
        p.close();
    } else if (shape == "bar") {
        p = rect_path(-len / 2, -hw, len / 2, hw);
    } else if (shape == "dot") {
        p = dot_outline(len / 2, hw, tol);
    }
    return p;
}

} // namespace quivane::core
