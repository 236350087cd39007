#pragma once
// The data values at which an axis carries its major and minor ticks.

#include <cstdint>
#include <span>
#include <vector>

#include "core/plot/scales/plot_axis.hpp"

namespace quivane::core {

// Evenly spaced values in [lo, hi] whose step is 1, 2, 5 or 10 times a power of ten, for about n intervals
// (n = 0 counts as 1); at most 10,001 values; none for an empty or non-finite range.
std::vector<double> nice_linear_ticks(std::uint64_t n, double lo, double hi);

// Ticks of a symlog scale with linear band |v| < constant: 0 and the powers of ten beyond the band on each
// side (every s-th decade when there are more than 2n), without the decades that crowd their inner
// neighbour (closer than 1 / 2n of the transformed domain). A domain that reaches less than a decade
// beyond the band is nearly linear: nice linear ticks, thinned the same way.
std::vector<double> symlog_ticks(std::uint64_t n, double lo, double hi, double constant);
// Ticks for a scale: on "log" whole decades (1..9 times each power of ten when the domain spans fewer
// decades than requested ticks, unless it holds three powers of ten or more and over twice as many digits
// as requested ticks), on "symlog" `symlog_ticks`, else nice linear ticks.
std::vector<double> ticks_for_scale(std::uint64_t n, ScaleKind kind, double lo, double hi,
                                    double constant = 1.0);

// The explicit `ticks` unchanged, else ticks per segment of a broken axis (duplicates dropped), else
// `_tick_count` (5 by default) ticks over the domain.
std::vector<double> axis_major_ticks(const PlotAxis& axis);

// "auto" minor ticks (fifths between majors, or 2..9 per decade on a log axis) without those lying on a
// major, or the explicit `minor_ticks` without the values that are majors. An axis without `minor_ticks`
// whose `grid` is "both" gets the "auto" ones.
std::vector<double> axis_minor_ticks(const PlotAxis& axis, std::span<const double> majors);

} // namespace quivane::core
