/*
 * Builds colour bars and legends as scene nodes, places them in or around the plot area and warns
 * about layout trouble. finish_plot_decorations runs the last two steps: place_plot_decorations
 * builds and places the decorations in call order, then check_plot_layout reads the boxes it
 * recorded. That list of boxes is the shared state: a colour bar reads the boxes recorded so far
 * to find how far outward it must stand, and adds its own for the next. grow_colorbar_margins
 * measures the same bars to widen the margins. Lengths are in millimetres, with y growing
 * downwards.
 */
#include "core/plot/builder/plot_decorations.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/engine/object_registration.hpp"
#include "core/engine/plot_calls.hpp"
#include "core/geometry/vector_path.hpp"
#include "core/model/scene_node.hpp"
#include "core/plot/builder/hatch.hpp"
#include "core/plot/builder/marker_nodes.hpp"
#include "core/plot/builder/plot_nodes.hpp"
#include "core/plot/builder/plot_records.hpp"
#include "core/plot/colors/color_scale.hpp"
#include "core/plot/decorations/plot_layout_check.hpp"
#include "core/plot/decorations/tick_label_text.hpp"
#include "core/plot/layers/layer_handles.hpp"
#include "core/plot/layers/layer_statistics.hpp"
#include "core/plot/layers/plot_options.hpp"
#include "core/plot/scales/plot_axis.hpp"
#include "core/plot/scales/tick_values.hpp"
#include "core/scene/stroke_style.hpp"
#include "core/text/text_materials.hpp"
#include "core/util/number_text.hpp"
#include "core/util/numeric.hpp"
#include "core/util/units.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/argument_location.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

using json = nlohmann::json;

namespace {

// 129 stops make 128 equal steps from 0 to 1. colorbar_gradient_stop has the matching 1/128
// written in it, so the two must change together, or the last stop misses the end of the bar.
constexpr std::size_t kGradientStops = 129;

double node_number(const json& node, std::string_view key) {
    return json_number_field(node, key, 0.0);
}

// max/min that take the new value when the old one is NaN.
void grow(double& value, double candidate) {
    // A NaN candidate loses the comparison, so it cannot displace a number that is already held.
    if (std::isnan(value) || candidate > value)
        value = candidate;
}
void shrink(double& value, double candidate) {
    if (std::isnan(value) || candidate < value)
        value = candidate;
}

// An offset pair given as a list of exactly two lengths; (0, 0) otherwise, an item that does not convert 0.
Point exact_offset_pair(const Interpreter& interp, const ArgMap& options, std::string_view key) {
    const List items = get_list_attr(options, key);
    if (items.size() != 2)
        return {0, 0};
    return {length_to_mm(items[0], interp.default_unit, interp.layout_dpi).value_or(0.0),
            length_to_mm(items[1], interp.default_unit, interp.layout_dpi).value_or(0.0)};
}

// The nearest setting wins: `tick_font_size`, then `font_size`, then 8 pt converted to
// millimetres.
double tick_font_size(const Interpreter& interp, const ArgMap& style) {
    return style_length_or(interp, style, "tick_font_size",
                           style_length_or(interp, style, "font_size", 8 * util::kMmPerPt));
}

// The tick values of a bar: its own `ticks`, the scale's `boundaries`, a log axis over the bounds, or four
// nice linear ticks.
Result<std::vector<double>> colorbar_ticks(const Interpreter& interp, const Object& material,
                                           const ArgMap& options, const ColorScale& scale, double lo,
                                           double hi) {
    // The presence of `ticks` decides, whatever it holds, and its values are passed on unfiltered;
    // build_colorbar later refuses a tick outside the colour range.
    if (find_attr(options, "ticks") != nullptr)
        return get_number_list_attr(options, "ticks");
    if (find_attr(scale, "boundaries") != nullptr)
        return get_number_list_attr(scale, "boundaries");
    if (get_text_attr(scale, "norm", "linear") == "log") {
        ArgMap axis_options;
        axis_options.insert_or_assign("range", Value::list({Value::number(lo), Value::number(hi)}));
        axis_options.insert_or_assign("scale", Value::text("log"));
        // As many ticks as the labels are decided for (`_tick_count` of the tick options): with the axis
        // default of 5, a bar over exactly four decades got every digit, labelled and crowded.
        axis_options.insert_or_assign("_tick_count", Value::number(4));
        // A temporary axis is built just for its tick values, so its zero length and left side do
        // not show in the bar. An error from the axis is handed on to the caller.
        QV_TRY_ASSIGN(PlotAxis axis, build_axis(interp.current_file, std::move(axis_options), "cb", 0.0,
                                                "left", {}, material.loc));
        return axis_major_ticks(axis);
    }
    if (get_text_attr(scale, "norm", "linear") == "symlog")
        return symlog_ticks(4, lo, hi, get_number_attr(scale, "constant", 1.0));
    return nice_linear_ticks(4, lo, hi);
}

} // namespace

std::size_t colorbar_gradient_stop(json& stops, const ColorScale& scale, bool horizontal, std::size_t i) {
    const double at = static_cast<double>(i) * (1.0 / 128.0);
    const double t = horizontal ? at : 1 - at;
    const auto [lo, hi] = color_scale_bounds(scale);
    const double center = find_number_attr(scale, "center").value_or(0.0);
    const double constant = find_number_attr(scale, "constant").value_or(1.0);
    const double v = colorbar_stop_value(t, lo, hi, get_text_attr(scale, "norm", "linear"), center, constant);
    json stop = json::object();
    stop["at"] = at;
    stop["opacity"] = 1;
    stop["color"] = map_value_to_color(scale, v);
    stops.push_back(std::move(stop));
    return stops.size();
}

