// The memory budget: the QUIVANE_MEMORY_LIMIT notation, the counting operator new and delete, and the
// ceiling they enforce.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <malloc.h>

#include "core/util/memory_budget.hpp"

namespace quivane::util {
namespace {

constexpr std::size_t KiB = std::size_t{1} << 10;
constexpr std::size_t MiB = std::size_t{1} << 20;
constexpr std::size_t GiB = std::size_t{1} << 30;

struct LimitCase {
    const char* text;
    std::optional<std::size_t> bytes;
};

class MemoryLimitSetting : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MemoryLimitSetting, ParsesBytesAndBinaryMultiples) {
    EXPECT_EQ(parse_memory_limit(GetParam().text), GetParam().bytes) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Notation, MemoryLimitSetting,
    ::testing::Values(LimitCase{"4G", 4 * GiB}, LimitCase{"512M", 512 * MiB}, LimitCase{"512m", 512 * MiB},
                      LimitCase{"2048k", 2 * MiB}, LimitCase{"1t", 1024 * GiB}, LimitCase{"1073741824", GiB},
                      LimitCase{"1048576", MiB}, LimitCase{"001M", MiB},
                      // Under 1 MiB the program itself would not fit.
                      LimitCase{"1048575", std::nullopt}, LimitCase{"1023K", std::nullopt},
                      LimitCase{"0", std::nullopt}, LimitCase{"0G", std::nullopt},
                      // Anything but digits and one multiple.
                      LimitCase{"", std::nullopt}, LimitCase{"G", std::nullopt},
                      LimitCase{"4GB", std::nullopt}, LimitCase{"4GiB", std::nullopt},
                      LimitCase{"1.5G", std::nullopt}, LimitCase{"-1G", std::nullopt},
                      LimitCase{"+4G", std::nullopt}, LimitCase{" 4G", std::nullopt},
                      LimitCase{"4G ", std::nullopt}, LimitCase{"4 G", std::nullopt},
                      LimitCase{"4X", std::nullopt}, LimitCase{"unlimited", std::nullopt},
                      // Values past the size type.
                      LimitCase{"18446744073709551616", std::nullopt}, LimitCase{"16777216T", std::nullopt},
                      LimitCase{"18446744073709551615", std::size_t{18446744073709551615u}}));

TEST(MemoryLimitText, UsesTheLargestUnitThatDividesTheCeiling) {
    EXPECT_EQ(memory_limit_text(4 * GiB), "4 GiB");
    EXPECT_EQ(memory_limit_text(64 * MiB), "64 MiB");
    EXPECT_EQ(memory_limit_text(1536 * KiB), "1536 KiB");
    EXPECT_EQ(memory_limit_text(1000000), "1000000 B");
    EXPECT_EQ(memory_limit_text(2048 * GiB), "2 TiB");
}

TEST(MemoryLimitText, MessageNamesTheCeilingAndTheSetting) {
    ScopedMemoryLimit limit(64 * MiB);
    EXPECT_EQ(memory_limit_message(), "内存用量超过上限 64 MiB（可由 QUIVANE_MEMORY_LIMIT 调整）");
}

TEST(MemoryBudget, DefaultIsAShareOfTheMachineAtMostFourGiB) {
    EXPECT_GT(default_memory_limit(), 0u);
    EXPECT_LE(default_memory_limit(), 4 * GiB);
}

TEST(MemoryBudget, CountsEveryFormOfNewUntilItsDelete) {
    const std::size_t baseline = memory_in_use();
    {
        std::vector<char> block(MiB);
        EXPECT_GE(memory_in_use(), baseline + MiB);
        struct alignas(256) Aligned {
            char bytes[4096];
        };
        auto aligned = std::make_unique<Aligned>();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned.get()) % 256, 0u);
        EXPECT_GE(memory_in_use(), baseline + MiB + sizeof(Aligned));
        std::unique_ptr<int> quiet(new (std::nothrow) int(7));
        ASSERT_NE(quiet, nullptr);
        std::vector<std::string> many(1000, std::string(100, 'x'));
        EXPECT_GE(memory_in_use(), baseline + MiB + sizeof(Aligned) + 1000 * 100);
        auto shared = std::make_shared<std::vector<double>>(1000);
        EXPECT_GE(memory_in_use(), baseline + MiB + sizeof(Aligned) + 1000 * 100 + 8000);
    }
    EXPECT_EQ(memory_in_use(), baseline);
}

