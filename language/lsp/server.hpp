#pragma once
#include <string>

#include "core/model/result.hpp"

namespace quivane::language {

class ByteInput;
class ByteOutput;

// Serves the language server protocol over standard input and output until `exit` or the end of input.
// Fails with the error text the command line prints.
core::Result<void, std::string> run_language_server();

// The same over any input and output (tests, fuzzing); the lines that tell what was repaired or refused in
// the input go to `log` when there is one.
core::Result<void, std::string> run_language_server(ByteInput& input, ByteOutput& output,
                                                    ByteOutput* log = nullptr);

} // namespace quivane::language
