#include "core/plot/builder/layer_drawing.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/assets/raster_image.hpp"
#include "core/color/color.hpp"
#include "core/model/bar_nodes.hpp"
#include "core/plot/builder/hatch.hpp"
#include "core/plot/builder/marker_nodes.hpp"
#include "core/plot/builder/plot_nodes.hpp"
#include "core/plot/colors/color_scale.hpp"
#include "core/plot/layers/grid_operations.hpp"
#include "core/plot/layers/plot_options.hpp"
#include "core/plot/scales/scale_transform.hpp"
#include "core/scene/stroke_style.hpp"
#include "core/util/memory_budget.hpp"
#include "core/util/number_text.hpp"
#include "core/util/numeric.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

using json = nlohmann::json;

namespace {

using util::kInf;
constexpr double kDefaultCapHalf = 1.5 * 25.4 / 72.0; // half of a 3 pt cap, in mm

// min and max that pass over a NaN operand.
double min_ignoring_nan(double a, double b) {
    return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
}
double max_ignoring_nan(double a, double b) {
    return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
}

// The mapping of one axis direction through one of its segments, with the transformed ends computed once:
// scale_value_to_range's formula, term for term.
struct SegmentMap {
    const PlotAxis* axis = nullptr;
    const AxisSegment* segment = nullptr;
    bool linear = true;
    bool baseline = false; // this direction is the layer's baseline direction
    double t_lo = 0.0, t_hi = 1.0;

