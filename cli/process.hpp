#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <string_view>

namespace quivane::cli {

// Process start-up before any command runs: standard descriptors 0-2 reopened on /dev/null when closed,
// SIGPIPE ignored (a closed pipe becomes a write error), a stack overflow reported briefly from an
// alternate signal stack instead of dying silently, and a std::bad_alloc that reaches std::terminate (from
// a noexcept function) reported as by report_memory_exhausted with exit status 1.
void prepare_process();

// The value of GLIBC_TUNABLES that asks glibc's malloc to request transparent huge pages for its memory,
// made from the current value (null when unset) by adding "glibc.malloc.hugetlb=1"; none when the current
// value already names that setting (the user's choice, or an earlier call's).
std::optional<std::string> tunables_with_huge_pages(const char* current);

// For a long-running process that builds large structures (the language server on a document of
// megabytes): when the system backs only memory that asks for it with transparent huge pages, runs the
// program again (the same arguments and descriptors) with tunables_with_huge_pages in its environment, which
// glibc reads only at start. Opening a 5 MB document faulted in some 75,000 small pages, which on this kind
// of machine cost as much time as the work itself; with huge pages about a quarter as many. Returns (the
// process goes on as it is) when nothing is to change, under a sanitizer's allocator, or when the program
// cannot be run again.
void prefer_huge_pages(char** argv);

// For a one-shot command: when the system backs memory with transparent huge pages (on request or always),
// has the main heap grow in huge pages (util::grow_heap_in_huge_pages), unless the user tunes glibc's malloc
// through GLIBC_TUNABLES. Exporting 10,000 rectangles to SVG or PNG took about half the time, for some
// megabytes more resident. Nothing under a sanitizer's allocator.
void prefer_huge_heap_pages();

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

} // namespace quivane::cli
