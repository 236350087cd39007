/*
 * Turns shape recipes, read from JSON or from a ShapeRecipe, into outlines whose curve tolerance
 * suits the transform they are drawn under. The recipe_to_path overloads rebuild from the recipe
 * only when the transform enlarges; otherwise they map the path data already held by the node. A
 * rebuild takes its tolerance from the stretch, makes a local outline from shape parameters or
 * path commands, then shifts it by the recipe's origin and maps it. Fused and polar kinds go to
 * builders passed in by the caller. Path commands are walked by one shared routine, so drawing
 * them and estimating their element count agree on where each arc starts.
 */
#include "core/geometry/recipe_path.hpp"

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "core/geometry/boolean_ops.hpp"
#include "core/geometry/curve.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/model/scene_node.hpp"
#include "core/model/shape_path.hpp"
#include "core/util/numeric.hpp"

namespace quivane::core {
namespace {

using json = nlohmann::json;

// The members of a shape recipe that its outline reads; a missing or null member reads as 0.
struct ShapeParams {
    double width = 0, height = 0, radius = 0, inner = 0, start = 0, sweep = 0;
};

// Rect, ellipse and ring return from inside the switch; arc and sector break out of it and share
// the code below, since a sector is the same arc with two straight sides.
VectorPath shape_local_path(ShapeRecipe::Kind kind, const ShapeParams& p, double tol) {
    VectorPath out;
    switch (kind) {
    case ShapeRecipe::Kind::Rect: {
        double w = p.width, h = p.height;
        // Sorting each extent against 0 lets a negative size grow to the left or upwards: a width
        // of -10 gives x0 = -10 and x1 = 0.
        double x0 = std::min(w, 0.0), x1 = std::max(w, 0.0), y0 = std::min(h, 0.0), y1 = std::max(h, 0.0);
        // The corner radius loses its sign and is capped at half the shorter side, so that
        // opposite corners cannot overlap: a 40 by 10 box with radius 8 uses 5.
        double r = std::min(std::fabs(p.radius), std::min(x1 - x0, y1 - y0) / 2);
        return rounded_rect_path(x0, y0, x1, y1, r, tol);
    }
    case ShapeRecipe::Kind::Ellipse:
        return ellipse_path(p.width, p.height, tol);
    case ShapeRecipe::Kind::Ring: {
        double R = p.radius;
        // Both circles are centred on (R, R), which puts the outer one's box at the local origin;
        // `inner` is a radius, not the thickness of the band.
        out = circle_path({R, R}, R, tol);
        out.append(circle_path({R, R}, p.inner, tol));
        return out;
    }
    case ShapeRecipe::Kind::Arc:
    case ShapeRecipe::Kind::Sector:
        break;
    }
    double r = p.radius;
    // The pen has to stand on the arc's first point before arc_path adds to the outline. With r =
    // 10 and start = 0 that is (20, 10).
    out.move_to({r + r * std::cos(p.start), r + r * std::sin(p.start)});
    arc_path(out, {r, r}, r, r, 0, p.start, p.sweep, tol);
    if (kind == ShapeRecipe::Kind::Sector) {
        out.line_to({r, r});
        out.close();
    }
    return out;
}

std::optional<ShapeRecipe::Kind> shape_recipe_kind(std::string_view kind) {
    for (auto k : {ShapeRecipe::Kind::Rect, ShapeRecipe::Kind::Ellipse, ShapeRecipe::Kind::Ring,
                   ShapeRecipe::Kind::Arc, ShapeRecipe::Kind::Sector})
        if (kind == shape_recipe_kind_name(k))
            return k;
    // No match is not an error here: recipe_local_path goes on to test for a command path.
    return std::nullopt;
}

// The values fill ShapeParams by position, so their order must follow its member declaration; all
// are doubles, and a swap would compile silently.
ShapeParams shape_params(const json& recipe) {
    return {json_number_field(recipe, "width", 0),  json_number_field(recipe, "height", 0),
            json_number_field(recipe, "radius", 0), json_number_field(recipe, "inner", 0),
            json_number_field(recipe, "start", 0),  json_number_field(recipe, "sweep", 0)};
}

ShapeParams shape_params(const ShapeRecipe& recipe) {
    return {recipe.width().or_else(0), recipe.height().or_else(0), recipe.radius().or_else(0),
            recipe.inner().or_else(0), recipe.start().or_else(0),  recipe.sweep().or_else(0)};
}

// The local outline placed by the recipe's "origin" and mapped by `t`.
VectorPath placed_outline(const VectorPath& local, double ox, double oy, const AffineTransform& t) {
    // This is t applied after a shift by (-ox, -oy), folded into one matrix. With a pure scale of
    // 2 and origin (3, 4) the offsets become -6 and -8, so local (3, 4) lands on (0, 0).
    AffineTransform to{t.a, t.b, t.c, t.d, t.e - t.a * ox - t.c * oy, t.f - t.b * ox - t.d * oy};
    return map_path(to, local);
}

} // namespace

// Dividing by the stretch keeps the error within kRecipeTolerance once the outline is enlarged: a
// stretch of 4 asks for a quarter of it. Shrinking does not loosen it, as the divisor never falls
// below 1.
double recipe_tolerance(const AffineTransform& t) {
    double s = max_stretch(t);
    // std::max(s, 1.0) would hand a NaN through, and the tolerance would become NaN too.
    if (std::isnan(s))
        return kRecipeTolerance;
    return kRecipeTolerance / std::max(s, 1.0);
}

std::optional<VectorPath> parse_node_path_data(const json& node) {
    // Text under the path data key takes precedence; the polyline is consulted only when there is
    // none.
    if (json_text_field(node, node_key::kD) == nullptr)
        if (std::optional<NodePolyline> line = node_polyline(node)) {
            VectorPath path;
            path.elements.reserve(line->size() + 1);
            for (std::size_t i = 0; i < line->size(); ++i) {
                const Point p{line->x(i), line->y(i)};
                if (i == 0)
                    path.move_to(p);
                else
                    path.line_to(p);
            }
            if (line->closed() && line->size() > 0)
                path.close();
            return path;
        }
    return parse_svg_path_data(json_text_field_or(node, node_key::kD, ""));
}

// Data that fails to parse becomes an empty path, so callers cannot tell it from a node that draws
// nothing.
VectorPath node_d_path(const json& node) {
    auto parsed = parse_node_path_data(node);
    return parsed ? std::move(*parsed) : VectorPath{};
}

VectorPath recipe_to_path(const json& node, const AffineTransform& t, const RecipeBuilders& builders) {
    const json* recipe = nullptr;
    if (node.is_object()) {
        auto it = node.find("geometryRecipe");
        if (it != node.end())
            recipe = &*it;
    }
    auto d_path = [&] { return map_path(t, node_d_path(node)); };
    if (recipe == nullptr || !recipe->is_object() || !recipe_rebuild_needed(t))
        return d_path();
    double tol = recipe_tolerance(t);
    std::string_view kind = json_text_field_or(*recipe, "kind", "");

    if (kind == "fuse") {
        // The fuse builder receives t and its result is returned as it is, whereas the polar
        // builder below gets only the tolerance and its result is mapped here. Mapping the fused
        // path again would apply t twice.
        if (FuseRecipeBuilder fuse = builders.fuse)
            return fuse(*recipe, t, tol);
        return d_path();
    }
    if (kind == "polar" || kind == "polar_hatch") {
        PolarRecipeBuilder polar = builders.polar;
        if (polar == nullptr)
            return d_path();
        if (kind == "polar")
            return map_path(t, polar(*recipe, tol));
        return polar_hatch_to_path(*recipe, t, tol, polar);
    }
    std::optional<VectorPath> local = recipe_local_path(*recipe, tol);
    // Only an unknown kind falls back to the stored data. A path recipe without commands yields an
    // empty outline, which is returned as such.
    if (!local)
        return d_path();
    return placed_outline(*local, json_array_number(*recipe, "origin", 0, 0),
                          json_array_number(*recipe, "origin", 1, 0), t);
}

// Same choice as the JSON overload, but without builders. A memo, when given, does the parsing of
// the stored data; otherwise it is parsed on each call.
VectorPath recipe_to_path(const ShapePath& path, const AffineTransform& t, PathDataMemo* memo) {
    auto d_path = [&] {
        if (memo != nullptr) {
            const VectorPath* parsed = memo->parse(path.d);
            return parsed ? map_path(t, *parsed) : map_path(t, VectorPath{});
        }
        auto parsed = parse_svg_path_data(path.d);
        return map_path(t, parsed ? *parsed : VectorPath{});
    };
    if (!path.recipe || !recipe_rebuild_needed(t))
        return d_path();
    const ShapeRecipe& recipe = *path.recipe;
    return placed_outline(recipe_local_path(recipe, recipe_tolerance(t)), recipe.origin[0].or_else(0),
                          recipe.origin[1].or_else(0), t);
}

std::optional<VectorPath> recipe_local_path(const json& recipe, double tol) {
    std::string_view kind = json_text_field_or(recipe, "kind", "");
    if (auto shape = shape_recipe_kind(kind))
        return shape_local_path(*shape, shape_params(recipe), tol);
    if (kind == "path")
        return path_commands_to_path(recipe, tol);
    return std::nullopt;
}

VectorPath recipe_local_path(const ShapeRecipe& recipe, double tol) {
    return shape_local_path(recipe.kind, shape_params(recipe), tol);
}

// The small margin keeps rounding in a pure rotation from counting as enlargement. The negated
// comparison makes a NaN stretch answer true, and recipe_tolerance then supplies the base
// tolerance.
bool recipe_rebuild_needed(const AffineTransform& t) {
    return !(max_stretch(t) <= 1.000000000001);
}

namespace {

// `local` moved so that the recipe's origin lands on the node's origin.
VectorPath moved_by_origin(VectorPath local, double ox, double oy) {
    if (ox == 0 && oy == 0)
        return local;
    return map_path(AffineTransform::translate(-ox, -oy), local);
}

} // namespace

// Gives the outline in node coordinates with no transform and no fallback to stored data; an
// unknown kind is reported as nullopt for the caller to handle.
std::optional<VectorPath> recipe_node_outline(const json& recipe, double tol) {
    std::optional<VectorPath> local = recipe_local_path(recipe, tol);
    if (!local)
        return std::nullopt;
    return moved_by_origin(std::move(*local), json_array_number(recipe, "origin", 0, 0),
                           json_array_number(recipe, "origin", 1, 0));
}

VectorPath recipe_node_outline(const ShapeRecipe& recipe, double tol) {
    return moved_by_origin(recipe_local_path(recipe, tol), recipe.origin[0].or_else(0),
                           recipe.origin[1].or_else(0));
}

namespace {

// The commands of a path recipe in order, with the point each starts from: `visit(kind, command, from, to)`
// for each object command. A close moves the pen back to the last move_to; an entry that is not an object
// starts the next command from the origin.
template <class Visit> void walk_path_commands(const json& recipe, Visit&& visit) {
    if (!recipe.is_object())
        return;
    auto it = recipe.find("commands");
    if (it == recipe.end() || !it->is_array())
        return;
    Point prev{}, start{};
    for (const json& cmd : *it) {
        if (!cmd.is_object()) {
            prev = {};
            continue;
        }
        Point p{json_number_field(cmd, "x", 0), json_number_field(cmd, "y", 0)};
        std::string_view kind = json_text_field_or(cmd, "kind", "");
        if (kind == "move_to")
            start = p;
        visit(kind, cmd, prev, p);
        // A close usually carries no x and y, so p reads as (0, 0) and must not become the pen.
        // After move_to (5, 5), line_to (9, 5) and close, the next command starts from (5, 5).
        // Commands of an unrecognised kind still move the pen.
        prev = kind == "close" ? start : p;
    }
}

std::optional<CenterArc> command_arc(const json& cmd, Point from, Point to) {
    return endpoint_arc_to_center(from, to, json_number_field(cmd, "rx", 0), json_number_field(cmd, "ry", 0),
                                  json_number_field(cmd, "rotation", 0), json_flag_field(cmd, "large_arc"),
                                  json_flag_field(cmd, "sweep"));
}

} // namespace

VectorPath path_commands_to_path(const json& recipe, double tol) {
    VectorPath out;
    walk_path_commands(recipe, [&](std::string_view kind, const json& cmd, Point from, Point p) {
        if (kind == "move_to") {
            out.move_to(p);
        } else if (kind == "line_to") {
            out.line_to(p);
        } else if (kind == "quad_to") {
            out.quad_to({json_number_field(cmd, "cx", 0), json_number_field(cmd, "cy", 0)}, p);
        } else if (kind == "cubic_to") {
            out.cubic_to({json_number_field(cmd, "c1x", 0), json_number_field(cmd, "c1y", 0)},
                         {json_number_field(cmd, "c2x", 0), json_number_field(cmd, "c2y", 0)}, p);
        } else if (kind == "close") {
            out.close();
        } else if (kind == "arc_to") {
            // Where the end points and radii define no arc, a straight line keeps the outline
            // connected to p.
            if (auto arc = command_arc(cmd, from, p))
                arc_path(out, arc->centre, arc->rx, arc->ry, arc->x_rotation, arc->start, arc->sweep, tol);
            else
                out.line_to(p);
        }
    });
    return out;
}

// Estimates the output size without building it: one per command, plus the pieces of each arc.
double path_commands_element_demand(const json& recipe, double tol) {
    double total = 0;
    walk_path_commands(recipe, [&](std::string_view kind, const json& cmd, Point from, Point p) {
        total += 1;
        if (kind == "arc_to") {
            // std::fmin caps a huge arc and also returns the cap when the demand is NaN, so the
            // total stays a number.
            if (auto arc = command_arc(cmd, from, p))
                total += std::fmin(arc_piece_demand(arc->rx, arc->ry, arc->sweep, tol), kMaxArcPieces);
        }
    });
    return total;
}

VectorPath polar_hatch_to_path(const json& recipe, const AffineTransform& t, double tol,
                               PolarRecipeBuilder region_builder) {
    VectorPath out;
    json null_region;
    const json* region = &null_region;
    if (recipe.is_object()) {
        auto it = recipe.find("region");
        if (it != recipe.end())
            region = &*it;
    }
    VectorPath region_path = region_builder ? region_builder(*region, tol) : VectorPath{};
    // The region is mapped before flattening, so the 1e-4 applies after scaling, and the contours
    // share the space of the hatch lines mapped below.
    std::vector<PolygonContour> contours = flatten_to_contours(map_path(t, region_path), 1e-4);

    double W = json_number_field(recipe, "width", 0), H = json_number_field(recipe, "height", 0);
    double spacing = json_number_field(recipe, "spacing", 1.0);
    bool cross_lines = recipe.is_object() && json_flag_field(recipe, "cross");
    // Written as a negation so that NaN is refused along with zero and negative spacing.
    if (!(spacing > 0) || !std::isfinite(spacing))
        return out;

    std::vector<LineSegment> segments;
    for (double delta : {-1.0, 1.0}) {
        if (delta > 0 && !cross_lines)
            break;
        // The range covers the left-edge heights y from which a diagonal can cross the box. With W
        // = 10, H = 5 and spacing 5, the falling-y direction uses k = 0 to 3 and the other k = -2
        // to 1.
        double lo = delta < 0 ? 0 : -W, hi = delta < 0 ? W + H : H;
        // A plain cast of a double outside the range of long long is undefined, so the bounds
        // saturate. The count is then compared in doubles, because subtracting two saturated
        // integers could overflow.
        long long k0 = util::saturating_cast<long long>(std::floor(lo / spacing));
        long long k1 = util::saturating_cast<long long>(std::floor(hi / spacing));
        if (k1 < k0)
            continue;
        // A spacing so small against the box that the lines would be uncountable gives no hatch.
        if (static_cast<double>(k1) - static_cast<double>(k0) >= static_cast<double>(kMaxHatchLines))
            return out;
        for (long long k = k0; k <= k1; ++k) {
            // Multiplying by k, rather than adding the spacing repeatedly, keeps rounding errors
            // from building up across the hatch.
            double y = static_cast<double>(k) * spacing;
            segments.push_back({t.apply({0, y}), t.apply({W, y + delta * W})});
        }
    }
    for (const std::vector<Point>& line : clip_segments_to_region(segments, contours)) {
        // Calling front() on an empty piece would be undefined; each remaining piece becomes an
        // open subpath of its own.
        if (line.empty())
            continue;
        out.move_to(line.front());
        for (std::size_t i = 1; i < line.size(); ++i)
            out.line_to(line[i]);
    }
    return out;
}

} // namespace quivane::core
