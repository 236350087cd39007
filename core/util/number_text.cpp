#include "core/util/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace quivane::util {

namespace {

// The shortest round-trip digits of a finite, non-zero magnitude and its decimal exponent: value =
// 0.DIGITS x 10^point.
struct ShortestDigits {
    std::string digits;
    int point = 0;
};

ShortestDigits shortest_digits(double magnitude) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    auto epos = sci.find('e');
    ShortestDigits d;
    for (char c : sci.substr(0, epos))
        if (c != '.') d.digits += c;
    d.point = std::atoi(std::string(sci.substr(epos + 1)).c_str()) + 1;
    return d;
}

} // namespace

void append_number(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (std::signbit(value)) out += '-';
    if (value == 0) {
        out += '0';
        return;
    }
    // Shortest digits padded with zeros, never the exact binary expansion: 1e23 prints as 1 and 23 zeros.
    auto [digits, point] = shortest_digits(std::fabs(value));
    int length = static_cast<int>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= length) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
}

std::string format_number(double value) {
    std::string s;
    append_number(s, value);
    return s;
}

void append_json_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    bool negative = std::signbit(value);
    auto [digits, kk] = shortest_digits(std::fabs(value)); // value = 0.digits x 10^kk
    int length = static_cast<int>(digits.size());
    int k = kk - length;
    if (negative) out += '-';
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
}

std::string format_json_float(double value) {
    std::string s;
    append_json_float(s, value);
    return s;
}

} // namespace quivane::util