// The count is of the bytes malloc holds for each block, taken back by every form of delete, with the size
// or without: after each round it is where it was, to the byte.
TEST(MemoryBudget, CountsWhatMallocHoldsAndEveryDeleteGivesItBack) {
    for (std::size_t size :
         {std::size_t{1}, std::size_t{24}, std::size_t{1000}, 128 * KiB - 1, MiB, 2 * MiB, 3 * MiB + 5}) {
        const std::size_t baseline = memory_in_use();
        auto* sized = static_cast<unsigned char*>(::operator new(size));
        EXPECT_EQ(memory_in_use(), baseline + ::malloc_usable_size(sized)) << size;
        EXPECT_GE(::malloc_usable_size(sized), size);
        sized[size - 1] = 1;
        void* unsized = ::operator new[](size);
        void* aligned = ::operator new (size, std::align_val_t{4096});
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 4096, 0u);
        void* quiet = ::operator new(size, std::nothrow);
        ASSERT_NE(quiet, nullptr);
        EXPECT_GE(memory_in_use(), baseline + 4 * size) << size;

        ::operator delete(sized, size);
        ::operator delete (aligned, size, std::align_val_t{4096});
        ::operator delete(quiet, std::nothrow);
        ::operator delete[](unsized);
        EXPECT_EQ(memory_in_use(), baseline) << size;
    }
    const std::size_t baseline = memory_in_use();
    {
        std::vector<double> growing; // through small blocks, heap blocks and blocks of their own mapping
        for (int i = 0; i < 1'000'000; ++i)
            growing.push_back(i);
        EXPECT_EQ(growing[999'999], 999'999.0);
        EXPECT_GE(memory_in_use(), baseline + 8'000'000);
    }
    EXPECT_EQ(memory_in_use(), baseline);
}

// Kilobytes of a "VmRSS:" or "VmHWM:" line of /proc/self/status.
std::size_t status_kib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stoul(line.substr(std::strlen(key)));
    return 0;
}

// Allocates under a ceiling of 64 MiB in the ways that once let resident memory run to twice the ceiling,
// each until refused: blocks of exactly 2 MiB (what a doubling vector asks for), growing vectors, many large
// blocks of assorted sizes, and after freeing every other one or all, the same again. The peak resident
// memory may pass the ceiling only by malloc's bookkeeping and the pages a refused block touched, not by a
// factor. Ends the process with status 0 when it held, else reports the figures.
[[noreturn]] void allocate_up_to_the_ceiling() {
    constexpr std::size_t kCeiling = 64 * MiB;
    ScopedMemoryLimit limit(memory_in_use() + kCeiling);
    const std::size_t resident_before = status_kib("VmRSS:") * KiB;
    std::size_t refusals = 0;
    std::vector<std::unique_ptr<char[]>> blocks;
    blocks.reserve(4096);
    // Fills every page, as real data does; refusal ends a pattern.
    auto fill = [&](std::size_t size) {
        try {
            blocks.emplace_back(new char[size]);
            std::memset(blocks.back().get(), 1, size);
            return true;
        } catch (const std::bad_alloc&) {
            ++refusals;
            return false;
        }
    };
    for (int round = 0; round < 3; ++round) {
        while (fill(2 * MiB)) {
        }
        for (std::size_t i = 0; i < blocks.size(); i += 2)
            blocks[i].reset();
        while (fill(2 * MiB)) {
        }
        blocks.clear();
        try {
            std::vector<std::vector<double>> growing(4);
            for (std::size_t i = 0;; ++i)
                growing[i % 4].push_back(static_cast<double>(i));
        } catch (const std::bad_alloc&) {
            ++refusals;
        }
        for (std::size_t size = MiB - 16; fill(size); size = size * 5 / 4 % (6 * MiB) + 4 * KiB) {
        }
        for (std::size_t i = 1; i < blocks.size(); i += 2)
            blocks[i].reset();
        for (std::size_t size = 512 * KiB; fill(size); size += 64 * KiB) {
        }
        blocks.clear();
    }
    const std::size_t peak = status_kib("VmHWM:") * KiB;
    const std::size_t allowed = resident_before + kCeiling + kCeiling / 8 + 8 * MiB;
    if (refusals < 15 || peak > allowed) {
        std::fprintf(stderr, "refusals %zu, resident before %zu KiB, peak %zu KiB, allowed %zu KiB\n",
                     refusals, resident_before / KiB, peak / KiB, allowed / KiB);
        std::_Exit(1);
    }
    std::_Exit(0);
}

