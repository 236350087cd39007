#pragma once
// Numbers of data files: decimal text to double, the exact-number rule, and the white space that CSV
// cells are trimmed of.

#include <cmath>
#include <optional>
#include <string_view>

namespace quivane::core {

// Largest whole number that data files may hold: 2^53 - 1.
inline constexpr double kMaxExactDataInteger = 9007199254740991.0;

// The exact-number rule: finite, and when whole, no larger in magnitude than 2^53 - 1. Numbers with a
// fractional part pass whatever their magnitude.
inline bool is_exact_data_number(double value) {
    return std::isfinite(value) && !(std::trunc(value) == value && std::fabs(value) > kMaxExactDataInteger);
}

// Converts a decimal number text that already has the form [-]digits[.digits][(e|E)[+-]digits] (either side
// of the point may be empty, not both) to the nearest double. A text too large for a double gives an
// infinity of its sign, one too small a zero of its sign.
double decimal_text_to_double(std::string_view text);

// A trimmed CSV cell read as a number: an optional sign, digits with an optional decimal point (digits may
// be missing on one side of it, not both), an optional exponent; or inf, infinity, nan in any letter case,
// with an optional sign. Anything else gives nothing (the cell is text). A non-zero value too small for a
// double (1e-400) gives NaN, refused with the values that are not finite.
std::optional<double> parse_csv_number(std::string_view text);

} // namespace quivane::core
