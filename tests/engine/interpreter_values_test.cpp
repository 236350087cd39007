// String interpolation (placeholders, conversions, failures) and member access on values.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/colormap/colormap_registry.hpp"
#include "core/engine/evaluate.hpp"
#include "core/engine/member_access.hpp"
#include "core/engine/object_registration.hpp"
#include "core/engine/services.hpp"
#include "core/geometry/node_anchors.hpp"
#include "core/model/object.hpp"
#include "interpreter_support.hpp"

namespace quivane::core {
namespace {

using testing::run_source;

const char* kPrelude =
    R"(x = 3.14159 n = 42 s = "ab" w = 2cm d = {"k": "v"} function f(a, b) { return a + b } )";

struct TextCase {
    const char* literal; // document text of the literal
    // The expanded value of t, character by character, not a spelling in document syntax.
    const char* expected;
};

class Interpolation : public ::testing::TestWithParam<TextCase> {};

// Each case runs the prelude and one assignment as a whole document, so the literal passes through
// the parser as well as the expansion. The error check has to be fatal, because the next line
// dereferences t, which a failed run may not have set.
TEST_P(Interpolation, ExpandsPlaceholders) {
    const TextCase& c = GetParam();
    auto run = run_source(std::string(kPrelude) + "t = " + c.literal);
    ASSERT_FALSE(run.error) << c.literal << ": " << format_diagnostic(*run.error);
    EXPECT_EQ(run.get("t")->as_text().text, c.expected) << c.literal;
}

// Lengths come out in millimetres whatever unit they were written in: 2cm gives "20 mm" and 1in
// gives "25.4 mm". The "!" of "!=" must not start a conversion. The space in "{ {" keeps a
// dictionary literal from reading as an escaped brace. An empty format after ":" equals none. With
// !r a text gets its quotes and escapes back, so a tab prints as backslash and t, while a number
// is unchanged.
INSTANTIATE_TEST_SUITE_P(
    Placeholders, Interpolation,
    ::testing::Values(TextCase{R"(f"{x}")", "3.14159"}, TextCase{R"(f"n={n}!")", "n=42!"},
                      TextCase{R"(f"{w}")", "20 mm"}, TextCase{R"(f"{90deg}")", "90 deg"},
                      TextCase{R"(f"{1in}")", "25.4 mm"}, TextCase{R"(f"{s}")", "ab"},
                      TextCase{R"(f"{s!r}")", "\"ab\""}, TextCase{R"(f"{s!s}")", "ab"},
                      TextCase{R"(f"{n!r}")", "42"}, TextCase{R"(f"{true}")", "true"},
                      TextCase{R"(f"{{literal}}")", "{literal}"}, TextCase{R"(f"{1 != 2}")", "true"},
                      TextCase{R"(f"{d["k"]}")", "v"}, TextCase{R"(f"{f(1, 2)}")", "3"},
                      TextCase{R"(f"{[1, 2][1]}")", "2"}, TextCase{R"(f"{ {"a": 1}["a"] }")", "1"},
                      TextCase{R"(f"{x:}")", "3.14159"}, TextCase{R"(f"{"q\tz"!r}")", "\"q\\tz\""},
                      TextCase{R"(f"a{f"<{s}>"}b")", "a<ab>b"}, TextCase{R"(f"{-0}")", "-0"}));

// The real literal scanner inside placeholders: nested literals, braces and colons.
INSTANTIATE_TEST_SUITE_P(ScannerEdges, Interpolation,
                         ::testing::Values(TextCase{R"(f"{{{n}}}")", "{42}"},
                                           TextCase{R"(f"{"a:}b"}")", "a:}b"},
                                           TextCase{R"(f"{f"{n}:"}")", "42:"},
                                           TextCase{R"(f"{ {"a": {"b": 1}}["a"]["b"]:>3}")", "  1"},
                                           TextCase{R"(f"{d["k"]!r:*^5}")", "*\"v\"*"},
                                           TextCase{R"(f"{n::>4}")", "::42"})); // ":" as the fill

struct FormatError {
    const char* literal;
    const char* message;
};

class InterpolationErrors : public ::testing::TestWithParam<FormatError> {};

TEST_P(InterpolationErrors, FailAtTheLiteral) {
    const FormatError& c = GetParam();
    auto run = run_source(std::string(kPrelude) + "\n  t = " + c.literal);
    ASSERT_TRUE(run.error) << c.literal;
    EXPECT_EQ(run.error->code, "E_FORMAT") << c.literal;
    EXPECT_EQ(run.error->message, c.message) << c.literal;
    EXPECT_EQ(run.error->loc.line, 2u) << c.literal;
    EXPECT_EQ(run.error->loc.column, 7u) << c.literal;
}

// Some messages name a consequence rather than the cause. In "{(}" the open parenthesis swallows
// the "}", and in "{x!rz}" something other than ":" or "}" follows the conversion, so both report
// a missing closing brace. In "{}" the parser finds nothing to name, hence the message that ends
// after "found ".
INSTANTIATE_TEST_SUITE_P(
    Failures, InterpolationErrors,
    ::testing::Values(
        FormatError{R"(f"a}b")", "字面花括号使用 }}"}, FormatError{R"(f"{(}")", "插值缺少闭合花括号"},
        FormatError{R"(f"{x!a}")", "转换仅支持 !s 或 !r"}, FormatError{R"(f"{x!}")", "转换仅支持 !s 或 !r"},
        FormatError{R"(f"{x!rz}")", "插值缺少闭合花括号"}, FormatError{R"(f"{nothing}")", "未知名称 nothing"},
        FormatError{R"(f"{[1]}")", "插值需要字符串、布尔值或数字，收到列表"},
        FormatError{R"(f"{d}")", "插值需要字符串、布尔值或数字，收到字典"},
        FormatError{R"(f"{}")", "Expected expression, found "},
        FormatError{R"(f"{1 2}")", "Unexpected trailing expression"},
        FormatError{R"(f"{1mm + 1deg}")", "运算维度不匹配：长度 1mm 与角度 1deg"}));

// A plain TEST can share the fixture's name because the parameterized cases run under prefixed
// suites such as Placeholders/Interpolation.
TEST(Interpolation, FailuresSitAtTheLiteralColumnInUtf16Units) {
    // "中" is one UTF-16 unit and "😀" two; the failing placeholder inside the literal does not move it.
    auto run = run_source(std::string(kPrelude) +
                          "\n  t = [\"\xe4\xb8\xad\xf0\x9f\x98\x80\", f\"\xe4\xb8\xad{x!a}\"]");
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->message, "转换仅支持 !s 或 !r");
    EXPECT_EQ(run.error->loc.line, 2u);
    // "  t = [" fills columns 1 to 7. The first text takes 8 to 12: a quote, one unit, two units
    // and a quote. The comma and space take 13 and 14, so the f stands at 15. Counting code points
    // would give 14, and counting UTF-8 bytes 19.
    EXPECT_EQ(run.error->loc.column, 15u);
}

// In a raw literal the backslash stays an ordinary character and does not escape the brace, so {n}
// still expands. The result is two characters, a backslash and "1", and the value remains marked
// as raw.
TEST(Interpolation, RawFlagOfTheLiteralIsKept) {
    auto run = run_source(R"(n = 1 t = rf"\{n}")");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    EXPECT_EQ(run.get("t")->as_text().text, "\\1");
    EXPECT_TRUE(run.get("t")->as_text().raw);
}

TEST(Interpolation, MeasuredValuesAreNotLookedThrough) {
    testing::Evaluation run;
    run.interp->current_file = "/work/doc.qui";
    // The measured value is bound straight into the root scope, without running any document
    // source. It wraps the plain number 2, which would print by itself, so the refusal below comes
    // from the wrapper and not from its content.
    ASSERT_TRUE(
        assign_in_scope(run.root, "m", Value::measured(std::make_shared<const Query>(), Value::number(2))));
    auto text = expand_interpolated_string(*run.interp, "{m}", false, Loc{}, run.root);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(
        text.error().message,
        "插值需要字符串、布尔值或数字，收到测量值（先用运算取出长度或角度，如 {r.top_left.x + 0mm:.1f}）");
}

// Member access.

Result<Value> member_of(Interpreter& interp, const Value& value, const char* name) {
    // The position is an arbitrary fixed one; the callers check codes, messages and values, never
    // where the error sits.
    return get_member(interp, value, name, Loc{3, 4, 5});
}

TEST(Members, ColormapNameAndCategory) {
    Interpreter interp;
    auto viridis_r = find_colormap("viridis_r");
    ASSERT_TRUE(viridis_r);
    Value cmap = Value::cmap(*viridis_r);
    EXPECT_EQ(member_of(interp, cmap, "name")->as_text().text, "viridis_r");
    EXPECT_EQ(member_of(interp, cmap, "category")->as_text().text, "sequential");
    // An unknown member is an error that lists the valid names, so adding a colormap member
    // changes this message too.
    auto colors = member_of(interp, cmap, "colors");
    ASSERT_FALSE(colors.ok());
    EXPECT_EQ(colors.error().code, "E_NAME");
    EXPECT_EQ(colors.error().message, "未知 cmap 属性 colors；可选：name、category");
}

// Ids follow registration order within the interpreter: canvas 1, rect 2, group 3. The owner
// checks below depend on it, so registering another object in between would shift them.
TEST(Members, SizesAndAnchorsOfObjects) {
    Interpreter interp;
    Value canvas = register_new_object(interp, "canvas", {}, Loc{});
    {
        // The inner block ends the write handle's life before any member is read.
        auto object = canvas.as_object()->write();
        object->width = 80;
        object->height = 60;
    }
    auto width = member_of(interp, canvas, "width");
    ASSERT_TRUE(width.ok());
    EXPECT_EQ(width->as_number().value, 80);
    EXPECT_EQ(width->as_number().unit, "mm");
    // Despite the variable's name this is the bottom right corner. With the origin at the top left
    // and y growing downwards, it equals the canvas size, (80, 60).
    auto center = member_of(interp, canvas, "bottom_right");
    ASSERT_TRUE(center.ok());
    EXPECT_EQ(center->as_anchor().owner, 1u);
    EXPECT_EQ(center->as_anchor().x, 80);
    EXPECT_EQ(center->as_anchor().y, 60);
    // A canvas anchor is a bare point; anchors of placed instances also carry a reference to the
    // instance, as the next test checks.
    EXPECT_FALSE(center->as_anchor().reference);

    // A definition that has not been placed has no position, and each kind of member is refused
    // with its own reason: size, anchor, geometry query and end point. plot_center is not among
    // the names a rect knows, so it gets the general unknown-member message.
    Value rect = register_new_object(interp, "rect", {}, Loc{});
    EXPECT_EQ(member_of(interp, rect, "width").error().message, "素材定义没有可读取的实例尺寸");
    EXPECT_EQ(member_of(interp, rect, "center").error().message, "素材定义没有页面锚点");
    EXPECT_EQ(member_of(interp, rect, "bounds").error().message, "几何查询需要已放置实例");
    EXPECT_EQ(member_of(interp, rect, "start").error().message, "端点需要线段或箭头实例");
    EXPECT_EQ(member_of(interp, rect, "plot_center").error().message,
              "未知属性 plot_center：rect(...) 是素材定义，放置后（i = c.add(...) "
              "的结果）才有锚点、尺寸和几何查询");

    Value group = register_new_object(interp, "group", {}, Loc{});
    auto origin = member_of(interp, group, "top_left");
    ASSERT_TRUE(origin.ok());
    EXPECT_EQ(origin->as_anchor().owner, 3u);
    EXPECT_EQ(member_of(interp, group, "center").error().message, "组内定位只能以组的 top_left 原点为目标");
    release_load_state(interp);
}

TEST(Members, PlacedInstanceAnchorsAndEndPoints) {
    Interpreter interp;
    Value instance = register_new_object(interp, "instance", {}, Loc{});
    {
        auto object = instance.as_object()->write();
        // Anchors are owned by the parent, so 7 is expected as owner below, while the instance's
        // own id, 1, appears in the reference. No object 7 is registered here.
        object->parent = 7;
        // End points and plot bounds are relative to the node's corner at (10, 20). With no
        // rotation they are simply added to it: the end point (30, 0) lands at (40, 20).
        object->node = std::make_shared<SceneItem>(
            nlohmann::json{{"kind", "path"},
                           {"x", 10.0},
                           {"y", 20.0},
                           {"width", 30.0},
                           {"height", 10.0},
                           {"rotation", 0.0},
                           {"endpoints", {{0.0, 0.0}, {30.0, 0.0}}},
                           {"plotBounds", {{"x", 1.0}, {"y", 2.0}, {"width", 10.0}, {"height", 4.0}}}});
    }
    auto end = member_of(interp, instance, "end");
    ASSERT_TRUE(end.ok()) << end.error().message;
    EXPECT_NEAR(end->as_anchor().x, 40, 1e-9);
    EXPECT_NEAR(end->as_anchor().y, 20, 1e-9);
    EXPECT_EQ(end->as_anchor().owner, 7u);
    ASSERT_TRUE(end->as_anchor().reference);
    EXPECT_EQ(end->as_anchor().reference->instance, 1u);
    EXPECT_EQ(end->as_anchor().reference->name, "end");

    auto middle = member_of(interp, instance, "middle_right");
    ASSERT_TRUE(middle.ok());
    // The right edge is at 10 + 30 = 40 and half the height is at 20 + 10 / 2 = 25.
    EXPECT_NEAR(middle->as_anchor().x, 40, 1e-9);
    EXPECT_NEAR(middle->as_anchor().y, 25, 1e-9);

    auto plot_center = member_of(interp, instance, "plot_center");
    ASSERT_TRUE(plot_center.ok());
    // The centre of the plot bounds is (1 + 10 / 2, 2 + 4 / 2) = (6, 4) from the node's corner.
    EXPECT_NEAR(plot_center->as_anchor().x, 10 + 6, 1e-9);
    EXPECT_NEAR(plot_center->as_anchor().y, 20 + 4, 1e-9);
    EXPECT_EQ(plot_center->as_anchor().reference->name, "plot_center");
    // The suggestion comes from what this object answers: a placed plot has the plot area's anchors, and
    // the middle of the plot area is its centre.
    const std::string unknown = member_of(interp, instance, "plot_middle").error().message;
    // rfind with position 0 tests for a prefix; the member list that follows is left open.
    EXPECT_EQ(unknown.rfind("未知属性 plot_middle，是否指 \"plot_center\"？已放置实例的成员：", 0), 0u)
        << unknown;
    EXPECT_NE(unknown.find("plot_middle_left"), std::string::npos) << unknown;

    // Marking the instance as consumed makes even an ordinary anchor fail, so this comes after all
    // the lookups that must succeed.
    instance.as_object()->write()->args["__consumed"] = Value::boolean(true);
    EXPECT_EQ(member_of(interp, instance, "top_left").error().code, "E_FUSE");
    release_load_state(interp);
}

// The 20 by 10 box turns about its centre (10, 5) and then covers 10 by 20: x from 5 to 15, y from
// -5 to 15. Anchors name corners of that upright extent. The original corner (0, 0) carried along
// by the turn would not land at (5, -5).
TEST(Members, RotatedNodeAnchorsUseTheRotatedExtent) {
    nlohmann::json node = {{"x", 0.0}, {"y", 0.0}, {"width", 20.0}, {"height", 10.0}, {"rotation", 90.0}};
    Point top_left = node_anchor_point(node, "top_left");
    EXPECT_NEAR(top_left.x, 5, 1e-9);
    EXPECT_NEAR(top_left.y, -5, 1e-9);
    Point bottom_right = node_anchor_point(node, "bottom_right");
    EXPECT_NEAR(bottom_right.x, 15, 1e-9);
    EXPECT_NEAR(bottom_right.y, 15, 1e-9);
}

// With no instance bound to self, member access and indexing only record steps: self.bounds is one
// step, self.path[0] is two, the member and the index.
TEST(Members, QueriesOnSelfStayUnevaluated) {
    auto run = run_source("b = self.bounds c = self.path[0]");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    const Query& b = *run.get("b")->as_geometry();
    EXPECT_FALSE(b.instance);
    ASSERT_EQ(b.steps.size(), 1u);
    EXPECT_EQ(std::get<QueryMember>(b.steps[0]).name, "bounds");
    EXPECT_EQ(run.get("c")->as_geometry()->steps.size(), 2u);
}

TEST(Members, GeometryMethodsAppendACallStepWithoutBookkeeping) {
    Interpreter interp;
    Value self = Value::geometry(std::make_shared<const Query>());
    ArgMap named;
    // An internal entry among the named arguments must not reach the recorded call, so only "side"
    // remains and the count below is 1.
    named["__call_origin"] = Value::null();
    named["side"] = Value::text("left");
    auto result = call_geometry_method(interp, self, "at", List{Value::number(0.5)}, named, Loc{});
    ASSERT_TRUE(result.ok());
    // The receiver had no steps, so the call is the first one.
    const auto& call = std::get<QueryCall>(result->as_geometry()->steps.at(0));
    EXPECT_EQ(call.name, "at");
    EXPECT_EQ(call.args.size(), 1u);
    EXPECT_EQ(call.named.size(), 1u);
    EXPECT_TRUE(call.named.contains("side"));
    // A receiver that is not geometry is refused whatever the method name.
    auto refused = call_geometry_method(interp, Value::number(1), "at", {}, {}, Loc{});
    EXPECT_EQ(refused.error().message, "此对象没有几何查询方法");
}

} // namespace
} // namespace quivane::core
