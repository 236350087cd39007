#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/memory_backstop.hpp"
#include "cli/process.hpp"
#include "core/util/exit_keep.hpp"
#include "core/util/memory_budget.hpp"
#include "core/util/shared_library.hpp"

int main(int argc, char** argv) {
    const bool server = argc >= 2 && std::string_view(argv[1]) == "lsp";
    quivane::cli::prepare_process();
    // A one-shot command's document goes with the process instead of being freed piece by piece before
    // it; the language server loads many documents and frees each as it goes.
    quivane::util::set_keep_until_exit(!server);
    if (const char* limit = std::getenv("QUIVANE_MEMORY_LIMIT")) {
        auto parsed = quivane::util::parse_memory_limit(limit);
        if (!parsed) {
            std::fputs("QUIVANE_MEMORY_LIMIT 须为字节数，可带 K、M、G 或 T 后缀，至少 1M（如 512M、4G）\n",
                       stderr);
            return 2;
        }
        quivane::util::set_memory_limit(*parsed);
    }
    // Library memory that the ceiling does not count meets a cap of the data segment instead of the system's
    // out-of-memory killer; the language server, which runs no drawing library, keeps its own limits.
    if (!server)
        quivane::cli::cap_data_segment(quivane::util::memory_limit());
    std::optional<std::string> warnings;
    if (const char* env = std::getenv("QUIVANE_WARNINGS"))
        warnings = env;
    int status = 0;
    try {
        status = quivane::cli::run_command_line(std::vector<std::string>(argv + 1, argv + argc), warnings);
    } catch (const std::bad_alloc&) {
        // The last safety net: a load reports the ceiling itself; this is an allocation outside it (the
        // report, the rendering).
        quivane::cli::report_memory_exhausted();
        status = 1;
    } catch (const quivane::util::ModuleUnavailable& e) {
        // A library that the command opened on first use outside the load and the export, which report
        // it themselves.
        std::fprintf(stderr, "quivane: E_MODULE: %s\n", e.message().c_str());
        status = 1;
    }
    std::fflush(stdout);
    return status;
}
