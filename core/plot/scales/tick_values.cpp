#include "core/plot/scales/tick_values.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <unordered_set>

#include "core/plot/scales/scale_transform.hpp"
#include "core/util/numeric.hpp"

namespace quivane::core {

namespace {

// Powers of ten outside these exponents are 0 or infinite as f64; clamping the decade loops to them changes
// no result and bounds the loops whatever the domain.
constexpr std::int64_t kLowestDecade = -330;
constexpr std::int64_t kHighestDecade = 310;

// 10^k by repeated multiplication (division for negative k), as the decade candidates are defined.
double integer_power_of_ten(std::int64_t k) {
    double base = 1.0;
    for (std::int64_t i = 0; i < k; ++i)
        base *= 10.0;
    for (std::int64_t i = 0; i > k; --i)
        base /= 10.0;
    return base;
}

// The decades floor(log10(lo)) .. ceil(log10(hi)) as saturated 32-bit integers, clamped as above.
std::pair<std::int64_t, std::int64_t> decade_span(double e0, double e1) {
    std::int64_t first = util::saturating_cast<std::int32_t>(std::floor(e0));
    std::int64_t last = util::saturating_cast<std::int32_t>(std::ceil(e1));
    return {std::max(first, kLowestDecade), std::min(last, kHighestDecade)};
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// The majors without NaN (equal to nothing), sorted for nearest-value searches.
std::vector<double> sorted_numbers(std::span<const double> values) {
    std::vector<double> sorted;
    sorted.reserve(values.size());
    for (double v : values) {
        if (!std::isnan(v))
            sorted.push_back(v);
    }
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

bool near_any(const std::vector<double>& sorted, double v, double tolerance) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), v);
    if (it != sorted.end() && std::abs(*it - v) < tolerance)
        return true;
    return it != sorted.begin() && std::abs(*(it - 1) - v) < tolerance;
}

} // namespace

std::vector<double> nice_linear_ticks(std::uint64_t n, double lo, double hi) {
    const double raw = (hi - lo) / static_cast<double>(std::max<std::uint64_t>(n, 1));
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double r = raw / magnitude;
    double factor = 1.0;
    if (r >= 7.0710678118654755)
        factor = 10.0;
    else if (r >= 3.1622776601683795)
        factor = 5.0;
    else if (r >= 1.4142135623730951)
        factor = 2.0;
    const double step = magnitude * factor;
    if (!std::isfinite(step) || !(step > 0))
        return {};
    const std::int64_t first = util::saturating_cast<std::int64_t>(std::ceil(lo / step - 1e-10));
    std::int64_t last = util::saturating_cast<std::int64_t>(std::floor(hi / step + 1e-10));
    last = std::min(last, saturating_add(first, 10000)); // at most 10,001 values
    if (last < first)
        return {};
    std::vector<double> ticks;
    ticks.reserve(static_cast<std::size_t>(last - first) + 1);
    // Dividing by the reciprocal of a fractional step gives the exact decimal (3 / 10, not 3 * 0.1).
    const double divisor = 1.0 / step;
    for (std::int64_t i = first;; ++i) {
        const double index = static_cast<double>(i);
        ticks.push_back(step < 1 ? index / divisor : index * step);
        if (i == last)
            break;
    }
    return ticks;
}

