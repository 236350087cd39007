#pragma once
// The optional colour count `n` of palette requests.

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Nothing when "n" is absent or Null; else a unitless finite integral number from 0 to 10,000. Other
// values give "E_UNIT" (not a unitless finite number) or "E_ARG" (not an integer in range) at file/loc.
Result<std::optional<std::size_t>> read_palette_count(const ArgMap& args, std::string_view file, Loc loc);

} // namespace quivane::core
