/*
 * Builds one PreparedLayer from a plot call. build_plot_layer copies the arguments, renames them
 * to common keys, settles colours, line width and opacity into a LayerFrame, and hands frame and
 * layer to the builder for the kind. The order of its steps matters, since later steps and the
 * builders read keys that earlier ones moved or inserted. Around it stand the pieces that layers
 * are made of: a point list that stores a single point without allocating, paints held by shared
 * pointer, the automatic colour range, and column checks whose errors point at the argument
 * concerned.
 */
#include "core/plot/layers/prepared_layer.hpp"
#include "core/engine/operators.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "core/model/object.hpp"
#include "core/plot/layers/layer_kinds.hpp"
#include "core/plot/layers/plot_options.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/argument_location.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

// ---------------------------------------------------------------------------------------------------------
// Point lists.

PointList::PointList(std::initializer_list<LayerPoint> points) : one_{} {
    // A capacity of 1 means that the point lives in one_; anything larger means that heap_ owns a
    // block. The other members rely on this rule to tell which of the two is in use, so a list of
    // at most one point needs no allocation.
    reserve(points.size());
    for (const LayerPoint& p : points)
        push_back(p);
}

PointList::PointList(const PointList& other) : one_{} {
    reserve(other.size_);
    // reserve does not change the size, so the points are copied first and size_ is set
    // afterwards. The copy gets room for the points in use, not for the source's spare capacity.
    std::copy(other.begin(), other.end(), data());
    size_ = other.size_;
}

PointList::PointList(PointList&& other) noexcept : size_(other.size_), cap_(other.cap_), one_(other.one_) {
    // The heap block changes owner. Resetting the source's capacity to 1 below marks it as inline,
    // so that a later release of it does not free the block now held here.
    if (other.cap_ > 1)
        heap_ = other.heap_;
    other.size_ = 0;
    other.cap_ = 1;
}

