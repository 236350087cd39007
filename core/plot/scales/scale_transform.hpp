#pragma once
// The transform that maps data values onto positions along a linear, logarithmic or symmetric-logarithmic
// scale. Shared by the cartesian axes, colour scales, data anchors and the radial axis of polar plots.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quivane::core {

// The scale of an axis, decided once from its exact option text so that the per-point mapping compares
// no text.
enum class ScaleKind : std::uint8_t { Linear, Log, Symlog };

// "linear", "log" and "symlog" (compared exactly: "Log" is none of them); nothing for any other text.
std::optional<ScaleKind> parse_scale_kind(std::string_view text);
std::string_view scale_kind_text(ScaleKind kind);
// The three words parse_scale_kind reads, in the order of ScaleKind.
std::span<const std::string_view> scale_kind_names();

// T(v): ln v for Log, sign(v) * ln(1 + |v| / constant) for Symlog (the sign of -0 kept, NaN kept), v for
// Linear.
double scale_transform(ScaleKind kind, double v, double constant);

// The same by kind text; any text other than the three kinds is linear.
double scale_transform(std::string_view kind, double v, double constant);

// The position of v when [lo, hi] is mapped onto [r0, r1] in transformed units:
// (r1 - r0) * ((T(v) - T(lo)) / (T(hi) - T(lo))) + r0. Validates nothing: equal transformed ends or the
// logarithm of a non-positive value give a non-finite result.
double scale_value_to_range(ScaleKind kind, double v, double lo, double hi, double r0, double r1,
                            double constant);
double scale_value_to_range(std::string_view kind, double v, double lo, double hi, double r0, double r1,
                            double constant);

} // namespace quivane::core
