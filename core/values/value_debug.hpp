#pragma once
// One-line debug forms of values, queries and locations.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Debug text: one-line forms such as Number(1.0, "mm") or Geometry(Query { instance: Some(3), steps: [] }).
// Geometry queries key their cached paths by these texts. A value beyond the bounds of
// expanded_value_size is written as "..." by the plain forms; the `try_` form fails with "E_LIMIT".

std::string debug_text(const Value& value);
Result<std::string> try_debug_text(const Value& value);
std::string debug_text(const QueryStep& step);
std::string debug_text(const std::vector<QueryStep>& steps);
std::string debug_text(const Query& query);
std::string debug_text(const Loc& loc);
std::string debug_text(const std::optional<std::size_t>& instance);
// The float form: 1.0, 0.25, -0.0, 1e16, 2.5e-5, NaN, inf, -inf.
std::string debug_float_text(double value);
// The quoted, escaped text form.
std::string debug_string_text(std::string_view text);
// "{instance}:{container}:{steps}", e.g. Some(3):1:[Member("segments"), Index(Number(0.0, ""))].
std::string query_path_key(const Query& query, std::size_t container);

} // namespace quivane::core
