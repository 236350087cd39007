#include "core/plot/scales/scale_transform.hpp"

#include <cmath>

namespace quivane::core {

double scale_transform(std::string_view kind, double v, double constant) {
    if (kind == "log")
        return std::log(v);
    if (kind == "symlog") {
        if (std::isnan(v))
            return v;
        double magnitude = std::log1p(std::abs(v) / constant);
        return std::signbit(v) ? -magnitude : magnitude;
    }
    return v;
}

double scale_value_to_range(std::string_view kind, double v, double lo, double hi, double r0, double r1,
                            double constant) {
    double t_lo = scale_transform(kind, lo, constant);
    double ratio = (scale_transform(kind, v, constant) - t_lo) / (scale_transform(kind, hi, constant) - t_lo);
    return (r1 - r0) * ratio + r0;
}

} // namespace quivane::core
