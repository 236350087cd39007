#pragma once
#include <optional>
#include <string>

namespace quivane::language {

// Serves the language server protocol over standard input and output until `exit` or the end of input.
// Returns nothing on success, or the error text the command line prints.
std::optional<std::string> run_language_server();

} // namespace quivane::language
