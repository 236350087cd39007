/*
 * Measures the space that a plot's axes need and turns the axes into drawing nodes. The layout
 * mode comes first, then a table with one row of tick labels per axis, then the margins, which set
 * `frame.area`, and last the drawing, which takes that area and the table as fixed. Row i of the
 * table belongs to `axes[i]` throughout, so the two must keep the same order. Margin fitting may
 * replace rows of the table, so drawing has to come after it. Both stages build axis titles and
 * exponents through the same helpers, so the sizes measured are the sizes drawn.
 */
#include "core/plot/builder/axis_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "core/engine/object_registration.hpp"
#include "core/model/object.hpp"
#include "core/model/scene_node.hpp"
#include "core/plot/builder/plot_decorations.hpp"
#include "core/plot/builder/plot_nodes.hpp"
#include "core/plot/builder/plot_records.hpp"
#include "core/plot/decorations/tick_label_extents.hpp"
#include "core/plot/decorations/tick_label_text.hpp"
#include "core/plot/layers/layer_statistics.hpp"
#include "core/plot/layers/plot_options.hpp"
#include "core/plot/scales/tick_values.hpp"
#include "core/scene/stroke_style.hpp"
#include "core/util/units.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

using json = nlohmann::json;

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// The larger of the two; the new value when the old one is NaN.
void grow_to(double& value, double candidate) {
    // A NaN candidate fails the comparison, so it leaves a value that is already a number alone.
    if (std::isnan(value) || candidate > value)
        value = candidate;
}

// Gives the index of the axis's side in the margin arrays: left 0, top 1, right 2, bottom 3. Any
// other text counts as bottom, as it does in `axis_line`.
int own_side_index(const PlotAxis& axis) {
    if (axis.side == "left")
        return 0;
    if (axis.side == "top")
        return 1;
    if (axis.side == "right")
        return 2;
    return 3;
}

// The tick length factor of the label distance: half for "inout", none for "in".
double tick_direction_factor(const ArgMap& options) {
    const std::string direction = get_text_attr(options, "tick_direction", "out");
    return direction == "inout" ? 0.5 : direction == "in" ? 0.0 : 1.0;
}

// An object label always counts, while other values count only if their text is not empty. Code
// that builds the title must ask this first, because `axis_label_node` dereferences the label
// without a check.
bool has_label(const ArgMap& options) {
    const Value* label = find_attr(options, "label");
    return label != nullptr && (label->is_object() || !value_to_text(*label).empty());
}

// The exponent of an offset-notation axis whose labels are shown; nothing otherwise.
std::optional<std::int32_t> shown_exponent(const PlotAxis& axis) {
    if (get_text_attr(axis.options, "notation", "plain") != "offset" ||
        !get_bool_attr(axis.options, "tick_labels", true))
        return std::nullopt;
    // The exponent is worked out from the axis's domain. An exponent of 0 is reported as none, so
    // no margin is reserved and no node is drawn for it.
    const std::int32_t e = axis_offset_exponent(axis.options, axis.domain_lo, axis.domain_hi);
    return e == 0 ? std::nullopt : std::optional<std::int32_t>(e);
}

// Margin fitting and drawing both build the exponent here, at the tick font size, so the measured
// node has the size of the drawn one.
Result<json> exponent_node(Interpreter& interp, const Object& material, const PlotFrame& frame,
                           std::int32_t e) {
    return build_offset_multiplier_label(interp, e, frame.style, material, frame.tick_font_size);
}

// Builds the axis title without placing it; callers read its width and height first and then
// position it. The precondition is that `has_label` is true for the axis.
Result<json> axis_label_node(Interpreter& interp, const Object& material, const ArgMap& args,
                             const PlotFrame& frame, const PlotAxis& axis) {
    ArgMap parent = frame.style;
    // The axis's text colour and the frame's label size go into the parent style, so the
    // "axis-label" part style is resolved on top of them and can still replace them.
    parent.insert_or_assign("color", axis_text_color(axis.options, frame.style));
    parent.insert_or_assign("font_size", new_mm_length(frame.label_font_size));
    QV_TRY_ASSIGN(ArgMap style, resolve_plot_part_style(interp, args, parent, "axis-label", axis.name, {}));
    const double size = style_length_or(interp, style, "font_size", frame.label_font_size);
    return build_located_label(interp, *find_attr(axis.options, "label"), style, material, axis.options, size,
                               "label");
}

double axis_node_number(const json& node, std::string_view key) {
    return json_number_field(node, key, 0);
}

// Tells whether a colorbar layer names exactly this position. A colorbar without a position reads
// as an empty text and matches no side.
bool colorbar_at(const Object& material, std::string_view position) {
    for (const auto& [method, call] : material.layers)
        if (method == "colorbar" && get_text_attr(call, "position", "") == position)
            return true;
    return false;
}

