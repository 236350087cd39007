/*
 * Builds the "path" scene node of a shape from its kind and arguments. One branch per family of
 * kinds returns a ShapeOutline, and build_shape_node then adds stroke, fill, recipe, box, fill
 * rule and endpoint heads in common. Normalised outlines are shifted so that their box starts at
 * 0, 0 and can be stretched to a requested size, while fixed ones are used where they lie. The
 * interpreter holds the last outline and shared parts, so a run of equal shapes reuses them. The
 * result stays a typed ShapePath unless a free path's recipe, a line of length 0 or a replaced
 * heads step calls for JSON.
 */
#include "core/scene/shape_nodes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/engine/object_registration.hpp"
#include "core/engine/services.hpp"
#include "core/geometry/curve.hpp"
#include "core/geometry/line_displacement.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/geometry/stroke.hpp"
#include "core/geometry/svg_path.hpp"
#include "core/model/shape_path.hpp"
#include "core/scene/free_paths.hpp"
#include "core/scene/shape_heads.hpp"
#include "core/scene/stroke_style.hpp"
#include "core/util/numeric.hpp"
#include "core/util/units.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;
constexpr double kPi = std::numbers::pi;
constexpr std::string_view kNonFiniteMessage = "路径坐标超出有限数范围";

// What a branch hands to the common assembly.
struct ShapeOutline {
    // In the normalised mode this is still in the branch's own coordinates; build_shape_node
    // shifts it.
    VectorPath outline;
    std::optional<ShapeRecipe> recipe; // "origin" still unset
    std::optional<json> path_recipe;   // a free path's recipe, without "origin"
    // Chooses which of the sizes below count: box when true, fixed_width and fixed_height when
    // false.
    bool normalised = false;
    Rect box;               // the outline's box in the normalised mode
    double fixed_width = 0; // the node box in the fixed mode
    double fixed_height = 0;
    Point line_start, line_end; // "line" only
};

// Decides between line_* and border_* arguments. A sector shares arc_shape with the arc but is
// closed, and a free path takes border_* whether or not its outline is open.
bool is_line_prefixed(std::string_view kind) {
    return kind == "arc" || kind == "line" || kind == "polyline";
}

json fill_json(const ArgMap& args, const ArgKeyFilter& present) {
    // "fill" wins when both are given; "background" is read just in its absence.
    if (const Value* fill = find_attr(args, present, "fill"))
        return value_to_json(*fill);
    if (const Value* background = find_attr(args, present, "background"))
        return value_to_json(*background);
    return "none";
}

Result<ShapeOutline> rect_or_ellipse(const UnitContext& units, std::string_view kind, const ArgMap& args,
                                     const ArgKeyFilter& present, double w, double h, Loc loc) {
    // The outline is made at exactly this size, so both lengths are needed; a non-finite one,
    // which elsewhere stands for a size not requested, fails here.
    if (!(std::isfinite(w) && w > 0 && std::isfinite(h) && h > 0))
        return units.error("E_LAYOUT", "size 需要正尺寸", loc);
    double radius = present.may_hold("border_radius")
                        ? read_length_arg(args, "border_radius", units.default_unit, units.layout_dpi, 0)
                        : 0.0;
    ShapeOutline out;
    ShapeRecipe recipe;
    recipe.kind = kind == "rect" ? ShapeRecipe::Kind::Rect : ShapeRecipe::Kind::Ellipse;
    recipe.set_width(JsonNumber::raw(w));
    recipe.set_height(JsonNumber::raw(h));
    recipe.set_radius(JsonNumber::finite(radius));
    out.outline = recipe_local_path(recipe, kShapeTolerance);
    out.recipe = recipe;
    out.fixed_width = w;
    out.fixed_height = h;
    return out;
}

Result<ShapeOutline> line_shape(const UnitContext& units, const ArgMap& args, Loc loc) {
    QV_TRY_ASSIGN(Point d, resolve_line_displacement(units, args, loc));
    ShapeOutline out;
    // A negative component moves the start away from 0 so that the line's box begins at 0, 0. A
    // displacement of (-30, 40) runs from (30, 0) to (0, 40) in a box of 30 by 40.
    out.line_start = {d.x < 0 ? std::fabs(d.x) : 0.0, d.y < 0 ? std::fabs(d.y) : 0.0};
    out.line_end = out.line_start + d;
    out.outline.move_to(out.line_start);
    out.outline.line_to(out.line_end);
    out.fixed_width = std::fabs(d.x);
    out.fixed_height = std::fabs(d.y);
    return out;
}

