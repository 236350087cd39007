// The layer position a standalone legend reads from a layer handle: saturated, never undefined.

#include <cmath>
#include <cstddef>
#include <limits>

#include <gtest/gtest.h>

#include "core/plot/builder/standalone_decorations.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {
namespace {

TEST(StandaloneLegend, LayerHandleIndexSaturates) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    struct Row {
        Value index;
        std::size_t expected;
    };
    const Row rows[] = {
        {Value::number(3), 3},
        {Value::number(2.7), 2},
        {Value::number(-4), 0},
        {Value::number(std::nan("")), 0},
        {Value::number(-std::numeric_limits<double>::infinity()), 0},
        {Value::number(1e30), kMax},
        {Value::number(std::numeric_limits<double>::infinity()), kMax},
        {Value::text("2"), 0},
        {Value::null(), 0},
    };
    for (const Row& row : rows) {
        ArgMap handle;
        insert_attr(handle, "_index", row.index);
        EXPECT_EQ(layer_handle_index(handle), row.expected);
    }
    // A handle without "_index" gives 0, just as the null and text rows above do.
    EXPECT_EQ(layer_handle_index(ArgMap{}), 0u);
}

} // namespace
} // namespace quivane::core
