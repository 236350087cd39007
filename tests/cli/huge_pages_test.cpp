// The environment the language server is run again with: glibc's malloc asked for huge pages, the user's
// other tunables kept, and a setting already there (the user's own, or the first run's) never overridden,
// so that the program runs again at most once.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "cli/process.hpp"

namespace {

using quivane::cli::tunables_with_huge_pages;

TEST(HugePages, TunablesAddTheSettingOnceAndKeepTheRest) {
    struct Case {
        const char* current;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", std::nullopt},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tunables_with_huge_pages(c.current), c.expected) << (c.current ? c.current : "(unset)");
}

} // namespace
