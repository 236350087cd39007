#pragma once
// The data values of prepared layers that an axis's automatic range must cover.

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/plot/layers/prepared_layer.hpp"

namespace quivane::core {

// Calls `f` with each value of one layer along a direction, in order: the grid extent, or the reference
// values of a layer that grows from a baseline along it, else the finite point coordinates of its shapes
// and markers (without the baseline zeros). Nothing is copied: a line of a million points is read in place.
template <class F>
void for_each_layer_axis_value(const PreparedLayer& layer, AxisDirection direction, F&& f) {
    const bool x = direction == AxisDirection::X;
    if (layer.extent) {
        const auto& e = *layer.extent;
        f(x ? e[0] : e[2]);
        f(x ? e[1] : e[3]);
        return;
    }
    const bool baseline = layer.baseline_axis == direction;
    if (baseline && layer.reference_values) {
        for (double v : *layer.reference_values)
            f(v);
        return;
    }
    auto point = [&](const LayerPoint& p) {
        const double v = x ? p.x : p.y;
        if (std::isfinite(v) && !(baseline && v == 0))
            f(v);
    };
    for (const LayerShape& shape : layer.shapes)
        for (const LayerPoint& p : shape.points)
            point(p);
    for (const LayerPoint& p : layer.markers.points)
        point(p);
}

// The values of one layer along a direction (see for_each_layer_axis_value).
std::vector<double> layer_axis_values(const PreparedLayer& layer, AxisDirection direction);

// Whether a layer that grows from a zero baseline along an axis with these options adds that 0 to its
// values: on every axis but a log one.
bool axis_baseline_zero(const ArgMap& axis_options);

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

// Calls `f` with the values that AxisDataValues gives, in the same order, without copying any.
template <class F>
void for_each_axis_data_value(std::span<const PreparedLayer> layers, std::string_view axis_name,
                              AxisDirection direction, const ArgMap& axis_options, F&& f) {
    const bool baseline_zero = axis_baseline_zero(axis_options);
    for (const PreparedLayer& layer : layers) {
        if ((direction == AxisDirection::X ? layer.x_axis : layer.y_axis) != axis_name)
            continue;
        for_each_layer_axis_value(layer, direction, f);
        if (baseline_zero && layer.baseline_axis == direction)
            f(0.0);
    }
}

// The values of the layers bound to one axis that its automatic room must not cross, sorted and distinct:
// the baselines of bars and histograms along it and the edges of grid layers, which fill their cells to
// the edge of the data.
std::vector<double> collect_axis_sticky_values(std::span<const PreparedLayer> layers,
                                               std::string_view axis_name, AxisDirection direction);

// The values of the layers bound to the axis, without the baseline zeros (for axes added with add_axis).
std::vector<double> collect_axis_data_values(std::span<const PreparedLayer> layers,
                                             std::string_view axis_name, AxisDirection direction);

} // namespace quivane::core
