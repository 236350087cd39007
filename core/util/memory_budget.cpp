#include "core/util/memory_budget.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quivane::util {

namespace {

constexpr std::size_t kDefaultCeiling = std::size_t{4} << 30;
constexpr std::size_t kSmallestCeiling = std::size_t{1} << 20;

// Bytes in use: the settled total plus what each thread took or gave back since it last settled. A thread
// settles when its own balance passes kSlack either way, so that the common allocation touches no shared
// cache line and runs no locked instruction; the total is then exact to within kSlack per thread, and
// so is the ceiling. A thread that ends leaves its balance unsettled, so the total can fall below what is
// really in use, or below zero when one thread frees what another took: it is signed, and a negative total
// counts as nothing in use rather than wrapping to a huge count that refuses everything after it.
// Relaxed atomics: the count is a budget, not a synchronisation point.
constexpr std::ptrdiff_t kSlack = 256 << 10;
std::atomic<std::ptrdiff_t> g_settled{0};
std::atomic<std::size_t> g_limit{kDefaultCeiling}; // constant-initialized: valid before any constructor
std::atomic<std::size_t> g_refused{0};
// The process limit that the ceiling follows; no resource when the setting made it. Set at start-up, again
// when a library is opened (on any thread), and by tests.
ProcessMemoryLimit g_process_limit;
std::mutex g_process_limit_mutex;
ProcessMemoryLimit followed_process_limit() {
    std::lock_guard lock(g_process_limit_mutex);
    return g_process_limit;
}
// The line of memory_exhausted_line(); `g_line_made` once it has been made.
char g_exhausted_line[320] = "";
std::atomic<bool> g_line_made{false};
thread_local std::ptrdiff_t t_balance = 0;
thread_local int t_lifted = 0;

std::size_t physical_memory() {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0)
        return 0;
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page);
}

// Runs with the other constructors of static objects; allocations before it see the 4 GiB default.
[[maybe_unused]] const bool g_default_applied = [] {
    g_limit.store(default_memory_limit(), std::memory_order_relaxed);
    return true;
}();

bool ceiling_lifted() {
    return t_lifted > 0 || std::uncaught_exceptions() > 0;
}

// Whether a signed count of bytes in use is within the ceiling.
bool within_limit(std::ptrdiff_t used) {
    return used <= 0 || static_cast<std::size_t>(used) <= g_limit.load(std::memory_order_relaxed);
}

std::size_t in_use() {
    const std::ptrdiff_t used = g_settled.load(std::memory_order_relaxed) + t_balance;
    return used > 0 ? static_cast<std::size_t>(used) : 0;
}

// Whether `size` more bytes fit, asked before malloc for large requests, so that a huge one is refused
// without reserving address space for it.
bool fits(std::size_t size) {
    std::size_t used = in_use();
    std::size_t limit = g_limit.load(std::memory_order_relaxed);
    return (used <= limit && size <= limit - used) || ceiling_lifted();
}

// Moves this thread's balance into the total; false when the total is then past the ceiling.
[[gnu::noinline]] bool settle() {
    const std::ptrdiff_t moved = t_balance;
    t_balance = 0;
    const std::ptrdiff_t now = g_settled.fetch_add(moved, std::memory_order_relaxed) + moved;
    return within_limit(now) || ceiling_lifted();
}

// Blocks this large (a data column, a long line's points, a file's text) ask the system for huge pages
// where it offers them on request (Linux with transparent huge pages set to "madvise"). Such a block is
// written once from end to end as it is filled, and each 4 KiB page of it touched first costs a fault: on
// a virtual machine the faults of a 1.2-million-row table and its plot took longer than reading and
// drawing them. A huge page is one fault per 2 MiB. Blocks below this size keep ordinary pages, so small
// documents hold no more memory than before.
constexpr std::size_t kHugePageBlock = std::size_t{4} << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

void advise_huge_pages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t size) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only the whole huge pages inside the block: advice covers whole pages of the mapping around it.
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(kHugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // advice only: may be refused
#endif
}

