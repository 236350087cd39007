#pragma once
// The number texts of the system.

#include <string>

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

} // namespace quivane::util
