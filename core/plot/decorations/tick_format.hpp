#pragma once
// The text of a tick label's number, written as the axis option `format` asks: precision, type (fixed,
// exponent, percent, integer or the general form), grouping, currency, sign, parentheses and padding.

#include <string>
#include <string_view>

#include "core/model/value.hpp"

namespace quivane::core {

// The minus of tick labels, U+2212 (a hyphen-minus is shorter than the digits are wide).
inline constexpr std::string_view kMinusSign = "\xE2\x88\x92";

// The label text of `value` under the options' `format` (its display text; "" by default). Never fails: a
// format it does not understand falls back to the general form.
std::string format_tick_number(const ArgMap& options, double value);

// The same with the format text given directly.
std::string format_tick_number_text(std::string_view format, double value);

// The precision a format text asks for: the digits after its first point, 2 without them, at most 100.
int format_precision(std::string_view format);

// x with exactly `precision` fraction digits, correctly rounded (ties to even); "NaN", "inf", "-inf".
std::string fixed_number_text(double x, int precision);

// x as one digit, `precision` fraction digits, "e" and the exponent without "+" or leading zeros (12345
// with 2 gives 1.23e4); a rounding that carries over gives the next exponent.
std::string exponent_number_text(double x, int precision);

// The longest prefix made of ASCII digits.
std::string_view collect_leading_digits(std::string_view text);

} // namespace quivane::core
