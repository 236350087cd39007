#pragma once
// Pointing a diagnostic at the argument it is about rather than at the call that holds it.

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/model/diagnostic.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Where the argument `key` of a call was written, read from the call's `__arg_locations`: a Site value, or
// the entry of a Map of location records as written by hand. None when the call recorded no such argument
// (or no places at all). Every reader of argument places goes through here, so that the compact record the
// evaluator keeps becomes a Site only for the argument that is asked for.
std::optional<Value> find_argument_location(const ArgMap& args, std::string_view key);

// Moves the diagnostic to where the argument `key` of the call was written, read from the call's
// `__arg_locations` record (under the key, or under "_N" for the positional argument `positional_index`
// when one is given). Without a record of the argument the diagnostic stays where it was (at the call).
Diagnostic relocate_diagnostic_to_argument(Diagnostic diagnostic, const ArgMap& args, std::string_view key,
                                           std::optional<std::size_t> positional_index = std::nullopt);

} // namespace quivane::core
