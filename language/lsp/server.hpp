#pragma once
#include <string>

#include "core/model/result.hpp"

namespace quivane::language {

// Serves the language server protocol over standard input and output until `exit` or the end of input.
// Fails with the error text the command line prints.
core::Result<void, std::string> run_language_server();

} // namespace quivane::language
