#pragma once
// The memory ceiling under a limit of the process's memory: the address space (RLIMIT_AS) or the data
// segment (RLIMIT_DATA). The ceiling counts what the program allocates through operator new; the program's
// code, the libraries it maps and what they allocate themselves take the rest of such a limit. Rather than
// guess how much the libraries take, the ceiling is set from what is mapped when the command starts, and set
// again from what is really mapped each time a library is opened on first use (the text libraries, a drawing
// module), lowering it only, so that the run is tried and the ceiling ends it cleanly when it must.

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/util/memory_budget.hpp"

namespace quivane::util {

// What the ceiling under a process limit is made from: the soft limits that count (none: unlimited, or the
// program's own cap), the process's size now as they count it, the bytes of that size that the ceiling
// counts already, and which of the libraries opened on first use are mapped by now.
struct ProcessLimitState {
    std::optional<std::size_t> address_space_limit;
    std::optional<std::size_t> data_limit;
    std::size_t address_space = 0;
    std::size_t data = 0;
    std::size_t counted = 0;
    bool text_mapped = false;
    bool drawing_mapped = false;
};

// The ceiling that the tighter of the limits leaves beside what the process maps now outside the ceiling and
// an allowance for what it will still map itself: a little for the command (a thread's stack, the tail of the
// heap), and, once they are mapped, what the text libraries and the drawing libraries allocate on their own;
// an eighth of the rest is left to the allocator's waste. Nothing without a limit. A limit that does not
// hold the process and that allowance leaves a ceiling of 0.
std::optional<ProcessMemoryLimit> process_memory_limit_for(const ProcessLimitState& state);

// Follows the limits given (those that count: a data segment cap the program set itself does not) from now
// on: sets the ceiling from what is mapped now when that is lower than the ceiling in force, and again, by
// follow_mapped_library, each time a library is opened. With no limit it does nothing, and nor does
// follow_mapped_library afterwards.
void follow_process_limits(std::optional<std::size_t> address_space_limit,
                           std::optional<std::size_t> data_limit);

// Called by the openers of libraries and modules when a library was mapped: under a followed limit the
// ceiling is set again from what is mapped now (lowered only), with the allowance of what the library will
// allocate on its own (`text`: the libraries opened on first use, HarfBuzz, fontconfig, ICU, the image
// codecs, PCRE2; `drawing`: a drawing module with cairo, Pango and the rest; `module`: another of the
// program's modules, which allocates nothing of its own); otherwise nothing happens.
enum class MappedLibrary { text, drawing, module };
void follow_mapped_library(MappedLibrary library);

// Whether the loader's error text says that a library could not be mapped while the ceiling follows a
// process limit: the limit's doing, which the command reports as the ceiling's (E_LIMIT) rather than as a
// broken installation.
bool mapping_refused_under_limit(std::string_view loader_error);

} // namespace quivane::util
