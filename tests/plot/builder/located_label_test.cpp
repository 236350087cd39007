/*
 * Builds labels through build_located_label and checks which source place an error carries. The
 * fixture supplies an interpreter and a plot with its own file and line, while each table row
 * hands over call arguments that may hold a recorded place. The two places differ in both file and
 * line, so a failing label shows which one was picked. A last label without a formula checks that
 * building also succeeds.
 */
#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "builder_support.hpp"
#include "core/engine/interpreter.hpp"
#include "core/fonts/font_context.hpp"
#include "core/fonts/font_files.hpp"
#include "core/model/object.hpp"
#include "core/plot/builder/plot_nodes.hpp"
#include "core/scene/scene_services.hpp"
#include "core/text/text_materials.hpp"
#include "fonts/font_fixtures.hpp"

using namespace quivane::core;

namespace {

struct LabelFixture : builder_testing::FixtureFontInterpreter {
    Object plot;
    LabelFixture() {
        plot.kind = "plot";
        plot.file = "/doc/a.qui";
        plot.loc = Loc{7, 3, 70};
    }
};

// The file sits beside a nested loc map, the form in which one entry of __arg_locations names a
// place.
Value located_at(std::uint32_t line, std::uint32_t column) {
    ArgMap place{
        {"line", Value::number(line)}, {"column", Value::number(column)}, {"offset", Value::number(0)}};
    return Value::map({{"file", Value::text("/doc/b.qui")}, {"loc", Value::map(std::move(place))}});
}

} // namespace

// A label whose inline formula fails reports at the argument that wrote it when the call recorded where
// that was, else at the plot; the caller's label arguments are left as they were.
TEST(LocatedLabel, PointsAtTheArgumentThatWroteIt) {
    struct Case {
        const char* name;
        ArgMap call_args;
        std::uint32_t line;
        std::string file;
    };
    const Case cases[] = {
        {"recorded location",
         {{"__arg_locations", Value::map({{"label", located_at(4, 9)}})}},
         4,
         "/doc/b.qui"},
        {"no locations", {}, 7, "/doc/a.qui"},
        {"locations that are no map", {{"__arg_locations", Value::text("x")}}, 7, "/doc/a.qui"},
        {"another parameter only",
         {{"__arg_locations", Value::map({{"title", located_at(4, 9)}})}},
         7,
         "/doc/a.qui"},
    };
    for (const Case& c : cases) {
        LabelFixture f;
        const ArgMap label_args{{"font_family", Value::text("DejaVu Sans")}};
        auto node =
            build_located_label(f.interp, Value::text("ab $x"), label_args, f.plot, c.call_args, 3, "label");
        ASSERT_FALSE(node.ok()) << c.name;
        EXPECT_EQ(node.error().file, c.file) << c.name;
        EXPECT_EQ(node.error().loc.line, c.line) << c.name;
        EXPECT_EQ(label_args.count("__label_location"), 0u) << c.name;
    }
    LabelFixture f;
    auto fine = build_located_label(f.interp, Value::text("12"),
                                    {{"font_family", Value::text("DejaVu Sans")}}, f.plot, {}, 3, "label");
    ASSERT_TRUE(fine.ok()) << fine.error().message;
    EXPECT_EQ((*fine)["content"], "12");
}
