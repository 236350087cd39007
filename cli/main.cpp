/*
 * Passes the arguments after the program name to program_main and returns its status.
 */
#include <string>
#include <vector>

#include "cli/process.hpp"

int main(int argc, char** argv) {
    return quivane::cli::program_main(std::vector<std::string>(argv + 1, argv + argc));
}
