#include "core/plot/decorations/tick_label_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "core/plot/decorations/tick_format.hpp"
#include "core/plot/scales/tick_values.hpp"
#include "core/util/numeric.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

namespace {

// 10^e by repeated squaring; 10^-e is 1 / 10^e.
double power_of_ten(std::int32_t e) {
    std::int64_t n = e < 0 ? -static_cast<std::int64_t>(e) : e;
    double result = 1.0;
    double base = 10.0;
    while (n > 0) {
        if (n & 1)
            result *= base;
        base *= base;
        n >>= 1;
    }
    return e < 0 ? 1.0 / result : result;
}

// `_tick_count` as an unsigned count: truncated, negative and NaN give 0.
std::uint64_t tick_count(const ArgMap& options) {
    return util::saturating_cast<std::uint64_t>(get_number_attr(options, "_tick_count", 5.0));
}

bool has_format(const ArgMap& options) {
    return find_attr(options, "format") != nullptr;
}

// The leading digit of x (> 0), 1 to 9 (a value just below a power of ten counts as that power).
double leading_digit(double x) {
    double i = x / std::pow(10.0, std::round(std::log10(x)));
    if (10 * i < 9.5)
        i = 10 * i;
    return i;
}

// The power of a thousand whose SI prefix x (> 0) takes.
std::int32_t si_group(double x) {
    return std::clamp(util::saturating_cast<std::int32_t>(std::floor(std::log10(x) / 3)), -8, 8);
}

// A value on a log axis whose labels do not share one SI prefix: plain digits where every label reads
// short so (0.001 to 10000), else mantissa × power of ten ("10³", "2×10³").
std::string log_plain_text(double x, bool powers) {
    if (!powers)
        return format_tick_number_text("", x);
    const double e = std::floor(std::log10(x) + 1e-9);
    const double mantissa = x / std::pow(10.0, e);
    const std::string power = power_of_ten_text(util::saturating_cast<std::int64_t>(e));
    if (std::abs(mantissa - 1) < 1e-9)
        return power;
    std::string digits = fixed_number_text(mantissa, 5);
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (!digits.empty() && digits.back() == '.')
        digits.pop_back();
    return digits + "\u00D7" + power;
}

// The log-axis rule: a value is shown only when its leading digit is at most k = 10 n / (number of log
// ticks), so crowded decades keep their powers of ten only. The shown labels take one notation together:
// SI prefixes when they share one prefix, else plain digits, else powers of ten (never "1k" beside "100").
std::string log_route_text(const ArgMap& options, double v, double lo, double hi) {
    const std::int32_t e =
        get_text_attr(options, "notation", "plain") == "offset" ? axis_offset_exponent(options, lo, hi) : 0;
    const double x = divide_by_power_of_ten(v, e);
    const std::uint64_t n = tick_count(options);
    const auto ticks =
        ticks_for_scale(n, ScaleKind::Log, divide_by_power_of_ten(lo, e), divide_by_power_of_ten(hi, e));
    const double k = std::fmax(
        10.0 * static_cast<double>(n) / static_cast<double>(std::max<std::size_t>(ticks.size(), 1)), 1.0);
    if (x == 0)
        return "0";
    if (!(k >= leading_digit(x)))
        return std::string();
    bool one_prefix = true;
    bool plain = true;
    for (double t : ticks) {
        if (!(t > 0) || !(k >= leading_digit(t)))
            continue;
        one_prefix = one_prefix && si_group(t) == si_group(x);
        plain = plain && t >= 1e-3 && t < 1e5;
    }
    if (one_prefix)
        return si_tick_text(x);
    return log_plain_text(x, !plain);
}

// The sign of an exponent always written: "+4", "-5", "+0".
std::string signed_exponent(std::int64_t e) {
    std::string text(1, e < 0 ? '-' : '+');
    text += std::to_string(e < 0 ? -e : e);
    return text;
}

// The fraction digits of a number text cut back to its last non-zero one ("6.00" to "6", "2.50" to "2.5").
void trim_fraction_zeros(std::string& text) {
    if (text.find('.') == std::string::npos)
        return;
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
}

Result<TickLabelText> scientific_text(ArgMap options, double v, std::string_view file, Loc loc) {
    if (v == 0)
        return TickLabelText{"0", std::nullopt};
    // Without a format the mantissa shows the digits it needs: "6×10⁻³", not "6.00×10⁻³".
    const bool given_format = has_format(options);
    if (!given_format)
        insert_attr(options, "format", Value::text(".2e"));
    const std::string number = format_tick_number(options, v);
    const std::size_t at = number.find('e');
    if (at == std::string::npos)
        return new_diagnostic("E_PLOT", "无法将 format 转为科学计数法", file, loc);
    std::string mantissa = number.substr(0, at);
    if (!given_format)
        trim_fraction_zeros(mantissa);
    const std::string_view tail = std::string_view(number).substr(at + 1);
    const int p = format_precision(get_text_attr(options, "format", ".2e"));
    // The exponent of v itself, rounded as the number text was, so a carry (9.999 -> 1.00e1) counts.
    const std::string expo = exponent_number_text(v, p);
    const std::string_view exponent_digits = std::string_view(expo).substr(expo.find('e') + 1);
    std::int64_t e = 0;
    if (!exponent_digits.empty()) {
        const bool negative = exponent_digits.front() == '-';
        for (char c : exponent_digits.substr(negative ? 1 : 0))
            e = e * 10 + (c - '0');
        e = negative ? -e : e;
    }
    const std::string es = signed_exponent(e);
    const std::string rest(tail.substr(std::min(es.size(), tail.size())));
    // One face for the whole label: the power is written with superscript digits in the label's text face.
    return TickLabelText{escape_dollars(mantissa + offset_multiplier_text(e) + rest), std::nullopt};
}

} // namespace

