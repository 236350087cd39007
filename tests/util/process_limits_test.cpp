#include <cstddef>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "cli/memory_backstop.hpp"

namespace quivane::cli {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The ceiling a process limit leaves: beside the process as it stands and the allowance of the libraries
// a command may load (48 MiB of address space for text and 48 more for drawing; 8 and 24 MiB of data),
// less an eighth, in whole MiB; the tighter limit wins; a limit that does not hold the program and the
// allowance leaves nothing.
TEST(ProcessLimits, CeilingBesideTheProgram) {
    struct Case {
        const char* what;
        ProcessLimitState state;
        const char* resource; // nullptr: no limit, no ceiling
        std::size_t program_mib;
        std::size_t ceiling_mib;
    };
    const Case cases[] = {
        {"no limit", {std::nullopt, std::nullopt, 90 * kMiB, 20 * kMiB, 0, false}, nullptr, 0, 0},
        // 1024 - (100 + 48) = 876 MiB, seven eighths of it 766.5.
        {"address space, text",
         {1024 * kMiB, std::nullopt, 100 * kMiB, 20 * kMiB, 0, false},
         "RLIMIT_AS",
         148,
         766},
        // 1024 - (100 + 96) = 828, 724.5.
        {"address space, drawing",
         {1024 * kMiB, std::nullopt, 100 * kMiB, 20 * kMiB, 0, true},
         "RLIMIT_AS",
         196,
         724},
        // What the ceiling counts already is no part of the program: 1024 - (100 - 40 + 48) = 916, 801.5.
        {"counted bytes",
         {1024 * kMiB, std::nullopt, 100 * kMiB, 20 * kMiB, 40 * kMiB, false},
         "RLIMIT_AS",
         108,
         801},
        // 512 - (20 + 32) = 460, 402.5: tighter than the address space's 766.
        {"data tighter", {1024 * kMiB, 512 * kMiB, 100 * kMiB, 20 * kMiB, 0, true}, "RLIMIT_DATA", 52, 402},
        // ulimit -v 100000 (97.7 MiB) under a process of 30 MiB: the text's 48 MiB fit (19.7 MiB left, 17.2
        // of it for the ceiling), the drawing's 96 do not.
        {"text fits",
         {100000 * std::size_t{1024}, std::nullopt, 30 * kMiB, 20 * kMiB, 0, false},
         "RLIMIT_AS",
         78,
         17},
        {"drawing does not fit",
         {100000 * std::size_t{1024}, std::nullopt, 30 * kMiB, 20 * kMiB, 0, true},
         "RLIMIT_AS",
         126,
         0},
        {"limit already reached",
         {50 * kMiB, std::nullopt, 60 * kMiB, 20 * kMiB, 0, false},
         "RLIMIT_AS",
         108,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<util::ProcessMemoryLimit> limit = process_memory_limit_for(c.state);
        if (c.resource == nullptr) {
            EXPECT_FALSE(limit.has_value());
            continue;
        }
        ASSERT_TRUE(limit.has_value());
        EXPECT_EQ(std::string(limit->resource), c.resource);
        EXPECT_EQ(limit->program_bytes, c.program_mib * kMiB);
        EXPECT_EQ(limit->ceiling, c.ceiling_mib * kMiB);
    }
}

} // namespace
} // namespace quivane::cli
