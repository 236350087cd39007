// Geometry queries on placed plots: plot area, axis components and data and axis anchors, read from the
// records of the plot node.

#include "core/scene/plot_queries.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/engine/operators.hpp"
#include "core/geometry/node_anchors.hpp"
#include "core/plot/projection/projection_record.hpp"
#include "core/plot/scales/scale_transform.hpp"
#include "core/util/number_text.hpp"
#include "core/util/suggest.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;
using Kind = GeometryView::Kind;

// Entry i of a JSON array of numbers; nothing when the array, the entry or its number is missing.
std::optional<double> number_entry(const json* array, std::size_t i) {
    // A null array is accepted, so a caller can pass the result of a failed field lookup straight
    // in. A JSON null, which bounds_rect_node writes for a corner that is not finite, also counts
    // as no number.
    if (array == nullptr || !array->is_array() || array->size() <= i || !(*array)[i].is_number())
        return std::nullopt;
    return (*array)[i].get<double>();
}

// A component: a bare box (a "rect" node without geometry) in the content coordinates of the plot node.
json bounds_rect_node(double x0, double y0, double x1, double y1) {
    // The arguments are two opposite corners, not a corner and a size: x0 = 10 and x1 = 35 give x
    // 10 and width 25. A first corner that is NaN or infinite is stored as JSON null.
    auto finite_or_null = [](double v) { return std::isfinite(v) ? json(v) : json(nullptr); };
    return json{{"kind", "rect"},   {"x", finite_or_null(x0)}, {"y", finite_or_null(y0)},
                {"width", x1 - x0}, {"height", y1 - y0},       {"rotation", 0.0}};
}

// Wraps a box in a node of its own, so the view owns its data and does not point into the plot's
// JSON. The box is in content coordinates, so the transform passed in must already lead from there
// to the container, as content_to_container builds it.
GeometryView component_view(json box, const AffineTransform& transform) {
    GeometryView out;
    out.kind = Kind::Instance;
    out.node = std::make_shared<const SceneItem>(SceneItem(std::move(box)));
    out.transform = transform;
    return out;
}

// The plot node's content coordinates -> the query's container.
AffineTransform content_to_container(const GeometryView& view, const json& node) {
    // plot_anchor_method takes the same two steps for a single point: from content to the node's
    // parent, then through the view's transform. The two must stay in agreement, or components and
    // anchors of one plot would drift apart.
    return compose(view.transform, node_content_transform(node));
}

// The axis line as a query path: one route per segment of the record (a broken axis has several), or one
// line over the whole side of the plot area, reversed for a reversed axis. A segment without a range of
// two numbers draws no line.
QueryPathRef axis_spine_path(const AxisSpineContext& context, const json* record,
                             const AffineTransform& transform) {
    // Positions on a vertical side count downwards from the top of the plot area, so its low end
    // is at the full height. With height 200 a plain y axis is drawn from 200 to 0, bottom to top.
    const double lo = context.horizontal ? 0 : context.height;
    const double hi = context.horizontal ? context.width : 0;
    std::vector<Route> routes;
    // A route of its own for each line keeps the gap of a broken axis open; segments put into one
    // shared route would read as one continuous path.
    auto add_line = [&](double s0, double s1) {
        Route route;
        route.segments.push_back(
            QuerySegment::line(axis_spine_point(context, s0), axis_spine_point(context, s1), transform));
        routes.push_back(std::move(route));
    };
    // A missing "segments" array and an empty one differ: the first falls back to the whole side,
    // the second gives a path without routes, which axis_component_member refuses for "min" and
    // "max".
    const json* segments = record != nullptr ? json_array_field(*record, "segments") : nullptr;
    if (segments != nullptr) {
        for (const json& segment : *segments) {
            const json* range = segment.is_object() ? json_array_field(segment, "range") : nullptr;
            std::optional<double> p0 = number_entry(range, 0), p1 = number_entry(range, 1);
            if (p0 && p1)
                add_line(*p0, *p1);
        }
    } else {
        // The flag matters just for the fallback line. Segments are drawn in the order of their
        // stored range, whichever way it runs.
        const bool reverse = record != nullptr && json_flag_field(*record, "reverse");
        if (reverse)
            add_line(hi, lo);
        else
            add_line(lo, hi);
    }
    auto path = std::make_shared<QueryPath>();
    path->routes = std::make_shared<const QueryRoutes>(std::move(routes));
    path->placement = transform;
    return path;
}

