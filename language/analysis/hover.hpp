#pragma once
// What the word under the cursor is: the Markdown that the editor shows over it.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "language/analysis/context.hpp"

namespace quivane::language {

// {"contents": Markdown, "from", "to": the word's byte range}, or null when the word names nothing: a named
// argument, a stylesheet property, a user definition, a predefined variable, a built-in call or method,
// or a member of a value's type, the first that applies.
nlohmann::json compute_hover(const ServerContext& context, std::string_view uri, std::size_t offset);

// The signature record of the call around the cursor with its one-line "label", each parameter's "label"
// as UTF-16 [start, end] inside it, and "activeParameter" when one is determined; null outside a call.
nlohmann::json compute_signature_help(const ServerContext& context, std::string_view uri, std::size_t offset);

} // namespace quivane::language
