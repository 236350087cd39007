#pragma once

namespace quivane::cli {

// Process start-up before any command runs: standard descriptors 0-2 reopened on /dev/null when closed,
// SIGPIPE ignored (a closed pipe becomes a write error), and a stack overflow reported briefly from an
// alternate signal stack instead of dying silently.
void prepare_process();

} // namespace quivane::cli