// The first decoration named exactly `name`.
const json* find_decoration(const json& node, std::string_view name) {
    // The result points into the node's JSON and is valid for as long as that JSON lives. An item
    // without a name is compared as empty text.
    const json* items = json_array_field(node, "plotDecorations");
    if (items == nullptr)
        return nullptr;
    for (const json& item : *items)
        if (item.is_object() && json_text_field_or(item, "name", "") == name)
            return &item;
    return nullptr;
}

// A decoration record holds its four edges, not a size, which is the corner form bounds_rect_node
// takes. A missing edge counts as 0.
json decoration_box(const json& item) {
    return bounds_rect_node(json_number_field(item, "left", 0), json_number_field(item, "top", 0),
                            json_number_field(item, "right", 0), json_number_field(item, "bottom", 0));
}

// Minimum and maximum that keep the number when the other operand is NaN.
double min_number(double a, double b) {
    // std::min with a NaN operand gives a result that depends on the order of the operands. Here
    // (NaN, 4) and (4, NaN) both give 4, and the result is NaN only when both are.
    return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
}
double max_number(double a, double b) {
    return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
}

// The projection record of a polar or radar plot; nothing for a cartesian one.
std::optional<ProjectionRecord> plot_projection(const json& node) {
    const json* projection = node.is_object() ? json_object_field(node, "plotProjection") : nullptr;
    if (projection == nullptr)
        return std::nullopt;
    return projection_from_json(*projection);
}

// The message about a radar category the plot does not have: the name, the nearest and the categories.
std::string missing_category(const ProjectionRecord& p, std::string_view name) {
    // The views point into p.categories, so they hold for the length of this call and must not be
    // kept after it.
    std::vector<std::string_view> names(p.categories.begin(), p.categories.end());
    return fmt::format("雷达类别不存在：{}{}", util::quote_word(name), util::unknown_word_hint(name, names));
}

// The index of a radar category.
std::optional<std::size_t> radar_category(const ProjectionRecord& p, std::string_view name) {
    // The match is exact, and of two equal names the first is taken. The index also selects the
    // category's entry in `ranges`, so both lists must keep the same order.
    const auto it = std::find(p.categories.begin(), p.categories.end(), name);
    if (it == p.categories.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - p.categories.begin());
}

// The line of an axis of a polar or radar plot as drawn, in the plot node's content coordinates: the
// radial axis along `r_label_angle` from the page radius of its domain's start to that of its end, the
// angular one along the outer edge from the domain's start to its end, a radar category's axis along its
// spoke from the centre to the end of its range. E_PLOT for the common "r" and "theta" of a radar plot,
// whose axes are its categories.
Result<QuerySegment> polar_axis_line(const Interpreter& interp, const ProjectionRecord& record,
                                     std::string_view axis, const AffineTransform& transform, Loc loc) {
    if (record.radar()) {
        // The index is tested against `ranges` as well, because a category can be listed without a
        // range of its own.
        const std::optional<std::size_t> i = radar_category(record, axis);
        if (!i || *i >= record.ranges.size())
            return runtime_error(interp, "E_PLOT", "雷达图的坐标轴按类别取，如 axes[\"类别\"]", loc);
        return QuerySegment::line(radar_point_from_projection(record, *i, record.ranges[*i][0]),
                                  radar_point_from_projection(record, *i, record.ranges[*i][1]), transform);
    }
    if (axis == "r") {
        // This angle is used as radians without angle_factor, unlike the domain angles below.
        // polar_anchor_point divides the same field by that factor before handing it on as a
        // domain angle.
        const double phi = record.r_label_angle * record.direction + record.theta_zero;
        auto at = [&](double v) {
            // The radius comes from the radial scale, not from the raw value. The sine is
            // subtracted because y grows downwards: a page angle of a quarter turn and rho = 10
            // give the point 10 above the centre.
            const double rho = radial_to_page_radius(record, v);
            return Point{record.center.x + rho * std::cos(phi), record.center.y - rho * std::sin(phi)};
        };
        return QuerySegment::line(at(record.radial_lo), at(record.radial_hi), transform);
    }
    // One factor turns a domain angle into a page angle: the unit conversion and the sense of
    // rotation together.
    const double f = record.angle_factor() * record.direction;
    ArcParams arc;
    arc.cx = record.center.x;
    arc.cy = record.center.y;
    arc.rx = arc.ry = record.outer_radius;
    // Page angles turn counter-clockwise with y up; the arc's turn with y down.
    arc.start = -(record.theta_start * f + record.theta_zero);
    // The sweep keeps its sign, so the arc runs from the domain's start to its end. With f = 0.5 a
    // domain from 0 to 4 sweeps by -2, and a direction of the opposite sign turns it into +2.
    arc.sweep = -(record.theta_end - record.theta_start) * f;
    return QuerySegment::elliptic(arc, transform);
}

} // namespace

