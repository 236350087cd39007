/*
 * Turns number and hex-digit texts into values, and channel values into bytes, for the other
 * colour code. The functions are independent and keep no state, and the two readers refuse a text
 * as a whole rather than accept a valid beginning.
 */
#include "core/color/color_text.hpp"

#include <array>

#include "core/util/ascii.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include "core/util/numeric.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

std::optional<double> parse_decimal_number(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        // from_chars takes no leading plus, so the sign is removed here and applied to the
        // finished value.
        body.remove_prefix(1);
    }
    if (util::equals_ignoring_ascii_case(body, "inf") || util::equals_ignoring_ascii_case(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (util::equals_ignoring_ascii_case(body, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    // Check the shape first: from_chars would stop early on "1e" or accept nothing for ".".
    if (!util::is_unsigned_decimal_text(body))
        return std::nullopt;
    double value = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow and underflow: strtod gives the correctly rounded infinity, subnormal or zero.
        std::string copy(body);
        value = std::strtod(copy.c_str(), nullptr);
    } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

int color_channel_byte(double channel) {
    // Rounding comes before the clamp: 0.5 gives 127.5 and so 128, while 1.2 gives 306 and ends at
    // 255.
    double v = std::round(channel * 255.0);
    return util::saturating_cast<int>(std::min(std::max(v, 0.0), 255.0));
}

std::optional<std::array<int, 4>> hex_color_bytes(std::string_view digits) {
    std::size_t n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8)
        return std::nullopt;
    // Every digit is checked first, so the loops below need not deal with a negative digit value.
    for (char c : digits)
        if (util::hex_digit_value(c) < 0)
            return std::nullopt;
    // The preset 255 remains as the alpha when only 3 or 6 digits are given.
    std::array<int, 4> bytes{0, 0, 0, 255};
    if (n <= 4) {
        // Times 17 repeats a digit: 8 becomes 136, which is 0x88.
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = util::hex_digit_value(digits[i]) * 17;
    } else {
        for (std::size_t i = 0; i < n / 2; ++i)
            bytes[i] = util::hex_digit_value(digits[2 * i]) * 16 + util::hex_digit_value(digits[2 * i + 1]);
    }
    return bytes;
}

} // namespace quivane::core