std::int32_t axis_offset_exponent(const ArgMap& options, double lo, double hi) {
    const double a = std::abs(lo);
    const double b = std::abs(hi);
    double m = std::isnan(a) || b > a ? b : a;
    m = std::fmax(m, 1e-323);
    const auto clamped = [](double g) {
        return util::saturating_cast<std::int32_t>(std::trunc(std::fmin(std::fmax(g, -323.0), 308.0)));
    };
    const std::int32_t own = clamped(std::floor(std::log10(m)));
    const auto given = find_number_attr(options, "exponent");
    if (!given)
        return own;
    // A given exponent so far below the domain that m / 10^e overflows would print "inf" on every label:
    // the domain's own exponent is used instead.
    const std::int32_t e = clamped(*given);
    return std::isfinite(divide_by_power_of_ten(m, e)) ? e : own;
}

double divide_by_power_of_ten(double v, std::int32_t e) {
    const double whole = power_of_ten(e);
    if (std::isfinite(whole) && whole != 0)
        return v / whole;
    const std::int32_t half = e / 2;
    return v / power_of_ten(half) / power_of_ten(e - half);
}

std::string si_tick_text(double x) {
    static constexpr std::array<std::string_view, 17> kPrefixes = {
        "y", "z", "a", "f", "p", "n", "\xC2\xB5", "m", "", "k", "M", "G", "T", "P", "E", "Z", "Y"};
    const std::int32_t s =
        std::clamp(util::saturating_cast<std::int32_t>(3 * std::floor(std::log10(std::abs(x)) / 3)), -24, 24);
    const double m = divide_by_power_of_ten(x, s);
    // Six significant digits; the clamp only bounds the text of values that underflow the smallest prefix.
    const double digits = std::fmax(5 - std::floor(std::log10(std::abs(m))), 0.0);
    const int p = static_cast<int>(std::fmin(digits, 400.0));
    std::string d = fixed_number_text(m, p);
    if (d.find('.') != std::string::npos) {
        while (!d.empty() && d.back() == '0')
            d.pop_back();
        while (!d.empty() && d.back() == '.')
            d.pop_back();
    }
    if (!d.empty() && d.front() == '-')
        d.replace(0, 1, kMinusSign);
    return d + std::string(kPrefixes[static_cast<std::size_t>(s / 3 + 8)]);
}

