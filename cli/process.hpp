#pragma once

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::cli {

// Process start-up before any command runs: standard descriptors 0-2 reopened on /dev/null when closed
// (standard output for reading only, so that writing a result to it fails as on the closed descriptor),
// SIGPIPE ignored (a closed pipe becomes a write error), a stack overflow reported briefly from an
// alternate signal stack instead of dying silently, and a std::bad_alloc that reaches std::terminate (from
// a noexcept function) reported as by report_memory_exhausted with exit status 1.
void prepare_process();

// Holds back the interrupts (SIGINT, SIGTERM, SIGHUP) for its lifetime, so that creating a file and
// recording it for removal cannot be torn apart by one. An interrupt that arrives meanwhile is delivered
// when the object goes.
class InterruptsHeld {
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t previous_;
};

// Until keep_on_interrupt(), an interrupt removes the file at `path` before the process ends as the
// signal says (the handler only unlinks the path and raises the signal again with its default action).
// Interrupts that the process was started ignoring stay ignored. A path too long to be a file name is not
// recorded (no file can be created under it).
void remove_on_interrupt(std::string_view path);
void keep_on_interrupt();

// Writes "quivane: E_LIMIT: " and the memory ceiling's message as one line to standard error.
void report_memory_exhausted();

// One command as the program runs it (the arguments without the program name), after prepare_process():
// the memory ceiling of QUIVANE_MEMORY_LIMIT (exit status 2 when it is not understood), the data segment
// cap of a one-shot command, QUIVANE_WARNINGS, the command itself, and the last reports of a memory
// exhaustion or of a module that could not be opened; returns the exit status. Whether the document stays
// until the process exits (util::set_keep_until_exit) is the caller's choice.
int run_program(const std::vector<std::string>& args);

// The whole program as `main` runs it, for the arguments without the program name: prepare_process(), a
// one-shot command's document kept until the process exits (the language server frees each of its
// documents), and run_program; returns the exit status, which the process then exits with.
int program_main(const std::vector<std::string>& args);

} // namespace quivane::cli
