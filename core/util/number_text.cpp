#include "core/util/number_text.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/util/numeric.hpp"

namespace quivane::util {

namespace {

// The shortest round-trip digits of a finite, non-zero magnitude and its decimal exponent: value =
// 0.DIGITS x 10^point. Kept in a small buffer: numbers are written by the thousand into path data.
struct ShortestDigits {
    char text[24]; // a double has at most 17 significant digits
    std::size_t length = 0;
    int point = 0;

    std::string_view digits() const { return {text, length}; }
};

ShortestDigits shortest_digits(double magnitude) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    ShortestDigits d;
    const char* p = buf;
    for (; p != r.ptr && *p != 'e'; ++p)
        if (*p != '.')
            d.text[d.length++] = *p;
    int exponent = 0;
    if (p != r.ptr) {
        ++p; // 'e', then a sign and at least two digits
        if (p != r.ptr && *p == '+')
            ++p;
        std::from_chars(p, r.ptr, exponent);
    }
    d.point = exponent + 1;
    return d;
}

// Appends the decimal n / 10^decimals, given the digits of the whole number n (no sign): "0." and zeros
// in front when n has no more digits than the decimals, no point when there are none.
void append_scaled_digits(std::string& out, std::string_view digits, std::size_t decimals) {
    if (digits.size() <= decimals) {
        out += "0.";
        out.append(decimals - digits.size(), '0');
        out += digits;
        return;
    }
    out += digits.substr(0, digits.size() - decimals);
    if (decimals > 0) {
        out += '.';
        out += digits.substr(digits.size() - decimals);
    }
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
    if (std::signbit(value))
        out += '-';
    if (value == 0) {
        out += '0';
        return;
    }
    // A whole number below 2^53 is exact, so its digits are the shortest ones (and far cheaper to find).
    const double magnitude = std::fabs(value);
    if (magnitude < 9007199254740992.0 && magnitude == std::trunc(magnitude)) {
        char buf[20];
        auto r = std::to_chars(buf, buf + sizeof buf, saturating_cast<std::uint64_t>(magnitude));
        out.append(buf, r.ptr);
        return;
    }
    // A value with one to four decimals (halves, tenths, the steps of a layout), found as a whole number n
    // of up to 15 digits with n / 10^k reading back as the value: no other decimal of at most 15 digits
    // reads back as the same double, so these are its shortest digits.
    if (magnitude < 1e11) {
        constexpr double kScales[] = {10.0, 100.0, 1000.0, 10000.0};
        for (int k = 0; k < 4; ++k) {
            const double n = std::nearbyint(magnitude * kScales[k]);
            if (n / kScales[k] != magnitude)
                continue;
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, saturating_cast<std::uint64_t>(n));
            append_scaled_digits(out, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)),
                                 static_cast<std::size_t>(k + 1));
            return;
        }
    }
    // Shortest digits padded with zeros, never the exact binary expansion: 1e23 prints as 1 and 23 zeros.
    ShortestDigits shortest = shortest_digits(std::fabs(value));
    std::string_view digits = shortest.digits();
    int point = shortest.point;
    int length = static_cast<int>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= length) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
}

std::string format_number(double value) {
    std::string s;
    append_number(s, value);
    return s;
}

double round_coordinate(double value) {
    constexpr double kSteps = 1e6; // per unit
    // Past 1e9 a double's own spacing nears the step (and value * kSteps would leave the exact integers).
    if (!(std::fabs(value) < 1e9))
        return value;
    // n has at most 15 digits, so n / 1e6 is the double nearest to the decimal n x 10^-6 and its shortest
    // digits are at most those of n.
    const double rounded = std::nearbyint(value * kSteps) / kSteps;
    return rounded == 0 && value != 0 ? 0.0 : rounded;
}

std::string format_coordinate(double value) {
    std::string s;
    append_coordinate(s, value);
    return s;
}

void append_coordinate(std::string& out, double value) {
    // The rounded value is n / 10^6 for a whole n of at most 15 digits, and no other decimal of at most 15
    // digits reads back as the same double: its shortest digits are those of n with the point put back six
    // places from the right and the fraction's trailing zeros dropped, found without the shortest-digits
    // search. Zero (the sign rule) and magnitudes off the grid go the long way.
    if (std::fabs(value) < 1e9) {
        const double n = std::nearbyint(value * 1e6);
        if (n != 0) {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, saturating_cast<std::uint64_t>(std::fabs(n)));
            auto size = static_cast<std::size_t>(r.ptr - buf);
            std::size_t decimals = 6;
            while (decimals > 0 && buf[size - 1] == '0')
                --size, --decimals;
            if (n < 0)
                out += '-';
            append_scaled_digits(out, std::string_view(buf, size), decimals);
            return;
        }
    }
    append_number(out, round_coordinate(value));
}

double round_factor(double value) {
    if (!std::isfinite(value) || value == 0)
        return value;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 11);
    double rounded = value;
    std::from_chars(buf, r.ptr, rounded);
    return rounded;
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
    ShortestDigits shortest = shortest_digits(std::fabs(value));
    std::string_view digits = shortest.digits(); // value = 0.digits x 10^kk
    int kk = shortest.point;
    int length = static_cast<int>(digits.size());
    int k = kk - length;
    if (negative)
        out += '-';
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

std::optional<double> exact_short_decimal(std::string_view text) {
    // Powers of ten that a double holds exactly.
    static constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 53;
    std::uint64_t digits = 0;
    std::size_t count = 0, after_point = 0;
    bool point = false;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        const auto d = static_cast<std::uint64_t>(static_cast<unsigned char>(c)) - '0';
        if (d > 9)
            return std::nullopt;
        // Fifteen digits or fewer stay under the limit; only a longer run needs the exact test.
        if (count >= 15 && digits > (kLimit - d) / 10)
            return std::nullopt;
        digits = digits * 10 + d;
        ++count;
        after_point += point ? 1 : 0;
    }
    if (count == 0 || after_point >= std::size(kExactPowersOfTen))
        return std::nullopt;
    return static_cast<double>(digits) / kExactPowersOfTen[after_point];
}

void RecentNumberTexts::append(std::string& out, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < count_; ++i)
        if (entries_[i].bits == bits) {
            out.append(entries_[i].text, entries_[i].size);
            return;
        }
    const std::size_t start = out.size();
    write_(out, value);
    const std::size_t size = out.size() - start;
    if (size > sizeof(Entry::text))
        return;
    Entry& entry = entries_[next_];
    entry.bits = bits;
    entry.size = static_cast<std::uint8_t>(size);
    out.copy(entry.text, size, start);
    next_ = (next_ + 1) % kEntries;
    count_ = std::max(count_, next_ == 0 ? kEntries : next_);
}

} // namespace quivane::util
