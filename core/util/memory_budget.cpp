#include "core/util/memory_budget.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <new>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quivane::util {

namespace {

constexpr std::size_t kDefaultCeiling = std::size_t{4} << 30;
constexpr std::size_t kSmallestCeiling = std::size_t{1} << 20;

// Bytes in use: the settled total plus what each thread took or gave back since it last settled. A thread
// settles when its own balance passes kSlack either way, so that the common allocation touches no shared
// cache line and runs no locked instruction; the total is then exact to within kSlack per thread, and
// so is the ceiling. (The program runs its loads on one thread; a thread that ends leaves its balance
// unsettled, which only libraries' own threads do, with few C++ allocations.) Relaxed atomics: the count
// is a budget, not a synchronisation point.
constexpr std::ptrdiff_t kSlack = 256 << 10;
std::atomic<std::size_t> g_settled{0};
std::atomic<std::size_t> g_limit{kDefaultCeiling}; // constant-initialized: valid before any constructor
std::atomic<std::size_t> g_refused{0};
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

std::size_t in_use() {
    auto used = static_cast<std::ptrdiff_t>(g_settled.load(std::memory_order_relaxed) +
                                            static_cast<std::size_t>(t_balance));
    return used > 0 ? static_cast<std::size_t>(used) : 0;
}

// Whether `size` more bytes fit, asked before malloc for large requests, so that a huge one is refused
// without reserving address space for it.
bool fits(std::size_t size) {
    std::size_t used = in_use();
    std::size_t limit = g_limit.load(std::memory_order_relaxed);
    return (used <= limit && size <= limit - used) || ceiling_lifted();
}

// The main heap in huge pages (see grow_heap_in_huge_pages): its start, rounded up to a huge page (0 while
// off), and its end when it was last advised.
std::atomic<std::uintptr_t> g_heap_base{0};
std::atomic<std::uintptr_t> g_heap_advised{0};

// Advises the heap again when its end has moved: the kernel gives each extension of the heap a mapping of its
// own, without the advice, until it is advised. Settling after a growth of kSlack is soon enough: malloc
// extends the heap by its large padding at a time, so little of an extension is touched before this.
void advise_heap() {
    std::uintptr_t base = g_heap_base.load(std::memory_order_relaxed);
    if (base == 0)
        return;
    auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    std::uintptr_t seen = g_heap_advised.load(std::memory_order_relaxed);
    if (end == seen || end <= base || !g_heap_advised.compare_exchange_strong(seen, end))
        return;
    ::madvise(reinterpret_cast<void*>(base), end - base, MADV_HUGEPAGE);
}

// Large blocks in mappings of their own while the heap grows in huge pages: its padding would otherwise serve
// them from the heap, where a block freed (a list that grew, a column read) leaves a hole that blocks of
// other sizes seldom fill; a mapping goes back to the system when freed. A header before the block names its
// mapping; its check word, made from the mapping's address, tells it from the bytes before a block of
// malloc's (the header is looked for only before blocks that begin at this offset into a page).
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMappedMin = std::size_t{1} << 20;
constexpr std::size_t kMappedHeader = 64; // keeps the alignment of `new` up to 64
constexpr std::uintptr_t kMappedMagic = 0x7175697661'6e6531u;
std::atomic<bool> g_mapped_blocks{false};
// The smallest block that map_block serves now. Like malloc's own threshold it rises, up to 32 MiB, past a
// mapped block when that is freed: a program that frees and makes again blocks of one size (a list copied
// in a loop) then reuses the heap's memory, where each new mapping would cost its faults and its unmapping.
std::atomic<std::size_t> g_mapped_min{kMappedMin};

void raise_mapped_min(std::size_t size) {
    const std::size_t wanted = std::min<std::size_t>(size, std::size_t{32} << 20);
    std::size_t now = g_mapped_min.load(std::memory_order_relaxed);
    while (wanted > now && !g_mapped_min.compare_exchange_weak(now, wanted, std::memory_order_relaxed)) {
    }
}

struct MappedHeader {
    std::uintptr_t magic;
    std::uintptr_t length; // of the mapping
    std::uintptr_t check;
    std::size_t size; // asked for
};

std::uintptr_t mapped_check(std::uintptr_t base, std::uintptr_t length) {
    return (base ^ (length << 1)) * 0x9e3779b97f4a7c15u;
}

void* map_block(std::size_t size) noexcept {
    const std::size_t unit = size >= kHugePage ? kHugePage : 4096;
    if (size > std::numeric_limits<std::size_t>::max() - kMappedHeader - unit)
        return nullptr;
    const std::size_t length = (size + kMappedHeader + unit - 1) / unit * unit;
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    if (unit == kHugePage)
        ::madvise(base, length, MADV_HUGEPAGE);
    auto address = reinterpret_cast<std::uintptr_t>(base);
    *static_cast<MappedHeader*>(base) = {kMappedMagic, length, mapped_check(address, length), size};
    return static_cast<char*>(base) + kMappedHeader;
}

// The mapping's header when `p` is a block of map_block, else null. The 64 bytes before a block that begins
// 64 bytes into a page lie in the same page, so they can always be read; before one of malloc's they hold its
// bookkeeping and the end of the block before, which an address sanitizer keeps out of bounds.
[[gnu::no_sanitize_address]] const MappedHeader* mapped_header(const void* p) noexcept {
    auto address = reinterpret_cast<std::uintptr_t>(p);
    if ((address & 4095) != kMappedHeader || !g_mapped_blocks.load(std::memory_order_relaxed))
        return nullptr;
    const auto* header = reinterpret_cast<const MappedHeader*>(address - kMappedHeader);
    if (header->magic != kMappedMagic ||
        header->check != mapped_check(address - kMappedHeader, header->length))
        return nullptr;
    return header;
}

// Gives a block of `take` back to where it came from.
void give_back(void* p) noexcept {
    if (const MappedHeader* header = mapped_header(p)) {
        raise_mapped_min(header->size + 1);
        ::munmap(const_cast<MappedHeader*>(header), header->length);
    } else
        std::free(p);
}

// Moves this thread's balance into the total; false when the total is then past the ceiling.
[[gnu::noinline]] bool settle() {
    if (t_balance > 0)
        advise_heap();
    std::size_t moved = static_cast<std::size_t>(t_balance);
    t_balance = 0;
    std::size_t now = g_settled.fetch_add(moved, std::memory_order_relaxed) + moved;
    return now <= g_limit.load(std::memory_order_relaxed) || ceiling_lifted();
}

void* take(std::size_t size, std::size_t align) noexcept {
    if (size == 0)
        size = 1;
    if (size >= g_mapped_min.load(std::memory_order_relaxed) && align <= kMappedHeader &&
        g_mapped_blocks.load(std::memory_order_relaxed))
        return map_block(size);
    if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        return std::malloc(size);
    void* p = nullptr;
    return ::posix_memalign(&p, align, size) == 0 ? p : nullptr;
}

// operator new as the standard describes it: on failure call the new-handler and retry, or fail.
void* allocate(std::size_t size, std::size_t align) {
    while (true) {
        if (size < static_cast<std::size_t>(kSlack) || fits(size)) [[likely]] {
            if (void* p = take(size, align)) [[likely]] {
                t_balance += static_cast<std::ptrdiff_t>(size);
                if (t_balance <= kSlack || settle()) [[likely]]
                    return p;
                t_balance -= static_cast<std::ptrdiff_t>(size);
                give_back(p);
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

// A delete that knows the size the block was asked for (every delete that the compiler emits for a complete
// type, and every standard container's).
inline void release(void* p, std::size_t size) noexcept {
    if (p == nullptr)
        return;
    t_balance -= static_cast<std::ptrdiff_t>(size);
    if (size >= kMappedMin) [[unlikely]]
        give_back(p);
    else
        std::free(p);
    if (t_balance < -kSlack) [[unlikely]]
        settle();
}

// A delete without the size (code built without sized deallocation): malloc's usable size, which may
// exceed the size asked for by a few bytes, so the count may end a little low; in_use clamps it at 0.
inline void release(void* p) noexcept {
    if (p == nullptr)
        return;
    const MappedHeader* header = mapped_header(p);
    release(p, header != nullptr ? header->size : ::malloc_usable_size(p));
}

} // namespace

void grow_heap_in_huge_pages() {
    constexpr int kPadding = 32 << 20;
    // Setting the padding turns off malloc's sliding threshold for blocks of their own mapping; this keeps
    // it where the sliding one ends.
    ::mallopt(M_MMAP_THRESHOLD, kPadding);
    ::mallopt(M_TOP_PAD, kPadding);
    auto start = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    g_heap_advised.store(start, std::memory_order_relaxed);
    g_heap_base.store((start + kHugePage - 1) & ~(kHugePage - 1), std::memory_order_relaxed);
    g_mapped_blocks.store(true, std::memory_order_relaxed);
}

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

std::string memory_limit_message() {
    MemoryCeilingLifted lifted;
    return fmt::format("内存用量超过上限 {}（可由 QUIVANE_MEMORY_LIMIT 调整）",
                       memory_limit_text(memory_limit()));
}

std::size_t memory_limit() {
    return g_limit.load(std::memory_order_relaxed);
}

void set_memory_limit(std::size_t bytes) {
    g_limit.store(bytes, std::memory_order_relaxed);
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

MemoryCeilingLifted::MemoryCeilingLifted() {
    ++t_lifted;
}

MemoryCeilingLifted::~MemoryCeilingLifted() {
    --t_lifted;
}

} // namespace quivane::util

// ---------------------------------------------------------------------------------------------------------
// The replaceable allocation functions, every form. The count is of the sizes asked for: the sized deletes
// give theirs back without asking malloc (malloc_usable_size on every free measured about 3% of a render of
// 10,000 placements); free releases blocks of posix_memalign too.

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
void operator delete(void* p, std::size_t size) noexcept {
    release(p, size);
}
void operator delete[](void* p, std::size_t size) noexcept {
    release(p, size);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t size, std::align_val_t) noexcept {
    release(p, size);
}
void operator delete[](void* p, std::size_t size, std::align_val_t) noexcept {
    release(p, size);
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
