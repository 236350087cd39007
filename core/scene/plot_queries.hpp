#pragma once
// Geometry queries on placed plots: the plot area and the axes as components (`plot_area`, `axes[...]` with
// the spine, ends, ticks, label and exponent of an axis) and the data and axis anchors (`data`, `axis`).
// Everything is read from the records the plot builders publish on the plot node ("plotBounds",
// "plotAxes", "plotDecorations"); the node is never changed.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/scene/geometry_view.hpp"

namespace quivane::core {

// Where an axis line lies: its direction, the plot area and the side and offset of the axis.
struct AxisSpineContext {
    bool horizontal = true;
    double x = 0, y = 0, width = 0, height = 0; // the plot area ("plotBounds")
    std::string_view side = "bottom";
    double offset = 0;
};

// The context of an axis record (null or not an object: a bottom axis without offset) over the plot area
// record (null or not an object: an empty area at the origin). `record` must outlive the context.
AxisSpineContext axis_spine_context(const nlohmann::json* bounds, const nlohmann::json* record);

// The point at `s` mm along the axis line, in the plot node's content coordinates: measured from the plot
// area's left edge for a horizontal axis and from its top edge for a vertical one.
Point axis_spine_point(const AxisSpineContext& context, double s);

// The scale transform of an axis ("log": ln v; "symlog": sign(v) ln(1 + |v| / c); else v) and its inverse
// ("log": e^u; "symlog": sign(u) c (e^|u| - 1); else u).
double scale_forward(std::string_view scale, double v, double constant);
double scale_inverse(std::string_view scale, double u, double constant);

// The position of data value v along an axis record in mm, through the first segment whose closed domain
// holds v; nothing when none does (NaN matches none) or a needed number is missing.
std::optional<double> axis_value_to_position(const nlohmann::json& record, double v);

// The members `plot_area` and `axes` of an instance view.
Result<GeometryView> plot_instance_member(Interpreter& interp, const GeometryView& view,
                                          std::string_view name, Loc loc);

// A member of an axis component view (`axes["x"].spine`, `.min`, `.max`, `.ticks`, `.label`, `.exponent`,
// and the box members of the whole axis).
Result<GeometryView> axis_component_member(Interpreter& interp, const GeometryView& view,
                                           std::string_view name, std::size_t container, Loc loc);

// Indexing an axes view by an axis name (any value, as its text).
Result<GeometryView> axes_index_view(Interpreter& interp, const GeometryView& view, const Value& index,
                                     Loc loc);

// The i-th decoration of a components view, as a component box.
Result<GeometryView> component_index_view(Interpreter& interp, const GeometryView& view, std::size_t i,
                                          Loc loc);

// The methods `data` and `axis` of an instance view: a plain anchor in the container `owner`.
Result<GeometryView> plot_anchor_method(Interpreter& interp, const GeometryView& view, std::string_view name,
                                        const List& positional, const ArgMap& named, std::size_t owner,
                                        Loc loc);

} // namespace quivane::core