// Axis line position and outward sign.
std::pair<double, double> axis_line(const PlotAxis& axis, const PlotArea& area) {
    // The offset moves the line away from the plot area, and the sign points the same way because
    // page y grows downwards. With an area from y 10, 50 high, and an offset of 2, a bottom axis
    // lies at 62 with sign 1 and a top axis at 8 with sign -1.
    if (axis.side == "top")
        return {area.y - axis.offset, -1.0};
    if (axis.side == "left")
        return {area.x - axis.offset, -1.0};
    if (axis.side == "right")
        return {area.x + area.width + axis.offset, 1.0};
    return {area.y + area.height + axis.offset, 1.0};
}

// Padding of an axis background as (top, right, bottom, left).
Result<std::array<double, 4>> read_padding(const Interpreter& interp, const Object& material,
                                           const ArgMap& options) {
    const Value* given = find_attr(options, "padding");
    if (given == nullptr)
        return std::array<double, 4>{0, 0, 0, 0};
    const UnitContext units = unit_context(interp);
    std::vector<double> values;
    // A list is read item by item and anything else as a single length. The first value that is
    // not a finite length ends the function with its error.
    if (const List* items = given->follow_measured().if_list()) {
        for (const Value& item : *items) {
            QV_TRY_ASSIGN(double mm, require_finite_length(units, item, material.loc));
            values.push_back(mm);
        }
    } else {
        QV_TRY_ASSIGN(double mm, require_finite_length(units, *given, material.loc));
        values.push_back(mm);
    }
    if (values.size() == 1)
        return std::array<double, 4>{values[0], values[0], values[0], values[0]};
    // Two values mean vertical, then horizontal: 2 and 5 give 2 at the top and bottom and 5 at the
    // right and left. An empty list, three values or more than four end in the error below.
    if (values.size() == 2)
        return std::array<double, 4>{values[0], values[1], values[0], values[1]};
    if (values.size() == 4)
        return std::array<double, 4>{values[0], values[1], values[2], values[3]};
    return runtime_error(interp, "E_LAYOUT", "padding 需要一、二或四个长度", material.loc);
}

} // namespace

// A single request is enough for the extended layout: a third axis, one layer or one axis. The
// mode then has to be the same for the labels, the margins and the drawing, since each of them
// branches on it or passes it on.
PlotLayoutMode plot_layout_mode(const PlotFrame& frame, std::span<const PlotAxis> axes) {
    bool extended = axes.size() > 2;
    for (const PreparedLayer& layer : frame.layers)
        extended =
            extended || layer_asks_extended_layout(layer.kind, layer.options, hatch_is_on(layer.options));
    for (const PlotAxis& axis : axes)
        extended = extended || axis_asks_extended_layout(axis);
    return extended ? PlotLayoutMode::Extended : PlotLayoutMode::Basic;
}

namespace {

// The tick labels of one axis over `length` mm, styled as the "tick-label" part of the axis.
Result<std::vector<TickLabel>> build_one_axis_tick_labels(Interpreter& interp, const Object& material,
                                                          const ArgMap& args, const PlotFrame& frame,
                                                          PlotAxis& axis, PlotLayoutMode mode,
                                                          double length) {
    ArgMap parent = frame.style;
    parent.insert_or_assign("color", axis_text_color(axis.options, frame.style));
    // The axis's own `font_` options replace the frame's values before the part style is resolved,
    // so a "tick-label" style still has the last word over them.
    for (const auto& [key, value] : axis.options)
        if (key.starts_with("font_"))
            parent.insert_or_assign(key, value);
    QV_TRY_ASSIGN(ArgMap cascaded,
                  resolve_plot_part_style(interp, args, parent, "tick-label", axis.name, {}));
    const ArgMap style = tick_label_style(std::move(cascaded), axis.options);
    return build_axis_tick_labels(interp, axis, style, material, frame.tick_font_size, mode, length);
}

} // namespace

// Fills the table from the area as it stands now, which margin fitting may change later. An axis
// without labels still gets its empty row, so that `labels[i]` keeps matching `axes[i]`.
Result<TickLabelTable> build_tick_label_table(Interpreter& interp, const Object& material, const ArgMap& args,
                                              const PlotFrame& frame, std::span<PlotAxis> axes,
                                              PlotLayoutMode mode) {
    TickLabelTable table;
    for (PlotAxis& axis : axes) {
        // Labels are laid out along the axis, so the length is the width of the area for
        // horizontal axes and its height for vertical ones.
        const double length = axis.horizontal() ? frame.area.width : frame.area.height;
        QV_TRY_ASSIGN(std::vector<TickLabel> labels,
                      build_one_axis_tick_labels(interp, material, args, frame, axis, mode, length));
        table.push_back(std::move(labels));
    }
    return table;
}