// Either pointer may be null: the fields it would have filled keep the defaults of
// AxisSpineContext. A radar category can reach this without an axis record.
AxisSpineContext axis_spine_context(const json* bounds, const json* record) {
    AxisSpineContext out;
    if (bounds != nullptr && bounds->is_object()) {
        out.x = json_number_field(*bounds, "x", 0);
        out.y = json_number_field(*bounds, "y", 0);
        out.width = json_number_field(*bounds, "width", 0);
        out.height = json_number_field(*bounds, "height", 0);
    }
    if (record != nullptr && record->is_object()) {
        if (const std::string* side = json_text_field(*record, "side"))
            out.side = *side;
        out.offset = json_number_field(*record, "offset", 0);
    }
    // A side other than "bottom" and "top" makes the axis vertical. Callers take the length of the
    // axis from this flag: width when it is set, height otherwise.
    out.horizontal = out.side == "bottom" || out.side == "top";
    return out;
}

// `s` runs along the side from the left or top corner of the plot area, and the offset moves the
// line away from the area. With x = 50, width = 300 and offset = 10, a left axis lies at 40 and a
// right one at 360.
Point axis_spine_point(const AxisSpineContext& c, double s) {
    if (c.horizontal)
        return {c.x + s, c.side == "top" ? c.y - c.offset : c.y + c.height + c.offset};
    return {c.side == "left" ? c.x - c.offset : c.x + c.width + c.offset, c.y + s};
}

// Leads into the space where the scale is linear; scale_inverse leads back. The two must be called
// with the same scale and constant for a value to survive the round trip.
double scale_forward(std::string_view scale, double v, double constant) {
    return scale_transform(scale, v, constant);
}

// The constant takes part just for "symlog". A scale name that is neither "log" nor "symlog"
// returns the input as it is, so it behaves as linear.
double scale_inverse(std::string_view scale, double u, double constant) {
    if (scale == "log")
        return std::exp(u);
    if (scale == "symlog") {
        if (std::isnan(u))
            return u;
        // The magnitude is undone first and the sign put back after, which keeps the curve
        // symmetric about zero. With constant 1, u = ln 11 gives 10 and u = -ln 11 gives -10.
        return std::copysign(1.0, u) * constant * (std::exp(std::fabs(u)) - 1);
    }
    return u;
}

// The result is a distance along the side, measured from the corner of the plot area, not a
// content coordinate; cartesian_data_point adds the origin itself. An empty result means the value
// has no place on the axis, and callers turn it into E_PLOT.
std::optional<double> axis_value_to_position(const json& record, double v) {
    if (!record.is_object())
        return std::nullopt;
    const std::string_view scale = json_text_field_or(record, "scale", "linear");
    const double constant = json_number_field(record, "constant", 1);
    const json* segments = json_array_field(record, "segments");
    if (segments == nullptr)
        return std::nullopt;
    for (const json& segment : *segments) {
        // A malformed segment ends the search with no position, even if a later segment would have
        // held the value.
        if (!segment.is_object())
            return std::nullopt;
        const json* domain = json_array_field(segment, "domain");
        std::optional<double> a = number_entry(domain, 0), b = number_entry(domain, 1);
        if (!a || !b)
            return std::nullopt;
        // Both ends belong to the segment, and a value on a shared border goes to the earlier one.
        // With domains 0 to 10 and 50 to 100 the value 30 fits neither and has no position. NaN
        // fails both comparisons and ends the same way.
        if (!(*a <= v && v <= *b))
            continue;
        const json* range = json_array_field(segment, "range");
        std::optional<double> p0 = number_entry(range, 0), p1 = number_entry(range, 1);
        if (!p0 || !p1)
            return std::nullopt;
        return scale_value_to_range(scale, v, *a, *b, *p0, *p1, constant);
    }
    return std::nullopt;
}

