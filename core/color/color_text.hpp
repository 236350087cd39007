#pragma once
// Small text helpers that the colour readers share.

#include <array>
#include <optional>
#include <string_view>

#include "core/util/utf8.hpp"

namespace quivane::core {

// A decimal floating-point number filling the whole text: optional sign, digits with an optional
// fraction (either side of the point may be empty, not both), optional exponent; "inf", "infinity" and
// "nan" in any letter case give the non-finite values.
std::optional<double> parse_decimal_number(std::string_view text);

// The red, green, blue and alpha bytes of 3, 4, 6 or 8 hexadecimal digits (a short digit stands for itself
// twice; alpha 255 when not written), or nothing for another length or a non-digit.
std::optional<std::array<int, 4>> hex_color_bytes(std::string_view digits);

// A channel in [0, 1] as a byte: c x 255 rounded half away from zero, clamped to 0-255.
int color_channel_byte(double channel);

} // namespace quivane::core