Status fit_automatic_margins(Interpreter& interp, const Object& material, const ArgMap& args,
                             PlotFrame& frame, std::span<PlotAxis> axes, TickLabelTable& labels,
                             PlotLayoutMode mode) {
    // This pass sets `frame.area`, which the loop below needs in order to compare the labels with
    // their final length.
    QV_TRY(grow_automatic_margins(interp, material, args, frame, axes, labels, mode));
    // The labels were thinned over the initial area. The margins grown for the other axes (long category
    // names beside a vertical axis) can leave an axis shorter than that, and its labels would run together:
    // such an axis is thinned again over its final length, and the margins follow its new labels. Fewer
    // labels never need more room, so this settles within a few rounds.
    for (int round = 0; round < 4; ++round) {
        bool thinned = false;
        for (std::size_t i = 0; i < axes.size(); ++i) {
            PlotAxis& axis = axes[i];
            const double length = axis.horizontal() ? frame.area.width : frame.area.height;
            // Only axes whose labels were already thinned are candidates, and only if the current
            // labels collide over the new length. All other rows stay as they are.
            if (!axis_tick_labels_thinned(axis) ||
                !tick_labels_overlap(tick_label_boxes(labels[i]), axis, length))
                continue;
            QV_TRY_ASSIGN(std::vector<TickLabel> fewer,
                          build_one_axis_tick_labels(interp, material, args, frame, axis, mode, length));
            // A rebuilt row with the same number of labels does not ask for another round, so the
            // loop cannot keep going on rows that no longer shrink.
            thinned = thinned || fewer.size() != labels[i].size();
            labels[i] = std::move(fewer);
        }
        if (!thinned)
            break;
        // The margins are computed again from their defaults, not added to, so they can also
        // shrink when the labels get fewer. Since this follows every round that removed labels,
        // the area fits the current table even when the round limit ends the loop.
        QV_TRY(grow_automatic_margins(interp, material, args, frame, axes, labels, mode));
    }
    return ok_status();
}

