#include "core/plot/scales/scale_transform.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace quivane::core {

namespace {

// Equal as stored: NaN matches NaN and -0 differs from +0, so a kept result is reused only for the very
// same arguments.
bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

} // namespace

std::span<const std::string_view> scale_kind_names() {
    static constexpr std::string_view kNames[] = {"linear", "log", "symlog"};
    return kNames;
}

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
    if (kind == ScaleKind::Linear)
        return (r1 - r0) * ((v - lo) / (hi - lo)) + r0;
    // Data points are mapped one after another onto the same segment: the transformed ends of the last
    // segment are kept, so a point costs one transform instead of three. Same arithmetic, same results.
    struct Ends {
        ScaleKind kind = ScaleKind::Linear;
        double lo = 0, hi = 0, constant = 0, t_lo = 0, t_hi = 0;
    };
    thread_local Ends last;
    if (last.kind != kind || !same_bits(last.lo, lo) || !same_bits(last.hi, hi) ||
        !same_bits(last.constant, constant))
        last = {
            kind, lo, hi, constant, scale_transform(kind, lo, constant), scale_transform(kind, hi, constant)};
    double ratio = (scale_transform(kind, v, constant) - last.t_lo) / (last.t_hi - last.t_lo);
    return (r1 - r0) * ratio + r0;
}

double scale_value_to_range(std::string_view kind, double v, double lo, double hi, double r0, double r1,
                            double constant) {
    return scale_value_to_range(parse_scale_kind(kind).value_or(ScaleKind::Linear), v, lo, hi, r0, r1,
                                constant);
}

} // namespace quivane::core
