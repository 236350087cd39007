#include "core/plot/scales/plot_axis.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/util/number_text.hpp"
#include "core/util/numeric.hpp"
#include "core/util/suggest.hpp"
#include "core/values/argument_location.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

using util::kNaN;

double number_or_nan(const Value& value) {
    const Value& inner = value.follow_measured();
    return inner.is_number() ? inner.as_number().value : kNaN;
}

Diagnostic plot_error(std::string_view file, std::string_view message, Loc loc) {
    return new_diagnostic("E_PLOT", message, file, loc);
}

// The items of the axis's `range` as a message quotes them: "(10, 0)", a word in quotes.
std::string written_range(const ArgMap& options) {
    std::string out = "(";
    for (const Value& stored : get_list_attr(options, "range")) {
        const Value& item = stored.follow_measured();
        if (out.size() > 1)
            out += ", ";
        if (const TextValue* text = item.if_text())
            out += util::quote_word(text->text);
        else if (const NumberValue* number = item.if_number())
            out += util::format_number(number->value) + number->unit.str();
        else
            out += value_to_text(item);
    }
    return out + ")";
}

// Each value finite and, when `bounded`, inside [lo, hi].
bool ticks_inside(const std::vector<double>& ticks, bool bounded, double lo, double hi) {
    for (double t : ticks) {
        if (!std::isfinite(t) || (bounded && (t < lo || t > hi)))
            return false;
    }
    return true;
}

// Pulls the padded ends [lo, hi] of an automatic range back to the nearest sticky value at or beyond the
// data's ends [data_lo, data_hi] (a relative tolerance absorbs the rounding of stacked baselines).
void clamp_room_to_sticky(std::span<const double> sticky, double data_lo, double data_hi, double& lo,
                          double& hi) {
    if (sticky.empty())
        return;
    const double tolerance = 1e-9 * std::max({std::abs(data_lo), std::abs(data_hi), data_hi - data_lo});
    // The largest sticky value at or below the data's low end, the smallest at or above its high end.
    const auto below = std::upper_bound(sticky.begin(), sticky.end(), data_lo + tolerance);
    if (below != sticky.begin())
        lo = std::max(lo, std::min(*std::prev(below), data_lo));
    const auto above = std::lower_bound(sticky.begin(), sticky.end(), data_hi - tolerance);
    if (above != sticky.end())
        hi = std::min(hi, std::max(*above, data_hi));
}

// lo..hi widened by 5 % of its span in the symlog transform sign(v) · log1p(|v| / constant) on either side;
// nothing when an end would not be finite.
std::optional<std::pair<double, double>> symlog_room(double lo, double hi, double constant) {
    const auto forward = [constant](double v) { return scale_transform(ScaleKind::Symlog, v, constant); };
    const auto back = [constant](double u) { return std::copysign(constant * std::expm1(std::abs(u)), u); };
    const double u0 = forward(lo);
    const double u1 = forward(hi);
    const double pad = (u1 - u0) * 0.05;
    const double wide_lo = back(u0 - pad);
    const double wide_hi = back(u1 + pad);
    if (!std::isfinite(wide_lo) || !std::isfinite(wide_hi) || !(wide_lo < lo) || !(wide_hi > hi))
        return std::nullopt;
    return std::pair{wide_lo, wide_hi};
}

} // namespace

Result<PlotAxis> build_axis(std::string_view file, ArgMap options, std::string name, double offset,
                            std::string side, std::span<const double> data, Loc loc,
                            std::span<const double> sticky) {
    AxisDataRange range;
    for (double v : data)
        range.add(v);
    return build_axis_from_range(file, std::move(options), std::move(name), offset, std::move(side), range,
                                 loc, sticky);
}

