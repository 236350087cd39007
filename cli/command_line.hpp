#pragma once
#include <string>
#include <vector>

namespace quivane::cli {

// Runs one command (arguments without the program name) and returns the exit status.
int run_command_line(const std::vector<std::string>& args);

} // namespace quivane::cli
