#pragma once
// Plot layers prepared from a layer call: drawable shapes in data coordinates, the axes they are bound to,
// colours, colour scale, statistics and the values that automatic axis ranges must cover. A layer is
// prepared when its call is evaluated (so data errors are reported there) and again when the plot is built.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

struct LayerPoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const LayerPoint&, const LayerPoint&) = default;
};

// The points of one shape. A marker holds one point; that point lives inside the record, so a million
// markers cost no allocation beyond the shape list itself.
class PointList {
public:
    PointList() noexcept : one_{} {}
    PointList(std::initializer_list<LayerPoint> points);
    PointList(const PointList& other);
    PointList(PointList&& other) noexcept;
    PointList& operator=(const PointList& other);
    PointList& operator=(PointList&& other) noexcept;
    ~PointList() { release(); }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const LayerPoint* data() const noexcept { return cap_ > 1 ? heap_ : &one_; }
    LayerPoint* data() noexcept { return cap_ > 1 ? heap_ : &one_; }
    const LayerPoint& operator[](std::size_t i) const noexcept { return data()[i]; }
    const LayerPoint* begin() const noexcept { return data(); }
    const LayerPoint* end() const noexcept { return data() + size_; }
    std::span<const LayerPoint> view() const noexcept { return {data(), size_}; }
    void push_back(LayerPoint point);
    void reserve(std::size_t count);

private:
    void release() noexcept;
    std::uint32_t size_ = 0;
    std::uint32_t cap_ = 1; // 1: the inline point
    union {
        LayerPoint one_;
        LayerPoint* heap_;
    };
};

// Colours of a shape, shared by all shapes that draw alike (the markers of one layer share one record per
// distinct fill).
struct ShapePaint {
    std::string stroke = "none";       // "none" draws no outline
    std::optional<std::string> marker; // set: the shape is a marker drawn at its single point
    nlohmann::json fill = "none";      // "none", a colour text, or the JSON of a paint object
};
using ShapePaintRef = std::shared_ptr<const ShapePaint>;

ShapePaintRef make_shape_paint(nlohmann::json fill, std::string stroke,
                               std::optional<std::string> marker = std::nullopt);

struct LayerShape {
    PointList points; // data coordinates (polar: theta, r)
    std::shared_ptr<const std::vector<std::vector<LayerPoint>>> extra_rings; // further closed rings, or null
    ShapePaintRef paint;                                                     // never null
    double stroke_width = 0.0;                                               // mm
    double marker_size = 1.0; // mm; 1 for shapes that are no marker
    double opacity = 1.0;
    std::uint64_t detail = 0; // error bars: 1 x, 2 y; markers: the data index; else 0
    bool closed = false;

    const std::string& stroke() const { return paint->stroke; }
    const std::optional<std::string>& marker() const { return paint->marker; }
    const nlohmann::json& fill() const { return paint->fill; }
};

// The markers of a series layer, one point each, drawn after the layer's shapes. What every marker shares
// is stored once, so a large uniform scatter costs its positions and little more.
struct LayerMarkers {
    std::vector<LayerPoint> points;         // data coordinates (polar: theta, r)
    std::vector<ShapePaintRef> paints;      // the distinct paints, never null
    std::vector<std::uint32_t> paint_index; // per marker, into `paints`; empty: every marker has paints[0]
    std::vector<double> sizes;              // per marker, mm; empty: every marker has `size`
    std::vector<double> opacities;          // per marker; empty: every marker has `opacity`
    double size = 1.0;
    double opacity = 1.0;
    double stroke_width = 0.0; // mm, of every marker

    std::size_t count() const noexcept { return points.size(); }
    bool empty() const noexcept { return points.empty(); }
    const ShapePaintRef& paint_of(std::size_t i) const {
        return paint_index.empty() ? paints.front() : paints[paint_index[i]];
    }
    double size_of(std::size_t i) const { return sizes.empty() ? size : sizes[i]; }
    double opacity_of(std::size_t i) const { return opacities.empty() ? opacity : opacities[i]; }
    // Marker `i` as a shape of one point (detail 0).
    LayerShape shape(std::size_t i) const;
};

