#pragma once
// One axis of a cartesian plot: its scale, data domain and visible segments, how it is built from its
// options and the data of its layers, and how data values become page offsets along it.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/result.hpp"
#include "core/model/value.hpp"
#include "core/plot/scales/scale_transform.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

// One visible piece of an axis: the data values [domain_lo, domain_hi] lie between the page offsets
// range_start and range_end (mm; range_start may exceed range_end, as on an upward vertical axis).
struct AxisSegment {
    double domain_lo = 0.0;
    double domain_hi = 0.0;
    double range_start = 0.0;
    double range_end = 0.0;
    friend bool operator==(const AxisSegment&, const AxisSegment&) = default;
};

struct PlotAxis {
    std::string name; // "x", "y" or the name given to add_axis
    std::string side; // "left", "right", "top" or "bottom"
    ScaleKind scale = ScaleKind::Linear;
    std::vector<AxisSegment> segments; // empty until axis_segments lays the axis out
    ArgMap options;                    // the axis options as given
    double offset = 0.0;               // mm from the plot-area side
    double constant = 1.0;             // symlog constant, > 0
    double domain_lo = 0.0;
    double domain_hi = 1.0;
    bool reverse = false;

    bool horizontal() const { return side == "top" || side == "bottom"; }
};

// Builds an axis from its options and the data values of its layers (non-finite values are ignored):
// scale, constant, automatic or explicit range, breaks and explicit ticks are checked in this order and
// the first failure is returned (E_PLOT at `file`/`loc`; tick failures move to the call or placement
// origin stored in the options).
// An automatic range leaves room beyond both ends of the data (5 % of its span, in decades on a log
// axis), except that the room never crosses a `sticky` value (sorted) at or beyond the data's end: the
// baseline of bars stays on the axis end. An explicit range is taken as given.
Result<PlotAxis> build_axis(std::string_view file, ArgMap options, std::string name, double offset,
                            std::string side, std::span<const double> data, Loc loc,
                            std::span<const double> sticky = {});

// What building an axis reads of its data values, gathered one value at a time so that a million data
// points need no list of their coordinates: how many were given; of the finite ones how many, the first
// smallest and the last largest (as std::minmax_element picks among equal values, so -0 and 0 come out
// as they did from a list), and whether one is zero or less.
struct AxisDataRange {
    std::size_t given = 0;
    std::size_t finite = 0;
    double lo = 0.0;
    double hi = 0.0;
    bool non_positive = false;

    void add(double v) {
        ++given;
        if (!std::isfinite(v))
            return;
        if (finite++ == 0) {
            lo = hi = v;
        } else {
            if (v < lo)
                lo = v;
            if (!(v < hi))
                hi = v;
        }
        non_positive |= v <= 0;
    }
};

// build_axis over data already gathered.
Result<PlotAxis> build_axis_from_range(std::string_view file, ArgMap options, std::string name, double offset,
                                       std::string side, const AxisDataRange& data, Loc loc,
                                       std::span<const double> sticky = {});

// The offset of v through the first segment whose closed domain holds it; nothing in a break, outside the
// domain, or for NaN. Allocates nothing.
std::optional<double> axis_value_to_offset(const PlotAxis& axis, double v);

// The offset of v through one segment, extrapolated beyond it. Allocates nothing.
double segment_value_to_offset(const PlotAxis& axis, const AxisSegment& segment, double v);

// Lays the axis out along a plot side of `side_length` mm: one segment per piece between the breaks,
// `break_gap` (2 mm by default) between them, lengths proportional to the transformed spans or given by
// `segment_lengths`. On failure the segments are left as they were.
Status axis_segments(PlotAxis& axis, const UnitContext& units, Loc loc, double side_length);

// The axis of `axes` called `name`, or null.
const PlotAxis* find_axis(std::span<const PlotAxis> axes, std::string_view name);

} // namespace quivane::core