PointList& PointList::operator=(const PointList& other) {
    if (this != &other) {
        // The copy is complete before this list is touched, so a failed allocation leaves the old
        // points in place.
        PointList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PointList& PointList::operator=(PointList&& other) noexcept {
    if (this != &other) {
        // The old block has to go before heap_ and cap_ are overwritten, as they are the only
        // record of it. The self-assignment check above keeps this from freeing the very points to
        // be moved.
        release();
        size_ = other.size_;
        cap_ = other.cap_;
        if (other.cap_ > 1)
            heap_ = other.heap_;
        else
            one_ = other.one_;
        other.size_ = 0;
        other.cap_ = 1;
    }
    return *this;
}

// Blocks go back with their size: the memory budget counts the sizes asked for, and an unsized delete
// gives back malloc's (larger) usable size, so the count would drift low with every point list freed.
void PointList::release() noexcept {
    if (cap_ > 1)
        ::operator delete (heap_, std::size_t{cap_} * sizeof(LayerPoint));
    // Leaves a valid empty inline list, so the object can be filled again and a second release
    // frees nothing.
    cap_ = 1;
    size_ = 0;
    one_ = {};
}

void PointList::reserve(std::size_t count) {
    if (count <= cap_)
        return;
    // The capacity is stored in 32 bits; a larger count would be cut off by the cast below and no
    // longer match the block.
    if (count > std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    auto* fresh = static_cast<LayerPoint*>(::operator new(count * sizeof(LayerPoint)));
    // Allocation comes before any change, so a throw leaves the list intact. The old points are
    // then copied while data() still finds them, and the old block is freed with its old capacity;
    // only after that may heap_ and cap_ change.
    std::memcpy(fresh, data(), size_ * sizeof(LayerPoint));
    if (cap_ > 1)
        ::operator delete (heap_, std::size_t{cap_} * sizeof(LayerPoint));
    heap_ = fresh;
    cap_ = static_cast<std::uint32_t>(count);
}

void PointList::push_back(LayerPoint point) {
    // The capacity grows 1, 4, 8, 16 and so on, so that a long run of appends copies each point
    // only a few times on average. The point is taken by value, which lets a caller append an
    // element of this same list even when the block is replaced.
    if (size_ == cap_)
        reserve(std::max<std::size_t>(4, std::size_t{cap_} * 2));
    data()[size_++] = point;
}

// ---------------------------------------------------------------------------------------------------------
// Records and shared operations.

ShapePaintRef make_shape_paint(nlohmann::json fill, std::string stroke, std::optional<std::string> marker) {
    auto paint = std::make_shared<ShapePaint>();
    paint->fill = std::move(fill);
    paint->stroke = std::move(stroke);
    paint->marker = std::move(marker);
    return paint;
}

bool strokes_as_line(const PreparedLayer& layer, const LayerShape& shape) {
    // The rings of a contour may be closed and still count as lines, whereas closed shapes of
    // other kinds do not.
    return !shape.closed || layer.kind == "contour";
}

// Completes vmin and vmax from the data and keeps an end that is already given. The scale stays as
// it was when both ends are given, when the norm is "boundary", or when no value is usable.
void fill_auto_color_range(ColorScale& scale, std::span<const double> values) {
    const bool has_lo = find_number_attr(scale, "vmin").has_value();
    const bool has_hi = find_number_attr(scale, "vmax").has_value();
    const std::string norm = get_text_attr(scale, "norm", "linear");
    if ((has_lo && has_hi) || norm == "boundary")
        return;
    const bool log = norm == "log";
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (double v : values) {
        // A logarithmic scale has no place for zero or negative values, so they must not pull the
        // lower end down.
        if (!std::isfinite(v) || (log && !(v > 0)))
            continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Without a usable value lo is still +infinity and hi -infinity, and nothing is written.
    if (!(lo <= hi))
        return;
    // A single distinct value would give a range of zero width. The value 5 becomes 4.5..5.5 on a
    // linear scale and 2.5..10 on a logarithmic one.
    if (lo == hi) {
        lo = log ? lo / 2 : lo - 0.5;
        hi = log ? hi * 2 : hi + 0.5;
    }
    double vmin = has_lo ? get_number_attr(scale, "vmin", lo) : lo;
    double vmax = has_hi ? get_number_attr(scale, "vmax", hi) : hi;
    // One end given beyond the data: the other end keeps a range one unit (a decade) wide.
    if (!(vmin < vmax)) {
        // Only one end can be given here, since the case of both returned at the top. A vmin of 10
        // over data from 2 to 8 gives a vmax of 11, or 100 on a logarithmic scale.
        if (has_lo)
            vmax = log ? vmin * 10 : vmin + 1;
        else
            vmin = log ? vmax / 10 : vmax - 1;
    }
    insert_attr(scale, "vmin", Value::number(vmin));
    insert_attr(scale, "vmax", Value::number(vmax));
}

LayerShape new_layer_shape(PointList points, bool closed, nlohmann::json fill, std::string_view stroke,
                           double stroke_width, double opacity) {
    LayerShape shape;
    shape.points = std::move(points);
    shape.paint = make_shape_paint(std::move(fill), std::string(stroke));
    shape.stroke_width = stroke_width;
    shape.opacity = opacity;
    shape.closed = closed;
    return shape;
}

LayerShape LayerMarkers::shape(std::size_t i) const {
    LayerShape out;
    // One point fits the inline slot of the list, so turning a marker into a shape allocates no
    // block for its points.
    out.points.push_back(points[i]);
    out.paint = paint_of(i);
    out.stroke_width = stroke_width;
    out.marker_size = size_of(i);
    out.opacity = opacity_of(i);
    return out;
}

void push_warning_once(Interpreter& interp, std::string_view code, std::string_view message, Loc loc) {
    record_warning(interp, runtime_error(interp, code, message, loc));
}

void push_warning_once_owned(Interpreter& interp, std::string_view code, std::string&& message, Loc loc) {
    record_warning(interp, runtime_error_owned(interp, code, std::move(message), loc));
}

std::optional<std::pair<double, double>> finite_min_max(std::span<const double> values) {
    std::optional<std::pair<double, double>> out;
    for (double v : values) {
        // Skipping NaN and infinities here means that the result is empty, not an infinite pair,
        // when no finite value exists.
        if (!std::isfinite(v))
            continue;
        if (!out)
            out = std::pair{v, v};
        else
            out = std::pair{std::min(out->first, v), std::max(out->second, v)};
    }
    return out;
}

namespace {

// Where the samples of a layer kind that reads `values` go, for a call that wrote them as point data.
std::string_view samples_of(std::string_view kind) {
    if (kind == "hist")
        return "直方图的样本写在 values 中";
    if (kind == "ecdf")
        return "ECDF 的样本写在 values 中";
    if (kind == "boxplot")
        return "箱线图的样本写在 values 中";
    if (kind == "violin")
        return "小提琴图的样本写在 values 中";
    if (kind == "bar")
        return "柱的高度写在 values 中，位置写在 positions 中";
    // An empty text means that there is no hint for this kind, and require_number_column then
    // falls back to its general message.
    return {};
}

} // namespace

Result<std::vector<double>> require_number_column(Interpreter& interp, const ArgMap& args,
                                                  std::string_view key, Loc loc, std::string_view kind) {
    std::vector<double> numbers = get_number_list_attr(args, key);
    // An empty result covers several causes, so everything below only works out which E_DATA
    // message fits and which argument it should point at.
    if (!numbers.empty())
        return numbers;
    // Missing, empty or no list at all: each says so, the last at the argument.
    const Value* given = find_attr(args, key);
    if (given == nullptr) {
        // Samples written as point data (`hist(x = …)`): the message says where they go, at what was written.
        const std::string_view samples = key == "values" ? samples_of(kind) : std::string_view();
        for (std::string_view written : {"x", "y"}) {
            if (samples.empty() || find_attr(args, written) == nullptr)
                continue;
            return relocate_diagnostic_to_argument(
                runtime_error_owned(interp, "E_DATA",
                                    fmt::format("{} 数据数组不能为空：缺少参数 {}；{}，不写在 {} 中", key,
                                                key, samples, written),
                                    loc),
                args, written);
        }
        return runtime_error_owned(interp, "E_DATA",
                                   fmt::format("{} 数据数组不能为空：缺少参数 {}", key, key), loc);
    }
    if (given->follow_measured().is_list())
        return relocate_diagnostic_to_argument(
            runtime_error_owned(interp, "E_DATA", fmt::format("{} 数据数组不能为空", key), loc), args, key);
    std::string message =
        fmt::format("{} 数据数组不能为空：需要数值列表，收到{}", key, describe_given_value(*given));
    // A whole table where one of its columns was meant: say how a column is picked, with the table's own
    // names.
    if (const Dict* table = given->follow_measured().if_dict(); table != nullptr && !table->empty()) {
        // The example column is the table's first one unless a column has the same name as the
        // key: for key "x" and columns t, x and y the message suggests d["x"].
        std::string_view column = table->begin()->first;
        std::string names;
        std::size_t shown = 0;
        for (const auto& entry : *table) {
            if (entry.first == key)
                column = entry.first;
            // At most eight names are listed, but the loop goes on, both to find a column named
            // like the key and to learn whether an ellipsis is needed.
            if (shown < 8)
                names += (shown == 0 ? "" : "、") + entry.first;
            ++shown;
        }
        if (shown > 8)
            names += "…";
        message += fmt::format("；表格（table() 的结果）是以列名为键的字典，请取其中一列，如 {} = "
                               "d[\"{}\"]（d 为该表格；列：{}）",
                               key, column, names);
    }
    return relocate_diagnostic_to_argument(runtime_error_owned(interp, "E_DATA", std::move(message), loc),
                                           args, key);
}

ArgMap axis_object_options(const ArgMap& args, std::string_view key) {
    const Value* stored = find_attr(args, key);
    if (stored == nullptr || !stored->is_object())
        return {};
    auto object = stored->as_object()->read();
    // The changes below go into this copy, so the object itself keeps its options and other plots
    // that use it are not affected.
    ArgMap copy = object->args;
    // The colour gets a key of its own because axis_text_color does not look for a plain "color"
    // in the axis options. The object's "color" goes before its "line_color".
    if (object->kind == "axis") {
        if (const Value* color = find_attr(copy, "color"))
            insert_attr(copy, "__axis_text_color", *color);
        else if (const Value* line = find_attr(copy, "line_color"))
            insert_attr(copy, "__axis_text_color", *line);
    }
    // Font files named by an option object are found beside the document that made the object.
    for (std::string_view family : {"font_family", "tick_font_family"})
        if (auto it = copy.find(family); it != copy.end())
            it->second = resolve_font_paths(it->second, object->file);
    return copy;
}

double LayerFrame::turn() const {
    // A full turn in the plot's angle unit: 2π when it is "rad", and 360 for any other text.
    return get_text_attr(plot_args, "angle_unit", "deg") == "rad" ? 6.283185307179586 : 360.0;
}

// ---------------------------------------------------------------------------------------------------------
// The frame.

namespace {

constexpr const char* kSeriesColors[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                         "#E69F00", "#56B4E9", "#000000"};
// 0.6 pt in millimetres, at 72 pt to the inch: about 0.212.
constexpr double kDefaultLineWidthMm = 0.6 * 25.4 / 72.0;

void move_key(ArgMap& args, std::string_view from, std::string to) {
    // A missing key is simply passed over, so callers can move optional keys without checking for
    // them first.
    if (auto moved = remove_attr(args, from))
        insert_attr(args, std::move(to), std::move(*moved));
}

std::string default_color(const ArgMap& style, std::size_t index) {
    const Value* colors = find_attr(style, "colors");
    // Only a list that is not empty replaces the built-in colours, which also keeps the modulo
    // below from dividing by zero.
    if (colors != nullptr && colors->is_list() && !colors->as_list().empty()) {
        const List& items = colors->as_list();
        return value_to_text(items[index % items.size()]);
    }
    // The 7 is the length of kSeriesColors and has to change together with it. Colours repeat
    // after that: index 8 gives 8 % 7 = 1, the second colour.
    return kSeriesColors[index % 7];
}

} // namespace

Result<PreparedLayer> build_plot_layer(Interpreter& interp, std::string_view kind, const ArgMap& call_args,
                                       std::size_t index, const ArgMap& style, std::string_view projection,
                                       const ArgMap& plot_args, Loc loc) {
    PreparedLayer layer;
    layer.kind = std::string(kind);
    layer.options = call_args;
    // An alias of the layer's own options: what is renamed or inserted below is what the builders
    // read later, while call_args stays as written.
    ArgMap& args = layer.options;

    // 1. Polar keys become the cartesian ones; a radar layer places its values at the category indexes.
    if (projection == "polar") {
        move_key(args, "theta", "x");
        move_key(args, "r", "y");
        move_key(args, "theta_edges", "x_edges");
        move_key(args, "r_edges", "y_edges");
        move_key(args, "thetaerr", "xerr");
        move_key(args, "rerr", "yerr");
    } else if (projection == "radar") {
        QV_TRY_ASSIGN(auto values, require_number_column(interp, args, "values", loc));
        List xs;
        xs.reserve(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            xs.push_back(Value::number(static_cast<double>(i)));
        // Copied before the insertions, so that no pointer into the map is held while the map
        // changes. Three values get the x positions 0, 1 and 2.
        Value y = *find_attr(args, "values");
        insert_attr(args, "x", Value::list(std::move(xs)));
        insert_attr(args, "y", std::move(y));
    }

    // A bar given as x/y data (theta/r in a polar plot): the positions along the bars' base and their
    // values, as `positions` and `values` would give them.
    if (kind == "bar" && find_attr(args, "values") == nullptr && find_attr(args, "positions") == nullptr) {
        // Step 1 has already turned theta and r into x and y, so these names serve polar plots
        // too. The orientation swaps the two keys only outside polar and radar plots.
        const bool across = projection != "polar" && projection != "radar" &&
                            get_text_attr(args, "orientation", "vertical") == "horizontal";
        move_key(args, across ? "y" : "x", "positions");
        move_key(args, across ? "x" : "y", "values");
    }

    // 2. Colours.
    const bool color_given = find_attr(args, "color") != nullptr ||
                             find_attr(args, "border_color") != nullptr ||
                             find_attr(args, "line_color") != nullptr;
    const std::string fallback = default_color(style, index);
    layer.color = get_text_attr(args, "color", fallback);
    if (find_attr(args, "color") == nullptr)
        insert_attr(args, "color", Value::text(layer.color));
    // The colours fall back in a chain: the border takes the layer colour, and the line takes the
    // border colour. The fill skips the chain and falls back to the layer colour directly.
    const std::string border_color = get_text_attr(args, "border_color", layer.color);
    std::string line_color = get_text_attr(args, "line_color", border_color);
    nlohmann::json fill = find_attr(args, "fill") != nullptr ? value_to_json(*find_attr(args, "fill"))
                                                             : nlohmann::json(layer.color);

    // 3. Line width: the plot style's, then the layer's border and line widths.
    double line_width = kDefaultLineWidthMm;
    // Each call that finds a usable length overwrites the width, so the last one wins. With 0.3 mm
    // in the style, a border width of 0.5 mm and no line width, the result is 0.5 mm. A value that
    // is no length leaves the earlier width in place.
    auto take_width = [&](const ArgMap& map, std::string_view key) {
        if (const Value* v = find_attr(map, key))
            if (auto mm = length_to_mm(*v, interp.default_unit, interp.layout_dpi))
                line_width = *mm;
    };
    take_width(style, "line_width");
    take_width(args, "border_width");
    take_width(args, "line_width");

    // 4. Opacity; a per-point list is read by the marker pass.
    double opacity = kind == "band" || kind == "area" ? 0.2 : 1.0;
    if (const Value* v = find_attr(args, "opacity"); v != nullptr && v->follow_measured().is_number()) {
        opacity = v->follow_measured().as_number().value;
        // Written as a negated range test so that NaN, which fails every comparison, is rejected
        // as well.
        if (!(opacity >= 0.0 && opacity <= 1.0))
            return runtime_error(interp, "E_PLOT", "opacity 须在 0 到 1 之间", loc);
    }

    // 5, 6, 7. Axes, colour scale, orientation.
    layer.x_axis = get_text_attr(args, "x_axis", "x");
    layer.y_axis = get_text_attr(args, "y_axis", "y");
    // The layer takes its own copy of the scale's options, so filling in a range on it does not
    // alter the scale object.
    if (const Value* scale = find_attr(args, "color_scale"); scale != nullptr && scale->is_object())
        layer.color_scale = scale->as_object()->read()->args;
    const bool horizontal = get_text_attr(args, "orientation", "vertical") == "horizontal";

    // The line colour and the fill are moved into the frame, so the two local variables must not
    // be read after this.
    LayerFrame frame{interp,          kind,       projection, plot_args,  loc,        std::move(line_color),
                     std::move(fill), line_width, opacity,    horizontal, color_given};

    // 8. Dispatch.
    if (kind == "bar" || kind == "hist" || kind == "boxplot" || kind == "violin") {
        QV_TRY(build_sample_layer(frame, layer));
    } else if (kind == "ecdf") {
        QV_TRY(build_ecdf_layer(frame, layer));
    } else if (kind == "hline" || kind == "vline") {
        QV_TRY(build_reference_line_layer(frame, layer));
    } else if (kind == "heatmap" || kind == "contour" || kind == "contourf") {
        QV_TRY(build_grid_layer(frame, layer));
    } else {
        // Any kind not named above ends up here; an unknown name is not rejected at this point.
        QV_TRY(build_series_layer(frame, layer));
    }

    // 9. A negative radius is flipped by the polar projection; say so once.
    if (projection == "polar") {
        // This has to follow the builders, because it looks at the finished points, whose y is the
        // radius. Shapes and markers are both searched, since either may hold a layer's points.
        // NaN compares false and does not count as negative.
        bool negative = false;
        for (const LayerShape& shape : layer.shapes) {
            for (const LayerPoint& p : shape.points)
                negative = negative || p.y < 0;
            if (negative)
                break;
        }
        for (const LayerPoint& p : layer.markers.points)
            negative = negative || p.y < 0;
        if (negative)
            push_warning_once(interp, "W_POLAR_NEGATIVE_RADIUS", "极坐标包含负半径坐标；已翻转半周并取绝对值",
                              loc);
    }
    return layer;
}

bool layer_is_large(const PreparedLayer& layer) {
    // The limit is 2^18 = 262144 points, counted over markers, outlines and extra rings together.
    constexpr std::size_t kLargeLayerPoints = std::size_t{1} << 18;
    std::size_t points = layer.markers.count();
    for (const LayerShape& shape : layer.shapes) {
        points += shape.points.size();
        if (shape.extra_rings)
            for (const std::vector<LayerPoint>& ring : *shape.extra_rings)
                points += ring.size();
        // Stops as soon as the limit is reached, without walking the remaining shapes. The
        // comparison after the loop is still needed for a layer that has markers but no shapes.
        if (points >= kLargeLayerPoints)
            return true;
    }
    return points >= kLargeLayerPoints;
}

} // namespace quivane::core
