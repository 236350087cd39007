#include "core/data/data_number.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include "core/util/ascii.hpp"
#include "core/util/number_text.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

// Whether a decimal text that a double cannot hold is too large rather than too small: the decimal exponent
// of its first significant digit decides.
bool magnitude_overflows(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    long long lead = 0; // integer digits after leading zeros, or minus the zeros right after the point
    bool seen_digit = false;
    bool after_point = false;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        if (s[i] == '.') {
            after_point = true;
            continue;
        }
        if (!seen_digit && s[i] == '0') {
            if (after_point)
                --lead;
            continue;
        }
        seen_digit = true;
        if (!after_point)
            ++lead;
    }
    long long exponent = 0;
    if (i < s.size()) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            negative = s[i++] == '-';
        for (; i < s.size(); ++i) {
            if (exponent < 1'000'000'000'000LL)
                exponent = exponent * 10 + (s[i] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    return lead + exponent > 0;
}

} // namespace

double decimal_text_to_double(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    std::string_view body = text;
    if (!body.empty() && (body.front() == '-' || body.front() == '+'))
        body.remove_prefix(1);
    if (auto value = util::exact_short_decimal(body))
        return negative ? -*value : *value;
    // from_chars wants digits before the point and after it; supply a zero where one side is empty.
    const std::size_t point = body.find('.');
    std::string fixed;
    if (point != std::string_view::npos &&
        (point == 0 || point + 1 >= body.size() || !util::is_ascii_digit(body[point + 1]))) {
        fixed.reserve(body.size() + 2);
        if (point == 0)
            fixed += '0';
        fixed.append(body.substr(0, point + 1));
        if (point + 1 >= body.size() || !util::is_ascii_digit(body[point + 1]))
            fixed += '0';
        fixed.append(body.substr(point + 1));
        body = fixed;
    }
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec == std::errc::result_out_of_range) {
        value = magnitude_overflows(body) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

std::optional<double> parse_csv_number(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty())
        return std::nullopt;
    // The common plain decimal, read and checked in one pass.
    if (auto value = util::exact_short_decimal(body))
        return negative ? -*value : *value;
    if (!util::is_ascii_digit(body.front()) && body.front() != '.') {
        if (util::equals_ignoring_ascii_case(body, "inf") ||
            util::equals_ignoring_ascii_case(body, "infinity")) {
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        }
        if (util::equals_ignoring_ascii_case(body, "nan"))
            return std::numeric_limits<double>::quiet_NaN();
        return std::nullopt;
    }
    if (!util::is_unsigned_decimal_text(body))
        return std::nullopt;
    const double magnitude = decimal_text_to_double(body);
    // A text of a non-zero value that reads as zero has underflowed: not the value written, so refused
    // like one that overflows.
    if (magnitude == 0.0 &&
        body.substr(0, body.find_first_of("eE")).find_first_of("123456789") != std::string_view::npos)
        return std::numeric_limits<double>::quiet_NaN();
    return negative ? -magnitude : magnitude;
}

} // namespace quivane::core