Result<GeometryView> plot_instance_member(Interpreter& interp, const GeometryView& view,
                                          std::string_view name, Loc loc) {
    // `node` may refer to JSON held by `holder`, so the holder must stay in scope for as long as
    // the node or a pointer into it is read.
    std::unique_ptr<json> holder;
    const json& node = view_node_json(view, holder);
    if (name == "plot_area") {
        const json* bounds = node.is_object() ? json_object_field(node, "plotBounds") : nullptr;
        if (bounds == nullptr)
            return runtime_error(interp, "E_TYPE", "plot_area 需要原生图表实例", loc);
        const double x = json_number_field(*bounds, "x", 0), y = json_number_field(*bounds, "y", 0);
        // The record stores a size while bounds_rect_node takes corners, hence the sums.
        return component_view(bounds_rect_node(x, y, x + json_number_field(*bounds, "width", 0),
                                               y + json_number_field(*bounds, "height", 0)),
                              content_to_container(view, node));
    }
    // A name other than "plot_area" is handled as the axes collection, so a caller that passes
    // further names here needs a branch above this one.
    if (!node.is_object() || json_object_field(node, "plotAxes") == nullptr)
        return runtime_error(interp, "E_TYPE", "axes 需要原生图表实例", loc);
    // The view carries the whole plot node and no axis yet. axes_index_view copies it and fills in
    // the name, and axis_component_member reads the records again from that node.
    GeometryView out;
    out.kind = Kind::Axes;
    out.node = view.node;
    out.transform = view.transform;
    out.placed = view.placed;
    return out;
}

Result<GeometryView> axes_index_view(Interpreter& interp, const GeometryView& view, const Value& index,
                                     Loc loc) {
    // The index is compared as text, so a value that is not a string finds an axis whose name
    // equals its text form.
    std::string key = value_to_text(index);
    std::unique_ptr<json> holder;
    const json& node = view_node_json(view, holder);
    const json* axes = node.is_object() ? json_object_field(node, "plotAxes") : nullptr;
    const std::optional<ProjectionRecord> projection = plot_projection(node);
    // A radar plot is addressed by category, and a category is accepted even when "plotAxes" has
    // no record under its name. The "plotAxes" object itself is still required.
    const bool category = projection && projection->radar() && radar_category(*projection, key);
    if (axes == nullptr || (json_object_field(*axes, key) == nullptr && !category))
        return runtime_error(interp, "E_PLOT", "坐标轴不存在", loc);
    GeometryView out = view;
    out.kind = Kind::AxisComponent;
    out.axis = std::move(key);
    return out;
}

// Resolves one entry of the view that "ticks" returned. Nothing is cached: the decorations are
// filtered again by prefix on each call, and `i` counts matches in their stored order, not
// positions in the array.
Result<GeometryView> component_index_view(Interpreter& interp, const GeometryView& view, std::size_t i,
                                          Loc loc) {
    std::unique_ptr<json> holder;
    const json& node = view_node_json(view, holder);
    const json* items = node.is_object() ? json_array_field(node, "plotDecorations") : nullptr;
    std::size_t kept = 0;
    if (items != nullptr) {
        for (const json& item : *items) {
            if (!item.is_object() || !json_text_field_or(item, "name", "").starts_with(view.prefix))
                continue;
            // The count goes up after the comparison, so when the loop runs out `kept` holds the
            // number of matches. With 5 labels and index 7 the message can name 5 items and the
            // range 0 to 4.
            if (kept++ == i)
                return component_view(decoration_box(item), content_to_container(view, node));
        }
    }
    // Without labels `kept - 1` would wrap round to a huge unsigned number, so that case has its
    // own message.
    return runtime_error_owned(
        interp, "E_INDEX",
        kept == 0 ? fmt::format("刻度标签索引越界：索引 {}，该轴没有刻度标签", i)
                  : fmt::format("刻度标签索引越界：索引 {}，共 {} 项（0–{}）", i, kept, kept - 1),
        loc);
}

