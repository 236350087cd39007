#pragma once
// The transform that maps data values onto positions along a linear, logarithmic or symmetric-logarithmic
// scale. Shared by the cartesian axes, colour scales, data anchors and the radial axis of polar plots.

#include <string_view>

namespace quivane::core {

// T(v) of a scale kind: ln v for "log", sign(v) * ln(1 + |v| / constant) for "symlog", v for "linear"
// and for every other text (compared exactly). The sign of -0 is kept; NaN stays NaN.
double scale_transform(std::string_view kind, double v, double constant);

// The position of v when [lo, hi] is mapped onto [r0, r1] in transformed units:
// (r1 - r0) * ((T(v) - T(lo)) / (T(hi) - T(lo))) + r0. Validates nothing: equal transformed ends or the
// logarithm of a non-positive value give a non-finite result.
double scale_value_to_range(std::string_view kind, double v, double lo, double hi, double r0, double r1,
                            double constant);

} // namespace quivane::core
