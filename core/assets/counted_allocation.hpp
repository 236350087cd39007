#pragma once
// Allocation functions for C libraries that accept them (the PNG codec, the XML parser, the colour engine):
// they take memory through the program's operator new, so that what the libraries hold counts against the
// process's memory ceiling, and a request past it fails in the library as an ordinary out-of-memory error.

#include <cstddef>

namespace quivane::core {

void* counted_malloc(std::size_t size);
void* counted_realloc(void* block, std::size_t size);
void counted_free(void* block);

} // namespace quivane::core
