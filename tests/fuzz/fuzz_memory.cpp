// The global allocation functions of the fuzz targets, with the ceiling of fuzz_memory.hpp. Allocation goes
// through malloc, which AddressSanitizer still watches; the aligned forms are left to the runtime.

#include "fuzz_memory.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

#include <sanitizer/allocator_interface.h>

namespace {

// Replaces the global operator new and delete so that one process-wide counter follows the bytes
// in use. The forms of new here end in allocate, which checks a request against the ceiling before
// adding to the counter, and the forms of delete end in release, which subtracts.
std::atomic<std::size_t> live{0};

void* allocate(std::size_t size) {
    // With 60 MiB live under the 64 MiB ceiling, a 4 MiB request passes and one byte more throws.
    if (size > quivane::fuzz::kMemoryCeiling - live.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhaustion.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p)
        throw std::bad_alloc();
    // Counts the allocator's own figure, since release has only the pointer to ask with.
    live.fetch_add(__sanitizer_get_allocated_size(p), std::memory_order_relaxed);
    return p;
}

void release(void* p) noexcept {
    if (!p)
        return;
    // The size must be read while the block is still allocated.
    live.fetch_sub(__sanitizer_get_allocated_size(p), std::memory_order_relaxed);
    std::free(p);
}

} // namespace

std::size_t quivane::fuzz::live_bytes() {
    return live.load(std::memory_order_relaxed);
}

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // An exception leaving this noexcept function would end the program.
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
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
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
