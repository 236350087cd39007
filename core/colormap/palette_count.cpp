/*
 * Validates a palette's optional colour count in stages, so that the conversion to an integer sees
 * only whole numbers in range.
 */
#include "core/colormap/palette_count.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/colormap/colormap_registry.hpp"
#include "core/util/number_text.hpp"
#include "core/util/numeric.hpp"

namespace quivane::core {

Result<std::optional<std::size_t>> read_palette_count(const ArgMap& args, std::string_view file, Loc loc) {
    auto it = args.find("n");
    if (it == args.end() || it->second.is_null())
        return std::optional<std::size_t>{};
    const NumberValue* number = it->second.follow_measured().if_number();
    if (!number || !number->unit.empty() || !std::isfinite(number->value))
        return new_diagnostic("E_UNIT", "需要有限的无单位数值", file, loc);
    double n = number->value;
    // 2.5 fails the floor comparison; 0 and 10000 themselves pass.
    if (n != std::floor(n) || n < 0 || n > static_cast<double>(kMaxPaletteColors))
        return new_diagnostic_owned(
            "E_ARG", fmt::format("n 需要 0–10,000 的整数，收到 {}", util::format_number(n)), file, loc);
    // The checks above make this cast exact; an explicit 0 stays a count, distinct from the empty
    // optional.
    return std::optional<std::size_t>{util::saturating_cast<std::size_t>(n)};
}

} // namespace quivane::core
