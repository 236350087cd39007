#pragma once
// A ceiling on the memory one fuzz input may hold, for every target: past it, operator new throws
// std::bad_alloc, which the target catches and counts as a finished run. Some inputs legitimately ask for
// exponential amounts (a text doubled forty times), and without a ceiling the fuzzer stops at the first one
// with an out-of-memory report instead of going on. libFuzzer's -rss_limit_mb stays the last guard.

#include <cstddef>

namespace quivane::fuzz {

// Bytes of live operator-new allocations past which the next allocation fails.
inline constexpr std::size_t kMemoryCeiling = std::size_t{64} << 20;

// Bytes currently allocated through operator new.
std::size_t live_bytes();

} // namespace quivane::fuzz