// Members with a meaning of their own are answered first: the line and its ends, the ticks, the
// label and the exponent. Other names are asked of the box around the whole axis. `container`
// becomes the owner of an anchor made here.
Result<GeometryView> axis_component_member(Interpreter& interp, const GeometryView& view,
                                           std::string_view name, std::size_t container, Loc loc) {
    std::unique_ptr<json> holder;
    const json& node = view_node_json(view, holder);
    const json* axes = node.is_object() ? json_object_field(node, "plotAxes") : nullptr;
    const json* record = axes != nullptr ? json_field(*axes, view.axis) : nullptr;
    const json* bounds = node.is_object() ? json_field(node, "plotBounds") : nullptr;
    const AxisSpineContext context = axis_spine_context(bounds, record);
    const AffineTransform transform = content_to_container(view, node);
    const std::optional<ProjectionRecord> projection = plot_projection(node);
    std::optional<QuerySegment> polar_line;
    // The label and the exponent are read from decorations and need no line. Leaving them out here
    // keeps them reachable where polar_axis_line would fail with E_PLOT, as for "r" on a radar
    // plot.
    if (projection && name != "label" && name != "exponent") {
        QV_TRY_ASSIGN(QuerySegment line, polar_axis_line(interp, *projection, view.axis, transform, loc));
        polar_line = line;
    }

    if (name == "spine" || name == "min" || name == "max") {
        QueryPathRef spine;
        // A polar or radar axis gives a path of one route with one segment, the same form
        // axis_spine_path produces, so the code below treats both alike.
        if (polar_line) {
            Route route;
            route.segments.push_back(*polar_line);
            auto path = std::make_shared<QueryPath>();
            path->routes = std::make_shared<const QueryRoutes>(std::vector<Route>{std::move(route)});
            path->placement = transform;
            spine = std::move(path);
        } else {
            spine = axis_spine_path(context, record, transform);
        }
        GeometryView out;
        if (name == "spine") {
            out.kind = Kind::Path;
            out.path = std::move(spine);
            return out;
        }
        // An axis without a line (a record with no usable segment) is an empty path.
        const std::size_t routes = spine->route_list().size();
        // This test must come before the position is built, since `routes - 1` would wrap round
        // for an empty path.
        if (routes == 0)
            return runtime_error(interp, "E_PATH", "路径为空", loc);
        const bool min = name == "min";
        // Routes here hold one segment, so segment 0 at parameter 1 is the end of a route. An axis
        // broken into two parts has its "max" at route 1, segment 0, parameter 1, while "min" is
        // the start of route 0.
        Position position = min ? Position{0, 0, 0} : Position{routes - 1, 0, 1};
        out.kind = Kind::Anchor;
        // The point is computed before the path is moved into the anchor below; after that move
        // `spine` is empty.
        out.anchor.point = position_point(*spine, position);
        out.anchor.owner = container;
        out.anchor.path = std::make_shared<const PathAnchor>(
            PathAnchor{std::string(min ? "outgoing" : "incoming"), std::move(spine), position});
        return out;
    }
    // No boxes are built yet. The view takes the node and the name prefix, and
    // component_index_view picks the box once an index is given.
    if (name == "ticks") {
        GeometryView out;
        out.kind = Kind::Components;
        out.node = view.node;
        out.transform = view.transform;
        // The angular labels of a polar plot are named "theta:<tick>.label".
        out.prefix =
            view.axis + (projection && !projection->radar() && view.axis == "theta" ? ":" : ".tick:");
        return out;
    }
    if (name == "label" || name == "exponent") {
        const json* item =
            node.is_object() ? find_decoration(node, fmt::format("{}.{}", view.axis, name)) : nullptr;
        if (item == nullptr)
            return runtime_error_owned(
                interp, "E_PLOT", fmt::format("坐标轴没有 {}：{} 轴上没有画出 {}", name, view.axis, name),
                loc);
        return component_view(decoration_box(*item), transform);
    }

    // The whole axis: the line over the full side of the plot area (a polar axis: its line as drawn, the
    // angular one the whole circle), widened by every decoration of the axis.
    Point a = axis_spine_point(context, context.horizontal ? 0 : context.height);
    // For a straight axis the two ends share one coordinate, so the box starts out flat and gains
    // thickness from the decorations. Which end comes first does not matter, as minimum and
    // maximum are taken next.
    Point b = axis_spine_point(context, context.horizontal ? context.width : 0);
    if (polar_line && polar_line->kind == QuerySegment::Kind::Arc) {
        // The box covers the full circle whatever the sweep: centre 100 and radius 80 give edges
        // at 20 and 180.
        const ArcParams& arc = polar_line->arc;
        a = {arc.cx - arc.rx, arc.cy - arc.ry};
        b = {arc.cx + arc.rx, arc.cy + arc.ry};
    } else if (polar_line) {
        a = polar_line->p[0];
        b = polar_line->p[1];
    }
    double left = min_number(a.x, b.x), right = max_number(a.x, b.x);
    double top = min_number(a.y, b.y), bottom = max_number(a.y, b.y);
    if (const json* items = node.is_object() ? json_array_field(node, "plotDecorations") : nullptr) {
        // The dot closes the axis name: "x." matches "x.label" but not "x2.label", so one axis
        // does not take in the decorations of another with a longer name.
        const std::string prefix = view.axis + ".";
        const std::string angular_prefix = view.axis + ":";
        const bool angular = projection && !projection->radar() && view.axis == "theta";
        for (const json& item : *items) {
            const std::string* item_name = item.is_object() ? json_text_field(item, "name") : nullptr;
            if (item_name == nullptr ||
                !(item_name->starts_with(prefix) || (angular && item_name->starts_with(angular_prefix))))
                continue;
            const double l = json_number_field(item, "left", 0), t = json_number_field(item, "top", 0);
            const double r = json_number_field(item, "right", 0), d = json_number_field(item, "bottom", 0);
            // A NaN edge leaves the box as it was, thanks to min_number and max_number. A left
            // edge of 50 meeting a label that starts at 12 moves to 12.
            left = min_number(left, l);
            top = min_number(top, t);
            right = max_number(right, r);
            bottom = max_number(bottom, d);
        }
    }
    // The box is handed on as an ordinary instance, so its members, and the error for an unknown
    // one, come from view_member.
    return view_member(interp, component_view(bounds_rect_node(left, top, right, bottom), transform), name,
                       container, loc);
}