// The heap's top (the program break) when it was last advised for huge pages; kHeapNotWatched when the heap
// is not advised at all. A block that malloc hands out at or above it comes from a step the heap just grew
// by: that step is advised before the block is used, while nearly all of it is still untouched.
constexpr std::uintptr_t kHeapNotWatched = ~std::uintptr_t{0};
constexpr int kPopulateWrite = 23; // MADV_POPULATE_WRITE (Linux 5.14), absent from older headers
std::atomic<std::uintptr_t> g_heap_top{kHeapNotWatched};
// How far above the last top a block must lie to count as the heap's: blocks of their own mappings and the
// arenas of other threads lie far from the heap, at the other end of the address space.
constexpr std::uintptr_t kHeapStepReach = std::uintptr_t{1} << 30;
// What the heap grows by beyond the block that makes it grow: half of what it has grown since it was
// first watched, at least kSmallestHeapStep and at most g_largest_heap_step (below kSmallestHeapStep: the
// allocator's own steps).
// Each step leaves the aligned 2 MiB at its top in ordinary pages, touched before the next step covers
// it, so fewer and larger steps leave fewer faults: fixed steps of 8 MiB left 9,800 of the 24,000
// faults of 8,000 labels, steps that grow with the heap 4,700, for 7 MB more resident memory (parts of
// huge pages that were reserved but never written).
constexpr std::size_t kSmallestHeapStep = std::size_t{8} << 20;
// Where the system gives no huge pages: blocks below this come from the heap (the most the allocator
// raises its own threshold to on a 64-bit system), and up to this much freed memory is kept rather than
// given back.
constexpr std::size_t kKeptBlock = std::size_t{32} << 20;
constexpr std::size_t kKeptFreedMemory = std::size_t{128} << 20;
constexpr std::size_t kLargestHeapStep = std::size_t{64} << 20;
std::uintptr_t g_heap_base = 0;
// Where the system gives no huge pages, each step that the heap grows by is given its pages in one call
// instead of one fault per 4 KiB page as blocks are first written: on a virtual machine 8,000 labels took
// 10 % less processor time so, the system's time nearly halved. What is filled is the heap's new top,
// which the allocator hands out next.
std::atomic<bool> g_populate_steps{false};
std::size_t g_largest_heap_step = 0;
std::size_t g_heap_step = 0;
std::mutex g_heap_step_mutex;

[[gnu::noinline]] void advise_grown_heap() noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(__GLIBC__)
    std::uintptr_t seen = g_heap_top.load(std::memory_order_relaxed);
    if (seen == kHeapNotWatched)
        return;
    const auto top = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (top == seen || !g_heap_top.compare_exchange_strong(seen, top, std::memory_order_relaxed))
        return; // not grown, or another thread advises the same step
    // The step as a whole: the system puts a huge page wherever a whole aligned 2 MiB lies in advised memory,
    // and the advice of each step joins the one before it into one mapping. A top that came down (the
    // allocator gave memory back) is seen only once the heap grows past the last top again: the part in
    // between keeps ordinary pages.
    constexpr std::uintptr_t kPage = 4096;
    const std::uintptr_t begin = seen & ~(kPage - 1);
    if (top <= begin)
        return;
    if (g_populate_steps.load(std::memory_order_relaxed)) {
        // Refused as unknown by a system older than the call: the heap is not watched from then on. Any
        // other failure (no memory now) leaves the pages to be faulted in as they are used.
        if (::madvise(reinterpret_cast<void*>(begin), top - begin, kPopulateWrite) != 0 && errno == EINVAL)
            g_heap_top.store(kHeapNotWatched, std::memory_order_relaxed);
        return;
    }
    ::madvise(reinterpret_cast<void*>(begin), top - begin, MADV_HUGEPAGE); // advice only: may be refused
    std::lock_guard lock(g_heap_step_mutex);
    if (g_largest_heap_step < kSmallestHeapStep || top <= g_heap_base)
        return;
    const std::size_t step =
        std::clamp<std::size_t>((top - g_heap_base) / 2, kSmallestHeapStep, g_largest_heap_step);
    if (step > g_heap_step) {
        g_heap_step = step;
        ::mallopt(M_TOP_PAD, static_cast<int>(step));
    }
#endif
}

void* take(std::size_t size, std::size_t align) noexcept {
    if (size == 0)
        size = 1;
    if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
        void* p = std::malloc(size);
        if (p != nullptr && size >= kHugePageBlock) [[unlikely]]
            advise_huge_pages(p, size);
        return p;
    }
    void* p = nullptr;
    return ::posix_memalign(&p, align, size) == 0 ? p : nullptr;
}

// The bytes that a block of malloc's really holds: the size asked for rounded up to malloc's granule, and for
// a block of its own mapping to whole pages. Counting these, not the sizes asked for, keeps what the count
// allows and what the process holds in step (a block of 2 MiB takes 2 MiB and a page); it is also what every
// form of delete can find again, so the count comes back to where it was exactly.
inline std::size_t held(void* p) noexcept {
    return ::malloc_usable_size(p);
}