std::vector<double> symlog_ticks(std::uint64_t n, double lo, double hi, double constant) {
    if (!(std::isfinite(lo) && std::isfinite(hi) && lo < hi && std::isfinite(constant) && constant > 0))
        return nice_linear_ticks(n, lo, hi);
    const auto t = [&](double v) { return scale_transform(ScaleKind::Symlog, v, constant); };
    const std::uint64_t wanted = std::clamp<std::uint64_t>(n, 1, 10000);
    std::vector<double> candidates;
    if (std::max(std::abs(lo), std::abs(hi)) < 10 * constant) {
        candidates = nice_linear_ticks(n, lo, hi);
    } else {
        // The decades k with 10^k >= constant and a <= 10^k <= b (0 <= a < b), as [first, last].
        const auto decades_within = [&](double a, double b) {
            const double low = std::max(a, constant);
            auto first = std::clamp(util::saturating_cast<std::int64_t>(std::ceil(std::log10(low))),
                                    kLowestDecade, kHighestDecade);
            while (first > kLowestDecade && integer_power_of_ten(first - 1) >= low)
                --first;
            while (first < kHighestDecade && integer_power_of_ten(first) < low)
                ++first;
            auto last = std::clamp(util::saturating_cast<std::int64_t>(std::floor(std::log10(b))),
                                   kLowestDecade, kHighestDecade);
            while (last > kLowestDecade && integer_power_of_ten(last) > b)
                --last;
            while (last < kHighestDecade && integer_power_of_ten(last + 1) <= b)
                ++last;
            return std::pair{first, last};
        };
        const auto [up_first, up_last] =
            hi > 0 ? decades_within(std::max(lo, 0.0), hi) : std::pair<std::int64_t, std::int64_t>{1, 0};
        const auto [down_first, down_last] =
            lo < 0 ? decades_within(std::max(-hi, 0.0), -lo) : std::pair<std::int64_t, std::int64_t>{1, 0};
        const auto decades =
            static_cast<std::uint64_t>(std::max<std::int64_t>(up_last - up_first + 1, 0) +
                                       std::max<std::int64_t>(down_last - down_first + 1, 0));
        const std::int64_t step = static_cast<std::int64_t>((decades + 2 * wanted - 1) / (2 * wanted));
        const auto kept = [&](std::int64_t k) { return step <= 1 || k % step == 0; };
        for (std::int64_t k = down_last; k >= down_first; --k)
            if (kept(k))
                candidates.push_back(-integer_power_of_ten(k));
        if (lo <= 0 && 0 <= hi)
            candidates.push_back(0.0);
        for (std::int64_t k = up_first; k <= up_last; ++k)
            if (kept(k))
                candidates.push_back(integer_power_of_ten(k));
    }
    if (candidates.size() < 2)
        return candidates;
    // Outward from the tick nearest zero, a tick closer than `gap` to the last one kept is dropped.
    const double gap = (t(hi) - t(lo)) / static_cast<double>(2 * wanted);
    std::size_t centre = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i)
        if (std::abs(candidates[i]) < std::abs(candidates[centre]))
            centre = i;
    std::vector<double> ticks{candidates[centre]};
    for (std::size_t i = centre, last = centre; i-- > 0;)
        if (t(candidates[last]) - t(candidates[i]) >= gap) {
            ticks.push_back(candidates[i]);
            last = i;
        }
    std::reverse(ticks.begin(), ticks.end());
    for (std::size_t i = centre + 1, last = centre; i < candidates.size(); ++i)
        if (t(candidates[i]) - t(candidates[last]) >= gap) {
            ticks.push_back(candidates[i]);
            last = i;
        }
    return ticks;
}

std::vector<double> ticks_for_scale(std::uint64_t n, ScaleKind kind, double lo, double hi, double constant) {
    if (kind == ScaleKind::Symlog)
        return symlog_ticks(n, lo, hi, constant);
    if (kind != ScaleKind::Log)
        return nice_linear_ticks(n, lo, hi);
    const double e0 = std::log10(lo);
    const double e1 = std::log10(hi);
    if (static_cast<double>(n) > e1 - e0) {
        // Fewer decades than ticks: every digit of every decade, unless that is still too few.
        auto [first, last] = decade_span(e0, e1);
        std::vector<double> kept;
        std::vector<double> powers;
        for (std::int64_t k = first; k <= last; ++k) {
            const double base = integer_power_of_ten(k);
            for (int m = 1; m <= 9; ++m) {
                const double v = m * base;
                if (lo <= v && v <= hi)
                    kept.push_back(v);
            }
            if (lo <= base && base <= hi)
                powers.push_back(base);
        }
        // Unless three powers of ten or more lie inside and the digits are many more than the ticks asked
        // for: then the powers are the majors and the digits minor ticks (majors at every digit of three
        // decades put a grid line at each).
        if (powers.size() >= 3 && kept.size() > 2 * n)
            return powers;
        if (2 * static_cast<std::uint64_t>(kept.size()) < n)
            return nice_linear_ticks(n, lo, hi);
        return kept;
    }
    const std::uint64_t count = std::min(util::saturating_cast<std::uint64_t>(std::ceil(e1 - e0)), n);
    std::vector<double> ticks = nice_linear_ticks(count, e0, e1);
    for (double& e : ticks)
        e = std::pow(10.0, e);
    return ticks;
}

