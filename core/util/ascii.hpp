#pragma once
// Small ASCII classifications shared by the readers of colours, escapes and data.

#include <cstddef>
#include <string_view>

namespace quivane::util {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// True when `body` (no sign) is written as digits with an optional fraction (either side of the point may
// be empty, not both) and an optional exponent with at least one digit: "12", ".5", "3.", "1e-7".
constexpr bool is_unsigned_decimal_text(std::string_view body) {
    std::size_t i = 0, mantissa_digits = 0;
    while (i < body.size() && is_ascii_digit(body[i])) ++i, ++mantissa_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_ascii_digit(body[i])) ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return false;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < body.size() && is_ascii_digit(body[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == body.size();
}

// The value of a hexadecimal digit (either letter case), or -1.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace quivane::util
