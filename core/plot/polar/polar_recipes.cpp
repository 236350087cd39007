#include "core/plot/polar/polar_recipes.hpp"

#include <cmath>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/geometry/recipe_path.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/plot/polar/polar_sampling.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

using json = nlohmann::json;

namespace {

std::string text_or(const json& object, const char* key, const char* fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

double number_or(const json& object, const char* key, double fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

// A ring of [theta, r] pairs; empty as a whole when any point is not exactly two numbers.
std::vector<LayerPoint> read_ring(const json& ring) {
    std::vector<LayerPoint> points;
    if (!ring.is_array())
        return points;
    points.reserve(ring.size());
    for (const json& p : ring) {
        if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
            return {};
        points.push_back({p[0].get<double>(), p[1].get<double>()});
    }
    return points;
}

void append_polyline(VectorPath& path, const std::vector<Point>& points, bool closed) {
    if (points.empty())
        return;
    path.move_to(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        path.line_to(points[i]);
    if (closed)
        path.close();
}

json number_json(double v) {
    return std::isfinite(v) ? json(v) : json(nullptr);
}

// Whether a ring of the "projected" recipe is projected whole (closed, radar or chord, or open without a
// pass through the centre) rather than in a subpath per pass through the centre.
bool projects_whole(const ProjectionRecord& record, std::string_view interpolation,
                    std::span<const LayerPoint> ring, bool closed) {
    if (closed || record.radar() || interpolation == "chord")
        return true;
    for (std::size_t k = 1; k < ring.size(); ++k)
        if (ring[k - 1].y * ring[k].y < 0)
            return false;
    return true;
}

// Every number that a projection reads from the record is finite, so that its JSON form (where
// non-finite numbers are null) reads back as the same record.
bool finite_projection(const ProjectionRecord& r) {
    for (double v :
         {r.center.x, r.center.y, r.outer_radius, r.inner_radius, r.theta_zero, r.direction, r.r_label_angle,
          r.theta_start, r.theta_end, r.radial_lo, r.radial_hi, r.radial_constant})
        if (!std::isfinite(v))
            return false;
    for (const auto& [lo, hi] : r.ranges)
        if (!std::isfinite(lo) || !std::isfinite(hi))
            return false;
    return true;
}

json ring_json(std::span<const LayerPoint> points) {
    json ring = json::array();
    auto& items = ring.get_ref<json::array_t&>();
    items.reserve(points.size());
    for (const LayerPoint& p : points)
        items.push_back(json::array({number_json(p.x), number_json(p.y)}));
    return ring;
}

} // namespace

VectorPath polar_recipe_to_path(const json& recipe, double tolerance) {
    VectorPath path;
    if (!recipe.is_object())
        return path;
    const std::string mode = text_or(recipe, "mode", "");
    const json null_record;
    auto m_it = recipe.find("m");
    const ProjectionRecord record = projection_from_json(m_it != recipe.end() ? *m_it : null_record);
    if (mode == "boundary")
        return polar_region_boundary(record, tolerance);
    auto closed_it = recipe.find("closed");
    const bool closed = closed_it != recipe.end() && closed_it->is_boolean() && closed_it->get<bool>();
    if (mode == "ring") {
        append_polyline(path,
                        polar_arc_points(record, number_or(recipe, "radius", 0),
                                         number_or(recipe, "start", 0), number_or(recipe, "end", 0),
                                         tolerance),
                        closed);
        return path;
    }
    const std::string layer = text_or(recipe, "layer", "line");
    const std::string interpolation = text_or(recipe, "interpolation", "polar");
    const std::string wrap = text_or(recipe, "wrap", "shortest");
    auto rings = recipe.find("rings");
    if (rings == recipe.end() || !rings->is_array())
        return path;
    for (const json& ring_json : *rings) {
        std::vector<LayerPoint> ring = read_ring(ring_json);
        if (projects_whole(record, interpolation, ring, closed)) {
            append_polyline(path,
                            project_polar_ring(ring, closed, layer, tolerance, wrap, interpolation, record),
                            closed);
            continue;
        }
        // An open curve through the centre: each pass through it starts a subpath of its own.
        if (wrap == "shortest")
            unwrap_shortest_angles(ring, record.period());
        auto flush = [&](const std::vector<LayerPoint>& piece) {
            append_polyline(path,
                            project_polar_ring(piece, false, layer, tolerance, "raw", interpolation, record),
                            false);
        };
        std::vector<LayerPoint> piece{ring.front()};
        for (std::size_t k = 1; k < ring.size(); ++k) {
            const LayerPoint a = ring[k - 1], b = ring[k];
            if (a.y * b.y < 0) {
                const LayerPoint crossing{a.x - (b.x - a.x) * a.y / (b.y - a.y), 0.0};
                piece.push_back(crossing);
                flush(piece);
                piece.assign(1, crossing);
            }
            piece.push_back(b);
        }
        flush(piece);
    }
    return path;
}

VectorPath polar_recipe_to_kernel_path(const json& recipe, double kernel_tolerance) {
    return polar_recipe_to_path(recipe, kernel_tolerance / kRecipeTolerance * kPolarTolerance);
}

json polar_boundary_recipe(const json& record) {
    return json{{"kind", "polar"}, {"m", record}, {"mode", "boundary"}};
}

json polar_ring_recipe(const json& record, bool closed, double radius, double start, double end) {
    return json{{"closed", closed},
                {"end", number_json(end)},
                {"kind", "polar"},
                {"m", record},
                {"mode", "ring"},
                {"radius", number_json(radius)},
                {"start", number_json(start)}};
}

json projected_shape_recipe(const LayerShape& shape, const PreparedLayer& layer, const json& record) {
    json rings = json::array();
    rings.push_back(ring_json(shape.points.view()));
    if (shape.extra_rings)
        for (const std::vector<LayerPoint>& hole : *shape.extra_rings)
            rings.push_back(ring_json(hole));
    return json{{"closed", shape.closed},
                {"interpolation", get_text_attr(layer.options, "interpolation", "polar")},
                {"kind", "polar"},
                {"layer", layer.kind},
                {"m", record},
                {"mode", "projected"},
                {"rings", std::move(rings)},
                {"wrap", get_text_attr(layer.options, "wrap", "shortest")}};
}

bool projected_rings_are_recipe_path(const LayerShape& shape, const PreparedLayer& layer,
                                     const ProjectionRecord& record, std::size_t rings) {
    if (!finite_projection(record))
        return false;
    const std::string interpolation = get_text_attr(layer.options, "interpolation", "polar");
    std::vector<std::span<const LayerPoint>> points{shape.points.view()};
    if (shape.extra_rings)
        for (const std::vector<LayerPoint>& hole : *shape.extra_rings)
            points.emplace_back(hole);
    if (points.size() != rings)
        return false;
    for (std::span<const LayerPoint> ring : points) {
        for (const LayerPoint& p : ring)
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return false;
        if (!projects_whole(record, interpolation, ring, shape.closed))
            return false;
    }
    return true;
}

std::string polar_region_path_data(const ProjectionRecord& record) {
    return svg_path_data(polar_region_boundary(record, kPolarTolerance));
}

} // namespace quivane::core
