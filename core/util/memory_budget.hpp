#pragma once
// The memory budget of the process: every program that links the core replaces the global operator new and
// delete (all forms) with ones that count the bytes in use and refuse, with std::bad_alloc (or null for the
// nothrow forms), an allocation that would take the count past the ceiling. The interpreter turns that into
// an "E_LIMIT" diagnostic at the statement that ran, the command line into one line and exit status 1.
//
// Blocks come from malloc, and counted are the bytes malloc hands out for them (malloc_usable_size: the size
// asked for rounded up to its granule, or to whole pages for a block of its own mapping), so that the count
// is what these blocks hold; memory that C libraries take with malloc is not counted. The ceiling is
// process-wide: the command line sets it from QUIVANE_MEMORY_LIMIT, tests with set_memory_limit.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quivane::util {

// The ceiling when none is set: half of the physical memory, at most 4 GiB.
std::size_t default_memory_limit();

// A ceiling as written in QUIVANE_MEMORY_LIMIT: decimal digits with an optional binary multiple K, M, G or
// T (either case), e.g. "512M", "4G", "1073741824". Nothing for other text and for ceilings under 1 MiB,
// which would not leave room for the program itself.
std::optional<std::size_t> parse_memory_limit(std::string_view text);

// The ceiling for display: "4 GiB", "512 MiB", "1536 KiB" or "1000000 B" (the largest unit that divides it).
std::string memory_limit_text(std::size_t bytes);

// The message of a load that reached the ceiling, naming it and what set it: the setting,
// "内存用量超过上限 4 GiB（可由 QUIVANE_MEMORY_LIMIT 调整）", or the process limit that it follows,
// "内存用量超过上限 40 MiB（进程的地址空间限制 RLIMIT_AS 为 160 MiB，其余留给程序及其程序库）", or, when the
// limit leaves nothing, "内存用量上限为 0 B：进程的地址空间限制 RLIMIT_AS 为 40
// MiB，不够程序及其程序库所需的约 62 MiB".
std::string memory_limit_message();

std::size_t memory_limit();
// Sets the ceiling; the message then names QUIVANE_MEMORY_LIMIT.
void set_memory_limit(std::size_t bytes);

// A limit of the process's memory that the ceiling follows: the resource's name ("RLIMIT_AS" or
// "RLIMIT_DATA"), its value in bytes, the bytes that the program and its libraries take of it beside what
// the ceiling counts, and the ceiling that it leaves (0 when it does not cover the program).
struct ProcessMemoryLimit {
    const char* resource = "";
    std::size_t bytes = 0;
    std::size_t program_bytes = 0;
    std::size_t ceiling = 0;
};

// Sets the ceiling to the one that `limit` leaves; the message then names the limit. Safe while other
// threads run (a library opened on a second thread sets it again).
void follow_process_memory_limit(const ProcessMemoryLimit& limit);

// The line "quivane: E_LIMIT: " and memory_limit_message(), for a signal handler, which may not allocate:
// made by make_memory_exhausted_line() into a fixed buffer, and made again whenever the ceiling follows a
// process limit afresh once it has been made; the empty text before.
void make_memory_exhausted_line();
const char* memory_exhausted_line();

// The limit that the ceiling follows, as a message names it ("进程的地址空间限制 RLIMIT_AS 为 160 MiB"); the
// empty text when the setting made the ceiling.
std::string process_memory_limit_note();

// How many allocations operator new has refused so far (past the ceiling, or with no memory left). A
// library that meets the ceiling may report it as a fault of its own (one that catches the exception and
// calls the data it was reading damaged): a failure during which this count grew is the ceiling's.
std::size_t refused_allocations();

// Bytes that operator new has handed out and that are not yet freed.
std::size_t memory_in_use();
// Bytes that may still be allocated before the ceiling: 0 when at or past it.
std::size_t memory_available();
// Whether `bytes` more fit under the ceiling. Operations that build a large result in one go ask first, so
// that they fail before copying anything.
inline bool memory_fits(std::size_t bytes) {
    return bytes <= memory_available();
}

// Memory that the program takes outside operator new (the mapped pixels of a PNG, what the drawing
// libraries allocate with malloc), or takes through it only later, charged to the count in advance, for as
// long as the reservation lives: a drawing that would not fit is refused before anything is drawn, and
// operator new sees that much less room meanwhile. Every such estimate of a drawing goes through
// reserve_memory, once, before the drawing starts.
class MemoryReservation {
public:
    MemoryReservation(MemoryReservation&& other) noexcept;
    MemoryReservation& operator=(MemoryReservation&& other) noexcept;
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;
    ~MemoryReservation();

    std::size_t bytes() const { return bytes_; }
    // Hands back part of the reservation (at most what is left), when the buffer it stood for is freed or
    // is about to be taken through operator new, which then counts it itself.
    void give_back(std::size_t bytes) noexcept;

private:
    friend std::optional<MemoryReservation> reserve_memory(std::size_t bytes);
    explicit MemoryReservation(std::size_t bytes) : bytes_(bytes) {}
    std::size_t bytes_ = 0;
};

// Charges `bytes` to the count; nothing when they do not fit under the ceiling beside what is in use.
std::optional<MemoryReservation> reserve_memory(std::size_t bytes);

// Hands the pages of freed blocks back to the system. glibc keeps the blocks freed inside its heap resident
// until they are reused: after a large data file is read, checked and turned into a plot layer, some tens of
// megabytes of such blocks lie below the blocks still in use, and a large allocation made then (a million
// marker positions) comes on top of them. Called right before such an allocation; it costs a walk over the
// free blocks.
void return_freed_memory();

// From now on each step that the allocator's heap grows by is offered to the system for huge pages where it
// gives them on request (Linux with transparent huge pages set to "madvise"), as large blocks already are,
// and the steps grow with the heap, from 8 MiB up to `largest_step` (64 MiB at most; below 8 MiB the
// allocator keeps its own small steps). A document of many small objects (thousands of labels, each a
// scene node with its runs) touches its heap page by page as it grows, and on a virtual machine those
// first-touch faults took a fifth of the run. Memory already in use keeps its pages. Where the system gives
// no huge pages (set to "never", or turned off for the process), the allocator keeps its own steps and
// each is given its pages in one call as the heap grows (MADV_POPULATE_WRITE; nothing on a system without
// it). For the program's commands, not its tests; nothing under a sanitizer, whose allocator is its own.
void prepare_heap_growth(std::size_t largest_step);

// Sets the ceiling for its lifetime and restores the previous one (tests).
class ScopedMemoryLimit {
public:
    explicit ScopedMemoryLimit(std::size_t bytes) : previous_(memory_limit()) { set_memory_limit(bytes); }
    ~ScopedMemoryLimit() { set_memory_limit(previous_); }
    ScopedMemoryLimit(const ScopedMemoryLimit&) = delete;
    ScopedMemoryLimit& operator=(const ScopedMemoryLimit&) = delete;

private:
    std::size_t previous_;
};

// While one exists (on this thread), allocations may pass the ceiling. For the few small allocations that
// report a failure, and for destructors that must not throw. Allocations made while an exception unwinds
// the stack pass the ceiling as well, for the same reason.
class MemoryCeilingLifted {
public:
    MemoryCeilingLifted();
    ~MemoryCeilingLifted();
    MemoryCeilingLifted(const MemoryCeilingLifted&) = delete;
    MemoryCeilingLifted& operator=(const MemoryCeilingLifted&) = delete;
};

} // namespace quivane::util