// In a process of its own, so that the peak is this test's and nothing of it stays with the test runner; a
// sanitizer's allocator keeps freed blocks back from reuse for a while unless told not to.
TEST(MemoryBudget, ResidentMemoryStaysNearTheCeiling) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string before = asan != nullptr ? asan : "";
    ::setenv("ASAN_OPTIONS", (before.empty() ? "" : before + ":").append("quarantine_size_mb=0").c_str(), 1);
    EXPECT_EXIT(allocate_up_to_the_ceiling(), ::testing::ExitedWithCode(0), "");
    if (asan != nullptr)
        ::setenv("ASAN_OPTIONS", before.c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
}

// The flags ("hg" for huge pages asked for) of the mapping that holds `p`, from /proc/self/smaps; empty
// when none is found.
std::string mapping_flags(const void* p) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &begin, &end) == 2)
            inside = begin <= at && at < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

// A large block, filled from end to end, asks for huge pages: one fault per 2 MiB instead of one per 4 KiB
// page. Only where the system grants huge pages on request.
TEST(MemoryBudget, LargeBlocksAskForHugePages) {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(setting, modes);
    if (modes.find("[madvise]") == std::string::npos)
        GTEST_SKIP() << "transparent huge pages are not granted on request here: " << modes;
    const std::unique_ptr<char[]> large(new char[16 * MiB]);
    const std::string flags = mapping_flags(large.get() + 8 * MiB);
    ASSERT_FALSE(flags.empty());
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}

TEST(MemoryBudget, RefusesAnAllocationPastTheCeilingAndKeepsTheCount) {
    const std::size_t baseline = memory_in_use();
    ScopedMemoryLimit limit(baseline + 4 * MiB);
    EXPECT_TRUE(memory_fits(3 * MiB));
    EXPECT_FALSE(memory_fits(5 * MiB));
    EXPECT_LE(memory_available(), 4 * MiB);

    EXPECT_THROW(std::vector<char>(8 * MiB), std::bad_alloc);
    EXPECT_EQ(memory_in_use(), baseline);
    EXPECT_EQ(new (std::nothrow) char[8 * MiB], nullptr);
    EXPECT_THROW((void)::operator new (8 * MiB, std::align_val_t{64}), std::bad_alloc);
    EXPECT_EQ(::operator new (8 * MiB, std::align_val_t{64}, std::nothrow), nullptr);
    EXPECT_EQ(memory_in_use(), baseline);
    // Many small blocks reach the ceiling too (within the slack of a thread's unsettled balance).
    EXPECT_THROW(
        {
            std::vector<std::string> blocks;
            for (int i = 0; i < 100000; ++i)
                blocks.emplace_back(1000, 'x');
        },
        std::bad_alloc);
    EXPECT_EQ(memory_in_use(), baseline);
    // Below the ceiling everything works as before.
    std::vector<char> fits(2 * MiB);
    EXPECT_EQ(fits.size(), 2 * MiB);
}

// A destructor that allocates while a std::bad_alloc unwinds the stack.
struct AllocatesWhenDestroyed {
    std::size_t bytes;
    ~AllocatesWhenDestroyed() {
        std::vector<char> scratch(bytes);
        EXPECT_EQ(scratch.size(), bytes);
    }
};

TEST(MemoryBudget, CeilingIsLiftedWhileReportingAndWhileUnwinding) {
    const std::size_t baseline = memory_in_use();
    ScopedMemoryLimit limit(baseline + MiB);
    {
        MemoryCeilingLifted lifted;
        std::vector<char> past(2 * MiB);
        EXPECT_EQ(past.size(), 2 * MiB);
    }
    EXPECT_THROW(std::vector<char>(2 * MiB), std::bad_alloc);
    EXPECT_THROW(
        {
            AllocatesWhenDestroyed guard{2 * MiB};
            std::vector<char> refused(2 * MiB);
        },
        std::bad_alloc);
    EXPECT_EQ(memory_in_use(), baseline);
}

