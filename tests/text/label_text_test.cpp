/*
 * Checks how a label value becomes a laid-out text node, for plain strings and for text objects
 * registered in the interpreter. Each test makes its own fixture, passes a value and arguments
 * through one helper to build_label_text, and reads the returned JSON or the error. The fixture's
 * owner object supplies the fallback place for errors, so its location recurs in the expectations.
 */
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine/interpreter.hpp"
#include "core/engine/object_registration.hpp"
#include "core/fonts/font_context.hpp"
#include "core/fonts/font_files.hpp"
#include "core/fonts/text_items.hpp"
#include "core/model/object.hpp"
#include "core/scene/scene_services.hpp"
#include "core/text/text_materials.hpp"
#include "fonts/font_fixtures.hpp"
#include "text/fixture_font_interpreter.hpp"

namespace quivane::core {
namespace {

using json = nlohmann::json;

// The base is built first and destroyed last, so the interpreter outlives the owner, and load
// state is released only after the owner is gone.
struct Labels : test::FixtureFontInterpreter {
    Object owner;
    Labels() {
        owner.kind = "plot";
        owner.file = "/doc/a.qui";
        owner.loc = Loc{7, 3, 70};
    }

    // The label with its glyph items as the objects they stand for.
    Result<json> label(const Value& value, ArgMap args, double size = 3) {
        // The map is a by-value copy, so adding the family leaves the caller's arguments alone.
        insert_attr(args, "font_family", Value::text("DejaVu Sans"));
        Result<json> node = build_label_text(interp, value, args, owner, size);
        // A failed result skips the unpacking and reaches the test unchanged, with its code and
        // place.
        if (node.ok() && node->contains("runs"))
            for (json& item : (*node)["runs"])
                item = glyph_item_json(item);
        return node;
    }
};

TEST(LabelText, PlainLabels) {
    Labels labels;
    auto node =
        labels.label(Value::text("12"), {{"font_size", Value::number(9)}, {"color", Value::text("#ff0000")}});
    // Returns from the test on failure, so the lines below never dereference a failed result.
    ASSERT_TRUE(node.ok()) << node.error().message;
    EXPECT_EQ((*node)["content"], "12");
    // 1.25 times the label size of 3; the font_size argument of 9 would have given 11.25.
    EXPECT_DOUBLE_EQ((*node)["lineHeight"].get<double>(), 3.75);
    const json& glyph = (*node)["runs"][0];
    EXPECT_DOUBLE_EQ(glyph["fontSize"].get<double>(), 3); // the label size, not the argument's
    EXPECT_EQ(glyph["color"], "#ff0000");

    auto tall = labels.label(Value::text("x"), {{"line_height", Value::number(5)}});
    ASSERT_TRUE(tall.ok());
    EXPECT_DOUBLE_EQ((*tall)["lineHeight"].get<double>(), 5);
}

TEST(LabelText, LocatedLabelsReportInsideTheirText) {
    Labels labels;
    ArgMap place{{"line", Value::number(4.9)}, {"column", Value::number(-3)}, {"offset", Value::number(40)}};
    ArgMap location{{"file", Value::text("/doc/b.qui")}, {"loc", Value::map(place)}};
    // The dollar sign has no partner, which makes the formula fail and yields an error whose place
    // can be compared.
    auto node = labels.label(Value::text("ab $x"), {{"__label_location", Value::map(location)}});
    ASSERT_FALSE(node.ok());
    EXPECT_EQ(node.error().code, "E_FORMULA");
    EXPECT_EQ(node.error().file, "/doc/b.qui");
    EXPECT_EQ(node.error().loc.line, 4u); // truncated
    // A negative column reads as 0; a text that no literal holds as it stands is shown at the place given,
    // with no offset into the text added to it.
    EXPECT_EQ(node.error().loc.column, 0u);
    // Without a location it is shown at the owner's place.
    auto plain = labels.label(Value::text("ab $x"), {});
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error().loc, (Loc{7, 3, 70}));
}

TEST(LabelText, MaterialLabelsKeepTheirColoursAndSizes) {
    Labels labels;
    Value own =
        register_new_object(labels.interp, "text",
                            {{"content", Value::text("a")}, {"color", Value::text("#00ff00")}}, Loc{2, 1, 5});
    // Both the object and the arguments name a colour, and the object's must win; it has no
    // font_size, so the label size of 3 applies.
    auto node = labels.label(own, {{"color", Value::text("#ff0000")}}, 3);
    ASSERT_TRUE(node.ok()) << node.error().message;
    const json& glyph = (*node)["runs"][0];
    EXPECT_EQ(glyph["color"], "#00ff00");
    EXPECT_DOUBLE_EQ(glyph["fontSize"].get<double>(), 3);
    EXPECT_EQ(glyph["fontSystemFamily"], "DejaVu Sans"); // the family is inherited

    Value sized =
        register_new_object(labels.interp, "text",
                            {{"content", Value::text("a")}, {"font_size", Value::number(12)}}, Loc{3, 1, 9});
    auto big = labels.label(sized, {}, 3);
    ASSERT_TRUE(big.ok()) << big.error().message;
    // The object's 12 points become about 4.233 mm, and the label size of 3 is not used.
    EXPECT_NEAR((*big)["runs"][0]["fontSize"].get<double>(), 12 * 25.4 / 72, 1e-12);
}

} // namespace
} // namespace quivane::core
