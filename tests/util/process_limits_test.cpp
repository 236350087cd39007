#include <cstddef>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/util/process_limits.hpp"

namespace quivane::util {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The ceiling a process limit leaves: beside what the process maps now outside the ceiling and the allowance
// of what it will still map (4 MiB of address space and 4 of data for the command; 6 and 4 more once the
// text libraries are mapped, 16 and 8 once a drawing module is), less an eighth, in whole MiB; the tighter
// limit wins; a limit that does not hold the process and the allowance leaves nothing.
TEST(ProcessLimits, CeilingBesideWhatIsMapped) {
    struct Case {
        const char* what;
        ProcessLimitState state;
        const char* resource; // nullptr: no limit, no ceiling
        std::size_t program_mib;
        std::size_t ceiling_mib;
    };
    const std::size_t ulimit_100000 = 100000 * std::size_t{1024};
    const std::optional<std::size_t> none;
    const Case cases[] = {
        {"no limit", {none, none, 90 * kMiB, 20 * kMiB, 0, false, false}, nullptr, 0, 0},
        // 1024 - (100 + 4) = 920 MiB, seven eighths of it 805.
        {"at the start", {1024 * kMiB, none, 100 * kMiB, 20 * kMiB, 0, false, false}, "RLIMIT_AS", 104, 805},
        // 1024 - (100 + 10) = 914, 799.75.
        {"text mapped", {1024 * kMiB, none, 100 * kMiB, 20 * kMiB, 0, true, false}, "RLIMIT_AS", 110, 799},
        // 1024 - (100 + 26) = 898, 785.75.
        {"text and drawing mapped",
         {1024 * kMiB, none, 100 * kMiB, 20 * kMiB, 0, true, true},
         "RLIMIT_AS",
         126,
         785},
        // What the ceiling counts already is no part of the program: 1024 - (100 - 40 + 4) = 960, 840.
        {"counted bytes",
         {1024 * kMiB, none, 100 * kMiB, 20 * kMiB, 40 * kMiB, false, false},
         "RLIMIT_AS",
         64,
         840},
        // 512 - (20 + 16) = 476, 416.5: tighter than the address space's 785.
        {"data tighter",
         {1024 * kMiB, 512 * kMiB, 100 * kMiB, 20 * kMiB, 0, true, true},
         "RLIMIT_DATA",
         36,
         416},
        // ulimit -v 100000 (97.7 MiB) under a process of 30 MiB at the start: 63.7 MiB left, 55.7 of it for
        // the ceiling; once the libraries have taken the process to 75 MiB, nothing is left.
        {"tight limit at the start",
         {ulimit_100000, none, 30 * kMiB, 20 * kMiB, 0, false, false},
         "RLIMIT_AS",
         34,
         55},
        {"tight limit, libraries mapped",
         {ulimit_100000, none, 75 * kMiB, 20 * kMiB, 0, true, true},
         "RLIMIT_AS",
         101,
         0},
        {"limit already reached",
         {50 * kMiB, none, 60 * kMiB, 20 * kMiB, 0, false, false},
         "RLIMIT_AS",
         64,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ProcessMemoryLimit> limit = process_memory_limit_for(c.state);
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
} // namespace quivane::util