// Computes all four margins from the decorations of the axes and the colorbars and stores the rest
// of the frame as `frame.area`. It reads the old area only for label overhangs in the extended
// layout, and each call starts again from the default margins.
Status grow_automatic_margins(Interpreter& interp, const Object& material, const ArgMap& args,
                              PlotFrame& frame, std::span<const PlotAxis> axes, const TickLabelTable& labels,
                              PlotLayoutMode mode) {
    // Margins in mm, in the order left, top, right, bottom that `own_side_index` uses. `n` takes
    // the same growth from axes as `m` in the loop below but starts from 1 instead of the
    // defaults; both go to the colorbar step.
    double m[4] = {10, 4, 4, 10};
    double n[4] = {1, 1, 1, 1};
    double right_axes = 0; // how far the labels and titles of right-hand axes reach
    for (std::size_t i = 0; i < axes.size(); ++i) {
        const PlotAxis& axis = axes[i];
        const std::vector<TickLabelBox> boxes = tick_label_boxes(labels[i]);
        double allowance = 0;
        if (has_label(axis.options)) {
            QV_TRY_ASSIGN(json label, axis_label_node(interp, material, args, frame, axis));
            // The title's height is the right measure for vertical axes too, because their title
            // is drawn turned by 90 degrees and its height then runs across the margin.
            allowance = axis_node_number(label, "height") + 1.2;
        }
        const Point shift = read_length_pair_arg(axis.options, "label_offset", {0, 0}, interp.default_unit,
                                                 interp.layout_dpi);
        // A title offset counts only as far as it points away from the plot. An offset towards the
        // plot gives a negative value, which is cut to 0 and saves no room.
        const double outward = axis.side == "top"     ? -shift.y
                               : axis.side == "left"  ? -shift.x
                               : axis.side == "right" ? shift.x
                                                      : shift.y;
        allowance += std::max(outward, 0.0);
        // The depth needed on the axis's own side. Tick labels 3 deep, a title 4 high and no
        // offsets give 3 + 5.2 + 3.4 = 11.6 mm, so a left margin grows from 10 to 11.6.
        const double need = tick_label_depth(boxes, axis) + allowance + axis.offset + 3.4;
        const bool horizontal = axis.horizontal();
        if (mode == PlotLayoutMode::Basic) {
            // Labels at the ends of an axis can stick out past the area, so the two sides across
            // from its direction need room as well. The basic layout reserves half the label span
            // plus 1 at both ends: a half span of 5 lifts the right margin from 4 to 6 and leaves
            // the left at 10.
            const double v = tick_label_half_span(boxes, axis) + 1;
            for (int s : horizontal ? std::array<int, 2>{0, 2} : std::array<int, 2>{1, 3}) {
                grow_to(m[s], v);
                grow_to(n[s], v);
            }
        } else {
            const double length = horizontal ? frame.area.width : frame.area.height;
            for (int s : horizontal ? std::array<int, 2>{0, 2} : std::array<int, 2>{1, 3}) {
                // The extended layout reserves only what sticks out at each end, measured for side
                // `s` over the length from before this call.
                const double overhang =
                    tick_label_end_overhang(boxes, axis, interp.default_unit, interp.layout_dpi, length, s);
                grow_to(m[s], overhang);
                grow_to(n[s], overhang);
            }
        }
        const int own = own_side_index(axis);
        grow_to(m[own], need);
        grow_to(n[own], need);
        if (own == 2)
            grow_to(right_axes, need - 1);
    }
    // Exponents need their own pass after the first loop, because the test for a collision with
    // the title uses the left and right margins that all axes together have produced.
    for (std::size_t i = 0; i < axes.size(); ++i) {
        const PlotAxis& axis = axes[i];
        const std::optional<std::int32_t> e = shown_exponent(axis);
        if (!e)
            continue;
        QV_TRY_ASSIGN(json formula, exponent_node(interp, material, frame, *e));
        const Point shift = read_length_pair_arg(axis.options, "exponent_offset", {0, 0}, interp.default_unit,
                                                 interp.layout_dpi);
        if (axis.horizontal()) {
            double tallest = 0;
            for (const TickLabel& label : labels[i])
                tallest = std::max(tallest, axis_node_number(label.node, "height"));
            // Drawing puts the exponent 3.6 beyond the tick labels, so the same distance is added
            // here to its height and the tallest label.
            double base = axis_node_number(formula, "height") + tallest + 3.6;
            if (has_label(axis.options)) {
                QV_TRY_ASSIGN(json label, axis_label_node(interp, material, args, frame, axis));
                const double avail = frame.width - m[0] - m[2];
                // The title is centred and the exponent ends at the right edge, so they collide
                // when the title's right end passes the exponent's left end. With 80 available, a
                // title 70 wide ends at 75 and an exponent 10 wide starts at 70, so the exponent
                // is stacked and the title's height is added. Drawing repeats this test.
                if ((axis_node_number(label, "width") + avail) * 0.5 >
                    avail - axis_node_number(formula, "width"))
                    base += axis_node_number(label, "height") + 1.2;
            }
            if (axis.side == "top")
                grow_to(m[1], base + 1 - shift.y);
            else
                grow_to(m[3], base + 1 + shift.y);
        } else {
            // The exponent of a vertical axis stands 1.2 above the plot area, whatever side the
            // axis is on, so it needs room at the top: its height, that gap and 1 more. An upward
            // offset is negative and adds to the need.
            grow_to(m[1], axis_node_number(formula, "height") + 2.2 - shift.y);
        }
    }
    // Colorbars come last because they start from the margins and the reach of the right-hand axes
    // found above. The area must be set after this step, or it would ignore the colorbars.
    QV_TRY(grow_colorbar_margins(interp, material, args, frame, mode, m, n, right_axes));
    // The area is what the margins leave over: a frame 100 wide with margins of 12 and 4 gives an
    // area that starts at 12 and is 84 wide.
    frame.area = {m[0], m[1], frame.width - m[0] - m[2], frame.height - m[1] - m[3]};
    return ok_status();
}

