#pragma once
// Pointing a diagnostic at the argument it is about rather than at the call that holds it.

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/model/diagnostic.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Moves the diagnostic to where the argument `key` of the call was written, read from the call's
// `__arg_locations` record (under the key, or under "_N" for the positional argument `positional_index`
// when one is given). Without a record of the argument the diagnostic stays where it was (at the call).
Diagnostic relocate_diagnostic_to_argument(Diagnostic diagnostic, const ArgMap& args, std::string_view key,
                                           std::optional<std::size_t> positional_index = std::nullopt);

} // namespace quivane::core
