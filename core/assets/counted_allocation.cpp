/*
 * Takes blocks from operator new and stores each one's size kHeader bytes before the pointer
 * handed out, which resizing reads to bound its copy and freeing steps back over, so these blocks
 * must come back only through these functions.
 */
#include "core/assets/counted_allocation.hpp"

#include <cstdint>
#include <cstring>
#include <new>

namespace quivane::core {

namespace {

// Each block starts with its size, padded so that the memory handed out keeps malloc's alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::size_t& stored_size(void* block) {
    return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - kHeader);
}

} // namespace

void* counted_malloc(std::size_t size) {
    if (size > SIZE_MAX - kHeader)
        return nullptr;
    char* raw = static_cast<char*>(::operator new(size + kHeader, std::nothrow));
    if (raw == nullptr)
        return nullptr;
    *reinterpret_cast<std::size_t*>(raw) = size;
    return raw + kHeader;
}

void* counted_realloc(void* block, std::size_t size) {
    if (block == nullptr)
        return counted_malloc(size);
    // On failure the old block stays untouched and still belongs to the caller, as with realloc;
    // both blocks exist during the copy.
    void* grown = counted_malloc(size);
    if (grown == nullptr)
        return nullptr;
    const std::size_t old = stored_size(block);
    std::memcpy(grown, block, old < size ? old : size);
    counted_free(block);
    return grown;
}

void counted_free(void* block) {
    if (block != nullptr)
        ::operator delete(static_cast<char*>(block) - kHeader);
}

} // namespace quivane::core