// Blocks that threads take and leave behind when they end, each under the slack of the threads' unsettled
// balances, freed by another thread: the total then goes below zero. Allocations after that must go on as
// before (they were all refused when the total wrapped around), and the count reads as nothing rather
// than as exabytes. Ends the process with status 0 when all of that held.
[[noreturn]] void free_blocks_of_threads_that_ended() {
    constexpr int kThreads = 16;
    std::vector<void*> blocks(kThreads, nullptr);
    for (int round = 0; round < 32; ++round) { // 100 MiB: more than the test program holds
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&blocks, t] { blocks[t] = ::operator new(200 * KiB); });
        for (std::thread& thread : threads)
            thread.join();
        for (void*& block : blocks) {
            ::operator delete(block);
            block = nullptr;
        }
    }
    if (memory_in_use() > default_memory_limit()) {
        std::fprintf(stderr, "in use: %zu\n", memory_in_use());
        std::_Exit(1);
    }
    ScopedMemoryLimit limit(memory_in_use() + 64 * MiB);
    std::vector<std::unique_ptr<char[]>> after;
    try {
        for (int i = 0; i < 64; ++i)
            after.emplace_back(new char[512 * KiB]);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "refused after %zu blocks\n", after.size());
        std::_Exit(1);
    }
    // The ceiling still holds.
    try {
        std::vector<char> past(128 * MiB);
        std::fprintf(stderr, "not refused past the ceiling\n");
        std::_Exit(1);
    } catch (const std::bad_alloc&) {
    }
    std::_Exit(0);
}

// In a process of its own: the count it leaves below zero is not the other tests'.
TEST(MemoryBudget, BlocksFreedByAnotherThreadLeaveTheCountUsable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(free_blocks_of_threads_that_ended(), ::testing::ExitedWithCode(0), "");
}

// A reservation charges the count in advance: operator new sees that much less room while it lives, one
// that does not fit is refused without charging anything, and what is handed back is free again.
TEST(MemoryBudget, ReservationsChargeTheCountUntilHandedBack) {
    const std::size_t baseline = memory_in_use();
    ScopedMemoryLimit limit(baseline + 16 * MiB);
    EXPECT_FALSE(reserve_memory(17 * MiB).has_value());
    EXPECT_FALSE(reserve_memory(SIZE_MAX).has_value());
    EXPECT_EQ(memory_in_use(), baseline);
    {
        std::optional<MemoryReservation> held = reserve_memory(12 * MiB);
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(held->bytes(), 12 * MiB);
        EXPECT_EQ(memory_in_use(), baseline + 12 * MiB);
        EXPECT_THROW(std::vector<char>(8 * MiB), std::bad_alloc);
        EXPECT_FALSE(reserve_memory(8 * MiB).has_value());
        held->give_back(8 * MiB);
        EXPECT_EQ(held->bytes(), 4 * MiB);
        EXPECT_EQ(memory_in_use(), baseline + 4 * MiB);
        std::vector<char> fits(8 * MiB);
        EXPECT_EQ(fits.size(), 8 * MiB);
        held->give_back(100 * MiB); // no more than is left
        EXPECT_EQ(held->bytes(), 0u);
    }
    EXPECT_EQ(memory_in_use(), baseline);
    {
        std::optional<MemoryReservation> moved = reserve_memory(4 * MiB);
        ASSERT_TRUE(moved.has_value());
        MemoryReservation kept = std::move(*moved);
        moved.reset();
        EXPECT_EQ(memory_in_use(), baseline + 4 * MiB);
    }
    EXPECT_EQ(memory_in_use(), baseline);
}

} // namespace
} // namespace quivane::util

// A ceiling that follows a process limit names that limit, not the setting; one that the limit leaves at
// nothing says how much the program needed. Setting the ceiling again names the setting.
TEST(MemoryBudget, MessageNamesTheProcessLimitThatSetTheCeiling) {
    using quivane::util::memory_limit_message;
    const std::size_t previous = quivane::util::memory_limit();
    quivane::util::follow_process_memory_limit(
        {"RLIMIT_AS", std::size_t{160} << 20, std::size_t{110} << 20, std::size_t{43} << 20});
    EXPECT_EQ(memory_limit_message(),
              "内存用量超过上限 43 MiB（进程的地址空间限制 RLIMIT_AS 为 160 MiB，其余留给程序及其程序库）");
    quivane::util::follow_process_memory_limit(
        {"RLIMIT_DATA", std::size_t{12} << 20, std::size_t{33} << 20, 0});
    EXPECT_EQ(
        memory_limit_message(),
        "内存用量上限为 0 B：进程的数据段限制 RLIMIT_DATA 为 12 MiB，不够程序及其程序库所需的约 33 MiB");
    quivane::util::set_memory_limit(previous);
    EXPECT_NE(memory_limit_message().find("QUIVANE_MEMORY_LIMIT"), std::string::npos);
}
