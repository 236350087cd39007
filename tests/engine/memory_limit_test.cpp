// The memory ceiling during a load: operations that build a large result refuse it before copying, any
// other allocation past the ceiling ends the statement that made it, and the memory is given back.

#include <string>

#include <gtest/gtest.h>

#include "core/util/memory_budget.hpp"
#include "interpreter_support.hpp"

namespace quivane::core {
namespace {

using testing::run_source;

constexpr std::size_t kCeilingMargin = std::size_t{16} << 20;

struct MemoryCase {
    const char* source;
    std::size_t line;
    std::size_t column;
};

class MemoryCeiling : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryCeiling, EndsTheLoadAtTheStatementAndGivesTheMemoryBack) {
    const MemoryCase& c = GetParam();
    (void)run_source("warm = \"{1}\" + str(1)"); // tables built once on first use stay allocated
    const std::size_t baseline = util::memory_in_use();
    std::string expected_message;
    {
        util::ScopedMemoryLimit limit(baseline + kCeilingMargin);
        expected_message = util::memory_limit_message();
        auto run = run_source(c.source);
        ASSERT_TRUE(run.error) << c.source;
        EXPECT_EQ(run.error->code, "E_LIMIT") << c.source;
        EXPECT_EQ(run.error->message, expected_message) << c.source;
        EXPECT_EQ(run.error->loc.line, c.line) << c.source;
        EXPECT_EQ(run.error->loc.column, c.column) << c.source;
        EXPECT_EQ(run.error->file, "/work/doc.qui");
        // The variables keep the last values that fit.
        if (auto s = run.get("s"); s && s->is_text()) {
            EXPECT_GE(s->as_text().text.size(), std::size_t{1} << 20) << c.source;
        }
    }
    // Within what caches kept (the parked-payload list keeps its capacity).
    EXPECT_LT(util::memory_in_use(), baseline + (std::size_t{1} << 20)) << c.source;
}

INSTANTIATE_TEST_SUITE_P(
    Load, MemoryCeiling,
    ::testing::Values(
        // Joined texts and appended lists are measured before they are made: the operation's position.
        MemoryCase{"s = \"a\"\nfor i in range(40) {\n    s = s + s\n}", 3, 11},
        MemoryCase{"l = [1]\nfor i in range(10000) {\n    l = append(l, l)\n}", 3, 9},
        // Any other allocation past the ceiling: the innermost statement that ran.
        MemoryCase{"s = \"a\"\nfor i in range(40) {\n    s = f\"{s}{s}\"\n}", 3, 5},
        MemoryCase{
            "function grow(s) {\n    return f\"{s}{s}\"\n}\ns = \"a\"\nfor i in range(40) { s = grow(s) }", 2,
            5},
        MemoryCase{"d = {}\nfor i in range(10000) {\n    d[f\"{i}\"] = range(10000)\n}", 3, 5}));

TEST(MemoryCeiling, OrdinaryDocumentsRunAsBefore) {
    util::ScopedMemoryLimit limit(util::memory_in_use() + kCeilingMargin);
    auto run = run_source("s = \"a\"\nfor i in range(10) { s = s + s }\nl = [1]\nfor i in range(100) { l = "
                          "append(l, i) }\nn = len(s) + len(l)");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    EXPECT_EQ(run.get("n")->as_number().value, 1024 + 101);
}

} // namespace
} // namespace quivane::core