// Works in the bar's own frame, with the bar's top-left corner at (0, 0), and shifts everything at
// the end so that labels left of or above the bar fit in the outer box. The result carries the
// members "_barOffset", "_barSize", "_tick_overlap" and "_long_label", which
// place_plot_decorations reads back.
Result<json> build_colorbar(Interpreter& interp, const Object& material, const ArgMap& options,
                            const ArgMap& style, const ColorScale& scale, double default_length) {
    // 1. Geometry.
    const std::string position = get_text_attr(options, "position", "right");
    const bool side_horizontal = position == "bottom" || position == "top";
    // The side gives just the default direction. An explicit `orientation` overrides it, so a bar
    // at the right may lie horizontally, with its ticks below it.
    const bool horizontal =
        get_text_attr(options, "orientation", side_horizontal ? "horizontal" : "vertical") == "horizontal";
    const double L = style_length_or(interp, options, "length", default_length);
    const double T = style_length_or(interp, options, "thickness", 3.0);
    const double w = horizontal ? L : T, h = horizontal ? T : L;
    const double s = position == "left" || position == "top" ? -1.0 : 1.0;
    // `s` is the outward direction, `e` the edge where ticks start and `a` the label's anchor
    // fraction. A vertical bar at the right, 3 mm thick, has s = 1, e = 3, a = 0: ticks run from 3
    // to 4.2 and labels start at 5.4. At the left, s = -1, e = 0, a = 1: ticks run to -1.2 and
    // labels end at -2.4.
    const double e = s < 0 ? 0.0 : horizontal ? h : w;
    const double a = s < 0 ? 1.0 : 0.0;
    const double font_size = tick_font_size(interp, style);
    const std::string stroke = get_text_attr(style, "color", "#222222");
    const double stroke_width = style_length_or(interp, style, "line_width", 0.6 * util::kMmPerPt);

    // 2-3. Bounds and ticks.
    const auto [lo, hi] = color_scale_bounds(scale);
    const std::string norm = get_text_attr(scale, "norm", "linear");
    // The bands of filled contours: the bar shows them only, from the first level up, since the plot
    // leaves the values below the first level unfilled. Explicit ticks beyond them widen the bar, which
    // stays unpainted there.
    const std::vector<double> band_edges =
        norm != "boundary" ? get_number_list_attr(scale, "_band_edges") : std::vector<double>{};
    double bar_lo = lo, bar_hi = hi;
    // Bands count when at least one stretch of them lies inside the colour range. The strict
    // comparison keeps the bar from shrinking to a single value.
    const bool banded =
        band_edges.size() >= 2 && std::max(lo, band_edges.front()) < std::min(hi, band_edges.back());
    if (banded) {
        bar_lo = std::max(lo, band_edges.front());
        bar_hi = std::min(hi, band_edges.back());
        // With a colour range of 0 to 10, levels from 2 to 8 and ticks at 1 and 5, the bar runs
        // from 1 to 8. A tick outside 0 to 10 does not widen it and is refused further down.
        for (double v : get_number_list_attr(options, "ticks"))
            if (lo <= v && v <= hi) {
                bar_lo = std::min(bar_lo, v);
                bar_hi = std::max(bar_hi, v);
            }
    }
    // The ends are taken after normalising, so the shortened bar keeps the spacing of the scale, a
    // logarithmic one included, and is not stretched linearly between the two values.
    const double n_lo = normalize_scale_value(scale, bar_lo), n_hi = normalize_scale_value(scale, bar_hi);
    // Where value v lies along the bar, 0 at its low end and 1 at its high end.
    const auto bar_position = [&](double v) {
        const double n = normalize_scale_value(scale, v);
        // If the bar's ends normalise to 0.2 and 0.8, a value at 0.35 lies at (0.35 - 0.2) / 0.6 =
        // 0.25 of the bar. Equal ends would divide by zero, so the plain normalised value is used
        // then.
        return banded && n_hi != n_lo ? (n - n_lo) / (n_hi - n_lo) : n;
    };
    QV_TRY_ASSIGN(std::vector<double> ticks,
                  colorbar_ticks(interp, material, options, scale, bar_lo, bar_hi));

    // 4. The bar.
    json children = json::array();
    // One band of the bar, from p to q of its length (fractions), in one colour.
    auto add_band = [&](double p, double q, const std::string& color) {
        // A horizontal bar measures its fractions from the left, a vertical one from the bottom.
        // With a length of 40, the band from 0.25 to 0.5 covers x from 10 to 20 in the first case
        // and y from 20 to 30 in the second.
        if (horizontal) {
            const Point box[] = {{p * L, 0}, {q * L, 0}, {q * L, T}, {p * L, T}};
            children.push_back(make_polygon_path_node(box, true, color, "none", w, h, 0.0));
        } else {
            const Point box[] = {{0, L - q * L}, {T, L - q * L}, {T, L - p * L}, {0, L - p * L}};
            children.push_back(make_polygon_path_node(box, true, color, "none", w, h, 0.0));
        }
    };
    if (banded) {
        for (std::size_t k = 0; k + 1 < band_edges.size(); ++k) {
            // The band is cut to the part the bar shows, and a band wholly outside is skipped. The
            // negated comparison also skips a band with a NaN edge that reaches it.
            const double from = std::max(band_edges[k], bar_lo), to = std::min(band_edges[k + 1], bar_hi);
            if (!(from < to))
                continue;
            const double p = std::clamp(bar_position(from), 0.0, 1.0);
            const double q = std::clamp(bar_position(to), 0.0, 1.0);
            // The colour comes from the uncut edges, so a band that the bar shows in part keeps
            // the colour of the whole band.
            add_band(p, q, band_middle_color(scale, band_edges[k], band_edges[k + 1]));
        }
    } else if (norm != "boundary") {
        json stops = json::array();
        for (std::size_t i = 0; i < kGradientStops; ++i)
            colorbar_gradient_stop(stops, scale, horizontal, i);
        json paint = json::object();
        paint["kind"] = "linearGradient";
        paint["start"] = json::array({0, 0});
        // The vertical gradient runs downwards; colorbar_gradient_stop has already reversed the
        // values to suit, so the two must agree on the direction.
        paint["end"] = horizontal ? json::array({1, 0}) : json::array({0, 1});
        paint["stops"] = std::move(stops);
        const Point corners[] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
        children.push_back(make_polygon_path_node(corners, true, std::move(paint), "none", w, h, 0.0));
    } else {
        const std::vector<double> b = get_number_list_attr(scale, "boundaries");
        // N boundaries make N - 1 bands, each in the colour of its middle value, which does not
        // depend on the side an edge value belongs to. Writing the test as k + 1 < size avoids an
        // unsigned wrap when the list is empty.
        for (std::size_t k = 0; k + 1 < b.size(); ++k) {
            const double p = normalize_scale_value(scale, b[k]);
            const double q = normalize_scale_value(scale, b[k + 1]);
            const std::string color = map_value_to_color(scale, (b[k] + b[k + 1]) * 0.5);
            add_band(p, q, color);
        }
    }

    // 5-6. Tick marks and labels.
    ArgMap tick_options = options;
    tick_options.insert_or_assign("_tick_count", Value::number(4));
    // In the options of a call, `scale` may hold a colour scale, as colorbar_scale reads it. The
    // tick formatter needs the name of the norm under that key, so it is replaced in this copy and
    // the call's options stay as they were.
    tick_options.insert_or_assign("scale", Value::text(norm));
    if (const Value* constant = find_attr(scale, "constant"); constant != nullptr && norm == "symlog")
        tick_options.insert_or_assign("constant", *constant);
    json labels = json::array();
    double max_width = 0, max_height = 0;
    for (const double v : ticks) {
        // The test uses the whole colour range, not the shown part of a banded bar: explicit ticks
        // inside the range have already widened that part.
        if (v < lo || v > hi)
            return runtime_error(interp, "E_PLOT", "色标刻度须位于颜色范围内", material.loc);
        const double pos = bar_position(v);
        QV_TRY_ASSIGN(json label,
                      format_tick_label(interp, tick_options, style, material, v, bar_lo, bar_hi, font_size));
        if (label.is_object()) {
            max_width = std::max(max_width, node_number(label, "width"));
            max_height = std::max(max_height, node_number(label, "height"));
        }
        // Ticks are 1.2 mm long and labels start 2.4 mm from the bar. In a vertical bar of length
        // 40 the position 0.25 gives y = 30, and the label is centred on that height; in a
        // horizontal bar the label is centred on x.
        if (!horizontal) {
            const double along = (1 - pos) * L;
            children.push_back(
                make_line_segment_node({e, along}, {e + 1.2 * s, along}, stroke, w, h, stroke_width));
            place_node_at_anchor(label, e + 2.4 * s, along, a, 0.5);
        } else {
            const double along = pos * L;
            children.push_back(
                make_line_segment_node({along, e}, {along, e + 1.2 * s}, stroke, w, h, stroke_width));
            place_node_at_anchor(label, along, e + 2.4 * s, 0.5, a);
        }
        labels.push_back(std::move(label));
    }

    // 7-8. Extents and overlapping neighbours.
    const double extent_w = ticks.empty() ? 3.6 : max_width + 3.6;
    const double extent_h = ticks.empty() ? 3.6 : max_height + 3.6;
    bool tick_overlap = false;
    const std::string_view pos_key = horizontal ? "x" : "y";
    const std::string_view size_key = horizontal ? "width" : "height";
    // Neighbours among the labels that show text: an empty label (a log minor digit) takes no room.
    const json* previous = nullptr;
    // The search stops at the first pair that is too close, since just the fact is reported.
    // `previous` points into `labels`, so nothing may be added to that array inside this loop.
    for (std::size_t i = 0; i < labels.size() && !tick_overlap; ++i) {
        const json& second = labels[i];
        if (!second.is_object() || is_empty_tick_label(second))
            continue;
        if (previous != nullptr) {
            const json& first = *previous;
            const double s1 = node_number(first, size_key), s2 = node_number(second, size_key);
            const double c1 = node_number(first, pos_key) + s1 / 2,
                         c2 = node_number(second, pos_key) + s2 / 2;
            // Labels need 1.2 mm between them. Two labels 3 mm high whose centres are 4 mm apart
            // count as overlapping, since 4 is less than 3 + 1.2. The absolute distance makes
            // rising and falling ticks work alike.
            tick_overlap = std::abs(c2 - c1) < (s1 + s2) / 2 + 1.2;
        }
        previous = &second;
    }

    // 9. The multiplier of offset notation.
    std::optional<json> formula;
    note_unusable_exponent(interp, material, material.args, "colorbar", options, lo, hi);
    if (get_text_attr(options, "notation", "plain") == "offset") {
        // The exponent comes from the whole colour range, the same bounds that
        // note_unusable_exponent was given. An exponent of 0 would mean a factor of 1, so no
        // multiplier is built.
        const std::int32_t k = axis_offset_exponent(options, lo, hi);
        if (k != 0) {
            QV_TRY_ASSIGN(json node, build_offset_multiplier_label(interp, k, style, material, font_size));
            formula = std::move(node);
        }
    }

    // 10. The title.
    bool long_label = false;
    if (const Value* label = find_attr(options, "label")) {
        double title_size = font_size;
        // A label size that does not convert to a length falls back to the tick font size.
        if (const Value* given = find_attr(style, "label_font_size"))
            title_size = length_to_mm(*given, interp.default_unit, interp.layout_dpi).value_or(font_size);
        QV_TRY_ASSIGN(json title, build_label_text(interp, *label, style, material, title_size));
        const Point shift = exact_offset_pair(interp, options, "label_offset");
        if (horizontal) {
            // Below or above a horizontal bar the multiplier sits between the tick labels and the
            // title, so the title moves outwards by the multiplier's height and 1.2 mm more.
            const double extra = formula ? node_number(*formula, "height") + 1.2 : 0.0;
            place_node_at_anchor(title, w / 2 + shift.x, e + s * (extra + extent_h) + shift.y, 0.5, a);
        } else {
            title["rotation"] = -90;
            // The turned title is placed by its centre, and half its unturned height is its reach
            // across the bar. At the right of a 3 mm bar, with an extent of 10 and a title 4 mm
            // high, the centre lies at x = 3 + 2 + 10 = 15.
            place_node_at_anchor(title, e + s * (node_number(title, "height") / 2 + extent_w) + shift.x,
                                 h / 2 + shift.y, 0.5, 0.5);
        }
        // The title runs along the bar in both directions, turned or not, so its unturned width is
        // compared with the bar's length.
        long_label = L < node_number(title, "width");
        labels.push_back(std::move(title));
    }

    // 11. The multiplier's place.
    if (formula) {
        const Point shift = exact_offset_pair(interp, options, "exponent_offset");
        // The multiplier ends at the right end of a horizontal bar, beyond the tick labels. For a
        // vertical bar it stands 1.2 mm above the top-left corner, where it does not push the
        // title outwards.
        if (horizontal)
            place_node_at_anchor(*formula, w + shift.x, e + s * extent_h + shift.y, 1, a);
        else
            place_node_at_anchor(*formula, shift.x, shift.y - 1.2, 0, 1);
        labels.push_back(std::move(*formula));
    }

    // 12. Bounds over the labels (tick marks stay inside the labels' reach).
    double left = 0, top = 0, right = w, bottom = h;
    for (const json& node : labels) {
        // The bounds start as the bar's own box and can only widen, so the shift by -left and -top
        // below is not negative. A side that is not a number is left out.
        const json box = named_box_bounds(node, "");
        if (box["left"].is_number())
            shrink(left, box["left"].get<double>());
        if (box["top"].is_number())
            shrink(top, box["top"].get<double>());
        if (box["right"].is_number())
            grow(right, box["right"].get<double>());
        if (box["bottom"].is_number())
            grow(bottom, box["bottom"].get<double>());
    }

    // 13. Assembly.
    for (json& node : labels)
        children.push_back(std::move(node));
    // The shift moves the leftmost and topmost content to 0. If labels reach to x = -8, the inner
    // group is moved by 8 and "_barOffset" records 8, so the placement can line up the bar itself
    // and not the box around its labels.
    json inner = make_group_node(std::move(children), w, h);
    inner["x"] = finite_json(-left);
    inner["y"] = finite_json(-top);
    json outer = make_group_node(json::array({std::move(inner)}), right - left, bottom - top);
    outer["_barOffset"] = number_pair_json(-left, -top);
    outer["_barSize"] = number_pair_json(w, h);
    outer["_tick_overlap"] = tick_overlap;
    outer["_long_label"] = long_label;
    return outer;
}