// ---------------------------------------------------------------------------------------------------------
// Data and axis anchors.

namespace {

// The arguments shared by the anchor functions. It holds references, and `bounds` lies inside
// `node`, so it must not outlive the plot_anchor_method call that fills it.
struct PlotAnchorInput {
    Interpreter& interp;
    const json& node;
    const json& bounds;
    const ArgMap& named;
    Loc loc;

    Diagnostic fail(std::string_view code, std::string_view message) const {
        return runtime_error(interp, code, message, loc);
    }
    // For messages put together at run time: the text is handed over by move, while `fail` takes a
    // view and suits literals.
    Diagnostic fail_owned(std::string_view code, std::string&& message) const {
        return runtime_error_owned(interp, code, std::move(message), loc);
    }
    // A plot without "plotAxes" and one without this axis both give null, so callers test once.
    // The pointer leads into the node's JSON.
    const json* axis_record(std::string_view name) const {
        const json* axes = json_object_field(node, "plotAxes");
        return axes != nullptr ? json_object_field(*axes, name) : nullptr;
    }
    // What follows a message about an axis the plot does not have: its name, the nearest and the axes.
    std::string missing_axis(std::string_view name) const {
        std::vector<std::string_view> names;
        if (const json* axes = json_object_field(node, "plotAxes"))
            for (const auto& entry : axes->items())
                names.push_back(entry.key());
        return fmt::format("：没有坐标轴 {}{}", util::quote_word(name), util::unknown_word_hint(name, names));
    }
};

// The fractions 0, 0.5 and 1 are exact in binary, and cartesian_axis_point relies on that when it
// compares the result with ==.
Result<double> anchor_fraction(const PlotAnchorInput& in) {
    const std::string anchor = get_text_attr(in.named, "anchor", "center");
    if (anchor == "start")
        return 0.0;
    if (anchor == "center")
        return 0.5;
    if (anchor == "end")
        return 1.0;
    static constexpr std::string_view kAnchors[] = {"start", "center", "end"};
    return in.fail_owned("E_PLOT",
                         fmt::format("轴锚点须为 start/center/end，收到 {}{}", util::quote_word(anchor),
                                     util::suggestion_text(util::nearest_name(anchor, kAnchors))));
}

Result<Point> cartesian_data_point(const PlotAnchorInput& in) {
    double values[2] = {0, 0};
    static constexpr std::string_view kNames[2] = {"x", "y"};
    for (int i = 0; i < 2; ++i) {
        // Both values are read and checked before an axis is looked up, so a missing y is reported
        // ahead of an unknown x axis.
        const Value* value = find_attr(in.named, kNames[i]);
        if (value == nullptr)
            return runtime_error_owned(in.interp, "E_ARG", fmt::format("缺少参数 {}", kNames[i]), in.loc);
        QV_TRY_ASSIGN(values[i], expect_unitless_number(in.interp.current_file, *value, in.loc));
    }
    const double origin[2] = {json_number_field(in.bounds, "x", 0), json_number_field(in.bounds, "y", 0)};
    double coordinates[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        // The arguments x_axis and y_axis choose another axis for that coordinate, and the
        // defaults are the axes "x" and "y". The name in y_axis must belong to a vertical axis.
        const std::string name = get_text_attr(in.named, fmt::format("{}_axis", kNames[i]), kNames[i]);
        const json* record = in.axis_record(name);
        if (record == nullptr)
            return in.fail_owned("E_PLOT", "坐标轴不存在或方向不匹配" + in.missing_axis(name));
        const AxisSpineContext context = axis_spine_context(&in.bounds, record);
        // The position found below is added to the x or the y origin by index. An axis of the
        // wrong direction would put a vertical distance into a horizontal coordinate.
        if (context.horizontal != (i == 0))
            return in.fail_owned("E_PLOT",
                                 fmt::format("坐标轴不存在或方向不匹配：{}_axis 选了{}轴 {}", kNames[i],
                                             context.horizontal ? "水平" : "竖直", util::quote_word(name)));
        // Tested ahead of the lookup so that zero and negative values get a message of their own
        // and not the one about leaving the axis range.
        if (json_text_field_or(*record, "scale", "linear") == "log" && values[i] <= 0)
            return in.fail_owned("E_PLOT", fmt::format("对数轴数据必须大于零：{} = {}", kNames[i],
                                                       util::format_number(values[i])));
        std::optional<double> position = axis_value_to_position(*record, values[i]);
        if (!position)
            return in.fail_owned("E_PLOT", fmt::format("数据锚点超出轴范围或位于断轴隐藏区间：{} = {}",
                                                       kNames[i], util::format_number(values[i])));
        // Positions count from the corner of the plot area: an origin of 40 and a position of 120
        // give 160. The axis offset plays no part, so the point stays in the data area even for an
        // axis drawn apart from it.
        coordinates[i] = origin[i] + *position;
    }
    return Point{coordinates[0], coordinates[1]};
}

Result<Point> cartesian_axis_point(const PlotAnchorInput& in) {
    const std::string name = get_text_attr(in.named, "name", "x");
    const json* record = in.axis_record(name);
    if (record == nullptr)
        return in.fail_owned("E_PLOT", "坐标轴不存在" + in.missing_axis(name));
    QV_TRY_ASSIGN(double f, anchor_fraction(in));
    const AxisSpineContext context = axis_spine_context(&in.bounds, record);
    double along = 0;
    // The centre is the middle of the side as drawn, not the middle of the data: 150 on a side 300
    // wide, whatever the scale or the breaks.
    if (f == 0.5) {
        along = 0.5 * (context.horizontal ? context.width : context.height);
    } else {
        // The builders keep both domain ends inside the segments; a record that does not is refused like
        // a data value outside the axis.
        const json* domain = json_array_field(*record, "domain");
        // Here f is 0 or 1, so it selects the first or the last entry of the domain. The end is
        // then mapped like a data value, which puts "start" of a reversed axis where its first
        // domain value is drawn.
        std::optional<double> end = number_entry(domain, f == 0 ? 0 : 1);
        std::optional<double> position = end ? axis_value_to_position(*record, *end) : std::nullopt;
        if (!position)
            return in.fail("E_PLOT", "数据锚点超出轴范围或位于断轴隐藏区间");
        along = *position;
    }
    // Going through axis_spine_point includes the axis offset, so the anchor lies on the drawn
    // line and not on the edge of the plot area.
    return axis_spine_point(context, along);
}

// The range of radar spoke i, when the record holds one of two numbers.
std::optional<std::pair<double, double>> radar_range(const ProjectionRecord& p, std::size_t i) {
    if (i >= p.ranges.size() || std::isnan(p.ranges[i][0]) || std::isnan(p.ranges[i][1]))
        return std::nullopt;
    return std::pair{p.ranges[i][0], p.ranges[i][1]};
}

// A number argument with its unit ignored; NaN when absent or not a number.
double loose_number(const ArgMap& named, std::string_view key) {
    // More lenient than cartesian_data_point, which demands a number without a unit. The NaN goes
    // on to polar_point_in_domain, so a missing argument is not reported by name.
    const Value* value = find_attr(named, key);
    const NumberValue* number = value != nullptr ? value->follow_measured().if_number() : nullptr;
    return number != nullptr ? number->value : std::nan("");
}

// Serves `data` and `axis` for both kinds of projection. The anchor fraction is read just for
// `axis`, after the two data branches have returned.
Result<Point> polar_anchor_point(const PlotAnchorInput& in, const json& record, bool data) {
    const ProjectionRecord p = projection_from_json(record);
    if (data && !p.radar()) {
        const double theta = loose_number(in.named, "theta"), r = loose_number(in.named, "r");
        if (!polar_point_in_domain(p, theta, r))
            return in.fail("E_PLOT", "极坐标数据锚点超出可见范围或数据无效");
        return polar_point_from_projection(p, theta, r);
    }
    if (data) {
        const std::string category = get_text_attr(in.named, "category", "");
        std::optional<std::size_t> i = radar_category(p, category);
        if (!i)
            return in.fail_owned("E_PLOT", missing_category(p, category));
        const Value* value = find_attr(in.named, "value");
        const NumberValue* number = value != nullptr ? value->follow_measured().if_number() : nullptr;
        if (number == nullptr || !std::isfinite(number->value))
            return in.fail("E_PLOT", "数据锚点需要有限数值");
        std::optional<std::pair<double, double>> range = radar_range(p, *i);
        if (!range)
            return in.fail("E_PLOT", "数据锚点超出指标范围");
        // Both ends of the range are allowed and nothing is clamped: with 0 to 100 the value 100
        // is placed and 100.5 is refused.
        if (number->value < range->first || number->value > range->second)
            return in.fail_owned("E_PLOT", fmt::format("数据锚点超出指标范围：{} 不在 {} 到 {} 之间",
                                                       util::format_number(number->value),
                                                       util::format_number(range->first),
                                                       util::format_number(range->second)));
        return radar_point_from_projection(p, *i, number->value);
    }
    QV_TRY_ASSIGN(double f, anchor_fraction(in));
    const std::string name = get_text_attr(in.named, "name", "");
    if (p.radar()) {
        std::optional<std::size_t> i = radar_category(p, name);
        if (!i)
            return in.fail_owned("E_PLOT", missing_category(p, name));
        std::optional<std::pair<double, double>> range = radar_range(p, *i);
        if (!range)
            return in.fail("E_PLOT", "数据锚点超出指标范围");
        // Interpolates the data value, not the point: a spoke from 20 to 80 has its "center" at
        // the value 50, which is then projected like a data value.
        return radar_point_from_projection(p, *i, range->first + f * (range->second - range->first));
    }
    if (name == "r") {
        const std::string_view scale = p.radial_scale;
        const double c = p.radial_constant;
        const double t0 = scale_forward(scale, p.radial_lo, c);
        const double t1 = scale_forward(scale, p.radial_hi, c);
        // Halving happens in the transformed space, so the centre is the middle of the axis as
        // drawn. On a log axis from 1 to 100 it is 10 and not 50.5.
        const double r = scale_inverse(scale, t0 + f * (t1 - t0), c);
        // Dividing by the factor turns the label angle back into domain units, as
        // polar_point_from_projection takes a domain angle. This puts the anchor on the line that
        // polar_axis_line draws for "r".
        return polar_point_from_projection(p, p.r_label_angle / p.angle_factor(), r);
    }
    if (name == "theta") {
        // The point belongs on the outer edge. When the radial axis is reversed its low value lies
        // outside, so that end is taken instead.
        const double r = p.radial_reverse ? p.radial_lo : p.radial_hi;
        return polar_point_from_projection(p, p.theta_start + f * (p.theta_end - p.theta_start), r);
    }
    return in.fail_owned("E_PLOT",
                         fmt::format("极坐标轴名称须为 theta 或 r，收到 {}", util::quote_word(name)));
}

} // namespace