Result<PlotAxis> build_axis_from_range(std::string_view file, ArgMap options, std::string name, double offset,
                                       std::string side, const AxisDataRange& data, Loc loc,
                                       std::span<const double> sticky) {
    // 1. Scale kind.
    const std::string scale_word = get_text_attr(options, "scale", "linear");
    std::optional<ScaleKind> kind = parse_scale_kind(scale_word);
    if (!kind)
        return relocate_diagnostic_to_argument(
            plot_error(file, util::describe_unknown_word("未知轴尺度", scale_word, scale_kind_names()), loc),
            options, "scale");
    const bool log = *kind == ScaleKind::Log;

    // 2. Constant, read whatever the scale.
    double constant = 1.0;
    if (const Value* stored = find_attr(options, "constant")) {
        const Value& value = stored->follow_measured();
        if (value.is_number()) {
            constant = value.as_number().value;
            if (constant <= 0)
                return plot_error(file, "constant 必须大于零", loc);
        }
    }

    // 3, 4. Finite data; a log axis refuses non-positive data even under an explicit range.
    if (log && data.non_positive)
        return plot_error(file, "对数轴数据必须大于零", loc);

    // 5. Range.
    const std::vector<double> range = get_number_list_attr(options, "range");
    const bool explicit_range = range.size() == 2;
    double lo = 0.0;
    double hi = 1.0;
    double data_lo = lo; // the automatic range before its room
    double data_hi = hi;
    if (explicit_range) {
        lo = range[0];
        hi = range[1];
    } else {
        if (data.finite > 0) {
            lo = data.lo;
            hi = data.hi;
        }
        data_lo = lo;
        data_hi = hi;
        if (!log) {
            double pad = 0.0;
            bool in_scale = false;
            if (lo == hi) {
                pad = std::max(std::abs(lo) * 0.05, 0.5);
            } else {
                const Value* no_pad = find_attr(options, "_no_pad");
                const bool unpadded = no_pad != nullptr && no_pad->is_bool() && no_pad->as_bool();
                pad = unpadded ? 0.0 : (hi - lo) * 0.05;
                // The room is 5 % of the axis as drawn: on a symlog scale 5 % of the data span is almost
                // nothing beside a large end, whose points would sit on the frame.
                in_scale = !unpadded && *kind == ScaleKind::Symlog;
            }
            std::optional<std::pair<double, double>> widened;
            if (in_scale)
                widened = symlog_room(lo, hi, constant);
            if (widened) {
                std::tie(lo, hi) = *widened;
            } else {
                lo -= pad;
                hi += pad;
            }
        } else {
            if (data.finite == 0) {
                lo = 1.0;
                hi = 10.0;
            }
            double e0 = std::log10(lo);
            double e1 = std::log10(hi);
            double pad = lo == hi ? 0.5 : (e1 - e0) * 0.05;
            lo = std::pow(10.0, e0 - pad);
            hi = std::pow(10.0, e1 + pad);
        }
        if (data_lo < data_hi)
            clamp_room_to_sticky(sticky, data_lo, data_hi, lo, hi);
    }

    // 6. The range, explicit or automatic.
    if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi) || (log && lo <= 0)) {
        if (!explicit_range)
            return plot_error(file, "range 须为递增有限范围，对数范围须为正", loc);
        return relocate_diagnostic_to_argument(
            plot_error(file,
                       fmt::format("range 须为递增有限范围，对数范围须为正，收到 {}", written_range(options)),
                       loc),
            options, "range");
    }
    // Both ends finite, yet their distance overflows: no position on the axis could be worked out.
    if (!std::isfinite(hi - lo))
        return relocate_diagnostic_to_argument(
            plot_error(file,
                       fmt::format("range 两端之差超出可表示的数值，无法在轴上定位，收到 {}",
                                   written_range(options)),
                       loc),
            options, "range");

    // 7. Breaks: pairs strictly inside the range, increasing and apart.
    const List breaks = get_list_attr(options, "breaks");
    if (!breaks.empty() && !explicit_range)
        return plot_error(file, "断轴需要显式 range", loc);
    for (const Value& item : breaks) {
        const Value& pair = item.follow_measured();
        if (!pair.is_list() || pair.as_list().size() != 2)
            return plot_error(file, "breaks 需要两个边界", loc);
    }
    double previous = lo;
    for (const Value& item : breaks) {
        const List& pair = item.follow_measured().as_list();
        const double a = number_or_nan(pair[0]);
        const double c = number_or_nan(pair[1]);
        if (!(previous < a && a < c && c < hi))
            return plot_error(file, "breaks 须递增、不重叠并严格位于 range 内", loc);
        previous = c;
    }

    // 8. Labels of explicit ticks, counted only. A value that is no list has no labels to count: the
    // message then says what tick_text takes, whatever the ticks.
    if (const Value* tick_text = find_attr(options, "tick_text"); tick_text != nullptr) {
        const Value& given = tick_text->follow_measured();
        if (!given.is_list()) {
            const char* met = given.is_dict()     ? "字典"
                              : given.is_text()   ? "文本"
                              : given.is_number() ? "数值"
                              : given.is_bool()   ? "布尔值"
                                                  : "非列表的值";
            return plot_error(
                file,
                fmt::format("tick_text 需要等长显式 ticks：tick_text 需要文字列表，与 ticks 一一对应，"
                            "收到{}，如 tick_text = [\"低\", \"高\"]",
                            met),
                loc);
        }
        if (given.as_list().size() != get_list_attr(options, "ticks").size())
            return plot_error(file, "tick_text 需要等长显式 ticks", loc);
    }

    // 9, 10. Explicit ticks lie on the final domain (only finiteness is known without range or data);
    // the failure belongs to the call or the placement that wrote them.
    const bool bounded = explicit_range || data.given > 0;
    if (!ticks_inside(get_number_list_attr(options, "ticks"), bounded, lo, hi))
        return relocate_diagnostic_to_origin(plot_error(file, "显式刻度必须位于轴范围内", loc),
                                             find_attr(options, "__call_origin"));
    if (!ticks_inside(get_number_list_attr(options, "minor_ticks"), bounded, lo, hi))
        return relocate_diagnostic_to_origin(plot_error(file, "显式刻度必须位于轴范围内", loc),
                                             find_attr(options, "__placement_origin"));

    // 11, 12.
    PlotAxis axis;
    axis.reverse = get_bool_attr(options, "reverse", false);
    axis.name = std::move(name);
    axis.side = std::move(side);
    axis.scale = *kind;
    axis.options = std::move(options);
    axis.offset = offset;
    axis.constant = constant;
    axis.domain_lo = lo;
    axis.domain_hi = hi;
    return axis;
}

