#pragma once
// The arithmetic of a plot's decorations that needs no laid-out text: the findings of the layout check over
// the decoration boxes, where a legend sits inside the plot area, the grid of a legend's entries and the
// data value that each stop of a colour bar's gradient shows.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::core {

// One decoration entry as the layout check reads it: its name and box in the plot's millimetres (y down),
// and the flags that the placement sets.
struct DecorationBox {
    std::string name;
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    bool overflow_data_area = false;
    bool tick_overlap = false;
    bool long_label = false;
    bool manual = false;
    bool covers_data = false; // a legend over drawn data
    // The corners in order around a turned box (a rotated tick label), whose bounds above enclose it;
    // empty for a box that is its bounds. Two turned boxes overlap only where the turned boxes do.
    std::vector<std::array<double, 2>> corners;
};

// The corners of a turned decoration box, by the name of its entry.
struct TurnedBox {
    std::string name;
    std::vector<std::array<double, 2>> corners;
};

// Whether two convex outlines (corners in order around each) share interior points: no axis across an
// edge of either separates them. Outlines that only touch do not overlap.
bool convex_outlines_overlap(std::span<const std::array<double, 2>> a,
                             std::span<const std::array<double, 2>> b);

// What the check knows of the plot besides its decorations.
struct PlotLayoutFacts {
    double width = 0.0; // the chart's size, mm
    double height = 0.0;
    bool fixed = false;       // `margins` or `plot_area` fixed the plot area
    bool has_margins = false; // the plot call gave `margins`
    bool cartesian = true;
    // The size of an explicit `plot_area` box; nothing when the plot has none.
    std::optional<std::pair<double, double>> plot_area_size;
    // Names of the horizontal axes ("x" and the added top and bottom axes): their titles are measured by
    // their width, every other title by its height.
    std::vector<std::string> horizontal_axes = {"x"};
};

// The W_PLOT_LAYOUT messages of a finished layout, each once, in the order the check finds them: flags,
// the size of a fixed plot area and its titles, the room around a fixed cartesian area, decorations outside
// the chart, overlapping boxes (an axis background with its own axis's labels left out; a legend over any
// label or title is named as covering it).
std::vector<std::string> plot_layout_findings(std::span<const DecorationBox> boxes,
                                              const PlotLayoutFacts& facts);

// The offset of a legend's top-left corner from the plot area's top-left corner for a named `position`:
// the nine box anchors of the catalog ("center" is the middle both ways) 1.2 mm inside the area's edges or
// centred; any other text the top-left inset, moved right for texts ending in "right" and down for texts
// starting with "bottom".
std::pair<double, double> legend_inset(std::string_view position, double area_width, double area_height,
                                       double legend_width, double legend_height);

// Where the top-left corner of a colour bar's bar goes: at `manual` (an offset from the plot area's corner)
// when given, else beside the plot area (x, y, w, h) on `side` (any other side than left, top and bottom is
// the right) at `gap` beyond `reach` (how far the decorations placed so far stick out on that side),
// centred along it. (bw, bh) is the bar's size.
struct SideReach {
    double left = 0.0;
    double top = 0.0;
    double bottom = 0.0;
    double right = 0.0;
};
std::pair<double, double> colorbar_bar_origin(std::string_view side,
                                              std::optional<std::pair<double, double>> manual, double x,
                                              double y, double w, double h, SideReach reach, double gap,
                                              double bw, double bh);

// The grid of a legend: entry sizes (the label's width and height), the sample column width K, the sample
// gap S, the gap G, the padding P, the minimum row height (markers, error bars), the used columns and the
// title's width and height (0 without a title). Rows stand G apart, columns max(G, 2S).
struct LegendGridInput {
    std::vector<std::pair<double, double>> labels;
    double sample_width = 6.0;
    double sample_gap = 3.0;
    double gap = 1.2;
    double padding = 1.2;
    double min_row_height = 0.0;
    std::uint64_t columns = 1;
    double title_width = 0.0;
    double title_height = 0.0;
    bool has_title = false;
};
struct LegendGrid {
    double width = 0.0;
    double height = 0.0;
    double row_height = 0.0;
    std::size_t used_columns = 0;
    std::size_t rows = 0;
    double title_block = 0.0;        // title height + gap, 0 without a title
    std::vector<double> column_left; // left edge of each used column's sample, legend coordinates
    std::vector<double> column_width;
};
LegendGrid legend_grid(const LegendGridInput& input);

// The data value shown at position t (0 at vmin's end, 1 at vmax's) of a colour bar over [lo, hi] with the
// scale's `norm`, `center` and `constant`.
double colorbar_stop_value(double t, double lo, double hi, std::string_view norm, double center,
                           double constant);

} // namespace quivane::core
