#include "language/lsp/server.hpp"

namespace quivane::language {

core::Result<void, std::string> run_language_server() {
    return core::Err{"the language server is not available in this build"};
}

} // namespace quivane::language