Result<json> build_colorbar_for_call(Interpreter& interp, const Object& material, const ArgMap& options,
                                     const ArgMap& style, const ColorScale& scale) {
    // Uses a fixed length of 40 mm where the call gives none, because no plot area is passed in
    // here. place_plot_decorations passes the side of the plot area instead.
    auto bar = build_colorbar(interp, material, options, style, scale, 40.0);
    if (!bar.ok())
        return relocate_plot_diagnostic(std::move(bar).error(), options);
    return bar;
}

namespace {

// The layer is borrowed, so the prepared layers must live until the legend is built; the label
// node is owned and moved out when it is placed.
struct LegendEntry {
    const PreparedLayer* layer;
    json label;
};

bool kind_is(std::string_view kind, std::initializer_list<std::string_view> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Whether a layer shows markers, for sizing the sample column and the rows.
bool shows_markers(const PreparedLayer& layer) {
    // A scatter layer has a circle unless told otherwise, while a line or error-bar layer has
    // markers just when its options name one.
    if (!kind_is(layer.kind, {"scatter", "line", "errorbar"}))
        return false;
    return get_text_attr(layer.options, "marker", layer.kind == "scatter" ? "circle" : "none") != "none";
}

// The samples of one entry, appended to `nodes` in drawing order.
struct SampleFrame {
    // `sx` and `cx` are the left edge and centre of the sample, `cy` the centre of its row and `K`
    // the width of the sample column. `W` and `H` are the size of the whole legend, given to the
    // nodes as their box.
    double sx, cx, cy, K, W, H;
};

// Draws what stands for one layer left of its label. Widths and colours fall back step by step
// from the layer's line options through its border options to the style or the layer's colour, so
// the sample follows settings under either name.
Status draw_legend_sample(Interpreter& interp, const PreparedLayer& layer, const ArgMap& style,
                          const SampleFrame& f, json& nodes) {
    const ArgMap& o = layer.options;
    const double stroke_width =
        style_length_or(interp, o, "line_width",
                        style_length_or(interp, o, "border_width",
                                        style_length_or(interp, style, "line_width", 0.6 * util::kMmPerPt)));
    const std::string line_color =
        get_text_attr(o, "line_color", get_text_attr(o, "border_color", layer.color));
    // An area or band sample is drawn at an opacity of 0.2 unless the layer sets its own.
    const bool faint = layer.kind == "area" || layer.kind == "band";
    const double opacity = get_number_attr(o, "opacity", faint ? 0.2 : 1.0);
    const std::string_view kind = layer.kind;

    const auto add_marker = [&] {
        const auto shape = std::find_if(layer.shapes.begin(), layer.shapes.end(),
                                        [](const LayerShape& s) { return s.marker().has_value(); });
        // Returning here keeps shape(0) below from being asked of an empty marker set; a line
        // without markers thus gets just its stroke.
        if (shape == layer.shapes.end() && layer.markers.empty())
            return;
        // Works on a copy, so the layer keeps its own paint, size and opacity. The sample takes
        // the layer's general marker size, not the size of the point it was copied from.
        LayerShape sample = shape != layer.shapes.end() ? *shape : layer.markers.shape(0);
        // Per-point fills show the first marker's.
        const Value* marker_fill = find_attr(o, "marker_fill");
        json fill = marker_fill == nullptr                     ? json(layer.color)
                    : marker_fill->follow_measured().is_list() ? sample.fill()
                                                               : value_to_json(*marker_fill);
        sample.paint = make_shape_paint(std::move(fill), sample.stroke(), sample.marker());
        sample.marker_size = style_length_or(interp, o, "marker_size", 3 * util::kMmPerPt);
        sample.opacity = opacity;
        nodes.push_back(make_points_node(sample, f.cx, f.cy, f.W, f.H));
    };

    // A stroke across the sample box in the layer's line style.
    const auto add_line = [&] {
        const Point ends[] = {{f.sx, f.cy}, {f.sx + f.K, f.cy}};
        json line = make_polygon_path_node(ends, false, "none", line_color, f.W, f.H, stroke_width);
        json stroke = build_stroke_style(o, true, interp.layout_dpi, stroke_width);
        stroke["color"] = line_color;
        line["strokeStyle"] = std::move(stroke);
        line["opacity"] = opacity;
        nodes.push_back(std::move(line));
    };

    if (kind == "scatter") {
        add_marker();
    } else if (kind == "line" || kind == "errorbar") {
        if (kind == "line") {
            add_line();
        } else {
            const double half = style_length_or(interp, o, "cap_size", 3 * util::kMmPerPt) / 2;
            VectorPath path;
            const auto segment = [&](Point from, Point to) {
                path.move_to(from);
                path.line_to(to);
            };
            const double cx = f.cx, cy = f.cy, sx = f.sx, K = f.K;
            // The vertical bar is 3 mm high and the horizontal one spans the sample column.
            // build_legend_of gives error-bar rows a height of at least 3 mm or the cap size, so
            // that both fit.
            if (find_attr(o, "yerr") != nullptr) {
                segment({cx, cy - 1.5}, {cx, cy + 1.5});
                segment({cx - half, cy - 1.5}, {cx + half, cy - 1.5});
                segment({cx - half, cy + 1.5}, {cx + half, cy + 1.5});
            }
            if (find_attr(o, "xerr") != nullptr) {
                segment({sx, cy}, {sx + K, cy});
                segment({sx, cy - half}, {sx, cy + half});
                segment({sx + K, cy - half}, {sx + K, cy + half});
            }
            json bars = build_path_node(std::move(path), json("none"), line_color, stroke_width);
            bars["width"] = finite_json(f.W);
            bars["height"] = finite_json(f.H);
            bars["opacity"] = opacity;
            nodes.push_back(std::move(bars));
        }
        // The marker comes after the line or the error bars, so it is drawn over them.
        add_marker();
    } else if (kind_is(kind, {"bar", "hist", "violin", "boxplot", "contourf", "area", "band"})) {
        json fill =
            find_attr(o, "fill") != nullptr ? value_to_json(*find_attr(o, "fill")) : json(layer.color);
        const std::string outline = get_text_attr(o, "border_color", faint ? "none" : line_color);
        // The sample is a box as wide as the sample column and 2 mm high, centred on the row.
        // Areas and bands get no outline unless `border_color` is given.
        const Point box[] = {
            {f.sx, f.cy - 1}, {f.sx + f.K, f.cy - 1}, {f.sx + f.K, f.cy + 1}, {f.sx, f.cy + 1}};
        json sample = make_polygon_path_node(box, true, fill, outline, f.W, f.H, stroke_width);
        sample["opacity"] = opacity;
        nodes.push_back(std::move(sample));
        if (hatch_is_on(o)) {
            // The hatch is computed in a small frame of its own, K by 2 mm from (0, 0), and the
            // group then moves it onto the box. The group's clip cuts hatch lines at the edges of
            // the sample. A hatch failure ends the whole legend.
            const LayerShape shape = new_layer_shape(PointList{{0, 0}, {f.K, 0}, {f.K, 2}, {0, 2}}, true,
                                                     fill, outline, stroke_width, opacity);
            const std::vector<std::vector<Point>> rings = {{{0, 0}, {f.K, 0}, {f.K, 2}, {0, 2}}};
            QV_TRY_ASSIGN(std::optional<json> hatch, hatch_polygon_lines(interp, shape, rings, o, f.K, 2.0));
            json hatched = json::array();
            if (hatch)
                hatched.push_back(std::move(*hatch));
            json group = make_group_node(std::move(hatched), f.K, 2.0);
            group["x"] = finite_json(f.sx);
            group["y"] = finite_json(f.cy - 1);
            group["clip"] = json{{"x", 0}, {"y", 0}, {"width", finite_json(f.K)}, {"height", 2}};
            nodes.push_back(std::move(group));
        }
    } else {
        // Layer kinds without a sample of their own get a plain stroke.
        add_line();
    }
    return ok_status();
}

} // namespace

Result<json> build_legend(Interpreter& interp, const Object& material, const ArgMap& options,
                          const ArgMap& style, std::span<const PreparedLayer> layers) {
    // Collects pointers because build_legend_of also serves legends that pick or reorder layers.
    // They point into the caller's layers, which must stay in place during the call.
    std::vector<const PreparedLayer*> all;
    all.reserve(layers.size());
    for (const PreparedLayer& layer : layers)
        all.push_back(&layer);
    return build_legend_of(interp, material, options, style, all);
}

namespace {

// A legend whose lengths add up past every number (a gap of 1e308 mm, which is also the padding) has no
// box to write in any format: refused at the largest of its lengths that the call gives, which validate
// then reports as render would.
Diagnostic oversized_legend(const Interpreter& interp, const Object& material, const ArgMap& options) {
    struct Length {
        std::string_view key, usual;
    };
    static constexpr Length kLengths[] = {
        {"gap", "1.2mm"}, {"padding", "1.2mm"}, {"sample_gap", "3mm"}, {"sample_width", "6mm"}};
    // Starting below zero lets even a length of 0 become the first candidate. The strict
    // comparison below keeps the earlier entry of the table when two lengths are equal.
    const Length* largest = nullptr;
    double most = -1;
    for (const Length& length : kLengths) {
        const Value* given = find_attr(options, length.key);
        if (given == nullptr)
            continue;
        const double mm = std::fabs(length_to_mm(*given, interp.default_unit, interp.layout_dpi).value_or(0));
        if (mm > most) {
            most = mm;
            largest = &length;
        }
    }
    // When the options give none of the four lengths, there is no argument to blame, and the error
    // names the legend as a whole.
    if (largest == nullptr)
        return runtime_error(interp, "E_PLOT", "图例的尺寸超出有限数范围", material.loc);
    Diagnostic refused = runtime_error_owned(
        interp, "E_PLOT",
        fmt::format("图例的 {} 太大，图例的尺寸超出有限数范围，收到 {}：给出图例内的长度，如 {} = {}",
                    largest->key, written_value(*find_attr(options, largest->key)), largest->key,
                    largest->usual),
        material.loc);
    // At the argument where the call wrote it; a length from a style, at the call.
    if (find_argument_location(options, largest->key))
        return relocate_diagnostic_to_argument(std::move(refused), options, largest->key);
    return relocate_plot_diagnostic(std::move(refused), options);
}

} // namespace

// Measures first and draws afterwards: labels and title are built to learn their sizes,
// legend_grid turns the sizes into columns and rows, and the nodes are then placed. The given
// layers keep their order, filling the grid row by row.
Result<json> build_legend_of(Interpreter& interp, const Object& material, const ArgMap& options,
                             const ArgMap& style, std::span<const PreparedLayer* const> layers) {
    // 1. Options.
    const double font_size = style_length_or(interp, options, "font_size",
                                             style_length_or(interp, style, "font_size", 8 * util::kMmPerPt));
    const double gap = style_length_or(interp, options, "gap", 1.2);
    // Padding follows the gap unless it is given, so a call that sets `gap` alone changes both.
    const double padding = style_length_or(interp, options, "padding", gap);
    const double sample_gap = style_length_or(interp, options, "sample_gap", 3.0);
    double columns_given = 1;
    if (const Value* columns = find_attr(options, "columns"); columns != nullptr && columns->is_number())
        columns_given = columns->if_number()->value;
    // Fractions are cut off before the check: 2.7 means two columns, while 0.5 becomes 0 and is
    // refused. A value that is not a number has already been ignored in favour of one column.
    const auto columns = util::saturating_cast<std::uint64_t>(std::trunc(columns_given));
    if (columns < 1 || columns > 10000)
        return runtime_error(interp, "E_PLOT", "图例 columns 需要正整数", material.loc);

    // 2. Label style. The list of layers is no text option: its handles reach the whole plot, every layer
    // call of it, and read again for each label, they made a legend cost the square of its entries.
    ArgMap label_style = style;
    label_style.erase("layers");
    if (find_attr(label_style, "color") == nullptr)
        label_style.insert_or_assign("color", Value::text("#222222"));

    // 3. Entries.
    std::vector<LegendEntry> entries;
    for (const PreparedLayer* picked : layers) {
        const PreparedLayer& layer = *picked;
        if (layer.kind == "heatmap" || layer.options.empty())
            continue;
        const Value* label = find_attr(layer.options, "label");
        // A layer enters the legend through its label. A label that reads as empty text is
        // skipped, but an object is kept whatever its text, since it may show something else.
        if (label == nullptr || (value_to_text(*label).empty() && !label->is_object()))
            continue;
        QV_TRY_ASSIGN(json node, build_located_label(interp, *label, label_style, material, layer.options,
                                                     font_size, "label"));
        entries.push_back({&layer, std::move(node)});
    }

    // 4-5. Marker and error-bar extents, sample column.
    double marker_extent = 0, error_extent = 0;
    // Finds the largest marker and error bar over all entries. These sizes widen the common sample
    // column and set the least row height, so a big marker in one row does not run into its label
    // or the next row.
    for (const LegendEntry& entry : entries) {
        const PreparedLayer& layer = *entry.layer;
        if (shows_markers(layer))
            marker_extent = std::max(
                marker_extent, style_length_or(interp, layer.options, "marker_size", 3 * util::kMmPerPt));
        if (layer.kind == "errorbar")
            error_extent = std::max(
                error_extent,
                std::max(style_length_or(interp, layer.options, "cap_size", 3 * util::kMmPerPt), 3.0));
    }
    // One width serves all rows, which keeps the labels of a column aligned. With `sample_width` 6
    // and a marker of 8 mm, each row gets 8 mm.
    const double K =
        std::max({style_length_or(interp, options, "sample_width", 6.0), marker_extent, error_extent});

    // 6-10. Title and grid.
    std::optional<json> title;
    if (const Value* given = find_attr(options, "title")) {
        QV_TRY_ASSIGN(json node, build_located_label(interp, *given, label_style, material, options,
                                                     font_size, "title"));
        title = std::move(node);
    }
    LegendGridInput input;
    input.labels.reserve(entries.size());
    for (const LegendEntry& entry : entries)
        input.labels.emplace_back(node_number(entry.label, "width"), node_number(entry.label, "height"));
    input.sample_width = K;
    input.sample_gap = sample_gap;
    input.gap = gap;
    input.padding = padding;
    input.min_row_height = std::max(marker_extent, error_extent);
    input.columns = columns;
    if (title) {
        input.has_title = true;
        input.title_width = node_number(*title, "width");
        input.title_height = node_number(*title, "height");
    }
    const LegendGrid grid = legend_grid(input);
    const double W = grid.width, H = grid.height;
    // Checked before the drawing starts, since a box that is not finite would put unusable numbers
    // into the nodes below.
    if (!std::isfinite(W) || !std::isfinite(H))
        return oversized_legend(interp, material, options);

    // 11. The rectangle.
    json children = json::array();
    // A given `border_color` turns the frame on even without `frame`. Without either, the width is
    // 0 and the border "none".
    const bool outline =
        get_bool_attr(options, "frame", false) || find_attr(options, "border_color") != nullptr;
    const std::string border =
        outline ? get_text_attr(options, "border_color", get_text_attr(style, "color", "#222222"))
                : std::string("none");
    const double border_width =
        outline ? style_length_or(interp, options, "border_width",
                                  style_length_or(interp, style, "line_width", 0.6 * util::kMmPerPt))
                : 0.0;
    const Value* background = find_attr(options, "background");
    const Point corners[] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
    // The background goes in first so that the title, samples and labels are drawn over it.
    children.push_back(make_polygon_path_node(
        corners, true, background != nullptr ? value_to_json(*background) : json("#ffffff"), border, W, H,
        border_width));

    // 12. The title, its top-left corner at (P, P).
    if (title) {
        place_node_at_anchor(*title, padding, padding, 0, 0);
        children.push_back(std::move(*title));
    }

    // 13-17. Entries.
    const double y0 = padding + grid.title_block;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entries fill the rows from left to right: with two used columns, entry 3 goes to column
        // 1 of row 1, both counted from 0. Without entries the loop does not run, so the division
        // does not depend on the grid's column count then.
        const std::size_t c = i % grid.used_columns, r = i / grid.used_columns;
        const double sx = grid.column_left[c];
        // The centre of row r. With a padding of 1.2, no title block, rows 3 mm high and a gap of
        // 1.2, row 1 is centred at 1.2 + 4.2 + 1.5 = 6.9.
        const double cy = y0 + static_cast<double>(r) * (grid.row_height + gap) + grid.row_height / 2;
        QV_TRY(draw_legend_sample(interp, *entries[i].layer, style, {sx, sx + K / 2, cy, K, W, H}, children));
        json label = std::move(entries[i].label);
        place_node_at_anchor(label, sx + K + sample_gap, cy, 0, 0.5);
        children.push_back(std::move(label));
    }
    return make_group_node(std::move(children), W, H);
}