// Draws each axis in a fixed order: grid, spine, tick marks, tick labels, title and exponent.
// Later steps build on earlier ones, since the title and exponent are placed beyond the deepest
// tick label. `frame.area` and `labels` must come from the same margin fit.
Result<AxisDecorations> draw_plot_axes(Interpreter& interp, const Object& material, const ArgMap& args,
                                       const PlotFrame& frame, std::span<const PlotAxis> axes,
                                       const TickLabelTable& labels, PlotLayoutMode mode) {
    AxisDecorations out;
    const PlotArea& area = frame.area;
    const double x = area.x, y = area.y, w = area.width, h = area.height;

    // Plot-area background: one rectangle per visible piece of the plot (a pair of x and y segments), so
    // that the gaps of broken axes stay open.
    QV_TRY_ASSIGN(ArgMap area_style,
                  resolve_plot_part_style(interp, args, frame.style, "area", std::nullopt, {}));
    if (const Value* background = find_attr(area_style, "background");
        background != nullptr && axes.size() >= 2) {
        // The first axis supplies the horizontal pieces and the second the vertical ones, so two
        // segments on one and three on the other give six rectangles.
        const json fill = value_to_json(*background);
        for (const AxisSegment& across : axes[0].segments)
            for (const AxisSegment& down : axes[1].segments) {
                // The corners are relative to the plot area; the node's x and y then move the
                // rectangle onto the page.
                const Point corners[] = {{across.range_start, down.range_start},
                                         {across.range_end, down.range_start},
                                         {across.range_end, down.range_end},
                                         {across.range_start, down.range_end}};
                json node = make_polygon_path_node(corners, true, fill, "none", w, h, 0);
                node["x"] = finite_json(x);
                node["y"] = finite_json(y);
                node["id"] = "plot-area-background";
                out.backgrounds.push_back(std::move(node));
            }
    }
    const std::string frame_kind = get_text_attr(args, "frame", "axes");
    const std::string grid_color = get_text_attr(frame.style, "grid_color", "#dddddd");
    const double grid_width = style_length_or(interp, frame.style, "grid_line_width", 0.3 * util::kMmPerPt);
    ArgMap grid_stroke{{"line_color", Value::text(grid_color)}, {"line_width", new_mm_length(grid_width)}};
    // `grid_line_dash` wins over `grid_dash` when both are given.
    if (const Value* dash = find_attr(frame.style, "grid_line_dash"))
        grid_stroke.insert_or_assign("line_dash", *dash);
    else if (const Value* dash = find_attr(frame.style, "grid_dash"))
        grid_stroke.insert_or_assign("line_dash", *dash);
    const json grid_style = build_stroke_style(grid_stroke, true, interp.layout_dpi, grid_width);

    for (std::size_t index = 0; index < axes.size(); ++index) {
        const PlotAxis& axis = axes[index];
        const ArgMap& options = axis.options;
        const bool horizontal = axis.horizontal();
        const std::vector<double> majors = axis_major_ticks(axis);
        const std::vector<double> minors = axis_minor_ticks(axis, majors);

        // Grid lines, in plot-area coordinates.
        const std::string grid = get_text_attr(options, "grid", "none");
        if (grid != "none") {
            std::vector<double> values = majors;
            if (grid == "both")
                values.insert(values.end(), minors.begin(), minors.end());
            for (std::size_t i = 0; i < values.size(); ++i) {
                // A value that has no place on the axis gets no line. Tick marks and tick labels
                // skip such values in the same way.
                const std::optional<double> p = axis_value_to_offset(axis, values[i]);
                if (!p)
                    continue;
                json line = horizontal
                                ? make_line_segment_node({*p, 0}, {*p, h}, grid_color, w, h, grid_width)
                                : make_line_segment_node({0, *p}, {w, *p}, grid_color, w, h, grid_width);
                line["strokeStyle"] = grid_style;
                // A value not among the majors is a minor one and is drawn at half opacity. Exact
                // comparison works because the majors in `values` are copies of the same numbers.
                if (std::find(majors.begin(), majors.end(), values[i]) == majors.end())
                    line["opacity"] = 0.5;
                out.grid.push_back(std::move(line));
            }
        }

        // Marks where this axis's nodes begin, so that the restyling at the end of the loop leaves
        // the earlier axes alone.
        const std::size_t first_node = out.axis_nodes.size();
        // `a` is the page coordinate of the axis line and `s` its outward sign, so `a + s * t`
        // lies t mm away from the plot on whichever side the axis is.
        const auto [a, s] = axis_line(axis, area);
        // The first colour given, as a normalised colour text ("rgb(255, 0, 0)" draws as "#ff0000").
        std::string spine_color = "#222222";
        for (const auto& [map, key] :
             {std::pair{&options, "line_color"}, std::pair{&options, "color"},
              std::pair{&frame.style, "line_color"}, std::pair{&frame.style, "color"}})
            if (find_attr(*map, key) != nullptr) {
                spine_color = get_text_attr(*map, key, "");
                break;
            }
        const double spine_width =
            style_length_or(interp, options, "line_width",
                            style_length_or(interp, frame.style, "line_width", 0.6 * util::kMmPerPt));
        auto line = [&](Point from, Point to) {
            out.axis_nodes.push_back(
                make_line_segment_node(from, to, spine_color, frame.width, frame.height, spine_width));
        };

        // Spine and break marks.
        if (get_bool_attr(options, "spine", true) && frame_kind != "none") {
            for (const AxisSegment& segment : axis.segments) {
                if (horizontal)
                    line({x + segment.range_start, a}, {x + segment.range_end, a});
                else
                    line({a, y + segment.range_start}, {a, y + segment.range_end});
            }
            const double b = style_length_or(interp, options, "break_mark_size", 1);
            // Starts at the second segment, so an unbroken axis gets no marks. Each gap gets two
            // slanted strokes, one at the end of the piece before it and one at the start of the
            // piece after it.
            for (std::size_t i = 1; i < axis.segments.size(); ++i) {
                for (double p : {axis.segments[i - 1].range_end, axis.segments[i].range_start}) {
                    if (horizontal)
                        line({x + p - b / 2, a + b / 2}, {x + p + b / 2, a - b / 2});
                    else
                        line({a - b / 2, y + p + b / 2}, {a + b / 2, y + p - b / 2});
                }
            }
        }

        // Tick marks.
        const std::string direction = get_text_attr(options, "tick_direction", "out");
        for (const auto& [values, length] :
             {std::pair{&majors, style_length_or(interp, options, "tick_length", 1.2)},
              std::pair{&minors, style_length_or(interp, options, "minor_tick_length", 0.6)}}) {
            // Splits the tick's length between the plot side and the outer side: 1.2 gives 0 and
            // 1.2 for "out", 0.6 and 0.6 for "inout", and 1.2 and 0 for "in".
            const double inner = direction == "inout" ? length / 2 : direction == "in" ? length : 0;
            const double outer = direction == "inout" ? length / 2 : direction == "out" ? length : 0;
            for (double v : *values) {
                const std::optional<double> p = axis_value_to_offset(axis, v);
                if (!p)
                    continue;
                if (horizontal)
                    line({x + *p, a - s * inner}, {x + *p, a + s * outer});
                else
                    line({a - s * inner, y + *p}, {a + s * outer, y + *p});
            }
        }

        // Tick labels.
        const Point shift =
            read_length_pair_arg(options, "tick_offset", {0, 0}, interp.default_unit, interp.layout_dpi);
        const double f = tick_direction_factor(options);
        const double tick_length = style_length_or(interp, options, "tick_length", 1.2);
        // Labels start 1.2 beyond the outer end of the major ticks. A tick length of 1.2 gives 2.4
        // for "out", 1.8 for "inout" and 1.2 for "in".
        const double d = tick_length * f + 1.2;
        const double theta = tick_label_turn(axis) * kRadiansPerDegree;
        // The greatest depth of the tick labels away from the axis; the title and the exponent are
        // placed beyond it.
        double largest = 0;
        // Unturned labels along a horizontal axis share one baseline: each moves away from the axis by
        // what the tallest label has above it (or, over a top axis, the deepest below it) more than itself,
        // so that a formula such as $\pi$ stands on the line of the numbers beside it.
        const bool level = tick_labels_level(axis);
        double above = 0, below = 0;
        if (level) {
            const std::vector<TickLabelBox> boxes = tick_label_boxes(labels[index]);
            for (const TickLabelBox& box : boxes) {
                // A label without a known ascent counts as standing wholly on the baseline, so it
                // adds nothing below it.
                const double ascent =
                    std::isfinite(box.ascent) ? std::clamp(box.ascent, 0.0, box.height) : box.height;
                above = std::max(above, ascent);
                below = std::max(below, box.height - ascent);
            }
            // A row on one baseline can be deeper than its tallest label. Labels 3 high with
            // ascent 3 and 4 high with ascent 2.5 reach 3 above and 1.5 below, 4.5 together, so
            // the depth is taken for the row as a whole.
            largest = level_tick_label_depth(boxes);
        }
        for (const TickLabel& label : labels[index]) {
            const std::optional<double> p = axis_value_to_offset(axis, label.value);
            if (!p)
                continue;
            json node = label.node;
            const double wl = axis_node_number(node, "width");
            const double hl = axis_node_number(node, "height");
            // The depth of the turned label's bounding box, measured across the axis. A label 10
            // wide and 3 high, turned by 30 degrees under a horizontal axis, reaches 5 + 2.6 =
            // 7.6.
            const double e = horizontal ? std::abs(std::sin(theta)) * wl + std::abs(std::cos(theta)) * hl
                                        : std::abs(std::cos(theta)) * wl + std::abs(std::sin(theta)) * hl;
            TickLabelPlace place = tick_label_place({label.value, wl, hl}, axis);
            if (level) {
                const double own = node_ascent(node);
                const double ascent = std::isfinite(own) ? std::clamp(own, 0.0, hl) : hl;
                // Lines up the baselines: with a greatest ascent of 3, a label with ascent 2.5
                // moves 0.5 further from a bottom axis. Over a top axis, outward is upward, so the
                // parts below the baseline are compared instead.
                place.away += axis.side == "top" ? below - (hl - ascent) : above - ascent;
            }
            const double cx = horizontal ? x + *p + place.along : a + s * (d + place.away);
            const double cy = horizontal ? a + s * (d + place.away) : y + *p + place.along;
            // The label is placed by its centre. `along` and `away` follow the axis, while the
            // `tick_offset` shift is added in page directions and is not mirrored for top or left
            // axes.
            place_node_at_anchor(node, cx + shift.x, cy + shift.y, 0.5, 0.5);
            // The axis name and the dot at the start matter: the axis background below finds the
            // entries it has to cover by this prefix.
            std::string name = axis.name + ".tick:" + value_to_text(Value::number(label.value));
            out.entries.push_back(named_box_bounds(node, name));
            // A label turned off the page's axes fills only part of its bounds: the layout check reads
            // its turned outline.
            if (std::abs(std::sin(2 * theta)) > 1e-9) {
                // The node turns about its box's centre by its rotation.
                const double turn = axis_node_number(node, "rotation") * kRadiansPerDegree;
                // The node's x and y are the corner of its unturned box, so half the width and
                // height lead to the centre about which the corners are turned.
                const double mx = axis_node_number(node, "x") + wl / 2,
                             my = axis_node_number(node, "y") + hl / 2;
                TurnedBox turned{std::move(name), {}};
                for (const auto& [u, v] :
                     {std::pair{-wl / 2, -hl / 2}, {wl / 2, -hl / 2}, {wl / 2, hl / 2}, {-wl / 2, hl / 2}})
                    turned.corners.push_back({mx + u * std::cos(turn) - v * std::sin(turn),
                                              my + u * std::sin(turn) + v * std::cos(turn)});
                out.turned.push_back(std::move(turned));
            }
            out.axis_nodes.push_back(std::move(node));
            largest = std::max(largest, e);
        }

        // Axis label.
        const std::optional<std::int32_t> exponent = shown_exponent(axis);
        if (has_label(options)) {
            QV_TRY_ASSIGN(json node, axis_label_node(interp, material, args, frame, axis));
            const Point offset =
                read_length_pair_arg(options, "label_offset", {0, 0}, interp.default_unit, interp.layout_dpi);
            // The title lies 2.4 beyond the tick's outer end and the deepest label: 1.2 between
            // tick and label and 1.2 between label and title. A tick of 1.2 pointing out and
            // labels 3 deep put it 6.6 from the axis.
            const double d_prime = tick_length * f;
            const double hl = axis_node_number(node, "height");
            if (horizontal) {
                double distance = d_prime + largest + 2.4;
                if (exponent) {
                    QV_TRY_ASSIGN(json formula, exponent_node(interp, material, frame, *exponent));
                    // The same collision test as in the margin fit, now with the final width. When
                    // it holds, the title moves outward by the exponent's height plus 1.2 to leave
                    // the exponent its own row.
                    if ((axis_node_number(node, "width") + w) * 0.5 > w - axis_node_number(formula, "width"))
                        distance += axis_node_number(formula, "height") + 1.2;
                }
                // In the basic layout the bottom title keeps 1 mm from the frame's lower edge
                // instead of following the tick labels. A colorbar at the bottom turns this off,
                // and the title is then placed by its distance from the axis.
                if (mode == PlotLayoutMode::Basic && axis.side == "bottom" &&
                    !colorbar_at(material, "bottom"))
                    place_node_at_anchor(node, x + w / 2 + offset.x, frame.height - 1 - hl + offset.y, 0.5,
                                         0);
                else
                    place_node_at_anchor(node, x + w / 2 + offset.x, a + s * distance + offset.y, 0.5,
                                         axis.side == "top" ? 1 : 0);
            } else {
                node["rotation"] = -90;
                // The title turns about its centre, so half its height is what it takes up on
                // either side of `cx`.
                double cx = a + s * (hl / 2 + d_prime + largest + 2.4) + offset.x;
                // The left title in the basic layout likewise keeps 1 mm from the frame's left
                // edge: a height of 4 centres it at 3, so it covers 1 to 5.
                if (mode == PlotLayoutMode::Basic && axis.side == "left" && !colorbar_at(material, "left"))
                    cx = hl / 2 + 1 + offset.x;
                place_node_at_anchor(node, cx, y + h / 2 + offset.y, 0.5, 0.5);
            }
            out.entries.push_back(named_box_bounds(node, axis.name + ".label"));
            out.axis_nodes.push_back(std::move(node));
        }

        // Offset exponent.
        if (exponent) {
            QV_TRY_ASSIGN(json node, exponent_node(interp, material, frame, *exponent));
            const Point offset = read_length_pair_arg(options, "exponent_offset", {0, 0}, interp.default_unit,
                                                      interp.layout_dpi);
            // Beside a horizontal axis the exponent ends at the right end of the plot area. For a
            // vertical axis it starts at the axis line and its lower edge lies 1.2 above the area.
            if (horizontal)
                place_node_at_anchor(node, x + w + offset.x, a + s * (largest + 3.6) + offset.y, 1, 0);
            else
                place_node_at_anchor(node, a + offset.x, y - 1.2 + offset.y, 0, 1);
            out.entries.push_back(named_box_bounds(node, axis.name + ".exponent"));
            out.axis_nodes.push_back(std::move(node));
        }

        // The axis's line options restyle its paths; the colour stays the spine colour.
        for (std::size_t i = first_node; i < out.axis_nodes.size(); ++i) {
            json& node = out.axis_nodes[i];
            // Lines drawn for this axis are paths, so spines, break marks and ticks take the line
            // options here, while nodes of other kinds keep their own look.
            if (node.value("kind", std::string()) != "path")
                continue;
            json stroke = build_stroke_style(options, true, interp.layout_dpi, spine_width);
            // The new stroke is built from the axis options alone, whereas the spine colour may
            // have come from the frame style, so the colour already on the node is carried over.
            if (node.contains("strokeStyle") && node["strokeStyle"].is_object() &&
                node["strokeStyle"].contains("color"))
                stroke["color"] = node["strokeStyle"]["color"];
            node["strokeStyle"] = std::move(stroke);
        }
    }

    // Box frame.
    if (frame_kind == "box") {
        // Adds only the top and right edges; the others are left to the spines of the axes. These
        // lines come after the restyling, so no axis option changes them.
        const std::string color = get_text_attr(frame.style, "color", "#222222");
        const double width = style_length_or(interp, frame.style, "line_width", 0.6 * util::kMmPerPt);
        out.axis_nodes.push_back(
            make_line_segment_node({x, y}, {x + w, y}, color, frame.width, frame.height, width));
        out.axis_nodes.push_back(
            make_line_segment_node({x + w, y}, {x + w, y + h}, color, frame.width, frame.height, width));
    }

    // Axis backgrounds over the axis's decorations, each in front of the children.
    for (const PlotAxis& axis : axes) {
        const ArgMap& options = axis.options;
        if (find_attr(options, "background") == nullptr && find_attr(options, "border_color") == nullptr)
            continue;
        // Starts from a box without thickness on the axis line, as long as the plot side, which
        // the entries then widen to cover the decorations.
        double left = x, top = y, right = x + w, bottom = y;
        if (axis.side == "left")
            left = right = x - axis.offset, bottom = y + h;
        else if (axis.side == "right")
            left = right = x + w + axis.offset, bottom = y + h;
        else if (axis.side == "top")
            top = bottom = y - axis.offset;
        else if (axis.side == "bottom")
            top = bottom = y + h + axis.offset;
        // The dot keeps an axis named "x" from also collecting the entries of one named "x2". This
        // loop has to run after the drawing loop, because only then are all ticks, titles and
        // exponents recorded.
        const std::string prefix = axis.name + ".";
        for (const json& entry : out.entries) {
            if (!entry.value("name", std::string()).starts_with(prefix))
                continue;
            left = std::min(left, axis_node_number(entry, "left"));
            top = std::min(top, axis_node_number(entry, "top"));
            right = std::max(right, axis_node_number(entry, "right"));
            bottom = std::max(bottom, axis_node_number(entry, "bottom"));
        }
        QV_TRY_ASSIGN(auto padding, read_padding(interp, material, options));
        // Padding is added after the decorations are joined, so it surrounds all of them. The
        // entry recorded below includes it.
        top -= padding[0];
        right += padding[1];
        bottom += padding[2];
        left -= padding[3];
        // An axis with no decorations and no padding is still flat and gets no background. The
        // negated form also skips bounds that are NaN.
        if (!(right > left) || !(bottom > top))
            continue;
        const Point corners[] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
        const Value* background = find_attr(options, "background");
        // With only a border given, the fill is "none" and the node carries just the outline.
        json node =
            make_polygon_path_node(corners, true, background ? value_to_json(*background) : json("none"),
                                   "none", frame.width, frame.height, 0);
        // No outline unless one is asked for: a `border_color` draws 0.3 mm unless `border_width` says
        // otherwise, a `border_width` alone draws black.
        const double border_width = style_length_or(
            interp, options, "border_width", find_attr(options, "border_color") != nullptr ? 0.3 : 0.0);
        node["strokeStyle"] = build_stroke_style(options, false, interp.layout_dpi, border_width);
        node["id"] = "axis-background-" + axis.name;
        // Inserting at the front puts axis backgrounds ahead of the plot-area rectangles in the
        // list, with the last axis first.
        out.backgrounds.insert(out.backgrounds.begin(), std::move(node));
        out.entries.push_back(json{{"name", axis.name + ".background"},
                                   {"left", left},
                                   {"top", top},
                                   {"right", right},
                                   {"bottom", bottom}});
    }
    return out;
}

} // namespace quivane::core