// A colour scale: the option map of a `color_scale(...)` value, stored as given.
using ColorScale = ArgMap;

enum class AxisDirection { X, Y };

struct PreparedLayer {
    std::optional<ColorScale> color_scale;
    std::optional<AxisDirection> baseline_axis;
    std::optional<std::array<double, 4>> extent; // grid layers: x0, x1, y0, y1
    std::string kind;
    std::vector<LayerShape> shapes;
    LayerMarkers markers; // drawn after `shapes`
    std::string x_axis = "x";
    std::string y_axis = "y";
    std::string color;
    std::optional<std::vector<double>> reference_values;
    // Values along `sticky_axis` that the automatic room at an axis end must not cross: the baselines that
    // bars and histograms grow from, which stay on the axis end rather than float above it.
    std::optional<AxisDirection> sticky_axis;
    std::vector<double> sticky_values;
    std::optional<std::vector<std::array<double, 4>>> regions;
    nlohmann::json statistics; // null unless the kind computes some
    ArgMap options;
    // A raster heat map is drawn as one image; its cells are built as shapes only for a plot that cannot
    // draw the image (see expand_heatmap_cells). Until then `shapes` is empty and this holds the cell edges
    // and the cells' opacity.
    struct HeatmapCells {
        std::vector<double> x, y;
        double opacity = 1;
    };
    std::optional<HeatmapCells> deferred_cells;
};

// Whether a shape's stroke takes the layer's `line_*` options (open lines, and the iso-lines of a contour
// layer, closed or not) rather than its `border_*` options (outlines of filled shapes).
bool strokes_as_line(const PreparedLayer& layer, const LayerShape& shape);

// Fills the ends of a colour scale left "auto" (absent or no number) from the finite values it colours:
// their smallest and largest (the positive ones for a logarithmic scale), widened by 0.5 each way when they
// are equal. A scale of boundaries, or one without such values, is left alone.
void fill_auto_color_range(ColorScale& scale, std::span<const double> values);

// Builds the cells of a heat map whose cells were deferred into `layer.shapes` (nothing otherwise).
void expand_heatmap_cells(PreparedLayer& layer);

// A shape of the given points with no marker, no extra rings, marker size 1 and detail 0.
LayerShape new_layer_shape(PointList points, bool closed, nlohmann::json fill, std::string_view stroke,
                           double stroke_width, double opacity);

// Records the warning at the interpreter's current file unless an equal one is already recorded.
void push_warning_once(Interpreter& interp, std::string_view code, std::string_view message, Loc loc);
void push_warning_once_owned(Interpreter& interp, std::string_view code, std::string&& message, Loc loc);

// Smallest and largest finite value; nothing when there is none.
std::optional<std::pair<double, double>> finite_min_max(std::span<const double> values);

// The numbers of a data column; E_DATA "{key} 数据数组不能为空" when it is missing, empty or no list. A
// `kind` that reads its samples from `values`, given `x` or `y` instead, is told where they go.
Result<std::vector<double>> require_number_column(Interpreter& interp, const ArgMap& args,
                                                  std::string_view key, Loc loc, std::string_view kind = {});

// A private copy of the argument map of the object stored under `key` (empty when absent or no object).
ArgMap axis_object_options(const ArgMap& args, std::string_view key);

// Prepares one layer call of a plot. `index` is the layer's position in its plot, `style` the options of
// the plot's `plot_style`, `projection` "polar", "radar" or anything else for cartesian, `plot_args` the
// plot call's arguments. The only side effect is warnings on the interpreter.
Result<PreparedLayer> build_plot_layer(Interpreter& interp, std::string_view kind, const ArgMap& args,
                                       std::size_t index, const ArgMap& style, std::string_view projection,
                                       const ArgMap& plot_args, Loc loc);

// Whether the layer holds a quarter of a million points or more (shapes, their further rings, markers): one
// whose freed blocks are worth handing back to the system once it is prepared for drawing.
bool layer_is_large(const PreparedLayer& layer);

} // namespace quivane::core
