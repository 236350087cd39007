#pragma once
// The text of one tick label when the tick has no explicit text: the log-axis rule with SI prefixes, the
// automatic format from the tick spacing, and the plain, offset and scientific notations. The label node
// itself is built from this text by the plot label builders.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// The decimal exponent shared by the labels of an offset-notation axis: the option `exponent` when it
// holds a number (truncated), else that of the larger end of the domain; clamped to -323..308.
std::int32_t axis_offset_exponent(const ArgMap& options, double lo, double hi);

// v / 10^e. The power is built by repeated squaring; where it is 0 or infinite on its own (e below -308 or
// above 308), v is divided by the two halves of the power in turn, so a finite quotient stays finite.
double divide_by_power_of_ten(double v, std::int32_t e);

// x (non-zero) with six significant digits, trailing zeros trimmed, and the SI prefix of its power of a
// thousand ("y" .. "Y", "µ" for micro): 1000 gives "1k", 2e-7 gives "200n", -0.5 gives "−500m".
std::string si_tick_text(double x);

// The format that labels of a linear axis take when none is given: "," + "." + p + "f" with p the fraction
// digits of the nice tick step over the (offset-scaled) domain, at most 16; on a symlog axis the step is
// the smallest gap between its ticks.
std::string automatic_tick_format(const ArgMap& options, double lo, double hi);

// "10" with the exponent in superscript digits ("10⁻³"): powers of ten in the text face of the labels they
// stand in or beside.
std::string power_of_ten_text(std::int64_t e);

// The multiplier of an offset axis: "×10⁻³".
std::string offset_multiplier_text(std::int64_t e);

// Every "$" written "\$", so that the text builder shows it instead of opening an inline formula.
std::string escape_dollars(std::string_view text);

struct TickLabelText {
    std::string text;                   // handed to the text builder (not raw)
    std::optional<std::string> content; // the plain text that replaces the node content, when it differs
};

// The label text of tick value v on an axis with domain [lo, hi] and the given options (`format`, `scale`,
// `notation`, `exponent`, `_tick_count`). Scientific notation of a number text without an exponent fails
// with E_PLOT "无法将 format 转为科学计数法" at `file` and `loc`.
Result<TickLabelText> tick_label_text(const ArgMap& options, double v, double lo, double hi,
                                      std::string_view file, Loc loc);

} // namespace quivane::core