namespace {

// The prepared layer that a layer handle stands for: its position among the plot's recorded calls, less
// the decorations and added axes before it; nothing when the value is no handle of a data layer of this
// plot (a handle of another plot names a layer of that plot, never one of this).
// `data_before`, when given, holds for each recorded call the number of data layer calls before it (a
// legend of many handles counts them once, not once a handle).
const PreparedLayer* handle_layer(const Object& plot, std::span<const PreparedLayer> layers,
                                  const Value& value, const std::vector<std::size_t>* data_before = nullptr) {
    const LayerHandle handle = read_layer_handle(value, plot);
    const auto& calls = plot.layers;
    // The recorded call must exist and be of the kind the handle names; otherwise the handle
    // stands for no layer here.
    if (handle.fit != HandleFit::Layer || handle.call >= calls.size() ||
        calls[handle.call].first != handle.kind)
        return nullptr;
    // Prepared layers are matched by counting data layer calls. For the calls line, legend,
    // scatter, the handle of the scatter has call 2 and one data call before it, so it means
    // layers[1]. This needs one prepared layer per data call, in call order; the bounds check
    // below covers a shorter list.
    std::size_t k = 0;
    if (data_before != nullptr) {
        k = (*data_before)[handle.call];
    } else {
        for (std::size_t i = 0; i < handle.call; ++i)
            if (is_data_layer_call(calls[i].first))
                ++k;
    }
    return k < layers.size() ? &layers[k] : nullptr;
}

} // namespace

