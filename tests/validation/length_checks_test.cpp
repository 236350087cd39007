// The length check shared by geometry and point parameters, called directly.

#include <cmath>

#include <gtest/gtest.h>

#include "core/engine/argument_checks.hpp"
#include "core/engine/interpreter.hpp"
#include "core/values/value_debug.hpp"

namespace quivane::core {
namespace {

// An empty list passes because it holds nothing to refuse, and one bad item at any depth refuses
// the whole value. "auto" must match exactly, so "Auto" fails, and infinity and NaN fail even with
// a length unit.
TEST(LengthOrAuto, AcceptsLengthsAutoAndListsOfThem) {
    Interpreter interp;
    interp.current_file = "/doc.qui";
    struct Row {
        Value value;
        bool ok;
    };
    const Row rows[] = {
        {Value::number(3), true},
        {Value::number(3, "cm"), true},
        {Value::number(12, "px"), true},
        {Value::text("auto"), true},
        {Value::list(), true},
        {Value::list({Value::number(1), Value::text("auto"), Value::list({Value::number(2, "in")})}), true},
        {Value::number(3, "deg"), false},
        {Value::number(INFINITY), false},
        {Value::number(NAN, "mm"), false},
        {Value::text("Auto"), false},
        {Value::boolean(true), false},
        {Value::list({Value::number(1), Value::list({Value::text("x")})}), false},
    };
    for (const Row& row : rows) {
        Status status = check_length_or_auto(interp, row.value, Loc{2, 3, 10});
        EXPECT_EQ(status.ok(), row.ok) << debug_text(row.value);
        if (!status.ok()) {
            EXPECT_EQ(status.error().code, "E_UNIT");
            EXPECT_EQ(status.error().message, "需要有限的物理长度");
            // The file comes from the interpreter's current_file and the line from the location
            // passed in, so a caller has to set both for the report to point to the right place.
            EXPECT_EQ(status.error().file, "/doc.qui");
            EXPECT_EQ(status.error().loc.line, 2u);
        }
    }
}

// A check that called itself for each level would need 200,000 stack frames here. The second half
// puts a bad text at the bottom, so a walk that stopped at some depth and accepted the rest would
// fail the test.
TEST(LengthOrAuto, DeeplyNestedListsDoNotExhaustTheStack) {
    Interpreter interp;
    Value nested = Value::number(1);
    for (int i = 0; i < 200000; ++i)
        nested = Value::list({std::move(nested)});
    EXPECT_TRUE(check_length_or_auto(interp, nested, Loc{}).ok());
    Value bad = Value::text("x");
    for (int i = 0; i < 200000; ++i)
        bad = Value::list({std::move(bad)});
    EXPECT_FALSE(check_length_or_auto(interp, bad, Loc{}).ok());
}

// Matching on the prefix "plot" is not enough: "plot.line" and "plot_style" belong to the family,
// while "plots" and "plot_" do not.
TEST(PlotFamily, Names) {
    for (const char* name : {"plot", "axis", "legend", "colorbar", "plot_style", "color_scale", "plot.line"})
        EXPECT_TRUE(is_plot_family(name)) << name;
    for (const char* name : {"rect", "plots", "text", "head", "plot_"})
        EXPECT_FALSE(is_plot_family(name)) << name;
}

} // namespace
} // namespace quivane::core
