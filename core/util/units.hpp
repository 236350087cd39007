#pragma once
// Length and angle units: the conversion constants and the few conversions that more than one module
// performs. Each conversion keeps one arithmetic form; where two forms exist (one multiplication by a
// constant, or a multiplication and a division) they may differ in the last bit, so callers keep the form
// their output has always used.

#include <numbers>
#include <optional>
#include <string_view>

namespace quivane::util {

inline constexpr double kMmPerInch = 25.4;
inline constexpr double kPtPerInch = 72.0;
// Millimetres per point, applied as one multiplication.
inline constexpr double kMmPerPt = kMmPerInch / kPtPerInch;
// Pixels per inch of px lengths and of raster output when a document names none.
inline constexpr double kDefaultDpi = 96.0;

// Angles as one multiplication: `radians * kDegreesPerRadian`, `degrees * kRadiansPerDegree`.
inline constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
inline constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// Degrees to radians as `degrees * pi / 180` (the form of geometry and scene building).
constexpr double radians_from_degrees(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}
// Radians to degrees as `radians * 180 / pi`.
constexpr double degrees_from_radians(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

// Millimetres per unit of a length unit: mm 1, cm 10, in/inch 25.4, pt 25.4/72, px 25.4/dpi (byte-exact
// unit names); nothing for any other text.
constexpr std::optional<double> mm_per_unit(std::string_view unit, double dpi) {
    if (unit == "mm")
        return 1.0;
    if (unit == "cm")
        return 10.0;
    if (unit == "pt")
        return kMmPerPt;
    if (unit == "px")
        return kMmPerInch / dpi;
    if (unit == "in" || unit == "inch")
        return kMmPerInch;
    return std::nullopt;
}

} // namespace quivane::util
