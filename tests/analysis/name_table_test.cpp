// The checks' name table: what it holds survives its growth, a later value replaces an earlier one, and
// neither the empty name nor an empty table is mistaken for an empty slot.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "language/analysis/name_table.hpp"

namespace {

using quivane::language::NameTable;
using quivane::language::NoValue;

TEST(NameTable, HoldsEveryNameThroughItsGrowth) {
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i)
        names.push_back("v" + std::to_string(i));
    NameTable<std::size_t> table;
    EXPECT_EQ(table.find("v0"), nullptr); // never grown
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(table.try_emplace(names[i]).second);
    for (std::size_t i = 0; i < names.size(); ++i)
        table.assign(names[i], i);
    table.assign(names[7], 70); // the later value wins
    EXPECT_EQ(table.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t* value = table.find(names[i]);
        ASSERT_NE(value, nullptr) << names[i];
        EXPECT_EQ(*value, i == 7 ? 70 : i);
    }
    EXPECT_FALSE(table.contains("v5000"));
    EXPECT_FALSE(table.contains("v"));
}

TEST(NameTable, TheEmptyNameIsANameLikeAnyOther) {
    NameTable<NoValue> table;
    table.reserve(3);
    EXPECT_FALSE(table.contains(""));
    EXPECT_FALSE(table.contains(std::string_view()));
    table.try_emplace(std::string_view());
    EXPECT_TRUE(table.contains(""));
    EXPECT_FALSE(table.try_emplace("").second);
    EXPECT_EQ(table.size(), 1u);
}

} // namespace