std::vector<double> axis_major_ticks(const PlotAxis& axis) {
    if (find_attr(axis.options, "ticks") != nullptr)
        return get_number_list_attr(axis.options, "ticks");

    if (axis.segments.size() > 1) {
        // Each piece of a broken axis gets ticks in proportion to its page length, two at least.
        double smallest = std::numeric_limits<double>::quiet_NaN();
        double largest = std::numeric_limits<double>::quiet_NaN();
        for (const AxisSegment& segment : axis.segments) {
            smallest = std::fmin(smallest, std::fmin(segment.range_start, segment.range_end));
            largest = std::fmax(largest, std::fmax(segment.range_start, segment.range_end));
        }
        const double total = largest - smallest;
        std::vector<double> result;
        std::unordered_set<double> seen; // +0 and -0 hash alike and compare equal
        for (const AxisSegment& segment : axis.segments) {
            const double share = std::round(std::abs(segment.range_end - segment.range_start) * 5 / total);
            const auto count = util::saturating_cast<std::uint64_t>(std::fmax(share, 2.0));
            for (double v :
                 ticks_for_scale(count, axis.scale, segment.domain_lo, segment.domain_hi, axis.constant)) {
                if (std::isnan(v) || seen.insert(v).second)
                    result.push_back(v);
            }
        }
        return result;
    }

    std::uint64_t count = 5;
    if (const Value* stored = find_attr(axis.options, "_tick_count")) {
        const Value* value = stored;
        while (value->is_measured())
            value = &value->as_measured().value();
        if (value->is_number())
            count = util::saturating_cast<std::uint64_t>(value->as_number().value);
    }
    return ticks_for_scale(count, axis.scale, axis.domain_lo, axis.domain_hi, axis.constant);
}

std::vector<double> axis_minor_ticks(const PlotAxis& axis, std::span<const double> majors) {
    const std::vector<double> sorted_majors = sorted_numbers(majors);
    const double lo = axis.domain_lo;
    const double hi = axis.domain_hi;
    std::vector<double> minors;

    // A minor grid asks for minor values: without `minor_ticks` of its own, `grid = "both"` takes the
    // automatic ones, so that its minor lines (and the minor ticks under them) are drawn.
    const bool automatic = get_text_attr(axis.options, "minor_ticks", "") == "auto" ||
                           (find_attr(axis.options, "minor_ticks") == nullptr &&
                            get_text_attr(axis.options, "grid", "none") == "both");
    if (!automatic) {
        for (double v : get_number_list_attr(axis.options, "minor_ticks")) {
            if (!std::binary_search(sorted_majors.begin(), sorted_majors.end(), v))
                minors.push_back(v);
        }
        return minors;
    }

    if (axis.scale != ScaleKind::Log) {
        // Fifths of every interval between the domain ends and the majors inside it.
        std::vector<double> points;
        points.reserve(majors.size() + 2);
        points.push_back(lo);
        for (double m : majors) {
            if (lo < m && m < hi)
                points.push_back(m);
        }
        points.push_back(hi);
        std::sort(points.begin(), points.end(),
                  [](double a, double b) { return std::strong_order(a, b) == std::strong_ordering::less; });
        minors.reserve((points.size() - 1) * 4);
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const double a = points[i];
            const double b = points[i + 1];
            for (int k = 1; k <= 4; ++k)
                minors.push_back(a + (b - a) * k / 5);
        }
    } else {
        auto [first, last] = decade_span(std::log10(lo), std::log10(hi));
        for (std::int64_t k = first; k <= last; ++k) {
            const double base = integer_power_of_ten(k);
            for (int m = 2; m <= 9; ++m) {
                const double v = m * base;
                if (lo < v && v < hi)
                    minors.push_back(v);
            }
        }
    }
    std::erase_if(minors, [&](double v) { return near_any(sorted_majors, v, 1e-12); });
    return minors;
}

} // namespace quivane::core