std::optional<double> axis_value_to_offset(const PlotAxis& axis, double v) {
    for (const AxisSegment& segment : axis.segments) {
        if (segment.domain_lo <= v && v <= segment.domain_hi)
            return segment_value_to_offset(axis, segment, v);
    }
    return std::nullopt;
}

double segment_value_to_offset(const PlotAxis& axis, const AxisSegment& segment, double v) {
    return scale_value_to_range(axis.scale, v, segment.domain_lo, segment.domain_hi, segment.range_start,
                                segment.range_end, axis.constant);
}

Status axis_segments(PlotAxis& axis, const UnitContext& units, Loc loc, double side_length) {
    // 1. Pieces of the domain between the breaks (build_axis has checked their shape and order).
    std::vector<std::pair<double, double>> pieces;
    double start = axis.domain_lo;
    for (const Value& item : get_list_attr(axis.options, "breaks")) {
        const Value& pair = item.follow_measured();
        const bool two = pair.is_list() && pair.as_list().size() == 2;
        pieces.emplace_back(start, two ? number_or_nan(pair.as_list()[0]) : kNaN); // NaN fails the lengths
        start = two ? number_or_nan(pair.as_list()[1]) : kNaN;
    }
    pieces.emplace_back(start, axis.domain_hi);
    const std::size_t break_count = pieces.size() - 1;

    // 2. Gaps, one per break.
    std::vector<double> gaps(break_count, 2.0);
    if (const Value* stored = find_attr(axis.options, "break_gap")) {
        const Value& value = stored->follow_measured();
        if (value.is_list()) {
            gaps.clear();
            for (const Value& item : value.as_list())
                gaps.push_back(length_to_mm(item, units.default_unit, units.layout_dpi).value_or(kNaN));
        } else if (auto mm = length_to_mm(value, units.default_unit, units.layout_dpi)) {
            std::fill(gaps.begin(), gaps.end(), *mm);
        }
    }
    if (gaps.size() != break_count ||
        std::any_of(gaps.begin(), gaps.end(), [](double g) { return !std::isfinite(g) || g <= 0; }))
        return units.error("E_PLOT", "break_gap 需要每个断口一个正长度", loc);

    // 3. What the gaps leave.
    double available = side_length;
    for (double gap : gaps)
        available -= gap;
    if (available <= 0)
        return units.error("E_LAYOUT", "断口间距超过绘图区边长", loc);

    // 4, 5. Page lengths of the pieces: given, or proportional to their transformed spans.
    std::vector<double> lengths;
    lengths.reserve(pieces.size());
    if (find_attr(axis.options, "segment_lengths") != nullptr) {
        for (const Value& item : get_list_attr(axis.options, "segment_lengths"))
            lengths.push_back(length_to_mm(item, units.default_unit, units.layout_dpi).value_or(kNaN));
    } else {
        double total_span = 0.0;
        for (const auto& [lo, hi] : pieces) {
            lengths.push_back(scale_transform(axis.scale, hi, axis.constant) -
                              scale_transform(axis.scale, lo, axis.constant));
            total_span += lengths.back();
        }
        // Divided first: a span near the largest double times the page length would overflow.
        for (double& length : lengths)
            length = length / total_span * available;
    }
    double sum = 0.0;
    for (double length : lengths)
        sum += length;
    if (lengths.size() != pieces.size() ||
        std::any_of(lengths.begin(), lengths.end(), [](double l) { return !std::isfinite(l) || l <= 0; }) ||
        !(std::abs(sum - available) <= 1e-6))
        // Only given lengths can miss: the message says what they add up to and what they must.
        return units.error(
            "E_LAYOUT",
            fmt::format("segment_lengths 与断口间距之和须等于绘图区边长：segment_lengths 是毫米长度，"
                        "之和为 {} mm，绘图区边长 {} mm 减去断口间距 {} mm 后须为 {} mm",
                        util::format_number(sum), util::format_number(side_length),
                        util::format_number(side_length - available), util::format_number(available)),
            loc);

    // 6, 7. Direction: unreversed horizontal axes run from the left, unreversed vertical axes upwards from
    // the bottom; `reverse` flips either.
    const bool forward = axis.horizontal() != axis.reverse;
    const double dir = forward ? 1.0 : -1.0;
    double position = forward ? 0.0 : side_length;
    axis.segments.clear();
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        axis.segments.push_back({pieces[k].first, pieces[k].second, position, position + dir * lengths[k]});
        position = position + dir * lengths[k] + dir * (k < gaps.size() ? gaps[k] : 0.0);
    }
    return ok_status();
}

const PlotAxis* find_axis(std::span<const PlotAxis> axes, std::string_view name) {
    for (const PlotAxis& axis : axes)
        if (axis.name == name)
            return &axis;
    return nullptr;
}

} // namespace quivane::core
