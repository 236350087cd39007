#pragma once
// The heap of the language server, backed by large pages where the system offers them.

namespace quivane::cli {

// A server's first publication of a large document (tens of thousands of problems) builds its records and
// its text in memory the process has never touched: each 4 KiB page costs a fault, and those faults were
// half its time (12,000 for 30,000 problems, against 5,000 in later publications, which reuse the
// memory the first one freed). Here the heap is grown once by 96 MiB of address space (no memory until
// touched), asked to be backed by 2 MiB pages (transparent huge pages, granted where the system allows
// them on request), and kept when freed; blocks up to 32 MiB (the text of a publication) come from it
// rather than from mappings of their own. A system without such pages, or a sanitized build (whose
// allocator is its own), keeps the usual heap.
void prefer_large_heap_pages();

} // namespace quivane::cli