std::vector<const PreparedLayer*> legend_layers(const Object& plot, std::span<const PreparedLayer> layers,
                                                const ArgMap& options) {
    std::vector<const PreparedLayer*> picked;
    // Without `layers` the legend takes the plot's layers in drawing order.
    if (find_attr(options, "layers") == nullptr) {
        for (const PreparedLayer& layer : layers)
            picked.push_back(&layer);
        return picked;
    }
    std::vector<std::size_t> data_before;
    data_before.reserve(plot.layers.size());
    std::size_t data = 0;
    for (const auto& call : plot.layers) {
        // The count is stored before the call itself is added, so each item tells how many data
        // calls precede it: line, legend, scatter gives 0, 1, 1.
        data_before.push_back(data);
        data += is_data_layer_call(call.first) ? 1 : 0;
    }
    // The list sets the order of the entries, and a layer named twice appears twice. Items that
    // are no handle of a data layer of this plot are left out.
    for (const Value& item : get_list_attr(options, "layers"))
        if (const PreparedLayer* layer = handle_layer(plot, layers, item, &data_before))
            picked.push_back(layer);
    return picked;
}

// The result points into `layers`, so it is valid as long as they are. Without a named layer, the
// first one with a colour scale is taken.
const ColorScale* find_decoration_layer_scale(const Object& plot, std::span<const PreparedLayer> layers,
                                              const ArgMap& options) {
    // The layer given first: its own scale or none, never another layer's.
    if (const Value* first = find_attr(options, "_0")) {
        const PreparedLayer* layer = handle_layer(plot, layers, *first);
        return layer != nullptr && layer->color_scale ? &*layer->color_scale : nullptr;
    }
    for (const PreparedLayer& layer : layers)
        if (layer.color_scale)
            return &*layer.color_scale;
    return nullptr;
}

