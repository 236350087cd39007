// The memory budget: the QUIVANE_MEMORY_LIMIT notation, the counting operator new and delete, and the
// ceiling they enforce.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

TEST(MemoryBudget, DeleteWithoutSizeGivesAtLeastTheBlockBack) {
    const std::size_t baseline = memory_in_use();
    // operator new and delete called themselves: an optimiser may drop a new/delete pair of expressions.
    void* raw = ::operator new[](3 * MiB);
    const std::size_t held = memory_in_use();
    ::operator delete[](raw); // no size: malloc's usable size, a little more than asked for
    const std::size_t after = memory_in_use();
    EXPECT_GE(held, baseline + 3 * MiB);
    EXPECT_LE(after, baseline);
    EXPECT_GE(after + 64 * KiB, baseline);
}

// With the heap in huge pages, large blocks have mappings of their own: every form of new and delete must
// still find them, count them exactly and give them back, and blocks of malloc must still go to free. Each
// round allocates every form before freeing any, at sizes past the last round's (the least size served by a
// mapping rises past each mapped block freed).
TEST(MemoryBudget, LargeBlocksInMappingsOfTheirOwnAreCountedAndGivenBack) {
    grow_heap_in_huge_pages();
    for (std::size_t size : {MiB - 1, MiB, 2 * MiB - 64, 3 * MiB + 5}) {
        // Each size on its own count: malloc's blocks come back with their usable size, a little more.
        const std::size_t baseline = memory_in_use();
        auto* sized = static_cast<unsigned char*>(::operator new(size));
        sized[0] = 1;
        sized[size - 1] = 2;
        EXPECT_EQ(memory_in_use(), baseline + size) << size;
        void* unsized = ::operator new[](size);
        static_cast<char*>(unsized)[size - 1] = 3;
        void* aligned = ::operator new (size, std::align_val_t{4096}); // past what a mapping's header keeps
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 4096, 0u);
        void* quiet = ::operator new(size, std::nothrow);
        ASSERT_NE(quiet, nullptr);
        EXPECT_EQ(memory_in_use(), baseline + 4 * size) << size;

        ::operator delete(sized, size);
        ::operator delete (aligned, size, std::align_val_t{4096});
        ::operator delete(quiet, std::nothrow);
        EXPECT_EQ(memory_in_use(), baseline + size) << size;
        ::operator delete[](unsized); // a mapping keeps the size asked for
        if (size >= MiB)
            EXPECT_EQ(memory_in_use(), baseline) << size;
        else
            EXPECT_LE(memory_in_use(), baseline) << size;
    }
    const std::size_t baseline = memory_in_use();
    {
        std::vector<double> growing; // grows through both kinds of block
        for (int i = 0; i < 1'000'000; ++i)
            growing.push_back(i);
        EXPECT_EQ(growing[999'999], 999'999.0);
        EXPECT_GE(memory_in_use(), baseline + 8'000'000);
    }
    EXPECT_EQ(memory_in_use(), baseline);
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

} // namespace
} // namespace quivane::util
