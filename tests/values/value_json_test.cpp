/*
 * Checks how quivane values turn into JSON and display text, how parsed JSON turns back into
 * values, and how two values compare by their JSON form. Most tests build a value through the
 * static factories on Value, pass it to one conversion function and compare the result with a
 * literal. Tables of cases cover numbers, display text and equality, while the nested inputs near
 * the end probe the depth and size bounds. The tests share only the two constants below, so they
 * can run in any order.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/color/color.hpp"
#include "core/colormap/colormap_registry.hpp"
#include "core/model/object.hpp"
#include "core/values/value_debug.hpp"
#include "core/values/value_json.hpp"

using namespace quivane::core;
using nlohmann::json;

namespace {
// NaN compares unequal even to itself, so the cases using it check the converted output, null or
// "NaN", and not the number.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST(ValueToJson, NumbersBecomeIntegersOnlyWhenExact) {
    struct Case {
        double v;
        json expected;
        json::value_t type;
    };
    // The integer range stops at 2^53 - 1 = 9007199254740991 in both directions. From 2^53 on,
    // neighbouring integers can share one double (2^53 + 1 rounds to 2^53), so 9007199254740992.0
    // stays a float although it is whole. Negative zero loses its sign and becomes unsigned 0.
    const Case cases[] = {
        {3, json(3u), json::value_t::number_unsigned},
        {-4, json(-4), json::value_t::number_integer},
        {-0.0, json(0u), json::value_t::number_unsigned},
        {3.5, json(3.5), json::value_t::number_float},
        {9007199254740991.0, json(9007199254740991u), json::value_t::number_unsigned},
        {-9007199254740991.0, json(-9007199254740991LL), json::value_t::number_integer},
        {9007199254740992.0, json(9007199254740992.0), json::value_t::number_float},
        {1e300, json(1e300), json::value_t::number_float},
        {kNaN, json(nullptr), json::value_t::null},
        {kInf, json(nullptr), json::value_t::null},
        {-kInf, json(nullptr), json::value_t::null},
    };
    for (const auto& c : cases) {
        json got = value_to_json(Value::number(c.v, "mm"));
        // The type needs its own check because nlohmann compares numbers across types: json(3u) ==
        // json(3.0) holds, so the equality below would accept a float where an integer is
        // expected.
        EXPECT_EQ(got.type(), c.type) << c.v;
        EXPECT_EQ(got, c.expected) << c.v;
    }
}

TEST(ValueToJson, VariantForms) {
    EXPECT_EQ(value_to_json(Value()), json(nullptr));
    EXPECT_EQ(value_to_json(Value::boolean(false)), json(false));
    EXPECT_EQ(value_to_json(Value::text("a")), json("a"));
    // Raw text keeps its flag by becoming an object, whereas plain text is a bare JSON string. The
    // C++ literal holds three characters: a, a backslash and n.
    json raw = value_to_json(Value::text("a\\n", true));
    EXPECT_EQ(raw, (json{{"raw", true}, {"value", "a\\n"}}));
    EXPECT_EQ(raw.size(), 2u);

    auto c = make_color("rgb", 255, 128, 0, 0.5);
    ASSERT_TRUE(c.ok());
    Value color = Value::color(std::make_shared<const Color>(c.value()));
    EXPECT_EQ(value_to_json(color), json(format_color(c.value())));
    EXPECT_EQ(value_to_text(color), format_color(c.value()));

    auto viridis = find_colormap("viridis");
    ASSERT_TRUE(viridis);
    // The second Colormap field selects the reversed map, which shows up in JSON as the suffix _r.
    EXPECT_EQ(value_to_json(Value::cmap(Colormap{viridis->index, true})), json("viridis_r"));
    EXPECT_EQ(value_to_json(Value::cmap(Colormap{viridis->index, false})), json("viridis"));

    Value geometry = Value::geometry(std::make_shared<const Query>(Query{1, {}}));
    // A value with no JSON form turns into null inside a list instead of being dropped, so later
    // elements keep their index. The extra parentheses stop the macro from splitting its arguments
    // at the comma inside the braces.
    EXPECT_EQ(value_to_json(Value::list({geometry, Value::number(2)})), (json{nullptr, 2u}));
    EXPECT_EQ(value_to_json(Value::anchor(Anchor{})), json(nullptr));
    EXPECT_EQ(value_to_json(Value::function(FunctionValue{})), json(nullptr));

    Dict d{{"b", Value::number(1)}, {"a", Value::text("x")}};
    json dj = value_to_json(Value::dict(d));
    EXPECT_EQ(dj, (json{{"a", "x"}, {"b", 1u}}));
    EXPECT_EQ(dj.begin().key(), "a");

    // A measured value converts as the number it wraps; the query it carries leaves no trace in
    // JSON or text.
    Value measured = Value::measured(std::make_shared<const Query>(Query{}), Value::number(12));
    EXPECT_EQ(value_to_json(measured), json(12u));
    EXPECT_EQ(value_to_text(measured), "12");
}

TEST(ValueToJson, ObjectsCarryTheirOwnKindFileAndLoc) {
    Object o;
    o.kind = "rect";
    o.file = "/doc/a.qui";
    o.loc = Loc{2, 5, 17};
    // An argument may share a name with one of the object's own fields. The object's kind must
    // win, so "rect" is expected below and not "forged".
    o.args["kind"] = Value::text("forged");
    o.args["width"] = Value::number(20, "mm");
    o.args["__call_origin"] = Value::map({{"file", Value::text("x")}});
    json j = value_to_json(Value::object(make_object_ref(std::move(o))));
    EXPECT_EQ(j["kind"], "rect");
    EXPECT_EQ(j["file"], "/doc/a.qui");
    EXPECT_EQ(j["loc"], (json{{"line", 2u}, {"column", 5u}, {"offset", 17u}}));
    EXPECT_EQ(j["width"], json(20u));
    EXPECT_EQ(j["__call_origin"], (json{{"file", "x"}}));
}

TEST(ValueToText, DisplayForms) {
    struct Case {
        Value v;
        const char* text;
    };
    // Numbers print without an exponent even at 1e21 and 1e-7, and with enough digits to tell 0.1
    // + 0.2 from 0.3. Unlike in JSON, negative zero keeps its sign here. Units are left out, and
    // containers, colormaps and anchors give an empty string.
    std::vector<Case> cases = {
        {Value::number(1e21), "1000000000000000000000"},
        {Value::number(-0.0), "-0"},
        {Value::number(0.1 + 0.2), "0.30000000000000004"},
        {Value::number(3.0, "mm"), "3"},
        {Value::number(2.50), "2.5"},
        {Value::number(1e-7), "0.0000001"},
        {Value::number(kNaN), "NaN"},
        {Value::number(kInf), "inf"},
        {Value::number(-kInf), "-inf"},
        {Value(), "null"},
        {Value::boolean(true), "true"},
        {Value::text("raw \\n", true), "raw \\n"},
        {Value::list({Value::number(1)}), ""},
        {Value::dict(Dict{{"a", Value::number(1)}}), ""},
        {Value::map({}), ""},
        {Value::cmap(Colormap{}), ""},
        {Value::anchor(Anchor{}), ""},
    };
    // Several rows expect the same empty string, so debug_text is added to the message to show
    // which value failed.
    for (const auto& c : cases)
        EXPECT_EQ(value_to_text(c.v), c.text) << debug_text(c.v);
}

TEST(JsonToValue, Conversions) {
    Value v = json_to_value(json::parse(R"({"b": [1, -2, 2.5, "t", true, null], "a": {"z": 1}})"));
    ASSERT_TRUE(v.is_map());
    const ArgMap& m = v.as_map();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.begin()->first, "a");
    EXPECT_TRUE(m.at("a").is_map());
    const List& l = m.at("b").as_list();
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[0].as_number().value, 1);
    EXPECT_EQ(l[0].as_number().unit, "");
    EXPECT_EQ(l[1].as_number().value, -2);
    EXPECT_EQ(l[2].as_number().value, 2.5);
    EXPECT_EQ(l[3].as_text().text, "t");
    EXPECT_FALSE(l[3].as_text().raw);
    EXPECT_TRUE(l[4].as_bool());
    EXPECT_TRUE(l[5].is_null());

    // ordered_json keeps b before a, so finding a first shows that the resulting map orders its
    // keys itself and does not follow the document.
    nlohmann::ordered_json oj = nlohmann::ordered_json::parse(R"({"b": 1, "a": 2})");
    Value ov = json_to_value(oj);
    EXPECT_EQ(ov.as_map().begin()->first, "a");

    // Round trip of a JSON document.
    json doc = json::parse(R"({"line": 3, "list": [1.5, {"x": "y"}], "t": false})");
    EXPECT_EQ(value_to_json(json_to_value(doc)), doc);
}

TEST(JsonToValue, DeepDocumentsAreBounded) {
    // Builds 5000 arrays nested inside one another. The try_ form reports an error for such depth,
    // while the plain form still returns a list.
    std::string text(5000, '[');
    text += std::string(5000, ']');
    json deep = json::parse(text);
    EXPECT_FALSE(try_json_to_value(deep).ok());
    Value v = json_to_value(deep); // does not crash; the part beyond the bound is null
    EXPECT_TRUE(v.is_list());
}

TEST(ValuesEqualAsJson, StructuralComparison) {
    struct Case {
        Value a, b;
        bool equal;
    };
    // Units do not take part in the comparison, so 1 mm equals 1 cm, and neither does the
    // insertion order of dict keys. Numbers match exactly, without tolerance: 2.0000000000000004
    // is the next double above 2 and counts as different.
    std::vector<Case> cases = {
        {Value::list({Value::number(1, "mm")}), Value::list({Value::number(1, "cm")}), true},
        {Value::list({Value::number(1), Value::number(2)}), Value::list({Value::number(1), Value::number(2)}),
         true},
        {Value::dict(Dict{{"a", Value::number(1)}, {"b", Value::number(2)}}),
         Value::dict(Dict{{"b", Value::number(2)}, {"a", Value::number(1)}}), true},
        {Value(), Value(), true},
        {Value::number(1), Value::text("1"), false},
        {Value::list({Value::number(1.5)}), Value::list({Value::number(1.25)}), false},
        {Value::number(2), Value::number(2.0000000000000004), false},
    };
    for (const auto& c : cases) {
        auto r = values_equal_as_json(c.a, c.b);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, c.equal) << debug_text(c.a) << " vs " << debug_text(c.b);
    }
    // Each round appends the list to itself, adding one level of depth and doubling the expanded
    // size. From [1] come [1, [1]] and then [1, [1], [1, [1]]], so 100 rounds reach about 2^101
    // nodes. The loop can finish only because copies share their storage.
    Value y = Value::list({Value::number(1)});
    for (int i = 0; i < 100; ++i) {
        Value copy = y;
        y.list_mut().push_back(copy);
    }
    // Both arguments are the same value, yet the result must be the limit error, not a quick true.
    auto r = values_equal_as_json(y, y);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "E_LIMIT");
}
