#pragma once
// The number texts of the system.

#include <optional>
#include <string>
#include <string_view>

namespace quivane::util {

// Display form: shortest decimal that reads back as the same double, positional (never an exponent),
// integral values without a fraction, "-0" kept. Non-finite values give "NaN", "inf" and "-inf".
std::string format_number(double value);
void append_number(std::string& out, double value);

// JSON form of a float: shortest round-trip digits, ".0" on integral values ("10.0"), exponent form for
// very large or small magnitudes ("1e16", "6.123233995736766e-17"). The caller writes non-finite values as
// null; here they give "null".
std::string format_json_float(double value);
void append_json_float(std::string& out, double value);

// A plain decimal without sign or exponent ("12", "0.25", ".5", "3.") with at least one digit, whose digits
// read as one whole number stay within 2^53 and which has at most 22 digits after the point: the digits and
// the power of ten are then both exact doubles and one division rounds their quotient correctly, the same
// double as a full conversion gives. Nothing for any other text, which needs the full conversion.
std::optional<double> exact_short_decimal(std::string_view text);

} // namespace quivane::util