namespace {

// The colour scale a colour bar call shows: the one given as `scale`, else its layer's. `given` holds the
// given one for as long as the result is used.
const ColorScale* colorbar_scale(const Object& plot, std::span<const PreparedLayer> layers,
                                 const ArgMap& options, ColorScale& given) {
    // An empty map counts as no scale given and leads to the layer's own. When the given scale is
    // used, the result points at the caller's variable.
    given = axis_object_options(options, "scale");
    return given.empty() ? find_decoration_layer_scale(plot, layers, options) : &given;
}

// The style of a decoration call: the "legend" or "colorbar" part over the plot's style map (legends take
// the colour of the plot's `style` object, else "#222222"), the call's arguments on top.
Result<ArgMap> decoration_options(Interpreter& interp, const ArgMap& args, const PlotFrame& frame,
                                  const std::string& method, const ArgMap& call) {
    ArgMap parent = frame.style;
    if (method == "legend") {
        const ArgMap plot_style = axis_object_options(args, "style");
        const Value* color = find_attr(plot_style, "color");
        parent.insert_or_assign("color", color != nullptr ? *color : Value::text("#222222"));
    }
    return resolve_plot_part_style(interp, args, parent, method, std::nullopt, call);
}

// A list means an exact place, measured from the corner of the plot area; a text names a side or a
// corner.
bool manual_position(const ArgMap& options) {
    const Value* position = find_attr(options, "position");
    return position != nullptr && position->is_list();
}

double entry_number_or(const json& entry, std::string_view key, double fallback) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_number() ? it->get<double>() : fallback;
}

} // namespace

// Tries the corners in a fixed order and takes the first that hides no data. If all four hide
// some, it takes the one where the fewest ninths of the legend lie over data. Without a test for
// covered data the answer is the top right.
std::string_view best_legend_corner(double x, double y, double w, double h, double lw, double lh,
                                    const std::function<bool(const CoverBox&)>& covers_data) {
    static constexpr std::string_view kCorners[] = {"top_right", "top_left", "bottom_left", "bottom_right"};
    if (!covers_data)
        return kCorners[0];
    const auto box_at = [&](std::string_view corner) {
        const auto [ox, oy] = legend_inset(corner, w, h, lw, lh);
        return CoverBox{x + ox, y + oy, x + ox + lw, y + oy + lh};
    };
    for (std::string_view corner : kCorners)
        if (!covers_data(box_at(corner)))
            return corner;
    std::string_view best = kCorners[0];
    // At most nine cells can be hidden, so starting at 10 makes the first corner a candidate at
    // once. On a tie the earlier corner stays: counts of 4, 2, 2 and 5 choose the top left.
    int fewest = 10;
    for (std::string_view corner : kCorners) {
        const CoverBox box = box_at(corner);
        int hidden = 0;
        // Cuts the legend box into three by three cells and tests each. For a legend 30 mm wide,
        // the middle column covers the part from 10 to 20 mm.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                hidden += covers_data({box.left + lw * i / 3, box.top + lh * j / 3,
                                       box.left + lw * (i + 1) / 3, box.top + lh * (j + 1) / 3})
                              ? 1
                              : 0;
        if (hidden < fewest) {
            fewest = hidden;
            best = corner;
        }
    }
    return best;
}