// Computes the point in the plot's content coordinates, then carries it into the container. A name
// other than "data" is treated as `axis`, so the caller must have settled the method name before.
Result<GeometryView> plot_anchor_method(Interpreter& interp, const GeometryView& view, std::string_view name,
                                        const List& positional, const ArgMap& named, std::size_t owner,
                                        Loc loc) {
    if (!positional.empty())
        return runtime_error(interp, "E_ARG", "需要 0 个位置参数", loc);
    std::unique_ptr<json> holder;
    const json& node = view_node_json(view, holder);
    const json* bounds = node.is_object() ? json_object_field(node, "plotBounds") : nullptr;
    if (bounds == nullptr)
        return runtime_error(interp, "E_TYPE", "data/axis 需要已放置的原生图表实例", loc);
    const PlotAnchorInput in{interp, node, *bounds, named, loc};
    Point point;
    // The projection decides first: a polar or radar plot takes theta, r, category or value, and
    // the cartesian functions below would ask it for x and y.
    if (const json* projection = json_object_field(node, "plotProjection")) {
        QV_TRY_ASSIGN(point, polar_anchor_point(in, *projection, name == "data"));
    } else if (name == "data") {
        QV_TRY_ASSIGN(point, cartesian_data_point(in));
    } else {
        QV_TRY_ASSIGN(point, cartesian_axis_point(in));
    }
    // The order matters: the content transform of the node applies first and the placement second.
    // Both are needed, since the records know nothing of where the plot was placed.
    return anchor_view(view.transform.apply(content_point_to_parent(node, point)), owner);
}

} // namespace quivane::core
