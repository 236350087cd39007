#pragma once
// The one float-to-integer conversion: saturating, NaN to 0.

#include <cmath>
#include <limits>
#include <type_traits>

namespace quivane::util {

template <class Int> constexpr Int saturating_cast(double v) {
    static_assert(std::is_integral_v<Int>);
    if (std::isnan(v))
        return 0;
    constexpr auto lo = std::numeric_limits<Int>::min();
    constexpr auto hi = std::numeric_limits<Int>::max();
    if (v <= static_cast<double>(lo))
        return lo;
    // static_cast<double>(hi) may round up to 2^N, which is already out of range.
    if (v >= static_cast<double>(hi))
        return hi;
    return static_cast<Int>(v);
}

} // namespace quivane::util
