#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/model/scene_node.hpp"
#include "core/util/json_writer.hpp"

using namespace quivane::core;

TEST(SceneNode, BaseKeys) {
    SceneNode n = new_scene_node("rect", 20, 10);
    EXPECT_EQ(
        quivane::util::write_json(n),
        R"({"height":10.0,"id":"","kind":"rect","opacity":1.0,"rotation":0.0,"width":20.0,"x":0.0,"y":0.0})");
    for (const char* key : {"x", "y", "rotation", "opacity", "width", "height"})
        EXPECT_TRUE(n[key].is_number_float()) << key;
}

TEST(SceneNode, NonFiniteSizesAreNull) {
    const double cases[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    for (double w : cases) {
        SceneNode n = new_scene_node("group", w, 5);
        EXPECT_TRUE(n["width"].is_null());
        EXPECT_EQ(n["height"], 5.0);
        EXPECT_EQ(n.size(), 8u);
    }
}

// Only containers without nested containers are emptied; everything above them, and plain members beside
// nested containers, stay as they were, so the tree may still be read or destroyed afterwards.
TEST(SceneNode, ReleasingLeavesKeepsTheStructure) {
    nlohmann::json group = new_scene_node("group", 20, 10);
    nlohmann::json points = new_scene_node("points", 20, 10);
    points["positions"] = nlohmann::json::array({1.0, 2.0, 3.0, 4.0});
    points["markerFills"] = nlohmann::json::array({"#ff0000", nlohmann::json::object({{"kind", "linear"}})});
    group["children"] = nlohmann::json::array({points, nlohmann::json::array(), 5});
    release_json_leaves(group);

    EXPECT_EQ(group["kind"], "group");
    ASSERT_EQ(group["children"].size(), 3u);
    const nlohmann::json& released = group["children"][0];
    EXPECT_EQ(released["kind"], "points");
    EXPECT_EQ(released["positions"], nlohmann::json::array());
    EXPECT_EQ(released["markerFills"], nlohmann::json::array({"#ff0000", nlohmann::json::object()}));
    EXPECT_EQ(group["children"][1], nlohmann::json::array());
    EXPECT_EQ(group["children"][2], 5);

    nlohmann::json nested = {{"kind", "points"}, {"positions", {1.0, 2.0}}, {"paint", {{"stops", {0, 1}}}}};
    release_json_leaves(nested);
    EXPECT_EQ(nested, (nlohmann::json{{"kind", "points"},
                                      {"positions", nlohmann::json::array()},
                                      {"paint", {{"stops", nlohmann::json::array()}}}}));

    nlohmann::json plain = 3.5;
    release_json_leaves(plain);
    EXPECT_EQ(plain, 3.5);
}
