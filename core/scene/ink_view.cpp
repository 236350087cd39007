// The ink of a placed vector node: the region it really paints, as a query path. Filled rectangles, rings,
// sectors and ellipses and solid single-stroked circles keep their exact outline (arcs stay arcs); every
// other node takes the painted outline of the path kernel (general_ink_outline).

#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/scene/geometry_view.hpp"
#include "core/scene/ink_outline.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;

// A missing or empty dash array counts as solid, and a missing or non-string compound counts as
// single.
bool stroke_is_single_solid(const json& stroke) {
    const json* dash = json_field(stroke, "dash");
    if (dash != nullptr && dash->is_array() && !dash->empty())
        return false;
    const json* compound = json_field(stroke, "compound");
    return compound == nullptr || !compound->is_string() || compound->get<std::string>() == "single";
}

// Nodes that paint nothing fail with E_GEOMETRY first; then the two exact cases are tried, and
// whatever they do not take falls through to general_ink_outline.
Result<QueryPathRef> ink_path(Interpreter& interp, const GeometryView& view, Loc loc) {
    std::unique_ptr<json> holder;
    const json& node = view_node_json(view, holder);
    const json* stroke = json_object_field(node, "strokeStyle");
    constexpr std::string_view kEmpty = "绘制区域为空";
    // An explicit none fill needs a stroke of nonzero width to paint anything; a missing fill
    // reads as an empty string and passes on.
    if (json_text_field_or(node, "fill", "") == "none") {
        const json* width = stroke != nullptr ? json_field(*stroke, "width") : nullptr;
        if (width == nullptr || !width->is_number() || width->get<double>() == 0)
            return runtime_error(interp, "E_GEOMETRY", kEmpty, loc);
    }
    if (const json* opacity = json_field(node, "opacity");
        opacity && opacity->is_number() && opacity->get<double>() == 0)
        return runtime_error(interp, "E_GEOMETRY", kEmpty, loc);

    // Paint is dropped from a copy so that the view's own node stays as it is; fill and stroke are
    // read again from the copy.
    json copy = node;
    drop_invisible_paint(copy);
    const json* recipe = json_object_field(copy, "geometryRecipe");
    std::string_view rk = recipe != nullptr ? json_text_field_or(*recipe, "kind", "") : std::string_view{};
    const json* fill = json_field(copy, "fill");
    const bool has_fill =
        fill != nullptr && !fill->is_null() && !(fill->is_string() && fill->get<std::string>() == "none");
    const json* copy_stroke = json_object_field(copy, "strokeStyle");
    // A stroke coloured none keeps width 0 here, so a filled shape with such a stroke still takes
    // the exact outline.
    double sw = 0;
    if (copy_stroke != nullptr && json_text_field_or(*copy_stroke, "color", "") != "none")
        sw = json_number_field(*copy_stroke, "width", 0);

    auto exact = [&]() -> Result<QueryPathRef> {
        NodePathResult built = node_query_path(copy, view.transform);
        if (!built.path)
            return runtime_error(interp, built.code, built.failure, loc);
        return QueryPathRef(std::make_shared<const QueryPath>(std::move(*built.path)));
    };
    // Without a stroke the edge of the fill is the edge of the ink, so the outline needs no
    // widening.
    if (has_fill && sw == 0 && (rk == "rect" || rk == "ring" || rk == "sector" || rk == "ellipse"))
        return exact();
    // A stroke straddles its circle: radius 10 with width 2 inks from 9 to 11. The axes must be
    // equal because the edges of a stroked ellipse are not ellipses themselves.
    if (rk == "ellipse" && sw > 0 &&
        std::fabs(json_number_field(*recipe, "width", 0) - json_number_field(*recipe, "height", 0)) < 1e-12 &&
        stroke_is_single_solid(*copy_stroke)) {
        QV_TRY_ASSIGN(QueryPathRef outline, exact());
        const auto& routes = outline->route_list();
        if (!routes.empty() && !routes[0].segments.empty() &&
            routes[0].segments[0].kind == QuerySegment::Kind::Arc) {
            const double r = routes[0].segments[0].arc.rx;
            std::vector<Route> ink;
            Route outer = routes[0];
            outer.segments[0].arc.rx = outer.segments[0].arc.ry = r + sw / 2;
            ink.push_back(outer);
            // The inner circle bounds a hole, so it is left out when a fill covers it or the
            // stroke reaches the centre: radius 1 with width 2 gives 0 and leaves a disc.
            if (r - sw / 2 > 0 && !has_fill) {
                Route inner = routes[0];
                inner.segments[0].arc.rx = inner.segments[0].arc.ry = r - sw / 2;
                ink.push_back(std::move(inner));
            }
            // Copying the outline keeps its other fields, the placement among them; the key is
            // cleared because the routes it came with are replaced.
            auto path = std::make_shared<QueryPath>(*outline);
            path->key.clear();
            path->routes = std::make_shared<const QueryRoutes>(std::move(ink));
            return QueryPathRef(std::move(path));
        }
    }
    // The painted outline comes in the query's container coordinates already.
    VectorPath painted = general_ink_outline(copy, view.transform, interp.services.recipes);
    if (painted.empty())
        return runtime_error(interp, "E_GEOMETRY", kEmpty, loc);
    auto path = std::make_shared<QueryPath>();
    // Both transforms are the identity because view.transform already went into
    // general_ink_outline; using it again would move the ink twice.
    path->routes = std::make_shared<const QueryRoutes>(vector_path_to_routes(painted, AffineTransform{}));
    path->placement = AffineTransform{};
    return QueryPathRef(std::move(path));
}

} // namespace

Result<GeometryView> ink_member(Interpreter& interp, const GeometryView& view, std::string_view name,
                                std::size_t container, Loc loc) {
    // The path is built before the name is looked at, so an unpainted node reports E_GEOMETRY even
    // for an unknown name.
    QV_TRY_ASSIGN(QueryPathRef path, ink_path(interp, view, loc));
    GeometryView boundary;
    boundary.kind = GeometryView::Kind::Path;
    boundary.path = std::move(path);
    if (name == "boundary")
        return boundary;
    // Bounds are taken from the ink path, stroke included: an unscaled circle of radius 10 with a
    // stroke of 2 is 22 wide.
    if (name == "bounds")
        return view_member(interp, std::move(boundary), "bounds", container, loc);
    return runtime_error(interp, "E_NAME", "ink 提供 bounds/boundary", loc);
}

} // namespace quivane::core
