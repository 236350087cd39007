/*
 * Builds scene nodes from material objects and checks the result: sizes, child positions, padding
 * boxes and opacity. The group tests share one helper that makes the same small group each time
 * and varies just the placement arguments, so a changed number comes from those arguments. Nodes
 * are mostly compared in their JSON form, and each test has its own Scene.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core/scene/material_nodes.hpp"
#include "scene/scene_support.hpp"

namespace quivane::core::testing {
namespace {

using json = nlohmann::json;

// A group holding one 20 x 10 rectangle at (5, 5), built with the given placement arguments.
Result<json> group_node(Scene& scene, ArgMap args) {
    ObjectRef group = scene.make("group", {}, Loc{8, 1, 70});
    ObjectRef rect = scene.make("rect", {{"size", pair(20, 10)}});
    // The anchor names its group by id, so the group has to exist before the rectangle can be
    // placed in it.
    std::size_t group_id = group->read()->id;
    auto placed = scene.place(group, rect, {{"target", Value::anchor(Anchor{group_id, 5, 5, std::nullopt})}});
    EXPECT_TRUE(placed.ok());
    // Working on a copy means that clearing its layers does not touch the group held by the scene.
    Object copy = *group->read();
    copy.layers.clear(); // copy the children rather than replaying them
    return json_form(build_material_node(*scene.interp, copy, args));
}

TEST(MaterialNodes, SizeRequest) {
    Scene scene;
    // NaN marks a side that was not requested: an auto word, a size that is not a pair, or no size
    // at all. It never equals itself, so the checks use isnan. The 4 cm width reads as 40 mm.
    SizeRequest both =
        read_size_request(unit_context(*scene.interp), {{"size", pair(num(4, "cm"), auto_word())}});
    EXPECT_EQ(both.width, 40);
    EXPECT_TRUE(std::isnan(both.height));
    EXPECT_TRUE(std::isnan(read_size_request(unit_context(*scene.interp), {{"size", num(3)}}).width));
    EXPECT_TRUE(std::isnan(read_size_request(unit_context(*scene.interp), {}).height));
}

TEST(MaterialNodes, GroupContentBoundsAndSize) {
    Scene scene;
    auto node = group_node(scene, {});
    ASSERT_TRUE(node.ok()) << node.error().message;
    EXPECT_EQ((*node)["kind"], "group");
    EXPECT_EQ((*node)["width"], 20.0);
    EXPECT_EQ((*node)["contentWidth"], 20.0);
    EXPECT_EQ((*node)["contentHeight"], 10.0);
    // The rectangle was placed at (5, 5), yet its node starts at 0: the group's origin moves to
    // the corner of its content, and the width is 20 rather than 25.
    EXPECT_EQ((*node)["children"][0]["x"], 0.0);
    EXPECT_EQ((*node)["children"][0]["y"], 0.0);

    // Just the width is requested, so the height stays at the content's 10 and is not scaled in
    // proportion.
    auto stretched = group_node(scene, {{"size", pair(num(40), auto_word())}});
    EXPECT_EQ((*stretched)["width"], 40.0);
    EXPECT_EQ((*stretched)["height"], 10.0);
}

TEST(MaterialNodes, PaddingMakesABox) {
    Scene scene;
    // Padding of 2 on both sides turns 20 x 10 into 24 x 14 and shifts the content to (2, 2). The
    // opacity goes on the outer box while the content keeps 1; set on both, 0.5 would show as
    // 0.25.
    auto node = group_node(scene, {{"padding", num(2)}, {"opacity", num(0.5)}});
    ASSERT_TRUE(node.ok()) << node.error().message;
    EXPECT_EQ((*node)["kind"], "group");
    EXPECT_EQ((*node)["width"], 24.0);
    EXPECT_EQ((*node)["height"], 14.0);
    EXPECT_EQ((*node)["contentWidth"], 24.0);
    EXPECT_EQ((*node)["opacity"], 0.5);
    const json& background = (*node)["children"][0];
    const json& content = (*node)["children"][1];
    EXPECT_EQ(background["fill"], "none");
    EXPECT_EQ(background["strokeStyle"]["width"], 0.0);
    EXPECT_EQ(content["x"], 2.0);
    EXPECT_EQ(content["y"], 2.0);
    EXPECT_EQ(content["opacity"], 1.0);
}

TEST(MaterialNodes, PaddingSides) {
    Scene scene;
    struct Case {
        Value padding;
        double width, height; // of the box around the 20 x 10 content
    };
    // Two values are vertical then horizontal: (1, 2) gives 20 + 2 * 2 = 24 by 10 + 2 * 1 = 12.
    // Three are top, sides and bottom, so the height is 10 + 1 + 3 = 14. With four, the second and
    // fourth add to the width: 20 + 2 + 4 = 26.
    const Case cases[] = {
        {pair(1, 2), 24, 12},
        {Value::list({num(1), num(2), num(3)}), 24, 14},
        {Value::list({num(1), num(2), num(3), num(4)}), 26, 14},
    };
    for (const Case& c : cases) {
        auto node = group_node(scene, {{"padding", c.padding}});
        ASSERT_TRUE(node.ok());
        EXPECT_EQ((*node)["width"], c.width);
        EXPECT_EQ((*node)["height"], c.height);
    }
    // Five paddings, or none, are no padding at all: no box.
    auto five = group_node(scene, {{"padding", Value::list({num(1), num(1), num(1), num(1), num(1)})}});
    EXPECT_TRUE((*five)["children"][0].contains("geometryRecipe")); // the rectangle itself, not a background
    EXPECT_EQ((*five)["width"], 20.0);
}

TEST(MaterialNodes, BorderRadiusAloneMakesAClampedBox) {
    Scene scene;
    auto node = group_node(scene, {{"border_radius", num(10)}, {"background", txt("#ffcc00")}});
    ASSERT_TRUE(node.ok());
    const json& background = (*node)["children"][0];
    EXPECT_EQ(background["fill"], "#ffcc00");
    // The corner radius is clamped to half the height (5): the outline starts at (0, 5).
    EXPECT_EQ(background["d"].get<std::string>().substr(0, 5), "M0,5 ");
}

TEST(MaterialNodes, ShapesAreNotBoxedAndTakeTheirOpacity) {
    Scene scene;
    // If the padding applied, the width would be 26, and the node would be a group instead of a
    // path. The opacity is text, not a number, so it falls back to 1.
    ObjectRef rect = scene.make("rect", {{"size", pair(20, 10)}, {"padding", num(3)}, {"opacity", txt("x")}});
    Object copy = *rect->read();
    auto node = json_form(build_material_node(*scene.interp, copy, copy.args));
    ASSERT_TRUE(node.ok());
    EXPECT_EQ((*node)["kind"], "path");
    EXPECT_EQ((*node)["width"], 20.0);
    EXPECT_EQ((*node)["opacity"], 1.0);
}

TEST(MaterialNodes, KindsWithoutABuilderFailClearly) {
    Scene scene;
    ObjectRef text = scene.make("text", {{"content", txt("hi")}});
    Object copy = *text->read();
    auto node = build_material_node(*scene.interp, copy, copy.args);
    ASSERT_FALSE(node.ok());
    EXPECT_EQ(node.error().code, "E_TYPE");
}

} // namespace
} // namespace quivane::core::testing
