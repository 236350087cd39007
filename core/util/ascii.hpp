#pragma once
// Small ASCII classifications shared by the readers of colours, escapes and data.

namespace quivane::util {

// The value of a hexadecimal digit (either letter case), or -1.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace quivane::util
