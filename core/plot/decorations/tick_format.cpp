#include "core/plot/decorations/tick_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "core/util/numeric.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

namespace {

constexpr std::uint64_t kMaxPrecision = 100;
constexpr std::uint64_t kMaxWidth = 10000;

// Non-finite values read alike in every form.
bool write_non_finite(std::string& out, double x) {
    if (std::isnan(x))
        out = "NaN";
    else if (std::isinf(x))
        out = x < 0 ? "-inf" : "inf";
    else
        return false;
    return true;
}

// The correctly rounded digits of the exact binary value (ties to even), as std::to_chars writes them
// for an explicit precision. 1e308 with 100 fraction digits needs about 410 characters.
std::string fixed(double x, int precision) {
    std::string out;
    if (write_non_finite(out, x))
        return out;
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, precision);
    return ec == std::errc{} ? std::string(buffer, end) : std::string();
}

// One digit, `precision` fraction digits, then "e" and the exponent without "+" or leading zeros.
std::string expo(double x, int precision) {
    std::string out;
    if (write_non_finite(out, x))
        return out;
    char buffer[160];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, precision);
    if (ec != std::errc{})
        return out;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    out.assign(text.substr(0, e + 1));
    std::string_view exponent = text.substr(e + 1);
    if (!exponent.empty() && exponent.front() == '-')
        out.push_back('-');
    if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+'))
        exponent.remove_prefix(1);
    while (exponent.size() > 1 && exponent.front() == '0')
        exponent.remove_prefix(1);
    out.append(exponent);
    return out;
}

// A whole ASCII decimal number; nothing when empty or beyond 64 bits.
std::optional<std::uint64_t> read_unsigned(std::string_view digits) {
    std::uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc{} || ptr != digits.data() + digits.size())
        return std::nullopt;
    return n;
}

bool contains(std::string_view text, char c) {
    return text.find(c) != std::string_view::npos;
}

std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

// The general form: small magnitudes are zero, very small or large ones take the exponent form, the rest
// fixed with eight digits and no trailing zeros.
std::string general_form(double v) {
    const double w = std::abs(v) < 1e-13 ? 0.0 : v;
    if (w != 0 && (std::abs(w) < 1e-4 || std::abs(w) >= 1e7))
        return expo(w, 2);
    std::string text = fixed(w, 8);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    while (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

void insert_grouping(std::string& text) {
    const std::size_t begin = !text.empty() && text.front() == '-' ? 1 : 0;
    std::size_t end = text.find_first_of(".%e", begin);
    if (end == std::string::npos)
        end = text.size();
    const std::size_t length = end - begin;
    std::string grouped = text.substr(0, begin);
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0 && (length - i) % 3 == 0)
            grouped.push_back(',');
        grouped.push_back(text[begin + i]);
    }
    grouped.append(text, end, std::string::npos);
    text = std::move(grouped);
}

// The exponent of an exponent form rewritten with its sign always written ("e+4", "e-5", "e+0"); a text
// whose exponent is no signed 32-bit integer stays as it is.
void sign_exponent(std::string& text) {
    const std::size_t e = text.find('e');
    if (e == std::string::npos)
        return;
    std::string_view exponent = std::string_view(text).substr(e + 1);
    bool negative = false;
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
        negative = exponent.front() == '-';
        exponent.remove_prefix(1);
    }
    if (exponent.empty() || exponent.find_first_not_of("0123456789") != std::string_view::npos)
        return;
    std::int64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(exponent.data(), exponent.data() + exponent.size(), magnitude);
    if (ec != std::errc{})
        return;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return;
    text.resize(e + 1);
    text.push_back(value < 0 ? '-' : '+');
    text.append(std::to_string(value < 0 ? -value : value));
}

void pad(std::string& text, std::string_view format) {
    const std::string_view head = format.substr(0, format.find('.'));
    const std::size_t align_at = head.find_first_of("<=>^");
    if (align_at == std::string_view::npos)
        return;
    const char align = head[align_at];
    // The fill is the character (a Unicode scalar value) just before the alignment mark.
    std::string_view fill = " ";
    if (align_at > 0) {
        std::size_t start = align_at - 1;
        while (start > 0 && (static_cast<unsigned char>(head[start]) & 0xC0) == 0x80)
            --start;
        fill = head.substr(start, align_at - start);
    }
    const std::string_view rest = head.substr(align_at + 1);
    const std::size_t digits_at = rest.find_first_of("0123456789");
    std::uint64_t width = 0;
    if (digits_at != std::string_view::npos)
        width = read_unsigned(collect_leading_digits(rest.substr(digits_at))).value_or(0);
    width = std::min(width, kMaxWidth);
    const std::size_t length = scalar_count(text);
    const std::size_t count = width > length ? width - length : 0;
    auto fills = [&](std::size_t n) {
        std::string out;
        out.reserve(n * fill.size());
        for (std::size_t i = 0; i < n; ++i)
            out.append(fill);
        return out;
    };
    if (align == '<')
        text.append(fills(count));
    else if (align == '^')
        text = fills(count / 2) + text + fills(count - count / 2);
    else
        text.insert(0, fills(count));
}

} // namespace

std::string_view collect_leading_digits(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9')
        ++n;
    return text.substr(0, n);
}

int format_precision(std::string_view format) {
    std::uint64_t precision = 2;
    if (const std::size_t point = format.find('.'); point != std::string_view::npos) {
        std::string_view piece = format.substr(point + 1);
        piece = piece.substr(0, piece.find('.'));
        precision = read_unsigned(collect_leading_digits(piece)).value_or(2);
    }
    return static_cast<int>(std::min(precision, kMaxPrecision));
}

std::string fixed_number_text(double x, int precision) {
    return fixed(x, precision);
}

std::string exponent_number_text(double x, int precision) {
    return expo(x, precision);
}

std::string format_tick_number(const ArgMap& options, double value) {
    return format_tick_number_text(get_text_attr(options, "format", ""), value);
}

std::string format_tick_number_text(std::string_view format, double v) {
    // 1. Precision: the digits after the first point, 2 without them, at most 100.
    const int p = format_precision(format);

    // 2. The number text by the type character, the last of the format.
    const char type = format.empty() ? '\0' : format.back();
    std::string text;
    if (type == '%') {
        text = fixed(v * 100, p) + "%";
    } else if (type == 'd') {
        text = std::to_string(util::saturating_cast<std::int64_t>(std::round(v)));
    } else if (type == 'e') {
        text = expo(v, p);
    } else if (type == 'f') {
        text = fixed(v, p);
    } else {
        text = general_form(v);
    }

    // 3-7. Marks tested anywhere in the format.
    if (contains(format, ','))
        insert_grouping(text);
    if (contains(format, '$'))
        text.insert(!text.empty() && text.front() == '-' ? 1 : 0, 1, '$');
    if (contains(format, '+') && v >= 0)
        text.insert(0, 1, '+');
    sign_exponent(text);
    if (contains(format, '(') && v < 0) {
        const std::size_t first = text.find_first_not_of('-');
        text.erase(0, first == std::string::npos ? text.size() : first);
        text.insert(0, 1, '(');
        text += ')';
    }

    // 8. A leading minus is the minus sign.
    if (!text.empty() && text.front() == '-')
        text.replace(0, 1, kMinusSign);

    // 9. Padding to the width after the alignment mark.
    pad(text, format);
    return text;
}

} // namespace quivane::core
