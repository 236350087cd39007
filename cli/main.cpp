#include <string>
#include <string_view>
#include <vector>

#include "cli/process.hpp"
#include "core/util/exit_keep.hpp"

int main(int argc, char** argv) {
    const bool server = argc >= 2 && std::string_view(argv[1]) == "lsp";
    quivane::cli::prepare_process();
    // A one-shot command's document goes with the process instead of being freed piece by piece before
    // it; the language server loads many documents and frees each as it goes.
    quivane::util::set_keep_until_exit(!server);
    return quivane::cli::run_program(std::vector<std::string>(argv + 1, argv + argc));
}
