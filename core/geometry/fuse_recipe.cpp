#include "core/geometry/fuse_recipe.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/geometry/box_tree.hpp"
#include "core/geometry/curve.hpp"
#include "core/geometry/node_ink.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/geometry/stroke.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/model/result.hpp"
#include "core/model/scene_node.hpp"

namespace quivane::core {

using nlohmann::json;

namespace {

json width_json(double w) {
    return std::isfinite(w) ? json(w) : json(nullptr);
}

struct Edge {
    Point from, to;
};

BoxTree::Box edge_box(const Edge& e) {
    return {std::min(e.from.x, e.to.x), std::min(e.from.y, e.to.y), std::max(e.from.x, e.to.x),
            std::max(e.from.y, e.to.y)};
}

// The point of segment a-b nearest to p.
Point project(Point p, Point a, Point b) {
    Point ab = b - a;
    double lambda = dot(p - a, ab) / std::max(dot(ab, ab), 1e-30);
    lambda = std::clamp(lambda, 0.0, 1.0);
    return a + lambda * ab;
}

double number_or_nan(const json& value) {
    return value.is_number() ? value.get<double>() : std::numeric_limits<double>::quiet_NaN();
}

Point json_point(const json& pair) {
    return {number_or_nan(pair[0]), number_or_nan(pair[1])};
}

} // namespace

ContourPair nearest_contour_points(const std::vector<PolygonContour>& first,
                                   const std::vector<PolygonContour>& second) {
    ContourPair best{{0, 0}, {0, 0}, std::numeric_limits<double>::infinity()};
    // One tree per polygon of the second set, over its closed edges.
    struct Indexed {
        std::vector<Edge> edges;
        std::vector<BoxTree::Box> boxes;
        BoxTree tree;
    };
    std::vector<Indexed> indexed;
    for (const PolygonContour& polygon : second) {
        if (polygon.empty())
            continue;
        Indexed item;
        for (std::size_t k = 0; k < polygon.size(); ++k)
            item.edges.push_back({polygon[k], polygon[(k + 1) % polygon.size()]});
        for (const Edge& e : item.edges)
            item.boxes.push_back(edge_box(e));
        item.tree = build_box_tree(item.boxes);
        indexed.push_back(std::move(item));
    }
    if (indexed.empty())
        return best;
    std::vector<std::size_t> candidates;
    for (const PolygonContour& polygon : first) {
        for (std::size_t k = 0; k < polygon.size(); ++k) {
            Edge edge{polygon[k], polygon[(k + 1) % polygon.size()]};
            BoxTree::Box box = edge_box(edge);
            for (const Indexed& item : indexed) {
                candidates.clear();
                query_box_tree(item.tree, 0, item.boxes, box, candidates, best.distance);
                std::sort(candidates.begin(), candidates.end());
                for (std::size_t c : candidates) {
                    const Edge& other = item.edges[c];
                    Point q = project(edge.from, other.from, other.to);
                    double dq = distance(edge.from, q);
                    if (dq < best.distance - 1e-12)
                        best = {edge.from, q, dq};
                    Point p = project(other.from, edge.from, edge.to);
                    double dp = distance(other.from, p);
                    if (dp < best.distance - 1e-12)
                        best = {p, other.from, dp};
                }
            }
        }
    }
    return best;
}

VectorPath fuse_stroked_bridge(Point p0, Point p1, double width, bool round_caps, const AffineTransform& t) {
    const double d = distance(p0, p1);
    if (!(d > 1e-8))
        return {};
    if (round_caps && width > 0) {
        // The segment's band with a half disc at each end, each half flattened into at most
        // kMaxRoundBridgeSteps chords: within 1e-4 of the circle in the target frame while that takes fewer,
        // so that neither the outline nor its overlays grow with the width.
        const double half = width / 2;
        const double pi = std::acos(-1.0);
        const double reach = half * max_stretch(t);
        int steps = 4;
        if (reach > 1e-4) {
            // A chord spanning pi / steps strays reach · (1 − cos(pi / (2 · steps))) from the circle.
            const double needed = pi / (2 * std::acos(1 - 1e-4 / reach));
            steps = needed < kMaxRoundBridgeSteps ? std::max(4, static_cast<int>(std::ceil(needed)))
                                                  : kMaxRoundBridgeSteps;
        }
        steps += steps % 2; // an even count puts a vertex on the bridge's far ends

        const Point u = (1.0 / d) * (p1 - p0);
        const Point n{-u.y, u.x};
        VectorPath out;
        for (int end = 0; end < 2; ++end) {
            const Point centre = end == 0 ? p1 : p0;
            for (int k = 0; k <= steps; ++k) {
                // From +n round the end's outward direction to -n (at p1 the outward direction is u).
                const double phi = pi / 2 - pi * static_cast<double>(end) -
                                   pi * static_cast<double>(k) / static_cast<double>(steps);
                const Point q = centre + half * (std::cos(phi) * u + std::sin(phi) * n);
                if (end == 0 && k == 0)
                    out.move_to(t.apply(q));
                else
                    out.line_to(t.apply(q));
            }
        }
        out.close();
        return out;
    }
    VectorPath segment;
    segment.move_to(p0);
    segment.line_to(p1);
    json style = {{"width", width_json(width)}, {"cap", round_caps ? "round" : "butt"}};
    return stroke_outline(segment, style, t);
}

VectorPath fuse_bevel_bridge(Point p0, Point p1, double width) {
    double d = distance(p0, p1);
    if (!(d > 1e-8))
        return {};
    Point u = (1.0 / d) * (p1 - p0);
    double c = std::isnan(width) ? d / 4 : std::min(width / 2, d / 4);
    Point n = (width / 2) * Point{-u.y, u.x};
    VectorPath out;
    out.move_to(p0 - c * u);
    out.line_to(p0 + c * u + n);
    out.line_to(p1 - c * u + n);
    out.line_to(p1 + c * u);
    out.line_to(p1 - c * u - n);
    out.line_to(p0 + c * u - n);
    out.close();
    return out;
}

namespace {

json fillet_band(double radius) {
    return {{"width", width_json(2 * radius)}, {"cap", "round"}, {"join", "round"}};
}

} // namespace

bool fuse_round_bridge_holds(const VectorPath& first, const VectorPath& second, Point p0, Point p1,
                             double width) {
    if (!(distance(p0, p1) > 1e-8))
        return false; // no bridge
    // The bridge is convex, so it holds an ink when it holds the corners of the ink's box.
    auto holds = [&](const VectorPath& ink) {
        const std::optional<Rect> box = path_bounds(ink);
        if (!box)
            return true;
        for (Point corner : {Point{box->x0, box->y0}, Point{box->x1, box->y0}, Point{box->x1, box->y1},
                             Point{box->x0, box->y1}})
            if (!(distance(corner, project(corner, p0, p1)) <= width / 2))
                return false;
        return true;
    };
    return holds(first) && holds(second);
}

const char* fuse_fillet_work_excess(const VectorPath& united, double radius) {
    return stroke_work_excess(estimate_stroke_work(united, fillet_band(radius), AffineTransform{}));
}

VectorPath fuse_round_fillets(const VectorPath& united, Point p0, Point p1, double radius, double disc_radius,
                              double tolerance, const AffineTransform& t) {
    // The closing by a disc of the radius in the container frame: grown by it, then shrunk by it. Offsets
    // pass round each corner once, where a stroke's round joins would outline a whole disc at every vertex of
    // a flattened curve.
    const AffineTransform back = affine_inverse(t);
    const double local_tolerance = tolerance / max_stretch(t);
    const VectorPath closed =
        map_path(t, path_round_offset(path_round_offset(map_path(back, united), radius, local_tolerance),
                                      -radius, local_tolerance));
    // The closing holds the outline, so the outline with fillets is the outline united with the closing near
    // the contact points. Uniting keeps every stretch the closing shares with the outline on the same side
    // of both: the closing minus the outline, united again, would put the outline's edges on both sides of
    // those stretches, each rounded to the grid of its own operation, and leave hairline gaps along them
    // (as long as a fillet, too thin to see, each a subpath that a border strokes as a tab). Where the
    // closing's chords pass outside the outline's, the union only bulges by less than the tolerance.
    const VectorPath discs =
        path_boolean(map_path(t, circle_path(p0, disc_radius, tolerance)),
                     map_path(t, circle_path(p1, disc_radius, tolerance)), BooleanOp::Union);
    return path_boolean(united, path_boolean(closed, discs, BooleanOp::Intersection), BooleanOp::Union);
}

VectorPath fuse_recipe_to_path(const json& recipe, const AffineTransform& t, double tol) {
    const json* origin = json_array_field(recipe, "origin");
    const json* points = json_array_field(recipe, "points");
    QV_ASSERT(origin && origin->size() == 2 && points && points->size() == 2 && (*points)[0].is_array() &&
                  (*points)[0].size() == 2 && (*points)[1].is_array() && (*points)[1].size() == 2,
              "fuse recipe without origin or points");
    Point o = json_point(*origin);
    AffineTransform frame = t * AffineTransform::translate(-o.x, -o.y);

    const RecipeBuilders builders{fuse_recipe_to_path, nullptr};
    const json* nodes = json_array_field(recipe, "nodes");
    json none;
    const json& first = nodes && nodes->size() > 0 ? (*nodes)[0] : none;
    const json& second = nodes && nodes->size() > 1 ? (*nodes)[1] : none;
    VectorPath united = path_boolean(node_ink_path(first, frame, builders),
                                     node_ink_path(second, frame, builders), BooleanOp::Union);

    Point p0 = json_point((*points)[0]), p1 = json_point((*points)[1]);
    double width = json_number_field(recipe, "width", 0);
    double radius = json_number_field(recipe, "radius", 0);
    std::string_view junction = json_text_field_or(recipe, "junction", "miter");

    VectorPath bridge;
    if (junction == "bevel") {
        if (auto parsed = parse_svg_path_data(json_text_field_or(recipe, "bevel", "")))
            bridge = map_path(frame, *parsed);
    } else {
        bridge = fuse_stroked_bridge(p0, p1, width, junction == "round", frame);
    }
    VectorPath inks = united;
    united = path_boolean(united, bridge, BooleanOp::Union);
    if (junction != "round" || !(std::fabs(frame.determinant()) > 1e-30))
        return united;
    const AffineTransform back = affine_inverse(frame);
    if (fuse_round_bridge_holds(map_path(back, inks), VectorPath{}, p0, p1, width))
        return united;
    return fuse_round_fillets(united, p0, p1, radius, fuse_fillet_reach(width, radius), tol, frame);
}

} // namespace quivane::core
