#pragma once
// The backstop of the memory ceiling for one-shot commands. The ceiling counts what the program allocates
// through operator new; memory that C libraries take for drawing (cairo, librsvg, Pango) escapes it, and
// the export estimates the largest parts of it beforehand. What an estimate misses meets this cap.

#include <cstddef>
#include <optional>

#include "core/util/memory_budget.hpp"

namespace quivane::cli {

// The data segment cap for a memory ceiling of `ceiling` bytes: twice the ceiling plus 512 MiB, room for
// the counted memory, the libraries' own and the program's code and tables.
std::size_t data_segment_cap_for(std::size_t ceiling);

// Caps the data segment (RLIMIT_DATA: the heap and every private writable mapping, where the libraries
// allocate) at data_segment_cap_for(ceiling), never above a limit already set. An allocation past it fails
// in the library that asked: cairo reports "out of memory", operator new throws std::bad_alloc, and both
// end in the ceiling's E_LIMIT diagnostic rather than in the system killing the process once memory runs
// out; a library that aborts on a failed allocation during drawing (librsvg, GLib) ends the process with
// the same line and exit status 1. An abort during drawing for any other reason stays an abort. No cap
// under a sanitizer, whose shadow memory would meet it (the handling of aborts is the same).
void cap_data_segment(std::size_t ceiling);

// Under a limit of the process's address space (RLIMIT_AS) or data segment (RLIMIT_DATA), lowers the
// memory ceiling to what the tighter of them leaves beside the program as it is mapped now, and again as the
// libraries that the command opens on first use are mapped (util::follow_process_limits). The budget then
// refuses before the process limit is met, with a message that names that limit, rather than a library
// aborting on an allocation the system refused; a library that cannot be mapped under the limit ends the run
// at the ceiling too. A limit that leaves more than the ceiling in force changes nothing. False when the
// limit leaves nothing even now: the command cannot run under it.
// With either limit, new threads get stacks of 2 MiB and, under RLIMIT_AS, share one allocator arena, so
// that the room they take is small and known. Nothing under a sanitizer, whose shadow memory needs an
// unlimited address space.
bool follow_process_limits();

// For a process that makes and frees the same large structures again and again (the language server
// checks and publishes a document's whole list at each keystroke): the allocator keeps the memory it frees
// (up to 128 MiB at the top of its heap) and serves blocks below 32 MiB from its heap, instead of giving
// each large block back to the system when it is freed and taking it again, page by page, at the next
// keystroke. With 40,000 problems that churn took more processor time than the checks and the list
// together. Nothing under a sanitizer, whose allocator is its own.
void keep_freed_memory();

// The heap grows in large steps backed by huge pages where the system offers them, the steps kept small
// under a limit on the address space, and in the allocator's own steps given their pages at once where it
// does not (util::prepare_heap_growth). For the commands that evaluate a document.
void prepare_heap_growth();

} // namespace quivane::cli