// Appends one node to `children` and one box to `entries` for each legend or colour bar call.
// `entries` should already hold the boxes of whatever the bars must clear, such as axis labels,
// because a bar sees just the boxes recorded before it.
Status place_plot_decorations(Interpreter& interp, const Object& material, const ArgMap& args,
                              const PlotFrame& frame, json& children, json& entries,
                              const std::function<bool(const CoverBox&)>& covers_data) {
    const PlotArea& area = frame.area;
    const double x = area.x, y = area.y, w = area.width, h = area.height;
    for (const auto& [method, call] : material.layers) {
        if (method != "legend" && method != "colorbar")
            continue;
        QV_TRY_ASSIGN(ArgMap options, decoration_options(interp, args, frame, method, call));
        const bool manual = manual_position(options);
        json node;
        json entry;
        if (method == "legend") {
            // The resolved options serve as the style too, so colours and font sizes of the legend
            // part reach the labels.
            QV_TRY_ASSIGN(node, build_legend_of(interp, material, options, options,
                                                legend_layers(material, frame.layers, options)));
            bool overflow = false;
            if (manual) {
                const Point at =
                    read_length_pair_arg(options, "position", {0, 0}, interp.default_unit, interp.layout_dpi);
                place_node_at_anchor(node, x + at.x, y + at.y, 0, 0);
            } else {
                const double lw = node_number(node, "width"), lh = node_number(node, "height");
                // An explicit position is used even where it covers data; the search for a free
                // corner runs just when the options name none.
                const std::string position =
                    find_attr(options, "position") != nullptr
                        ? get_text_attr(options, "position", "top_right")
                        : std::string(best_legend_corner(x, y, w, h, lw, lh, covers_data));
                const auto [ox, oy] = legend_inset(position, w, h, lw, lh);
                place_node_at_anchor(node, x + ox, y + oy, 0, 0);
                // A legend larger than the plot area in either direction is flagged for the layout
                // check. A place given by hand is not tested here.
                overflow = node_number(node, "width") > w || node_number(node, "height") > h;
            }
            entry = named_box_bounds(node, "legend");
            entry["overflow_data_area"] = overflow;
        } else {
            ColorScale given;
            const ColorScale* scale = colorbar_scale(material, frame.layers, options, given);
            if (scale == nullptr) {
                Diagnostic missing =
                    runtime_error(interp, "E_PLOT", "colorbar 需要本图表具有颜色映射的图层", material.loc);
                // A bar that names its layer is wrong at its own call; one that names none, in the plot.
                return find_attr(options, "_0") != nullptr
                           ? relocate_plot_diagnostic(std::move(missing), options)
                           : missing;
            }
            const std::string side = get_text_attr(options, "position", "right");
            const bool side_horizontal = side == "bottom" || side == "top";
            const bool horizontal =
                get_text_attr(options, "orientation", side_horizontal ? "horizontal" : "vertical") ==
                "horizontal";
            // A bar without a length of its own runs along the whole side of the plot area it is
            // parallel to.
            auto bar = build_colorbar(interp, material, options, frame.style, *scale, horizontal ? w : h);
            if (!bar.ok())
                return relocate_plot_diagnostic(std::move(bar).error(), options);
            node = std::move(*bar);
            const double gap = style_length_or(interp, options, "gap", 2.4);
            // How far the decorations placed so far reach beyond the plot area (legends never count). On
            // the right only what stands beside the area counts (a right-hand axis, an angle label), not
            // the end of a horizontal axis's labels below or above it.
            double L = 0, T = 0, B = 0, R = 0;
            for (const json& placed : entries) {
                if (!placed.is_object())
                    continue;
                const auto name = placed.find("name");
                if (name != placed.end() && name->is_string() &&
                    name->get_ref<const std::string&>() == "legend")
                    continue;
                // A missing side falls back to the edge of the plot area itself and so adds 0. The
                // four values start at 0, so a box inside the area does not pull them back.
                grow(L, x - entry_number_or(placed, "left", x));
                grow(T, y - entry_number_or(placed, "top", y));
                grow(B, entry_number_or(placed, "bottom", y + h) - (y + h));
                // The box has to overlap the plot area's height to count at the right. A missing
                // top or bottom fails the test and leaves `R` as it is.
                if (entry_number_or(placed, "top", y + h) < y + h && entry_number_or(placed, "bottom", y) > y)
                    grow(R, entry_number_or(placed, "right", x + w) - (x + w));
            }
            const json& size = node["_barSize"];
            const json& offset = node["_barOffset"];
            const auto item = [](const json& pair, std::size_t i) {
                return pair.is_array() && pair.size() > i && pair[i].is_number() ? pair[i].get<double>()
                                                                                 : 0.0;
            };
            const double bw = item(size, 0), bh = item(size, 1), ox = item(offset, 0), oy = item(offset, 1);
            std::optional<std::pair<double, double>> at;
            if (manual) {
                const Point given =
                    read_length_pair_arg(options, "position", {0, 0}, interp.default_unit, interp.layout_dpi);
                at = std::pair{given.x, given.y};
            }
            const auto [X, Y] = colorbar_bar_origin(side, at, x, y, w, h, {L, T, B, R}, gap, bw, bh);
            // The computed origin is for the bar itself, while the node also holds the labels
            // around it. With a bar due at x = 100 and an offset of 8, the node is placed at 92.
            place_node_at_anchor(node, X - ox, Y - oy, 0, 0);
            entry = named_box_bounds(node, "colorbar");
            entry["tick_overlap"] = node.contains("_tick_overlap") ? node["_tick_overlap"] : json(nullptr);
            entry["long_label"] = node.contains("_long_label") ? node["_long_label"] : json(nullptr);
        }
        entry["manual"] = manual;
        // Recorded once the place is final, so that the next bar on this side stacks beyond this
        // one and the layout check sees the real box.
        entries.push_back(std::move(entry));
        children.push_back(std::move(node));
    }
    return ok_status();
}

// Widens the margins in `m` so that the colour bars fit. `m`, `n` and `reach` share one order:
// left, top, right, bottom. Margins grow but do not shrink, and bars placed by hand ask for no
// room.
Status grow_colorbar_margins(Interpreter& interp, const Object& material, const ArgMap& args,
                             const PlotFrame& frame, PlotLayoutMode mode, std::span<double, 4> m,
                             std::span<const double, 4> n, double right_axes) {
    // How far the decorations reach beyond the plot area on each side (left, top, right, bottom) before
    // the next bar there: the placement stacks the bars of one side outwards in call order, each beyond
    // the ones before it, so each side makes room for all of its bars.
    double reach[4] = {n[0] - 1, n[1] - 1, right_axes, n[3] - 1};
    for (const auto& [method, call] : material.layers) {
        if (method != "colorbar" || manual_position(call))
            continue;
        QV_TRY_ASSIGN(ArgMap options, decoration_options(interp, args, frame, method, call));
        ColorScale given;
        const ColorScale* scale = colorbar_scale(material, frame.layers, options, given);
        if (scale == nullptr)
            continue; // the placement reports it
        // The bar is built just to be measured. Its reach across the side depends on thickness,
        // labels and title, and is read from the finished node.
        QV_TRY_ASSIGN(json bar, build_colorbar_for_call(interp, material, options, frame.style, *scale));
        const std::string position = get_text_attr(options, "position", "right");
        const double gap = style_length_or(interp, options, "gap", 2.4);
        const double bar_width = node_number(bar, "width"), bar_height = node_number(bar, "height");
        // A position other than left, top or bottom counts as the right, matching the default. At
        // the left and right the bar's width decides the depth, at the top and bottom its height.
        const int side = position == "left" ? 0 : position == "top" ? 1 : position == "bottom" ? 3 : 2;
        const double depth = side == 0 || side == 2 ? bar_width : bar_height;
        double before = reach[side];
        if (side == 2) {
            // The basic layout keeps 3 mm more beside a default right-hand bar.
            const bool plain_default =
                mode == PlotLayoutMode::Basic && find_attr(options, "length") == nullptr &&
                std::abs(style_length_or(interp, options, "thickness", 3.0) - 3) < 1e-8 &&
                std::abs(gap - 2.4) < 1e-8 && get_text_attr(options, "notation", "plain") == "plain" &&
                find_attr(options, "label_offset") == nullptr;
            grow(before, plain_default ? 3.0 : 0.0);
        }
        // The margin must hold what is already there, the gap, the bar and 1 mm at the outer edge.
        // A plain right-hand bar 12 mm deep in the basic layout, with no axes there, needs 2.4 + 3
        // + 12 + 1 = 18.4.
        grow(m[side], gap + before + depth + 1);
        // Moves the start for the next bar on this side outwards. The extra 3 mm and the outer 1
        // mm are not carried along: after a first bar 12 mm deep with nothing before it, the
        // second starts from 14.4.
        reach[side] += gap + depth;
    }
    return ok_status();
}