    SegmentMap(const PlotAxis& a, const AxisSegment& s, bool is_baseline)
        : axis(&a), segment(&s), linear(a.scale == ScaleKind::Linear), baseline(is_baseline) {
        t_lo = transform(s.domain_lo);
        t_hi = transform(s.domain_hi);
    }
    double transform(double v) const { return linear ? v : scale_transform(axis->scale, v, axis->constant); }
    // Without clamping or the zero rule.
    double raw(double v) const {
        return (segment->range_end - segment->range_start) * ((transform(v) - t_lo) / (t_hi - t_lo)) +
               segment->range_start;
    }
    // Infinities clamped to the segment; a baseline 0 on a log axis at the bottom of the axis.
    double operator()(double v) const {
        if (v == -kInf)
            v = segment->domain_lo;
        else if (v == kInf)
            v = segment->domain_hi;
        else if (v == 0 && baseline && axis->scale == ScaleKind::Log)
            v = axis->domain_lo;
        return raw(v);
    }
    bool contains(double v) const { return segment->domain_lo <= v && v <= segment->domain_hi; }
};

// ---------------------------------------------------------------------------------------------------------
// Raster road.

bool raster_road_applies(const PreparedLayer& layer, const PlotAxis& x, const PlotAxis& y) {
    return layer.kind == "heatmap" && get_text_attr(layer.options, "mode", "raster") == "raster" &&
           x.segments.size() == 1 && y.segments.size() == 1 && x.scale == ScaleKind::Linear &&
           y.scale == ScaleKind::Linear && !x.reverse && !y.reverse &&
           find_attr(layer.options, "x_edges") == nullptr && find_attr(layer.options, "y_edges") == nullptr;
}

std::optional<json> raster_heatmap(const PreparedLayer& layer, const PlotAxis& x, const PlotAxis& y,
                                   double width, double height) {
    const std::vector<std::vector<double>> rows = value_rows_to_matrix(get_list_attr(layer.options, "z"));
    if (rows.empty())
        return std::nullopt;
    const bool lower = get_text_attr(layer.options, "origin", "lower") == "lower";
    std::optional<HeatmapPixels> pixels = heatmap_pixels(rows, layer.color_scale, lower);
    if (!pixels)
        return std::nullopt;
    const std::vector<double> extent = get_number_list_attr(layer.options, "extent");
    const double columns = static_cast<double>(pixels->width),
                 row_count = static_cast<double>(pixels->height);
    const double x0 = extent.size() == 4 ? extent[0] : 0.0, x1 = extent.size() == 4 ? extent[1] : columns;
    const double y0 = extent.size() == 4 ? extent[2] : 0.0, y1 = extent.size() == 4 ? extent[3] : row_count;
    const SegmentMap mx(x, x.segments.front(), false), my(y, y.segments.front(), false);
    const double px0 = mx.raw(x0), px1 = mx.raw(x1), py0 = my.raw(y0), py1 = my.raw(y1);

    json node = new_scene_node("image", px1 - px0, py0 - py1);
    node["x"] = finite_json(px0);
    node["y"] = finite_json(py1);
    node["mime"] = "image/png";
    // The pixels themselves: the drawing modules take them as they are, and only an SVG file writes
    // their PNG file.
    set_node_pixels(node, pixels->width, pixels->height, pixels->rgba);
    pixels->rgba = {};
    node["interpolation"] = "nearest";
    node["fit"] = "stretch";
    node["opacity"] = finite_json(get_number_attr(layer.options, "opacity", 1.0));
    json group = make_group_node(json::array({std::move(node)}), width, height);
    group["clip"] = json{{"x", 0}, {"y", 0}, {"width", finite_json(width)}, {"height", finite_json(height)}};
    return group;
}

// ---------------------------------------------------------------------------------------------------------
// Vector road.

struct Rect {
    double x_lo, x_hi, y_lo, y_hi;
};

std::vector<Point> mapped_points(std::span<const LayerPoint> points, const SegmentMap& mx,
                                 const SegmentMap& my) {
    std::vector<Point> out;
    out.reserve(points.size());
    for (const LayerPoint& p : points)
        out.push_back({mx(p.x), my(p.y)});
    return out;
}

bool all_finite(std::span<const Point> points) {
    return std::all_of(points.begin(), points.end(),
                       [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

double cap_half_length(const Interpreter& interp, const ArgMap& options) {
    if (const Value* cap = find_attr(options, "cap_size"))
        if (auto mm = length_to_mm(*cap, interp.default_unit, interp.layout_dpi))
            return *mm * 0.5;
    return kDefaultCapHalf;
}

// The caps of an error bar: for each end within the axes' domains, the ends of a stroke across the bar
// through it. Gives the number of caps written to `out`.
std::size_t error_bar_caps(const LayerShape& shape, const SegmentMap& mx, const SegmentMap& my, double half,
                           std::array<Point, 2 * kMaxErrorBarCaps>& out) {
    std::size_t caps = 0;
    for (const LayerPoint& p : shape.points) {
        if (caps == kMaxErrorBarCaps)
            break;
        if (!mx.contains(p.x) || !my.contains(p.y))
            continue;
        const double px = mx(p.x), py = my(p.y);
        const bool along_x = shape.detail == 1;
        out[2 * caps] = {along_x ? px : px - half, along_x ? py - half : py};
        out[2 * caps + 1] = {along_x ? px : px + half, along_x ? py + half : py};
        ++caps;
    }
    return caps;
}

void append_caps(std::string& d, std::span<const Point> caps) {
    for (std::size_t k = 0; k + 1 < caps.size(); k += 2) {
        d += 'M';
        util::append_number(d, caps[k].x);
        d += ',';
        util::append_number(d, caps[k].y);
        d += 'L';
        util::append_number(d, caps[k + 1].x);
        d += ',';
        util::append_number(d, caps[k + 1].y);
    }
}

} // namespace

json layer_shape_stroke(const PreparedLayer& layer, const LayerShape& shape, double dpi) {
    const bool as_line = strokes_as_line(layer, shape);
    if (layer.kind == "errorbar" && shape.detail != 0 && as_line) {
        const Value* style = find_attr(layer.options, "line_style");
        if (style != nullptr && value_to_text(*style) == "none") {
            ArgMap solid = layer.options;
            remove_attr(solid, "line_style");
            return build_stroke_style(solid, true, dpi, shape.stroke_width);
        }
    }
    return build_stroke_style(layer.options, as_line, dpi, shape.stroke_width);
}

namespace {

// The stroke styles of a layer's path shapes, built from its options once for each run of shapes that share
// a line width and the kind of their outline (all the bars of a layer are one run), the shape's colour set
// on a copy.
class LayerStrokes {
public:
    LayerStrokes(const PreparedLayer& layer, double dpi) : layer_(layer), dpi_(dpi) {}

    json style(const LayerShape& shape) {
        const Key key{strokes_as_line(layer_, shape), shape.detail != 0,
                      std::bit_cast<std::uint64_t>(shape.stroke_width)};
        if (!built_ || !(key == key_)) {
            style_ = layer_shape_stroke(layer_, shape, dpi_);
            key_ = key;
            built_ = true;
        }
        json out = style_;
        out["color"] = shape.stroke();
        return out;
    }

private:
    struct Key {
        bool as_line;
        bool detail;
        std::uint64_t width_bits;
        bool operator==(const Key&) const = default;
    };
    const PreparedLayer& layer_;
    double dpi_;
    bool built_ = false;
    Key key_{};
    json style_;
};

// The bars of a bar or histogram layer, or the error bars of an error-bar layer, that follow one another
// and look alike (one fill, outline, line width and opacity, and for error bars as many caps), held as one
// "bars" node (core/model/bar_nodes.hpp) instead of a path node each. A run of one bar stays a path node.
class BarRuns {
public:
    // The points of a bar as the node holds them: x, y pairs.
    struct Packed {
        std::array<double, 2 * kMaxBarPoints> values{};
        std::size_t size = 0;
        std::span<const double> view() const { return {values.data(), size}; }
        void add(const Point& p) {
            values[size++] = p.x;
            values[size++] = p.y;
        }
    };

    BarRuns(const PreparedLayer& layer, std::vector<json>& nodes)
        : nodes_(nodes), shape_(layer.kind == "errorbar" ? BarShape::ErrorBar : BarShape::Box),
          on_((layer.kind == "bar" || layer.kind == "hist" || layer.kind == "errorbar") &&
              (layer.options.empty() || !hatch_is_on(layer.options))) {}

    // Whether the shape is a bar that may stand in a run: four corners closed, nothing drawn besides; or
    // an error bar's two ends.
    bool takes(const LayerShape& shape, std::span<const Point> points) const {
        if (!on_ || shape.extra_rings)
            return false;
        if (shape_ == BarShape::ErrorBar)
            return !shape.closed && shape.detail != 0 && points.size() == 2;
        return shape.closed && shape.detail == 0 && points.size() == kBarCorners;
    }
    // Adds the bar to the run that the last node holds, if it looks alike; false when it starts its own.
    bool join(const LayerShape& shape, const Packed& points) {
        if (look_ == nullptr || run_ + 1 != nodes_.size() || points.size != first_.size ||
            !looks_alike(shape))
            return false;
        json& node = nodes_[run_];
        if (!is_bars_node(node))
            make_bars_node(node, shape_, first_.view());
        append_bar(node, points.view());
        return true;
    }
    // The last node is the path node of the bar: a run starts there.
    void started(const LayerShape& shape, const Packed& points) {
        run_ = nodes_.size() - 1;
        look_ = &shape;
        first_ = points;
    }

private:
    bool looks_alike(const LayerShape& shape) const {
        const LayerShape& look = *look_;
        const auto same_bits = [](double a, double b) {
            return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
        };
        return same_bits(shape.stroke_width, look.stroke_width) && same_bits(shape.opacity, look.opacity) &&
               (shape.paint == look.paint ||
                (shape.stroke() == look.stroke() && shape.fill() == look.fill()));
    }

    std::vector<json>& nodes_;
    BarShape shape_;
    bool on_;
    std::size_t run_ = 0;              // the index of the node holding the run
    const LayerShape* look_ = nullptr; // its first bar; null before the first run
    Packed first_;                     // the points of its first bar
};

// The nodes of one path shape (the path, then its hatch), or nothing when an outline point does not map.
// `cap_half` is half the length of an error bar's caps.
Status draw_path_shape(const Interpreter& interp, const PreparedLayer& layer, const LayerShape& shape,
                       const SegmentMap& mx, const SegmentMap& my, double width, double height,
                       double cap_half, LayerStrokes& strokes, MarkerBatcher& batch, BarRuns& bars) {
    // The shape's own points, read in place: a copy of a long line's points cost as much as the line.
    std::span<const LayerPoint> data = shape.points.view();
    std::vector<LayerPoint> extended;
    if (layer.kind == "ecdf" && !data.empty()) {
        // The step curve runs level out to both ends of the x domain: from 0 to 1, or for the complement
        // from 1 to 0 (a 0 has no place on a log axis).
        const bool complement = get_bool_attr(layer.options, "complementary", false);
        const double first = complement ? 1.0 : 0.0, last = complement ? 0.0 : 1.0;
        const bool before =
            (my.axis->scale != ScaleKind::Log || first > 0) && mx.axis->domain_lo < data.front().x;
        const bool after =
            (my.axis->scale != ScaleKind::Log || last > 0) && mx.axis->domain_hi > data.back().x;
        if (before || after) {
            extended.reserve(data.size() + 2);
            if (before)
                extended.push_back(LayerPoint{mx.axis->domain_lo, first});
            extended.insert(extended.end(), data.begin(), data.end());
            if (after)
                extended.push_back(LayerPoint{mx.axis->domain_hi, last});
            data = extended;
        }
    }
    std::vector<std::vector<Point>> rings;
    rings.push_back(mapped_points(data, mx, my));
    if (!all_finite(rings.front()))
        return ok_status();
    // A long line without holes or caps to add keeps its points as they are.
    const bool caps = layer.kind == "errorbar" && shape.detail != 0;
    std::array<Point, 2 * kMaxErrorBarCaps> cap_points;
    const std::size_t cap_count = caps ? error_bar_caps(shape, mx, my, cap_half, cap_points) : 0;
    const bool bar = bars.takes(shape, rings.front());
    BarRuns::Packed packed_bar;
    if (bar) {
        for (const Point& p : rings.front())
            packed_bar.add(p);
        for (std::size_t k = 0; k < 2 * cap_count; ++k)
            packed_bar.add(cap_points[k]);
        if (bars.join(shape, packed_bar))
            return ok_status();
    }
    const bool packed = !shape.extra_rings && !caps && rings.front().size() >= kPackedPolylinePoints;
    json node = make_polygon_path_node(rings.front(), shape.closed, shape.fill(), width, height,
                                       strokes.style(shape), packed);
    if (shape.extra_rings) {
        std::string& d = node["d"].get_ref<std::string&>();
        for (const std::vector<LayerPoint>& hole : *shape.extra_rings) {
            std::vector<Point> mapped = mapped_points(hole, mx, my);
            if (!all_finite(mapped)) // a hole that does not map is left out rather than written as NaN
                continue;
            append_polyline_data(d, mapped, true);
            rings.push_back(std::move(mapped));
        }
    }
    node["opacity"] = finite_json(shape.opacity);
    if (caps)
        append_caps(node["d"].get_ref<std::string&>(),
                    std::span<const Point>(cap_points.data(), 2 * cap_count));
    batch.add_node(std::move(node));
    if (bar)
        bars.started(shape, packed_bar);
    QV_TRY_ASSIGN(std::optional<json> hatch,
                  hatch_polygon_lines(interp, shape, rings, layer.options, width, height));
    if (hatch)
        batch.add_node(std::move(*hatch));
    return ok_status();
}

// The rectangles of one segment pair in which the layer is shown: the pair's own, or its parts that the
// layer's regions cover.
std::vector<Rect> pair_rectangles(const PreparedLayer& layer, const SegmentMap& mx, const SegmentMap& my) {
    const Rect clip{min_ignoring_nan(mx.segment->range_start, mx.segment->range_end),
                    max_ignoring_nan(mx.segment->range_start, mx.segment->range_end),
                    min_ignoring_nan(my.segment->range_start, my.segment->range_end),
                    max_ignoring_nan(my.segment->range_start, my.segment->range_end)};
    if (!layer.regions)
        return {clip};
    std::vector<Rect> out;
    for (const auto& [x0, x1, y0, y1] : *layer.regions) {
        const double mx0 = mx.raw(x0), mx1 = mx.raw(x1), my0 = my.raw(y0), my1 = my.raw(y1);
        const Rect r{max_ignoring_nan(min_ignoring_nan(mx0, mx1), clip.x_lo),
                     min_ignoring_nan(max_ignoring_nan(mx0, mx1), clip.x_hi),
                     max_ignoring_nan(min_ignoring_nan(my0, my1), clip.y_lo),
                     min_ignoring_nan(max_ignoring_nan(my0, my1), clip.y_hi)};
        if (r.x_lo < r.x_hi && r.y_lo < r.y_hi)
            out.push_back(r);
    }
    return out;
}

json clipped_group(json children, const Rect& r, double width, double height) {
    json group = make_group_node(std::move(children), width, height);
    group["clip"] = json{{"x", finite_json(r.x_lo)},
                         {"y", finite_json(r.y_lo)},
                         {"width", finite_json(r.x_hi - r.x_lo)},
                         {"height", finite_json(r.y_hi - r.y_lo)}};
    return group;
}

// The nodes of one segment pair in their order, markers outside the clip of the pair's rectangle.
json unclipped_markers_group(std::vector<json> nodes, const Rect& r, double width, double height) {
    json children = json::array();
    for (json& node : clip_runs_between_markers(
             std::move(nodes), [&](json run) { return clipped_group(std::move(run), r, width, height); }))
        children.push_back(std::move(node));
    return make_group_node(std::move(children), width, height);
}

} // namespace

std::optional<HeatmapPixels> heatmap_pixels(const std::vector<std::vector<double>>& rows,
                                            const std::optional<ArgMap>& color_scale, bool origin_lower) {
    if (rows.empty())
        return std::nullopt;
    const std::size_t height = rows.size(), width = rows.front().size();
    if (width == 0 || width > std::numeric_limits<std::uint32_t>::max() ||
        height > std::numeric_limits<std::uint32_t>::max() || width * height > kMaxImagePixels)
        return std::nullopt;
    const std::size_t bytes = width * height * 4;
    if (!util::memory_fits(bytes))
        return std::nullopt;
    HeatmapPixels out;
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.rgba.assign(bytes, 0);
    std::optional<CompiledColorScale> scale;
    if (color_scale)
        scale.emplace(*color_scale);
    for (std::size_t r = 0; r < height; ++r) {
        const std::size_t pixel_row = origin_lower ? height - 1 - r : r;
        const std::vector<double>& row = rows[r];
        for (std::size_t c = 0; c < width && c < row.size(); ++c) {
            const double v = row[c];
            if (!std::isfinite(v))
                continue;
            if (!scale)
                return std::nullopt;
            const std::optional<std::array<std::uint8_t, 4>> color = scale->rgba(v);
            if (!color)
                return std::nullopt;
            std::memcpy(&out.rgba[(pixel_row * width + c) * 4], color->data(), 4);
        }
    }
    return out;
}

Result<std::vector<json>> draw_cartesian_layer(const Interpreter& interp, const PreparedLayer& layer,
                                               const PlotAxis& x_axis, const PlotAxis& y_axis, double width,
                                               double height) {
    if (raster_road_applies(layer, x_axis, y_axis))
        if (std::optional<json> group = raster_heatmap(layer, x_axis, y_axis, width, height))
            return std::vector<json>{std::move(*group)};
    if (layer.deferred_cells) {
        PreparedLayer cells = layer;
        expand_heatmap_cells(cells);
        return draw_cartesian_layer(interp, cells, x_axis, y_axis, width, height);
    }

    const double cap_half = layer.kind == "errorbar" ? cap_half_length(interp, layer.options) : 0.0;
    std::vector<json> out;
    for (const AxisSegment& sx : x_axis.segments) {
        for (const AxisSegment& sy : y_axis.segments) {
            const SegmentMap mx(x_axis, sx, layer.baseline_axis == AxisDirection::X);
            const SegmentMap my(y_axis, sy, layer.baseline_axis == AxisDirection::Y);
            std::vector<json> nodes;
            MarkerBatcher batch(nodes, width, height, layer.shapes.size() + layer.markers.count());
            LayerStrokes strokes(layer, interp.layout_dpi);
            BarRuns bars(layer, nodes);
            for (const LayerShape& shape : layer.shapes) {
                if (shape.marker()) {
                    const LayerPoint& p = shape.points[0];
                    if (mx.contains(p.x) && my.contains(p.y))
                        batch.add_marker(shape, mx(p.x), my(p.y));
                    continue;
                }
                QV_TRY(draw_path_shape(interp, layer, shape, mx, my, width, height, cap_half, strokes, batch,
                                       bars));
            }
            for (std::size_t i = 0; i < layer.markers.count(); ++i) {
                const LayerPoint& p = layer.markers.points[i];
                if (mx.contains(p.x) && my.contains(p.y))
                    batch.add_marker(layer.markers, i, mx(p.x), my(p.y));
            }
            const std::vector<Rect> rects = pair_rectangles(layer, mx, my);
            if (!layer.regions && rects.size() == 1 && has_points_node(nodes)) {
                out.push_back(unclipped_markers_group(std::move(nodes), rects.front(), width, height));
                out.back()["statistics"] = layer.statistics;
                continue;
            }
            for (std::size_t i = 0; i < rects.size(); ++i) {
                const Rect& r = rects[i];
                json children = json::array();
                auto& items = children.get_ref<json::array_t&>();
                if (i + 1 == rects.size())
                    items.assign(std::make_move_iterator(nodes.begin()),
                                 std::make_move_iterator(nodes.end()));
                else
                    items.assign(nodes.begin(), nodes.end());
                json group = clipped_group(std::move(children), r, width, height);
                group["statistics"] = layer.statistics;
                out.push_back(std::move(group));
            }
        }
    }
    return out;
}

} // namespace quivane::core
