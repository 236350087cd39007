// The command line's last safety net: a std::bad_alloc that escapes through a noexcept function ends the
// process with one diagnostic line and exit status 1; other reasons to terminate keep their abort.

#include <csignal>
#include <cstddef>
#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

#include "cli/process.hpp"
#include "core/util/memory_budget.hpp"

namespace {

void* volatile g_block = nullptr;

// Calls operator new itself: an optimiser may drop a new-expression whose block is never used.
[[gnu::noinline]] void allocate_past_ceiling() {
    g_block = ::operator new (std::size_t{1} << 40);
}

[[gnu::noinline]] void throw_logic_error() {
    throw std::logic_error("not a memory failure");
}

// What a destructor or a move constructor does when it calls something that throws.
[[gnu::noinline]] void call_without_exceptions(void (*f)()) noexcept {
    f();
}

TEST(MemoryExhaustedDeathTest, BadAllocThroughNoexceptEndsInOneLineAndExitOne) {
    EXPECT_EXIT(
        {
            quivane::cli::prepare_process();
            quivane::util::set_memory_limit(std::size_t{64} << 20);
            call_without_exceptions(allocate_past_ceiling);
        },
        ::testing::ExitedWithCode(1),
        "^quivane: E_LIMIT: 内存用量超过上限 64 MiB（可由 QUIVANE_MEMORY_LIMIT 调整）\n$");
}

TEST(MemoryExhaustedDeathTest, OtherExceptionsThroughNoexceptStillAbort) {
    EXPECT_EXIT(
        {
            quivane::cli::prepare_process();
            call_without_exceptions(throw_logic_error);
        },
        ::testing::KilledBySignal(SIGABRT), "not a memory failure");
}

} // namespace