namespace {

// A missing or null flag reads as false, which covers colour bar entries whose node carried no
// such member.
bool entry_flag(const json& entry, std::string_view key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_boolean() && it->get<bool>();
}

// Warnings go to the place that "__placement_origin" records, either as a site or as a map with a
// `loc`. If it is missing or does not parse, the location of the plot object is used.
Loc warning_location(const Object& material, const ArgMap& args) {
    const Value* origin = find_attr(args, "__placement_origin");
    if (origin == nullptr)
        return material.loc;
    if (const SiteValue* site = origin->if_site())
        return site->loc;
    const ArgMap* fields = origin->if_map();
    const Value* loc = fields != nullptr ? find_attr(*fields, "loc") : nullptr;
    if (loc == nullptr)
        return material.loc;
    auto parsed = loc_from_json(value_to_json(*loc));
    return parsed.ok() ? *parsed : material.loc;
}

} // namespace

void note_unusable_exponent(Interpreter& interp, const Object& material, const ArgMap& args,
                            std::string_view name, const ArgMap& options, double lo, double hi) {
    const std::optional<double> given = find_number_attr(options, "exponent");
    if (!given || get_text_attr(options, "notation", "plain") != "offset")
        return;
    // The exponent actually used is computed the same way as for the labels. If it equals the
    // given one there is nothing to report; otherwise the given one was replaced, and the warning
    // names both.
    const std::int32_t used = axis_offset_exponent(options, lo, hi);
    if (static_cast<double>(used) == *given)
        return;
    push_warning_once_owned(interp, "W_PLOT_LAYOUT",
                            fmt::format("{} exponent {} 使刻度数值溢出；已改用数据自身的指数 {}", name,
                                        util::format_number(*given), used),
                            warning_location(material, args));
}

// Translates the recorded boxes and the plot's arguments into plain facts, lets
// plot_layout_findings judge them, and turns each finding into a warning. It changes neither the
// nodes nor the boxes.
void check_plot_layout(Interpreter& interp, const Object& material, const ArgMap& args, const json& entries,
                       double width, double height, bool fixed,
                       const std::function<bool(const CoverBox&)>& covers_data,
                       std::span<const TurnedBox> turned) {
    // Looks up turned boxes by name. The map refers to `turned` and does not copy it; if a name
    // occurs twice, the first box is kept.
    std::unordered_map<std::string_view, const TurnedBox*> turned_by_name;
    for (const TurnedBox& box : turned)
        turned_by_name.emplace(box.name, &box);
    std::vector<DecorationBox> boxes;
    if (entries.is_array()) {
        boxes.reserve(entries.size());
        for (const json& entry : entries) {
            DecorationBox box;
            if (entry.is_object()) {
                const auto name = entry.find("name");
                if (name != entry.end() && name->is_string())
                    box.name = name->get<std::string>();
                box.left = entry_number_or(entry, "left", 0.0);
                box.top = entry_number_or(entry, "top", 0.0);
                box.right = entry_number_or(entry, "right", 0.0);
                box.bottom = entry_number_or(entry, "bottom", 0.0);
                box.overflow_data_area = entry_flag(entry, "overflow_data_area");
                box.tick_overlap = entry_flag(entry, "tick_overlap");
                box.long_label = entry_flag(entry, "long_label");
                box.manual = entry_flag(entry, "manual");
                // The data test runs for legends alone, and just when a test was given. Other
                // boxes keep their default for this flag.
                box.covers_data = box.name == "legend" && covers_data &&
                                  covers_data({box.left, box.top, box.right, box.bottom});
                if (const auto found = turned_by_name.find(box.name); found != turned_by_name.end())
                    box.corners = found->second->corners;
            }
            // An entry that is no object still adds a default box, so the boxes match the entries
            // one for one.
            boxes.push_back(std::move(box));
        }
    }
    PlotLayoutFacts facts;
    facts.width = width;
    facts.height = height;
    facts.fixed = fixed;
    facts.has_margins = find_attr(args, "margins") != nullptr;
    facts.cartesian = get_text_attr(args, "projection", "cartesian") == "cartesian";
    // A plot area given as an object is checked by its requested `size`; the plot's own width and
    // height stand in when it names none.
    if (const Value* box = find_attr(args, "plot_area"); box != nullptr && box->is_object()) {
        const Point size = read_length_pair_arg(box->as_object()->read()->args, "size", {width, height},
                                                interp.default_unit, interp.layout_dpi);
        facts.plot_area_size = std::pair{size.x, size.y};
    }
    // Added axes at the top or bottom are passed on by name, so the check can tell them from those
    // at the sides. An axis without a side counts as right and is left out.
    for (const auto& [method, call] : material.layers)
        if (method == "add_axis") {
            const std::string side = get_text_attr(call, "side", "right");
            if (side == "top" || side == "bottom")
                facts.horizontal_axes.push_back(get_text_attr(call, "name", ""));
        }
    const std::vector<std::string> findings = plot_layout_findings(boxes, facts);
    if (findings.empty())
        return;
    const Loc loc = warning_location(material, args);
    for (std::string message : findings)
        push_warning_once_owned(interp, "W_PLOT_LAYOUT", std::move(message), loc);
}

// The last step for a plot node: first the legends and bars are placed, then the layout is
// checked, since the check needs the boxes that the placement adds. A failed placement returns
// before the check.
Status finish_plot_decorations(Interpreter& interp, const Object& material, const ArgMap& args,
                               const PlotFrame& frame, json& node, std::span<const PlotAxis> axes,
                               std::span<const TurnedBox> turned) {
    // One test of whether data lies under a box serves both the choice of a legend corner and the
    // later warning, so the two cannot disagree about the same box.
    const auto covers_data = [&](const CoverBox& box) {
        return cartesian_data_meets_box(frame.layers, axes, frame.area, box);
    };
    // Both arrays belong to the same node and are extended in place. Looking up the second key
    // does not move the first array, because the JSON object keeps its members in a std::map.
    QV_TRY(place_plot_decorations(interp, material, args, frame, node["children"], node["plotDecorations"],
                                  covers_data));
    check_plot_layout(interp, material, args, node["plotDecorations"], frame.width, frame.height,
                      frame.fixed_area, covers_data, turned);
    return ok_status();
}

} // namespace quivane::core
