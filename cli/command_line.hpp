#pragma once
// The command line: reads the arguments, checks every option before any file is read, runs one command and
// decides the exit status (0 success, 1 failure while loading, rendering, writing or serving, 2 usage).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/result.hpp"

namespace quivane::cli {

// Runs one command (arguments without the program name) and returns the exit status. `warnings_env` is the
// value of QUIVANE_WARNINGS (nullopt when unset). Output goes to standard output and standard error.
int run_command_line(const std::vector<std::string>& args, const std::optional<std::string>& warnings_env);

// "{output}.quivane-{pid}.tmp"
std::string temp_output_path(std::string_view output, long pid);

// Writes `bytes` to `temp` (created fresh: never through a link, never reusing a file it did not create)
// and renames it onto `output`. Fails with the I/O error text; removing `temp` is the caller's job.
core::Result<void, std::string> write_output_atomically(std::string bytes, const std::string& temp,
                                                        const std::string& output);

// The usage text, without the final line feed.
std::string_view usage_text();

} // namespace quivane::cli
