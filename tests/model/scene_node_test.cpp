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
