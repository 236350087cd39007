#include "core/plot/scales/scale_transform.hpp"

#include <cmath>

namespace quivane::core {

std::optional<ScaleKind> parse_scale_kind(std::string_view text) {
    if (text == "linear")
        return ScaleKind::Linear;
    if (text == "log")
        return ScaleKind::Log;
    if (text == "symlog")
        return ScaleKind::Symlog;
    return std::nullopt;
}

std::string_view scale_kind_text(ScaleKind kind) {
    switch (kind) {
    case ScaleKind::Log:
        return "log";
    case ScaleKind::Symlog:
        return "symlog";
    case ScaleKind::Linear:
        break;
    }
    return "linear";
}

double scale_transform(ScaleKind kind, double v, double constant) {
    switch (kind) {
    case ScaleKind::Log:
        return std::log(v);
    case ScaleKind::Symlog: {
        if (std::isnan(v))
            return v;
        double magnitude = std::log1p(std::abs(v) / constant);
        return std::signbit(v) ? -magnitude : magnitude;
    }
    case ScaleKind::Linear:
        break;
    }
    return v;
}

double scale_transform(std::string_view kind, double v, double constant) {
    return scale_transform(parse_scale_kind(kind).value_or(ScaleKind::Linear), v, constant);
}

double scale_value_to_range(ScaleKind kind, double v, double lo, double hi, double r0, double r1,
                            double constant) {
    double t_lo = scale_transform(kind, lo, constant);
    double ratio = (scale_transform(kind, v, constant) - t_lo) / (scale_transform(kind, hi, constant) - t_lo);
    return (r1 - r0) * ratio + r0;
}

double scale_value_to_range(std::string_view kind, double v, double lo, double hi, double r0, double r1,
                            double constant) {
    return scale_value_to_range(parse_scale_kind(kind).value_or(ScaleKind::Linear), v, lo, hi, r0, r1,
                                constant);
}

} // namespace quivane::core