namespace {

// The fraction digits that the most precise of the explicit ticks of `options` needs at the power of ten
// `e`, or nothing without explicit ticks. Every label of an axis asks for them: the answer for the last
// list is kept (with a share of the list, which copy-on-write keeps unchanged while it is shared), so that
// labelling n ticks reads the list once rather than n times.
std::optional<int> explicit_tick_digits(const ArgMap& options, std::int32_t e) {
    struct Kept {
        Value ticks;
        std::int32_t e = 0;
        std::optional<int> digits;
    };
    thread_local Kept kept;
    const Value* stored = find_attr(options, "ticks");
    const List* list = stored != nullptr ? stored->follow_measured().if_list() : nullptr;
    if (list != nullptr && !list->empty() && kept.e == e && kept.ticks.is_list() &&
        &kept.ticks.as_list() == list)
        return kept.digits;
    const std::vector<double> given = get_number_list_attr(options, "ticks");
    if (given.empty())
        return std::nullopt;
    int digits = 0;
    for (double v : given) {
        const double x = divide_by_power_of_ten(v, e);
        if (!std::isfinite(x))
            continue;
        const double tolerance = 1e-9 * std::fmax(std::abs(x), 1e-300);
        int p = 0;
        while (p < 16 && std::abs(x - std::round(x * std::pow(10.0, p)) / std::pow(10.0, p)) > tolerance)
            ++p;
        digits = std::max(digits, p);
    }
    kept = Kept{stored->follow_measured(), e, digits};
    return digits;
}

} // namespace

std::string automatic_tick_format(const ArgMap& options, double lo, double hi) {
    const std::int32_t e =
        get_text_attr(options, "notation", "plain") == "offset" ? axis_offset_exponent(options, lo, hi) : 0;
    const double scaled_lo = divide_by_power_of_ten(lo, e), scaled_hi = divide_by_power_of_ten(hi, e);
    // Explicit ticks are written with the fraction digits that the most precise of them needs, so ticks that
    // differ in a late digit never read alike ("0.001, 0.002, 0.0035", not "0.0, 0.0, 0.0").
    if (const std::optional<int> digits = explicit_tick_digits(options, e))
        return ",." + std::to_string(*digits) + "f";
    double step = 0;
    if (get_text_attr(options, "scale", "linear") == "symlog") {
        // Decade ticks: enough digits for the closest pair (0.01 next to 0.1 needs two).
        const auto ticks = symlog_ticks(tick_count(options), scaled_lo, scaled_hi,
                                        divide_by_power_of_ten(get_number_attr(options, "constant", 1.0), e));
        step = scaled_hi - scaled_lo;
        for (std::size_t i = 0; i + 1 < ticks.size(); ++i)
            step = std::fmin(step, ticks[i + 1] - ticks[i]);
    } else {
        const auto ticks = nice_linear_ticks(tick_count(options), scaled_lo, scaled_hi);
        step = ticks.size() >= 2 ? ticks[1] - ticks[0] : divide_by_power_of_ten(hi - lo, e);
    }
    double p = -std::floor(std::log10(std::abs(step)));
    p = std::fmin(std::fmax(p, 0.0), 16.0); // NaN gives 0, a zero step 16
    return ",." + std::to_string(static_cast<int>(p)) + "f";
}

std::string power_of_ten_text(std::int64_t e) {
    static constexpr std::array<std::string_view, 10> kDigits = {
        "\u2070", "\u00B9", "\u00B2", "\u00B3", "\u2074", "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
    std::string out = "10";
    if (e < 0)
        out += "\u207B"; // superscript minus
    for (char c : std::to_string(e < 0 ? -e : e))
        out += kDigits[static_cast<std::size_t>(c - '0')];
    return out;
}

std::string offset_multiplier_text(std::int64_t e) {
    return "\u00D7" + power_of_ten_text(e);
}

std::string escape_dollars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '$')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

Result<TickLabelText> tick_label_text(const ArgMap& options, double v, double lo, double hi,
                                      std::string_view file, Loc loc) {
    const std::string notation = get_text_attr(options, "notation", "plain");
    if (!has_format(options) && get_text_attr(options, "scale", "linear") == "log" &&
        notation != "scientific")
        return TickLabelText{escape_dollars(log_route_text(options, v, lo, hi)), std::nullopt};

    ArgMap c = options;
    if (!has_format(options) && notation != "scientific")
        insert_attr(c, "format", Value::text(automatic_tick_format(options, lo, hi)));
    const std::string chosen = get_text_attr(c, "notation", "plain");
    if (chosen == "scientific")
        return scientific_text(std::move(c), v, file, loc);
    if (chosen == "offset")
        return TickLabelText{
            escape_dollars(format_tick_number(c, divide_by_power_of_ten(v, axis_offset_exponent(c, lo, hi)))),
            std::nullopt};
    return TickLabelText{escape_dollars(format_tick_number(c, v)), std::nullopt};
}

} // namespace quivane::core