// operator new as the standard describes it: on failure call the new-handler and retry, or fail.
void* allocate(std::size_t size, std::size_t align) {
    while (true) {
        if (size < static_cast<std::size_t>(kSlack) || fits(size)) [[likely]] {
            if (void* p = take(size, align)) [[likely]] {
                if (reinterpret_cast<std::uintptr_t>(p) - g_heap_top.load(std::memory_order_relaxed) <
                    kHeapStepReach) [[unlikely]]
                    advise_grown_heap();
                const auto bytes = static_cast<std::ptrdiff_t>(held(p));
                t_balance += bytes;
                if (t_balance <= kSlack || settle()) [[likely]]
                    return p;
                t_balance -= bytes;
                std::free(p);
            }
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            g_refused.fetch_add(1, std::memory_order_relaxed);
            throw std::bad_alloc();
        }
        handler();
    }
}

void* allocate_nothrow(std::size_t size, std::size_t align) noexcept {
    try {
        return allocate(size, align);
    } catch (...) {
        return nullptr;
    }
}

// Every form of delete, with or without the size: the count takes back what allocate counted.
inline void release(void* p) noexcept {
    if (p == nullptr)
        return;
    t_balance -= static_cast<std::ptrdiff_t>(held(p));
    std::free(p);
    if (t_balance < -kSlack) [[unlikely]]
        settle();
}

} // namespace

std::size_t default_memory_limit() {
    std::size_t physical = physical_memory();
    return physical == 0 ? kDefaultCeiling : std::min(kDefaultCeiling, physical / 2);
}

std::optional<std::size_t> parse_memory_limit(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    int shift = 0;
    switch (text.back()) {
    case 'k':
    case 'K':
        shift = 10;
        break;
    case 'm':
    case 'M':
        shift = 20;
        break;
    case 'g':
    case 'G':
        shift = 30;
        break;
    case 't':
    case 'T':
        shift = 40;
        break;
    default:
        break;
    }
    if (shift != 0)
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto digit = static_cast<std::size_t>(c - '0');
        if (value > (kMax - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (value > (kMax >> shift))
        return std::nullopt;
    value <<= shift;
    if (value < kSmallestCeiling)
        return std::nullopt;
    return value;
}

std::string memory_limit_text(std::size_t bytes) {
    static constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    while (unit + 1 < std::size(units) && bytes != 0 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++unit;
    }
    return fmt::format("{} {}", bytes, units[unit]);
}

std::string process_memory_limit_note() {
    MemoryCeilingLifted lifted;
    const ProcessMemoryLimit followed = followed_process_limit();
    if (followed.resource[0] == '\0')
        return {};
    const bool address_space = std::string_view(followed.resource) == "RLIMIT_AS";
    return fmt::format("进程的{}限制 {} 为 {}", address_space ? "地址空间" : "数据段", followed.resource,
                       memory_limit_text(followed.bytes));
}

std::string memory_limit_message() {
    MemoryCeilingLifted lifted;
    const std::size_t limit = memory_limit();
    const ProcessMemoryLimit followed = followed_process_limit();
    if (followed.resource[0] == '\0')
        return fmt::format("内存用量超过上限 {}（可由 QUIVANE_MEMORY_LIMIT 调整）", memory_limit_text(limit));
    if (limit == 0)
        return fmt::format("内存用量上限为 0 B：{}，不够程序及其程序库所需的约 {}",
                           process_memory_limit_note(), memory_limit_text(followed.program_bytes));
    return fmt::format("内存用量超过上限 {}（{}，其余留给程序及其程序库）", memory_limit_text(limit),
                       process_memory_limit_note());
}

std::size_t memory_limit() {
    return g_limit.load(std::memory_order_relaxed);
}

void set_memory_limit(std::size_t bytes) {
    g_limit.store(bytes, std::memory_order_relaxed);
    std::lock_guard lock(g_process_limit_mutex);
    g_process_limit = ProcessMemoryLimit{};
}

void follow_process_memory_limit(const ProcessMemoryLimit& limit) {
    {
        std::lock_guard lock(g_process_limit_mutex);
        g_limit.store(limit.ceiling, std::memory_order_relaxed);
        g_process_limit = limit;
    }
    if (g_line_made.load(std::memory_order_relaxed))
        make_memory_exhausted_line();
}

void make_memory_exhausted_line() {
    MemoryCeilingLifted lifted;
    const std::string line = "quivane: E_LIMIT: " + memory_limit_message() + "\n";
    std::snprintf(g_exhausted_line, sizeof g_exhausted_line, "%s", line.c_str());
    g_line_made.store(true, std::memory_order_relaxed);
}

const char* memory_exhausted_line() {
    return g_exhausted_line;
}

#if defined(__linux__)
namespace {

// Whether the system gives this process huge pages for memory advised for them: transparent huge pages set
// to "madvise" or "always", and not turned off for the process (prctl, as some launchers do).
[[maybe_unused]] bool huge_pages_offered() {
    if (::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) > 0)
        return false;
    std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re");
    if (file == nullptr)
        return false;
    char line[128] = "";
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const std::string_view setting(line);
    return read && (setting.find("[madvise]") != std::string_view::npos ||
                    setting.find("[always]") != std::string_view::npos);
}

} // namespace
#endif

void prepare_heap_growth([[maybe_unused]] std::size_t largest_step) {
#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(__SANITIZE_ADDRESS__) &&  \
    !defined(__SANITIZE_THREAD__)
    if (g_heap_top.load(std::memory_order_relaxed) != kHeapNotWatched)
        return;
    const auto top = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (!huge_pages_offered()) {
        // The allocator's own steps stay: without huge pages larger steps only change how it lays out its
        // blocks (a table of 1.6 million rows took 13 % longer with them). Freed memory is kept, and blocks
        // up to the largest size from which the allocator would ever give a mapping of its own come from the
        // heap: a block of its own mapping is faulted in page by page again each time, and on a virtual
        // machine the first touch of a page costs even when populated. A large block freed (a page's
        // content, a rebuilt face) then serves the next one: 8,000 labels took 4.5 % less processor time.
        // Setting one threshold alone would stop the allocator from raising the other as blocks are freed.
        // Not under a tight limit on the address space, where what is kept could refuse a later block.
        if (largest_step >= kSmallestHeapStep) {
            ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kKeptBlock));
            ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreedMemory));
        }
        g_populate_steps.store(true, std::memory_order_relaxed);
        g_heap_top.store(top, std::memory_order_relaxed);
        return;
    }
    {
        std::lock_guard lock(g_heap_step_mutex);
        g_heap_base = top;
        g_largest_heap_step = std::min(largest_step, kLargestHeapStep);
        if (g_largest_heap_step >= kSmallestHeapStep) {
            g_heap_step = kSmallestHeapStep;
            ::mallopt(M_TOP_PAD, static_cast<int>(g_heap_step));
            // Setting the steps fixes the size from which a block gets a mapping of its own (the allocator
            // would otherwise raise it as such blocks are freed): from 4 MiB, where such a block is
            // advised for huge pages by itself (take), smaller ones coming from the heap's huge pages.
            ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHugePageBlock));
        }
    }
    g_heap_top.store(top, std::memory_order_relaxed);
