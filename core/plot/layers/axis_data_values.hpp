#pragma once
// The data values of prepared layers that an axis's automatic range must cover.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/plot/layers/prepared_layer.hpp"

namespace quivane::core {

// The values of one layer along a direction: the grid extent, or the reference values of a layer that grows
// from a baseline along it, else the finite point coordinates of its shapes (without the baseline zeros).
std::vector<double> layer_axis_values(const PreparedLayer& layer, AxisDirection direction);

// The values of the layers bound to one axis, one at a time, in layer order. On a non-log axis a layer that
// grows from a zero baseline along the axis adds one 0, so that the range reaches the baseline.
class AxisDataValues {
public:
    AxisDataValues(std::span<const PreparedLayer> layers, std::string_view axis_name, AxisDirection direction,
                   const ArgMap& axis_options);

    // The next value; nothing when every layer is done.
    std::optional<double> next();

private:
    std::span<const PreparedLayer> layers_;
    std::string axis_name_;
    AxisDirection direction_;
    bool baseline_zero_;
    std::size_t layer_ = 0;
    std::vector<double> values_;
    std::size_t position_ = 0;
    bool zero_pending_ = false;
};

std::optional<double> next_axis_data_value(AxisDataValues& values);

// The values of the layers bound to one axis that its automatic room must not cross, sorted and distinct:
// the baselines of bars and histograms along it and the edges of grid layers, which fill their cells to
// the edge of the data.
std::vector<double> collect_axis_sticky_values(std::span<const PreparedLayer> layers,
                                               std::string_view axis_name, AxisDirection direction);

// The values of the layers bound to the axis, without the baseline zeros (for axes added with add_axis).
std::vector<double> collect_axis_data_values(std::span<const PreparedLayer> layers,
                                             std::string_view axis_name, AxisDirection direction);

} // namespace quivane::core
