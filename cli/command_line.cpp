#include "cli/command_line.hpp"

#include <cstdio>

namespace quivane::cli {

// Until the command line lands: answers --version and says plainly that documents do not run yet.
int run_command_line(const std::vector<std::string>& args) {
    if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
        std::puts("quivane 0.3.0");
        return 0;
    }
    std::fputs("quivane: this build does not run documents yet\n", stderr);
    return 1;
}

} // namespace quivane::cli
