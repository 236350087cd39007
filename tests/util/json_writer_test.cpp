#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/util/json_writer.hpp"

using quivane::util::write_json;
using quivane::util::write_json_pretty;

TEST(JsonWriter, CompactSortedKeysAndNumberKinds) {
    nlohmann::json v = {{"b", 1}, {"a", 2.0}, {"c", {1.5, nullptr, "x\"\n"}}, {"d", NAN}};
    EXPECT_EQ(write_json(v), R"({"a":2.0,"b":1,"c":[1.5,null,"x\"\n"],"d":null})");
}

TEST(JsonWriter, PrettyUsesTwoSpacesAndKeepsEmptyContainersInline) {
    nlohmann::json v = {{"a", nlohmann::json::array()}, {"b", nlohmann::json::object()}, {"c", {1}}};
    EXPECT_EQ(write_json_pretty(v), "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1\n  ]\n}");
}

TEST(JsonWriter, OrderedJsonKeepsFileOrder) {
    auto v = nlohmann::ordered_json::parse(R"({"z":1,"a":2})");
    EXPECT_EQ(write_json(v), R"({"z":1,"a":2})");
}

TEST(JsonWriter, ControlCharactersAreEscapedAndUnicodeKept) {
    nlohmann::json v = std::string("\x01\xe4\xb8\xad");
    EXPECT_EQ(write_json(v), "\"\\u0001\xe4\xb8\xad\"");
}