Result<ShapeOutline> poly_shape(const UnitContext& units, bool closed, const ArgMap& args, Loc loc) {
    List points = get_list_attr(args, "points");
    if (points.size() < 2)
        return units.error("E_PATH", "至少需要两个点", loc);
    ShapeOutline out;
    out.normalised = true;
    for (const Value& item : points) {
        // A point may be a measured reference, so it is followed to its inner value before the
        // test for a list.
        const List* pair = item.follow_measured().if_list();
        if (pair == nullptr || pair->size() != 2)
            return units.error("E_PATH", "点需要两个坐标", loc);
        QV_TRY_ASSIGN(double x, require_finite_length(units, (*pair)[0], loc));
        QV_TRY_ASSIGN(double y, require_finite_length(units, (*pair)[1], loc));
        if (out.outline.empty())
            out.outline.move_to({x, y});
        else
            out.outline.line_to({x, y});
    }
    if (closed)
        out.outline.close();
    // At least two points with finite coordinates are in the path by now, so there are bounds to
    // dereference.
    out.box = *path_bounds(out.outline);
    return out;
}

Result<ShapeOutline> star_shape(const UnitContext& units, const ArgMap& args, Loc loc) {
    double count = std::trunc(get_number_attr(args, "points", 5));
    // The count is truncated, so 5.9 makes a star of 5 points. The saturating cast keeps a huge
    // count defined, and the range test then refuses it.
    long long n = count < 0 ? 0 : util::saturating_cast<long long>(count);
    if (n < 3 || n > 1000)
        return units.error("E_PATH", "星形顶点数须为 3–1000", loc);
    double outer = read_length_arg(args, "outer_radius", units.default_unit, units.layout_dpi, 10);
    double inner = read_length_arg(args, "inner_radius", units.default_unit, units.layout_dpi, 5);
    // The quarter turn back puts the first point at (outer, 0) when the rotation is 0.
    double alpha0 = util::radians_from_degrees(get_number_attr(args, "rotation", 0)) - kPi / 2;
    ShapeOutline out;
    out.normalised = true;
    // Outer and inner points alternate, which takes 2n points at steps of 180/n degrees: for n =
    // 5, ten points 36 degrees apart.
    for (long long k = 0; k < 2 * n; ++k) {
        double radius = k % 2 == 0 ? outer : inner;
        double angle = alpha0 + static_cast<double>(k) * kPi / static_cast<double>(n);
        Point p{outer + radius * std::cos(angle), outer + radius * std::sin(angle)};
        if (k == 0)
            out.outline.move_to(p);
        else
            out.outline.line_to(p);
    }
    out.outline.close();
    // The box is that of the points, not of the circle around them. With 5 points, outer radius
    // 10, inner radius 5 and no rotation it is about 19.02 by 18.09 rather than 20 by 20.
    out.box = *path_bounds(out.outline);
    return out;
}

Result<ShapeOutline> ring_shape(const UnitContext& units, const ArgMap& args, Loc loc) {
    double outer = read_length_arg(args, "outer_radius", units.default_unit, units.layout_dpi, 10);
    double inner = read_length_arg(args, "inner_radius", units.default_unit, units.layout_dpi, 5);
    // Written so that NaN radii fail as well.
    if (!(inner >= 0 && inner < outer))
        return units.error("E_PATH", "圆环半径无效", loc);
    ShapeOutline out;
    ShapeRecipe recipe;
    recipe.kind = ShapeRecipe::Kind::Ring;
    recipe.set_radius(JsonNumber::finite(outer));
    recipe.set_inner(JsonNumber::finite(inner));
    out.outline = recipe_local_path(recipe, kShapeTolerance);
    out.recipe = recipe;
    out.normalised = true;
    // Follows from the radius alone: the outer circle is centred at (outer, outer), so the box
    // already starts at 0, 0.
    out.box = {0, 0, 2 * outer, 2 * outer};
    return out;
}

