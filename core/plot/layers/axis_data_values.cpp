/*
 * Gathers the numbers that an axis's range is worked out from, out of the layers whose x or y axis
 * name matches. The iterator buffers one layer at a time, hands its values out, then a pending
 * baseline zero, and only then looks for the next bound layer. The two collectors make a single
 * pass over the same layers instead, one for the plain values and one for the limits that padding
 * must respect.
 */
#include "core/plot/layers/axis_data_values.hpp"

#include <algorithm>
#include <cmath>

#include "core/values/arg_map.hpp"

namespace quivane::core {

namespace {

bool bound_to(const PreparedLayer& layer, std::string_view axis_name, AxisDirection direction) {
    return (direction == AxisDirection::X ? layer.x_axis : layer.y_axis) == axis_name;
}

} // namespace

std::vector<double> layer_axis_values(const PreparedLayer& layer, AxisDirection direction) {
    std::vector<double> values;
    for_each_layer_axis_value(layer, direction, [&](double v) { values.push_back(v); });
    return values;
}

// A missing `scale` counts as linear. A log axis has no place for 0, so none may be added there.
bool axis_baseline_zero(const ArgMap& axis_options) {
    return get_text_attr(axis_options, "scale", "linear") != "log";
}

// Only a view of the layers is kept, so they must outlive this object; the axis name is copied.
AxisDataValues::AxisDataValues(std::span<const PreparedLayer> layers, std::string_view axis_name,
                               AxisDirection direction, const ArgMap& axis_options)
    : layers_(layers), axis_name_(axis_name), direction_(direction),
      baseline_zero_(axis_baseline_zero(axis_options)) {}

std::optional<double> AxisDataValues::next() {
    for (;;) {
        if (position_ < values_.size())
            return values_[position_++];
        // Tested after the buffer is used up, so the zero follows its own layer's values, and
        // comes even when that layer gave none.
        if (zero_pending_) {
            zero_pending_ = false;
            return 0.0;
        }
        // The next layer bound to the axis.
        while (layer_ < layers_.size() && !bound_to(layers_[layer_], axis_name_, direction_))
            ++layer_;
        if (layer_ == layers_.size())
            return std::nullopt;
        // `layer_` moves past the layer before its values are handed out, so an empty layer simply
        // sends the loop on to the next one.
        const PreparedLayer& layer = layers_[layer_++];
        values_ = layer_axis_values(layer, direction_);
        position_ = 0;
        zero_pending_ = baseline_zero_ && layer.baseline_axis == direction_;
    }
}

std::optional<double> next_axis_data_value(AxisDataValues& values) {
    return values.next();
}

std::vector<double> collect_axis_sticky_values(std::span<const PreparedLayer> layers,
                                               std::string_view axis_name, AxisDirection direction) {
    std::vector<double> sticky;
    for (const PreparedLayer& layer : layers) {
        if (!bound_to(layer, axis_name, direction))
            continue;
        if (layer.extent) {
            const auto& e = *layer.extent;
            // The extent holds x low, x high, y low, y high, so the y pair starts at index 2.
            const std::size_t first = direction == AxisDirection::X ? 0 : 2;
            sticky.push_back(e[first]);
            sticky.push_back(e[first + 1]);
        }
        if (layer.sticky_axis == direction)
            sticky.insert(sticky.end(), layer.sticky_values.begin(), layer.sticky_values.end());
    }
    // NaN has no order and would break the sort, so it goes first; `unique` then needs equal
    // values side by side: 3, 0, NaN, 0 becomes 0, 3.
    std::erase_if(sticky, [](double v) { return !std::isfinite(v); });
    std::sort(sticky.begin(), sticky.end());
    sticky.erase(std::unique(sticky.begin(), sticky.end()), sticky.end());
    return sticky;
}

std::vector<double> collect_axis_data_values(std::span<const PreparedLayer> layers,
                                             std::string_view axis_name, AxisDirection direction) {
    std::vector<double> collected;
    for (const PreparedLayer& layer : layers) {
        if (!bound_to(layer, axis_name, direction))
            continue;
        std::vector<double> values = layer_axis_values(layer, direction);
        collected.insert(collected.end(), values.begin(), values.end());
    }
    return collected;
}

} // namespace quivane::core
