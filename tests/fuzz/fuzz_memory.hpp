#pragma once
// A ceiling on the memory one fuzz input may take: past it, operator new throws std::bad_alloc (the
// program's own memory budget, core/util/memory_budget.hpp), which the target catches and counts as a
// finished run. Some inputs legitimately ask for exponential amounts (a text doubled forty times), and
// without a ceiling the fuzzer would stop at the first one with an out-of-memory report instead of going
// on. libFuzzer's -rss_limit_mb stays the last guard.

#include <cstddef>
#include <new>
#include <string_view>

#include "core/util/memory_budget.hpp"

namespace quivane::fuzz {

// Bytes one input may allocate on top of what the process holds when the input starts.
inline constexpr std::size_t kMemoryCeiling = std::size_t{64} << 20;

// Sets the ceiling for one input (libFuzzer's own allocations are counted as well, so the ceiling is
// measured from the bytes in use when the input starts).
class InputMemoryCeiling {
public:
    InputMemoryCeiling() : limit_(util::memory_in_use() + kMemoryCeiling) {}

private:
    util::ScopedMemoryLimit limit_;
};

// Runs `run(text)` under the ceiling of one input; an input that passes the ceiling counts as a finished
// run.
template <class Run> int run_within_ceiling(std::string_view text, Run&& run) {
    try {
        const InputMemoryCeiling ceiling;
        run(text);
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

} // namespace quivane::fuzz