#endif
}

void return_freed_memory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

std::size_t refused_allocations() {
    return g_refused.load(std::memory_order_relaxed);
}

std::size_t memory_in_use() {
    return in_use();
}

std::size_t memory_available() {
    std::size_t used = memory_in_use();
    std::size_t limit = memory_limit();
    return used < limit ? limit - used : 0;
}

std::optional<MemoryReservation> reserve_memory(std::size_t bytes) {
    if (bytes > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max() / 2))
        return std::nullopt;
    const auto charged = static_cast<std::ptrdiff_t>(bytes);
    const std::ptrdiff_t now = g_settled.fetch_add(charged, std::memory_order_relaxed) + charged + t_balance;
    if (!within_limit(now)) {
        g_settled.fetch_sub(charged, std::memory_order_relaxed);
        return std::nullopt;
    }
    return MemoryReservation(bytes);
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept : bytes_(other.bytes_) {
    other.bytes_ = 0;
}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
    if (this != &other) {
        give_back(bytes_);
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

MemoryReservation::~MemoryReservation() {
    give_back(bytes_);
}

void MemoryReservation::give_back(std::size_t bytes) noexcept {
    bytes = std::min(bytes, bytes_);
    bytes_ -= bytes;
    g_settled.fetch_sub(static_cast<std::ptrdiff_t>(bytes), std::memory_order_relaxed);
}

MemoryCeilingLifted::MemoryCeilingLifted() {
    ++t_lifted;
}

MemoryCeilingLifted::~MemoryCeilingLifted() {
    --t_lifted;
}

} // namespace quivane::util

// ---------------------------------------------------------------------------------------------------------
// The replaceable allocation functions, every form, all on malloc (free releases blocks of posix_memalign
// too). The sized deletes do not trust their size: it is the size asked for, not the size held.

using quivane::util::allocate;
using quivane::util::allocate_nothrow;
using quivane::util::release;

void* operator new(std::size_t size) {
    return allocate(size, 0);
}
void* operator new[](std::size_t size) {
    return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return allocate(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return allocate(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, 0);
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, static_cast<std::size_t>(align));
}

void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}
