#include <cmath>
#include <limits>
#include <string>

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

// Every member is found by its key, whatever bytes the keys share or differ in (prefixes, bytes past 0x7f, an
// empty key, a byte 0 inside), and keys that are not members are not; members added out of key order too.
TEST(SceneNode, FieldsFoundByEveryKey) {
    using namespace std::string_literals;
    const std::string keys[] = {
        "",     "a",     "ab",       "b",     "fill", "fillRule",        "endpoints",     "endpointRecipe",
        "\x7f", "\x80x", "\xc3\xa9", "z\0y"s, "z",    "intrinsicHeight", "intrinsicWidth"};
    nlohmann::json node = nlohmann::json::object();
    int n = 0;
    for (const std::string& key : keys)
        node[key] = n++;
    add_json_member(node, "zz", n);
    add_json_member(node, "aa", n + 1);
    n = 0;
    for (const std::string& key : keys) {
        const nlohmann::json* found = json_field(node, key);
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(*found, n++) << key;
    }
    EXPECT_EQ(json_number_field(node, "zz", -1), n);
    EXPECT_EQ(json_number_field(node, "aa", -1), n + 1);
    for (const std::string& absent : {"fil"s, "fillRules"s, "\x80"s, "z\0"s, "intrinsic"s, "A"s, "\xff"s})
        EXPECT_EQ(json_field(node, absent), nullptr) << absent;
    EXPECT_EQ(json_field(nlohmann::json::array({1}), "a"), nullptr);
}

TEST(SceneNode, SettingMembersReplacesOrAddsThem) {
    SceneItem item(new_scene_node("rect", 20, 10));
    item.set_number("x", JsonNumber::finite(2.5));
    item.set_number("y", JsonNumber::integer(-3));
    item.set_number("zeroAngle", JsonNumber::finite(90)); // absent until set
    item.set_number("opacity", JsonNumber::finite(std::numeric_limits<double>::quiet_NaN()));
    item.set_id("box#2");
    EXPECT_EQ(quivane::util::write_json(*item.json()),
              R"({"height":10.0,"id":"box#2","kind":"rect","opacity":null,"rotation":0.0,"width":20.0,)"
              R"("x":2.5,"y":-3,"zeroAngle":90.0})");
    item.set_id("again");
    EXPECT_EQ(item.id(), "again");

    // An item made without a node gets one when a member is set.
    SceneItem empty;
    empty.set_number("x", JsonNumber::finite(1));
    empty.set_id("e");
    EXPECT_EQ(quivane::util::write_json(*empty.json()), R"({"id":"e","x":1.0})");
}
