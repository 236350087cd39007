#pragma once
// The one float-to-integer conversion (saturating, NaN to 0), and bounds that pass over NaN.

#include <algorithm>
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

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// The smaller and the larger of the two, where a NaN on either side gives the other: running bounds that
// start at NaN take the first value.
inline double nan_min(double a, double b) {
    return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
}
inline double nan_max(double a, double b) {
    return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
}

} // namespace quivane::util