ShapeOutline arc_shape(const UnitContext& units, std::string_view kind, const ArgMap& args) {
    double radius = read_length_arg(args, "radius", units.default_unit, units.layout_dpi, 10);
    double start_deg = get_number_attr(args, "start", 0), end_deg = get_number_attr(args, "end", 360);
    double start = util::radians_from_degrees(start_deg);
    // The sweep keeps its sign: start 90 and end 0 give -90 degrees, an arc running the other way.
    // Without arguments it is the full 360.
    double sweep = util::radians_from_degrees(end_deg - start_deg);
    ShapeOutline out;
    ShapeRecipe recipe;
    recipe.kind = kind == "sector" ? ShapeRecipe::Kind::Sector : ShapeRecipe::Kind::Arc;
    recipe.set_radius(JsonNumber::finite(radius));
    recipe.set_start(JsonNumber::finite(start));
    recipe.set_sweep(JsonNumber::finite(sweep));
    out.outline = recipe_local_path(recipe, kShapeTolerance);
    out.recipe = recipe;
    out.normalised = true;
    // Computed from the arc's own numbers around the centre (radius, radius), not from the outline
    // made to kShapeTolerance.
    out.box = elliptical_arc_bounds({radius, radius}, radius, radius, start, sweep, 0);
    // A sector also reaches its centre, which the arc's bounds can miss. With radius 10 from 30 to
    // 60 degrees the arc spans 15 to 18.66 both ways, and taking in the centre widens that to 10
    // to 18.66.
    if (kind == "sector") {
        out.box.x0 = std::min(out.box.x0, radius);
        out.box.y0 = std::min(out.box.y0, radius);
        out.box.x1 = std::max(out.box.x1, radius);
        out.box.y1 = std::max(out.box.y1, radius);
    }
    return out;
}

Result<ShapeOutline> path_shape(const UnitContext& units, const ArgMap& args, Loc loc) {
    QV_TRY_ASSIGN(FreePath path, build_free_path(units, args, loc));
    ShapeOutline out;
    out.outline = std::move(path.outline);
    // Kept as JSON beside the typed recipe field; its presence is what later turns the whole node
    // into JSON.
    out.path_recipe = std::move(path.recipe);
    out.normalised = true;
    out.box = path.box;
    return out;
}

} // namespace

