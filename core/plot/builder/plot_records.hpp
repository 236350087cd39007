#pragma once
// What a placed plot publishes on its node for the geometry queries, the inspection report and the layout
// check: the axes ("plotAxes") and decoration boxes ("plotDecorations"), and the axis record that layer
// drawing and the publication read.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quivane::core {

// One visible piece of an axis: data lo < hi, and the page offsets (mm along the plot area) of lo and hi.
struct SegmentRecord {
    double lo = 0.0;
    double hi = 1.0;
    double start = 0.0;
    double end = 0.0;
};

// What drawing and publishing read of an axis once its segments are laid out.
struct AxisRecord {
    std::string name;
    std::string side;  // "left", "right", "top" or "bottom"
    std::string scale; // "linear", "log" or "symlog"
    double lo = 0.0;   // domain
    double hi = 1.0;
    double constant = 1.0;
    double offset = 0.0; // mm from the plot-area side
    bool reverse = false;
    std::vector<SegmentRecord> segments;
};

// The value of "plotAxes": one entry per axis name (a later axis of the same name wins), keys in byte
// order: "scale", "domain", "reverse", "constant", "side", "offset" and "segments" ({"domain", "range"}).
nlohmann::json write_plot_axes(std::span<const AxisRecord> axes);

// The box of the node (its width × height turned by its rotation about its centre, placed at x, y) as a
// decoration entry {"name", "left", "top", "right", "bottom"}; NaN corners are passed over.
nlohmann::json named_box_bounds(const nlohmann::json& node, std::string_view name);

// [x, y], a coordinate that is not finite as null.
nlohmann::json number_pair_json(double x, double y);

} // namespace quivane::core
