#include <cstdio>
#include <cstdlib>

#include "cli/command_line.hpp"
#include "cli/process.hpp"

int main(int argc, char** argv) {
    quivane::cli::prepare_process();
    std::optional<std::string> warnings;
    if (const char* env = std::getenv("QUIVANE_WARNINGS"))
        warnings = env;
    int status = quivane::cli::run_command_line(std::vector<std::string>(argv + 1, argv + argc), warnings);
    std::fflush(stdout);
    return status;
}