// A non-finite width or height means that no size is requested in that direction. Errors return
// before any node is handed out, though the interpreter's shared parts may already have changed by
// then.
Result<SceneItem> build_shape_node(Interpreter& interp, const Object& material, const ArgMap& args,
                                   double width, double height) {
    // Compared as a view: each comparison with a name is then a length check before any byte compare.
    const std::string_view kind = material.kind;
    const Loc loc = material.loc;
    const UnitContext units = unit_context(interp);
    // Shapes give few of the arguments read below: the filter answers for most absent keys without a search.
    const ArgKeyFilter present(args);

    // A placeholder that gets overwritten: each branch below assigns a result, and an unknown kind
    // returns.
    Result<ShapeOutline> built = Diagnostic{};
    if (kind == "rect" || kind == "ellipse")
        built = rect_or_ellipse(units, kind, args, present, width, height, loc);
    else if (kind == "line")
        built = line_shape(units, args, loc);
    else if (kind == "polyline" || kind == "polygon")
        built = poly_shape(units, kind == "polygon", args, loc);
    else if (kind == "star")
        built = star_shape(units, args, loc);
    else if (kind == "ring")
        built = ring_shape(units, args, loc);
    else if (kind == "arc" || kind == "sector")
        built = arc_shape(units, kind, args);
    else if (kind == "path")
        built = path_shape(units, args, loc);
    else
        return runtime_error_owned(interp, "E_TYPE", fmt::format("{} 不能作为图形放置", kind), loc);
    if (!built)
        return std::move(built).error();
    ShapeOutline shape = std::move(built).value();

    // Stroke colour and width: open outlines take the line_* arguments, closed ones the border_* ones.
    const bool line_prefix = is_line_prefixed(kind);
    const std::string_view color_key = line_prefix ? "line_color" : "border_color";
    std::string stroke_color = present.may_hold(color_key)
                                   ? get_text_attr(args, color_key, line_prefix ? "#000000" : "none")
                                   : std::string(line_prefix ? "#000000" : "none");
    // A width that is given counts even when the colour is "none". Otherwise "none" means width 0
    // and any other colour 0.3.
    const Value* width_value = find_attr(args, present, line_prefix ? "line_width" : "border_width");
    std::optional<double> given_width;
    if (width_value != nullptr)
        given_width = length_to_mm(*width_value, "pt", interp.layout_dpi);
    double stroke_width = given_width ? *given_width : (stroke_color == "none" ? 0.0 : 0.3);

    Point shift{0, 0};
    if (shape.normalised) {
        // Moves the box's corner to 0, 0: a box starting at (4, 2) shifts the outline by (-4, -2).
        shift = {-shape.box.x0, -shape.box.y0};
        shape.outline = map_path(AffineTransform::translate(shift.x, shift.y), shape.outline);
    }
    // Extreme arguments can carry a point past the largest double (a star of radius 1e308 spans 2e308);
    // such an outline has no drawing.
    if (!path_is_finite(shape.outline) ||
        (shape.normalised && !(std::isfinite(shape.box.width()) && std::isfinite(shape.box.height()))))
        return runtime_error(interp, "E_PATH", kNonFiniteMessage, loc);

    // The "path" node of the outline: path data, fill, stroke style, then its box and fill rule below.
    ShapePath node;
    node.x = JsonNumber::raw(0.0);
    node.y = JsonNumber::raw(0.0);
    node.rotation = JsonNumber::raw(0.0);
    node.opacity = JsonNumber::raw(1.0);
    // A run of equal shapes writes its path data once.
    if (shape.outline.empty() || !same_path_bits(shape.outline, interp.shape_outline)) {
        node.d = interp.shape_parts.share(SharedText(svg_path_data(shape.outline)));
        // Has to change together with the shared path data; otherwise the next equal outline would
        // pick up another shape's "d".
        interp.shape_outline = shape.outline;
    } else {
        node.d = interp.shape_parts.d;
    }
    node.fill = interp.shape_parts.share(fill_json(args, present));
    node.stroke =
        interp.shape_parts.share(build_shape_stroke(args, line_prefix, interp.layout_dpi, stroke_width));

    // The box's corner in the recipe's own coordinates, which ties the recipe to the shifted
    // outline: a shift of (-4, -2) gives the origin (4, 2).
    std::array<JsonNumber, 2> origin{JsonNumber::finite(-shift.x), JsonNumber::finite(-shift.y)};
    // Negating a shift of 0 gives -0.0, so the fixed mode sets plain integer zeros.
    if (!shape.normalised)
        origin = {JsonNumber::integer(0), JsonNumber::integer(0)};
    if (shape.recipe) {
        shape.recipe->origin = origin;
        // The recipe is moved away here, so the origin has to be set before and shape.recipe must
        // not be read afterwards.
        node.recipe = interp.shape_parts.share(std::move(*shape.recipe));
    }

    if (shape.normalised) {
        double box_w = shape.box.width(), box_h = shape.box.height();
        node.width = JsonNumber::finite(box_w);
        node.height = JsonNumber::finite(box_h);
        // The intrinsic size keeps the outline's own box while width and height take the requested
        // one. A box 20 wide asked for at 50 ends with intrinsic width 20 and width 50.
        node.intrinsic_width = JsonNumber::finite(box_w);
        node.intrinsic_height = JsonNumber::finite(box_h);
        if (std::isfinite(width)) {
            // A vertical polyline has a box of width 0, which no factor can stretch. This test
            // also keeps the division for sx below away from zero.
            if (!(box_w > 0))
                return runtime_error(interp, "E_PATH", "零尺寸路径不能缩放该方向", loc);
            node.width = JsonNumber::raw(width);
        }
        if (std::isfinite(height)) {
            if (!(box_h > 0))
                return runtime_error(interp, "E_PATH", "零尺寸路径不能缩放该方向", loc);
            node.height = JsonNumber::raw(height);
        }
    } else {
        // A rect or ellipse was built at the requested size, so this repeats it; a line takes the
        // extent of its displacement, and the requested size has no effect on it.
        node.width = JsonNumber::finite(shape.fixed_width);
        node.height = JsonNumber::finite(shape.fixed_height);
    }
    // The outline drawn at the requested size: a tiny outline stretched to a large box overflows.
    double sx = 1, sy = 1;
    if (shape.normalised) {
        sx = std::isfinite(width) ? width / shape.box.width() : 1;
        sy = std::isfinite(height) ? height / shape.box.height() : 1;
        if (!std::isfinite(sx) || !std::isfinite(sy))
            return runtime_error(interp, "E_PATH", kNonFiniteMessage, loc);
    }
    // A double or triple border is outlined when the figure is rendered; one whose outline would take
    // millions of pieces (a curve kilometres long at the drawing accuracy) is refused here, at its call.
    if (node.stroke->compound == "double" || node.stroke->compound == "triple") {
        if (const char* excess = stroke_work_excess(
                estimate_stroke_work(shape.outline, to_json(*node.stroke), AffineTransform::scale(sx, sy))))
            return runtime_error(interp, "E_LIMIT", excess, loc);
    }

    if (kind == "line") {
        // Resolved again because ShapeOutline carries the two end points and not the displacement,
        // and the test for length 0 is made on the displacement itself.
        QV_TRY_ASSIGN(Point d, resolve_line_displacement(units, args, loc));
        if (d.x == 0 && d.y == 0) {
            double degrees = 0;
            if (const Value* angle = find_attr(args, "angle")) {
                // A line of length 0 has no direction of its own, so the angle argument supplies
                // it. An angle in rad is converted and any other number is taken as degrees;
                // without one it is 0.
                if (const NumberValue* n = angle->follow_measured().if_number())
                    degrees = n->unit == "rad" ? util::degrees_from_radians(n->value) : n->value;
            }
            node.zero_angle = JsonNumber::finite(degrees);
        }
        // Set for lines of any length; for one of length 0, add_endpoint_heads later replaces
        // these points by the point's place in its ink box.
        node.endpoints = std::make_shared<const ShapePath::Endpoints>(ShapePath::Endpoints{
            {{JsonNumber::finite(shape.line_start.x), JsonNumber::finite(shape.line_start.y)},
             {JsonNumber::finite(shape.line_end.x), JsonNumber::finite(shape.line_end.y)}}});
    }

    // The even-odd rule leaves the ring's hole empty whichever way its two circles run; under
    // "nonzero" circles running the same way would fill it. A given fill_rule still takes
    // precedence.
    const std::string_view fill_rule = kind == "ring" ? "evenodd" : "nonzero";
    node.fill_rule =
        present.may_hold("fill_rule") ? get_text_attr(args, "fill_rule", fill_rule) : std::string(fill_rule);

    // Caps alone are enough to call for the heads step, even without a head.
    const bool wants_heads = find_attr(args, present, "start_head") || find_attr(args, present, "end_head") ||
                             find_attr(args, present, "start_cap") || find_attr(args, present, "end_cap");
    // A line of length 0 goes through the heads step even without head or cap arguments, as that
    // step gives it a box. A null angle does not count as length 0.
    const bool zero_length = node.zero_angle && !(*node.zero_angle).is_null();
    EndpointHeadsStep heads = nullptr;
    // A service table with an empty slot falls back to this module's own step.
    if (wants_heads || zero_length)
        heads = interp.services.endpoint_heads ? interp.services.endpoint_heads : add_endpoint_heads;
    // Plain shapes leave here, still typed.
    if (!shape.path_recipe && heads == nullptr)
        return SceneItem(std::move(node));
    // The outline that "d" was written from reads back from the text as the same numbers when they are
    // finite.
    const VectorPath* d_path = path_is_finite(shape.outline) ? &shape.outline : nullptr;
    // Arrows are placed by the ten thousand: one of a length other than 0 stays typed, its recipe beside it.
    if (!shape.path_recipe && heads == add_endpoint_heads && !zero_length) {
        QV_TRY(add_shape_endpoint_heads(interp, node, d_path, args, loc));
        return SceneItem(std::move(node));
    }

    // A free path's recipe and the endpoint heads live in the node's JSON form.
    json out = shape_path_to_json(node);
    if (shape.path_recipe) {
        (*shape.path_recipe)["origin"] = json::array({to_json(origin[0]), to_json(origin[1])});
        out["geometryRecipe"] = std::move(*shape.path_recipe);
    }
    if (heads == nullptr)
        return SceneItem(std::move(out));
    // Runs last so that the step sees the complete node. d_path points into shape.outline, which
    // therefore has to stay unmoved until this call returns.
    QV_TRY_ASSIGN(json headed, heads(interp, std::move(out), d_path, args, loc));
    return SceneItem(std::move(headed));
}

} // namespace quivane::core
