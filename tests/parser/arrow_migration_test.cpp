#include <gtest/gtest.h>

#include "core/migration/arrow_migration.hpp"

namespace quivane::core {
namespace {

std::string apply_outermost(std::string text, const std::vector<MigrationEdit>& edits) {
    // Applies non-overlapping edits from the back so that earlier offsets stay valid.
    std::size_t limit = std::string::npos;
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        if (it->end > limit)
            continue;
        text.replace(it->start, it->end - it->start, it->text);
        limit = it->start;
    }
    return text;
}

TEST(ArrowMigration, Table) {
    struct Case {
        std::string text;
        std::string migrated; // the text with the edits applied (outer edits win)
        std::size_t edits;
    };
    const Case cases[] = {
        {"arrow(a, b)", "line(end_head=head(), a, b)", 1},
        {"arrow()", "line(end_head=head(), )", 1},
        {"x = arrow((1, 2), 3)", "x = line(end_head=head(), (1, 2), 3)", 1},
        {"arrow(\")\")", "line(end_head=head(), \")\")", 1},
        {"arrow( a, # note\n b )", "line(end_head=head(),  a, # note\n b )", 1},
        {"p.arrow(x)", "p.arrow(x)", 0},
        {"function arrow(a) { } arrow(1)", "function arrow(a) { } arrow(1)", 0},
        {"arrow = 1 x = arrow(1)", "arrow = 1 x = arrow(1)", 0},
        {"if arrow == x { } y = arrow(1)", "if arrow == x { } y = line(end_head=head(), 1)", 1},
        {"arrow(1, 2", "arrow(1, 2", 0},
        {"arrow(1) arrow(2", "line(end_head=head(), 1) arrow(2", 1},
        {"x = \"unclosed arrow(1)", "x = \"unclosed arrow(1)", 0},
        {"\"arrow\"(1)", "\"arrow\"(1)", 0},
        {"arrow (1)", "line(end_head=head(), 1)", 1},
        {"a = [arrow(1), arrow(2)]", "a = [line(end_head=head(), 1), line(end_head=head(), 2)]", 2},
    };
    for (const auto& c : cases) {
        auto edits = find_arrow_migrations(c.text);
        EXPECT_EQ(edits.size(), c.edits) << c.text;
        EXPECT_EQ(apply_outermost(c.text, edits), c.migrated) << c.text;
    }
}

TEST(ArrowMigration, EditRanges) {
    auto simple = find_arrow_migrations("  arrow(a, b) ");
    ASSERT_EQ(simple.size(), 1u);
    EXPECT_EQ(simple[0], (MigrationEdit{2, 13, "line(end_head=head(), a, b)"}));

    // Nested calls give their own edits; the outer edit's text keeps the inner call as written.
    auto nested = find_arrow_migrations("arrow(arrow(x))");
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(nested[0], (MigrationEdit{0, 15, "line(end_head=head(), arrow(x))"}));
    EXPECT_EQ(nested[1], (MigrationEdit{6, 14, "line(end_head=head(), x)"}));
}

} // namespace
} // namespace quivane::core
