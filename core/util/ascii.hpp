#pragma once
// Small ASCII classifications and letter-case helpers shared by the readers of colours, escapes, data,
// stylesheets and the command line. Only 'A'-'Z' and 'a'-'z' change case; every other byte stays as it is.

#include <cstddef>
#include <string>
#include <string_view>

namespace quivane::util {

constexpr bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

inline std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_upper(c);
    return out;
}

// Whether `text` equals `lower` (written in lower case) when ASCII letter case is ignored: "NaN" and "nan".
constexpr bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (ascii_lower(text[i]) != lower[i])
            return false;
    return true;
}

// True when `body` (no sign) is written as digits with an optional fraction (either side of the point may
// be empty, not both) and an optional exponent with at least one digit: "12", ".5", "3.", "1e-7".
constexpr bool is_unsigned_decimal_text(std::string_view body) {
    std::size_t i = 0, mantissa_digits = 0;
    while (i < body.size() && is_ascii_digit(body[i]))
        ++i, ++mantissa_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_ascii_digit(body[i]))
            ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0)
        return false;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-'))
            ++i;
        std::size_t exponent_digits = 0;
        while (i < body.size() && is_ascii_digit(body[i]))
            ++i, ++exponent_digits;
        if (exponent_digits == 0)
            return false;
    }
    return i == body.size();
}

// The value of a hexadecimal digit (either letter case), or -1.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace quivane::util
