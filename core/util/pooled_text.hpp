#pragma once
// A text of a constant table kept as its place in one character block of that table instead of as a
// pointer. A table of pointers in a position-independent program is patched by the loader at every start,
// and every page of it copied; a table of places is plain read-only data that costs nothing until read.
// The table generators write such blocks (tools/cxx_literals.py, TextPool).

#include <cstdint>
#include <string_view>

namespace quivane::util {

struct PooledText {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;

    constexpr std::string_view in(const char* pool) const { return {pool + offset, size}; }
};

} // namespace quivane::util
