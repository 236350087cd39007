#pragma once
// One description of a callable for hover and signature help: a built-in's catalog entry or a user
// function's declaration with its documentation comment, as a JSON record {"name", "summary", "returns"
// (built-ins only), "documentation", "parameters"}. Each parameter record has "name", "type",
// "description", "default", "required", "kind" ("named", "either" or "positional": how it binds),
// "documentation" and "label" ([0, 0] until signature help places it).

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "language/analysis/document_index.hpp"

namespace quivane::language {

// The record of the built-in `name`, parameters in binding order (the positional names first, then the
// other declared parameters); none when the catalog has no such entry.
std::optional<nlohmann::json> build_api_signature(std::string_view name, bool english);

// The record of a user function `definition` (a function entry of the index) called `name`.
nlohmann::json user_function_signature(const SymbolEntry& definition, std::string_view name, bool english);

} // namespace quivane::language
