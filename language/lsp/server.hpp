#pragma once
#include <string>

#include "core/model/result.hpp"

namespace quivane::core {
struct Services;
}

namespace quivane::language {

class ByteInput;
class ByteOutput;

// Serves the language server protocol over standard input and output until `exit` or the end of input.
// Fails with the error text the command line prints. With `services` (the table `validate` runs with),
// each document's latest version is also evaluated as `validate` evaluates it, and what that finds is
// published with the static checks.
core::Result<void, std::string> run_language_server(const core::Services* services = nullptr);

// The same over any input and output (tests, fuzzing); the lines that tell what was repaired or refused in
// the input go to `log` when there is one.
core::Result<void, std::string> run_language_server(ByteInput& input, ByteOutput& output,
                                                    ByteOutput* log = nullptr,
                                                    const core::Services* services = nullptr);

} // namespace quivane::language
