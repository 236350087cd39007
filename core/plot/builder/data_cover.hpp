#pragma once
// Whether a box laid over a plot (a legend) hides drawn data: the outlines, filled rings, grid extents and
// markers of the layers, in the plot's millimetres (y down).

#include <span>
#include <vector>

#include "core/geometry/vector_path.hpp"
#include "core/plot/builder/cartesian_plot.hpp"
#include "core/plot/layers/prepared_layer.hpp"
#include "core/plot/scales/plot_axis.hpp"

namespace quivane::core {

struct CoverBox {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

// A polyline (closed: back to its first point) crosses or touches the box, or, when `filled`, the ring
// holds the box (even-odd).
bool outline_meets_box(std::span<const Point> points, bool closed, bool filled, const CoverBox& box);

// A polyline prepared for many box tests (a label's halo asked about each label of a plot): the bounds of
// runs of its segments let a test pass over the runs that lie apart from the box, so that a line of
// 400,000 points is not scanned whole for every label. Gives outline_meets_box's answers.
class IndexedOutline {
public:
    IndexedOutline(std::vector<Point> points, bool closed, bool filled);
    bool meets_box(const CoverBox& box) const;
    const std::vector<Point>& points() const { return points_; }

private:
    static constexpr std::size_t kRun = 32; // segments per run
    std::vector<Point> points_;
    bool closed_ = false, filled_ = false;
    std::vector<CoverBox> runs_; // run r: points r * kRun to (r + 1) * kRun (the last run to the last point)
};

// A disc of radius `radius` around `centre` meets the box.
bool disc_meets_box(Point centre, double radius, const CoverBox& box);

// What a shape shows: a stroke or a fill other than "none".
bool shape_is_filled(const LayerShape& shape);
bool shape_is_visible(const LayerShape& shape);

// Some layer drawn through its axes (found by name) in the plot area meets the box: its shapes (pieces
// between points outside the axes' domains), its markers, the extent of its grid.
bool cartesian_data_meets_box(std::span<const PreparedLayer> layers, std::span<const PlotAxis> axes,
                              const PlotArea& area, const CoverBox& box);

} // namespace quivane::core
