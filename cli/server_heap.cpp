#include "cli/server_heap.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quivane::cli {

void prefer_large_heap_pages() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    // The largest threshold the allocator takes.
    constexpr std::size_t kLargestFromHeap = std::size_t{32} << 20;
    constexpr std::size_t kGrowth = std::size_t{64} << 20;
    // Large blocks from the heap, the heap grown by 64 MiB beyond each need, and what is freed kept.
    if (::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestFromHeap)) == 0)
        return;
    ::mallopt(M_TOP_PAD, static_cast<int>(kGrowth));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(4 * kGrowth));
    // A block just below the threshold makes the heap grow now; freed, it stays the heap's.
    void* block = std::malloc(kLargestFromHeap - kLargePage);
    if (block == nullptr)
        return;
    const auto from = (reinterpret_cast<std::uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(kLargePage - 1);
    std::free(block);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE); // a refusal changes nothing
#endif
}

} // namespace quivane::cli
