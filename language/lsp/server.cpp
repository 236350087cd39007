#include "language/lsp/server.hpp"

namespace quivane::language {

std::optional<std::string> run_language_server() {
    return std::string("the language server is not available in this build");
}

} // namespace quivane::language
