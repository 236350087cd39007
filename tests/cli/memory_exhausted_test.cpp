// The command line's last safety net: a std::bad_alloc that escapes through a noexcept function ends the
// process with one diagnostic line and exit status 1; other reasons to terminate keep their abort.

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/memory_backstop.hpp"
#include "cli/process.hpp"
#include "core/util/library_work.hpp"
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

// A drawing library that aborts: after an allocation it could not make (errno ENOMEM, as malloc leaves it)
// the process ends in the ceiling's line and exit status 1; any other abort (a panic, an assertion) is no
// memory refusal and stays an abort.
[[gnu::noinline]] void library_aborts(int error) {
    quivane::util::LibraryWork work;
    errno = error;
    std::abort();
}

TEST(MemoryExhaustedDeathTest, LibraryAbortAfterAFailedAllocationIsTheCeilings) {
    EXPECT_EXIT(
        {
            quivane::cli::prepare_process();
            quivane::util::set_memory_limit(std::size_t{64} << 20);
            quivane::cli::cap_data_segment(quivane::util::memory_limit());
            library_aborts(ENOMEM);
        },
        ::testing::ExitedWithCode(1),
        "^quivane: E_LIMIT: 内存用量超过上限 64 MiB（可由 QUIVANE_MEMORY_LIMIT 调整）\n$");
}

#if !defined(__SANITIZE_ADDRESS__)
// An allocator that aborts writes its own English line first (Rust's "memory allocation of … failed"):
// during library work that line goes nowhere, and the program's own line alone is seen. (Sanitizer builds
// keep the libraries' standard error for the sanitizers' reports, and set no data cap.)
TEST(MemoryExhaustedDeathTest, TheLibrarysOwnLineBeforeItsAbortIsNotShown) {
    EXPECT_EXIT(
        {
            quivane::cli::prepare_process();
            quivane::util::set_memory_limit(std::size_t{64} << 20);
            quivane::cli::cap_data_segment(quivane::util::memory_limit());
            quivane::util::LibraryWork work;
            static constexpr char kLine[] = "memory allocation of 352 bytes failed\n";
            [[maybe_unused]] ssize_t written = ::write(2, kLine, sizeof kLine - 1);
            errno = ENOMEM;
            std::abort();
        },
        ::testing::ExitedWithCode(1),
        "^quivane: E_LIMIT: 内存用量超过上限 64 MiB（可由 QUIVANE_MEMORY_LIMIT 调整）\n$");
}
#endif

TEST(MemoryExhaustedDeathTest, OtherLibraryAbortsAreNoMemoryRefusal) {
    for (int error : {0, ENOENT, EINVAL})
        EXPECT_EXIT(
            {
                quivane::cli::prepare_process();
                quivane::util::set_memory_limit(std::size_t{64} << 20);
                quivane::cli::cap_data_segment(quivane::util::memory_limit());
                library_aborts(error);
            },
            ::testing::KilledBySignal(SIGABRT), "^quivane: 绘图库异常中止（并非内存用量超限）\n$")
            << error;
}

} // namespace
