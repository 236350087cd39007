#pragma once

namespace quivane::cli {

// Process start-up before any command runs: standard descriptors 0-2 reopened on /dev/null when closed,
// SIGPIPE ignored (a closed pipe becomes a write error), a stack overflow reported briefly from an
// alternate signal stack instead of dying silently, and a std::bad_alloc that reaches std::terminate (from
// a noexcept function) reported as by report_memory_exhausted with exit status 1.
void prepare_process();

// Writes "quivane: E_LIMIT: " and the memory ceiling's message as one line to standard error.
void report_memory_exhausted();

} // namespace quivane::cli
