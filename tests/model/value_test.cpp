#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/color/color.hpp"
#include "core/model/object.hpp"
#include "core/model/value.hpp"
#include "core/util/json_writer.hpp"
#include "core/values/value_debug.hpp"
#include "core/values/value_json.hpp"

using namespace quivane::core;

namespace {

QueryRef query_on(std::optional<std::size_t> instance, std::vector<QueryStep> steps = {}) {
    return std::make_shared<const Query>(Query{instance, std::move(steps)});
}

Object object_of_kind(const char* kind) {
    Object o;
    o.kind = kind;
    return o;
}

Value anchor_value() {
    return Value::anchor(Anchor{1, 10.0, 5.5, AnchorReference{4, "top_left"}});
}

} // namespace

TEST(ValueCopy, ListCopyIsIndependentAndObjectCopyIsShared) {
    Value a = Value::list({Value::number(1), Value::list({Value::number(2)})});
    Value b = a;
    b.list_mut()[1].list_mut().push_back(Value::number(3));
    b.list_mut().push_back(Value::text("x"));
    ASSERT_EQ(a.as_list().size(), 2u);
    EXPECT_EQ(a.as_list()[1].as_list().size(), 1u);
    EXPECT_EQ(b.as_list().size(), 3u);
    EXPECT_EQ(b.as_list()[1].as_list().size(), 2u);

    Value m = Value::map({{"k", Value::number(1)}});
    Value m2 = m;
    m2.map_mut()["k"] = Value::number(2);
    EXPECT_EQ(m.as_map().at("k").as_number().value, 1);

    Value d = Value::dict(Dict{{"a", Value::number(1)}});
    Value d2 = d;
    d2.dict_mut().insert_or_assign("b", Value::number(2));
    EXPECT_EQ(d.as_dict().size(), 1u);

    Value o = Value::object(make_object_ref(object_of_kind("rect")));
    Value o2 = o;
    o2.as_object()->write()->args["w"] = Value::number(20, "mm");
    EXPECT_EQ(o.as_object()->read()->args.count("w"), 1u);
}

// Texts are shared between copies until one of them changes.
TEST(ValueCopy, TextCopyOnWrite) {
    Value a = Value::text("abc", true);
    Value b = a;
    b.text_mut().text += "d";
    EXPECT_EQ(a.as_text().text, "abc");
    EXPECT_TRUE(a.as_text().raw);
    EXPECT_EQ(b.as_text().text, "abcd");
    EXPECT_TRUE(b.as_text().raw);

    // A text no other value holds is changed in place.
    const TextValue* before = &b.as_text();
    b.text_mut().raw = false;
    EXPECT_EQ(&b.as_text(), before);
    EXPECT_TRUE(a.as_text().raw);

    // Inside a copied list: the change stays in the copy, the original list and its text are untouched.
    Value list = Value::list({a, Value::text("z")});
    Value copy = list;
    copy.list_mut()[0].text_mut().text = "changed";
    EXPECT_EQ(list.as_list()[0].as_text().text, "abc");
    EXPECT_EQ(copy.as_list()[0].as_text().text, "changed");
    EXPECT_EQ(a.as_text().text, "abc");
    EXPECT_EQ(value_to_text(list), value_to_text(Value::list({Value::text("abc"), Value::text("z")})));
}

// A unit is kept once per word: built from any spelling of the text it reads back the same word and
// compares equal to it, and different words never compare equal.
TEST(ValueUnit, WordsRoundTripAndCompare) {
    const std::vector<std::string> words{"",   "mm",  "cm",  "in",      "inch",    "pt",
                                         "px", "deg", "rad", "furlong", "furlongs"};
    for (const std::string& word : words) {
        const std::string copy = word; // another buffer holding the same text
        Unit from_view{std::string_view(copy)};
        Unit from_string{copy};
        Unit from_chars{copy.c_str()};
        EXPECT_EQ(from_view.str(), word);
        EXPECT_EQ(std::string_view(from_view), word);
        EXPECT_EQ(&from_view.str(), &from_string.str()) << word;
        EXPECT_EQ(&from_view.str(), &from_chars.str()) << word;
        EXPECT_TRUE(from_view == word);
        EXPECT_TRUE(from_view == word.c_str());
        EXPECT_EQ(from_view.empty(), word.empty());

        Value v = Value::number(2.5, copy);
        Value w = v;
        EXPECT_EQ(w.as_number().unit, word);
        EXPECT_TRUE(w.as_number().unit == from_view);
        for (const std::string& other : words) {
            if (other != word) {
                EXPECT_FALSE(Unit(other) == from_view) << word << " vs " << other;
            }
        }
    }
    EXPECT_TRUE(Unit() == "");
    EXPECT_TRUE(Value::number(1).as_number().unit.empty());
}

TEST(ValueCopy, MovedFromValuesAreNull) {
    Value a = Value::list({Value::number(1)});
    Value b = std::move(a);
    EXPECT_TRUE(a.is_null());
    EXPECT_EQ(b.as_list().size(), 1u);
    Value c;
    c = std::move(b);
    EXPECT_TRUE(b.is_null());
    EXPECT_EQ(c.as_list().size(), 1u);
    Value f = Value::function(FunctionValue{nullptr, nullptr, new_scope(), "f.qui"});
    Value f2 = f;
    EXPECT_EQ(f2.as_function().scope, f.as_function().scope);
    EXPECT_EQ(f2.as_function().file, "f.qui");
}

TEST(ValueCopy, MeasuredFollowsNestedWrappers) {
    Value inner = Value::measured(query_on(3), Value::number(12));
    Value outer = Value::measured(query_on(4), inner);
    EXPECT_EQ(outer.follow_measured().as_number().value, 12);
    EXPECT_EQ(value_to_text(outer), "12");
}

TEST(Dict, KeepsInsertionOrderOnReplaceAndClosesGapsOnErase) {
    Dict d;
    EXPECT_TRUE(d.insert_or_assign("z", Value::number(1)));
    EXPECT_TRUE(d.insert_or_assign("a", Value::number(2)));
    EXPECT_TRUE(d.insert_or_assign("m", Value::number(3)));
    EXPECT_FALSE(d.insert_or_assign("z", Value::number(9)));
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d.at(0).first, "z");
    EXPECT_EQ(d.at(0).second.as_number().value, 9);
    auto removed = d.erase("a");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->as_number().value, 2);
    EXPECT_FALSE(d.erase("a"));
    EXPECT_EQ(d.at(1).first, "m");
    EXPECT_EQ(*d.position("m"), 1u);
    EXPECT_EQ(d.find("m")->as_number().value, 3);
    EXPECT_EQ(d.find("a"), nullptr);
}

TEST(Scope, AssignmentLandsWhereTheNameLives) {
    EnvRef root = new_scope();
    EnvRef child = new_child_scope(root);
    ASSERT_TRUE(assign_in_scope(root, "x", Value::number(1)));

    ASSERT_TRUE(assign_in_scope(child, "x", Value::number(2)));
    EXPECT_EQ(child->read()->values.count("x"), 0u);
    EXPECT_EQ(lookup_in_scope(root, "x")->as_number().value, 2);

    ASSERT_TRUE(assign_in_scope(child, "y", Value::number(3)));
    EXPECT_EQ(child->read()->values.count("y"), 1u);
    EXPECT_FALSE(lookup_in_scope(root, "y").has_value());
    EXPECT_EQ(lookup_in_scope(child, "y")->as_number().value, 3);
    EXPECT_FALSE(lookup_in_scope(child, "nothing").has_value());
}

TEST(Scope, ReadOnlyNamesAreRefusedInTheirHoldingScope) {
    EnvRef root = new_scope();
    ASSERT_TRUE(assign_in_scope(root, "imported", Value::number(1)));
    root->write()->readonly.push_back("imported");
    EnvRef child = new_child_scope(root);

    EXPECT_FALSE(assign_in_scope(root, "imported", Value::number(2)));
    EXPECT_FALSE(assign_in_scope(child, "imported", Value::number(2)));
    EXPECT_EQ(lookup_in_scope(child, "imported")->as_number().value, 1);
    EXPECT_EQ(child->read()->values.size(), 0u);
    EXPECT_TRUE(assign_in_scope(root, "other", Value::number(5)));
}

TEST(Scope, LookupCopiesTheValue) {
    EnvRef s = new_scope();
    ASSERT_TRUE(assign_in_scope(s, "l", Value::list({Value::number(1)})));
    Value copy = *lookup_in_scope(s, "l");
    copy.list_mut().push_back(Value::number(2));
    EXPECT_EQ(lookup_in_scope(s, "l")->as_list().size(), 1u);
}

TEST(BorrowDeathTest, ReadingAnObjectWhileItIsChangedAborts) {
    ObjectRef obj = make_object_ref(object_of_kind("group"));
    EXPECT_DEATH(
        {
            auto w = obj->write();
            auto r = obj->read();
        },
        "read while being changed");
    EXPECT_DEATH(
        {
            auto r = obj->read();
            auto w = obj->write();
        },
        "changed while borrowed");
    {
        auto r1 = obj->read();
        auto r2 = obj->read();
        EXPECT_TRUE(obj->is_borrowed());
    }
    EXPECT_FALSE(obj->is_borrowed());
}

TEST(InstanceFree, PredicatesWalkEveryNestedValue) {
    struct Case {
        const char* name;
        Value value;
        bool free;
    };
    std::vector<Case> cases = {
        {"number", Value::number(1), true},
        {"object", Value::object(make_object_ref(Object{})), true},
        {"anchor", anchor_value(), false},
        {"deep anchor", Value::list({Value::number(1), Value::map({{"a", Value::list({anchor_value()})}})}),
         false},
        {"bound geometry", Value::geometry(query_on(2)), false},
        {"unbound geometry", Value::geometry(query_on(std::nullopt, {QueryMember{"bounds"}})), true},
        {"measured on bound", Value::measured(query_on(2), Value::number(1)), false},
        {"measured inner not examined", Value::measured(query_on(std::nullopt), anchor_value()), true},
        {"dict with bound step arg",
         Value::dict(Dict{{"q", Value::geometry(query_on(std::nullopt, {QueryIndex{anchor_value()}}))}}),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value_is_instance_free(c.value), c.free) << c.name;

    QueryCall call{"at", {Value::number(0.5)}, {{"to", Value::geometry(query_on(2))}}};
    EXPECT_FALSE(step_is_instance_free(call));
    EXPECT_FALSE(query_is_unbound(Query{std::nullopt, {QueryMember{"path"}, call}}));
    EXPECT_TRUE(query_is_unbound(
        Query{std::nullopt, {QueryMember{"path"}, QueryCall{"at", {Value::number(1)}, {}}}}));
    EXPECT_FALSE(query_is_unbound(Query{1, {}}));
}

TEST(DebugText, FormsOfValuesAndSteps) {
    auto red = std::make_shared<const Color>(make_color("rgb", 255, 0, 0, 1).value());
    struct Case {
        Value value;
        const char* text;
    };
    std::vector<Case> cases = {
        {Value(), "Null"},
        {Value::number(1, "mm"), R"(Number(1.0, "mm"))"},
        {Value::text("a"), R"(Text("a", false))"},
        {Value::boolean(true), "Bool(true)"},
        {Value::cmap(Colormap{2, false}), "Cmap(Colormap { index: 2, reversed: false })"},
        {Value::geometry(query_on(3)), "Geometry(Query { instance: Some(3), steps: [] })"},
        {anchor_value(),
         R"(Anchor { owner: 1, x: 10.0, y: 5.5, reference: Some(AnchorReference { instance: 4, name: "top_left" }) })"},
        {Value::anchor(Anchor{7, -0.0, 0.25, std::nullopt}),
         "Anchor { owner: 7, x: -0.0, y: 0.25, reference: None }"},
        {Value::list({}), "List([])"},
        {Value::list({Value::number(1), Value()}), R"(List([Number(1.0, ""), Null]))"},
        {Value::dict(Dict{{"b", Value::number(1)}, {"a", Value()}}),
         R"(Dict({"b": Number(1.0, ""), "a": Null}))"},
        {Value::map({{"b", Value::number(1)}, {"a", Value()}}), R"(Map({"a": Null, "b": Number(1.0, "")}))"},
        {Value::map({}), "Map({})"},
        {Value::measured(query_on(std::nullopt, {QueryMember{"width"}}), Value::number(3, "mm")),
         R"(Measured(Query { instance: None, steps: [Member("width")] }, Number(3.0, "mm")))"},
        {Value::color(red),
         R"(Color(Color { space: "rgb", channels: [255.0, 0.0, 0.0], alpha: 1.0, rgba: [1.0, 0.0, 0.0, 1.0], mapped: false }))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_text(c.value), c.text);

    EXPECT_EQ(debug_text(QueryStep{QueryMember{"bounds"}}), R"(Member("bounds"))");
    EXPECT_EQ(debug_text(QueryStep{QueryIndex{Value::number(0)}}), R"(Index(Number(0.0, "")))");
    EXPECT_EQ(debug_text(QueryStep{QueryCall{"at", {Value::number(0.5)}, {}}}),
              R"(Call("at", [Number(0.5, "")], {}))");
    EXPECT_EQ(debug_text(Loc{1, 1, 0}), "Loc { line: 1, column: 1, offset: 0 }");
    EXPECT_EQ(query_path_key(Query{3, {QueryMember{"segments"}, QueryIndex{Value::number(0)}}}, 1),
              R"(Some(3):1:[Member("segments"), Index(Number(0.0, ""))])");
    EXPECT_EQ(query_path_key(Query{std::nullopt, {}}, 12), "None:12:[]");
}

TEST(DebugText, Floats) {
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {
        {1.0, "1.0"},
        {0.25, "0.25"},
        {-0.0, "-0.0"},
        {1e-4, "0.0001"},
        {1e-5, "1e-5"},
        {2.5e-5, "2.5e-5"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {-1.5e300, "-1.5e300"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {5e-324, "5e-324"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_float_text(c.v), c.text) << c.v;
}

TEST(DebugText, StringEscapes) {
    struct Case {
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"a\\b\"c", R"("a\\b\"c")"},
        {"\t\r\n", R"("\t\r\n")"},
        {std::string("x\0y", 3), R"("x\0y")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"\xc2\x85", R"("\u{85}")"},       // C1 control
        {"e\xcc\x81", R"("e\u{301}")"},    // combining acute accent
        {"\xe2\x80\x8b", R"("\u{200b}")"}, // zero width space (format)
        {"\xe4\xb8\xad\xe6\x96\x87 \xc3\xa9",
         "\"\xe4\xb8\xad\xe6\x96\x87 \xc3\xa9\""}, // Chinese, é unchanged
        {"\xe3\x80\x80", R"("\u{3000}")"},         // ideographic space
        {"'", R"("'")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(debug_string_text(c.in), c.out) << c.in;
}

TEST(DebugText, ObjectAndFunctionForms) {
    Object o;
    o.kind = "rect";
    o.id = 3;
    o.args["w"] = Value::number(2);
    Value ov = Value::object(make_object_ref(std::move(o)));
    EXPECT_EQ(debug_text(ov), R"(Object(Object { kind: "rect", args: {"w": Number(2.0, "")}, file: "", )"
                              R"(loc: Loc { line: 1, column: 1, offset: 0 }, id: 3, nodes: [], layers: [], )"
                              R"(sealed: false, width: 0.0, height: 0.0, node: None, parent: 0 }))");

    // A function stored in its own scope is a cycle; the text must still end.
    EnvRef scope = new_scope();
    Value f = Value::function(FunctionValue{nullptr, nullptr, scope, "a.qui"});
    ASSERT_TRUE(assign_in_scope(scope, "f", f));
    std::string text = debug_text(f);
    EXPECT_EQ(text.rfind("Function { params: [], body: Body@", 0), 0u) << text;
    EXPECT_NE(text.find("Environment@"), std::string::npos);
    EXPECT_EQ(text, debug_text(*lookup_in_scope(scope, "f")));
    scope->write()->values.clear(); // break the cycle as loading does
}

// Nesting far beyond any recursion budget: copies and destruction must not recurse, readers must stop.
TEST(DeepValues, ChainOfHundredThousandListsIsSafe) {
    Value x = Value::list();
    for (int i = 0; i < 100000; ++i)
        x = Value::list({x});
    Value copy = x;
    copy.list_mut().push_back(Value::number(1));
    EXPECT_EQ(x.as_list().size(), 1u);

    EXPECT_TRUE(value_is_instance_free(x));
    EXPECT_EQ(value_to_text(x), "");
    auto json = try_value_to_json(x);
    ASSERT_FALSE(json.ok());
    EXPECT_EQ(json.error().code, "E_LIMIT");
    EXPECT_FALSE(try_debug_text(x).ok());
    std::string text = debug_text(x);
    EXPECT_NE(text.find("..."), std::string::npos);

    // Objects whose arguments hold objects, scopes whose values hold functions of other scopes.
    Value o = Value::object(make_object_ref(Object{}));
    for (int i = 0; i < 100000; ++i) {
        Object next;
        next.args["child"] = o;
        o = Value::object(make_object_ref(std::move(next)));
    }
    EnvRef scope = new_scope();
    for (int i = 0; i < 100000; ++i)
        scope = new_child_scope(scope);
    EXPECT_FALSE(lookup_in_scope(scope, "absent").has_value());
    scope.reset();

    Value m = Value::measured(query_on(1), Value::number(1));
    for (int i = 0; i < 100000; ++i)
        m = Value::measured(query_on(1), m);
    EXPECT_EQ(value_to_text(m), "1");
}

TEST(DeepValues, ThousandLevelsConvertAndAListSharingItselfStaysCheap) {
    Value x = Value::list();
    for (int i = 0; i < 1000; ++i)
        x = Value::list({x});
    auto json = try_value_to_json(x);
    ASSERT_TRUE(json.ok());
    EXPECT_TRUE(try_debug_text(x).ok());

    // Just inside the depth bound every reader still works.
    Value deepest = Value::number(1);
    for (std::size_t i = 1; i < kMaxValueDepth; ++i)
        deepest = Value::list({deepest});
    ASSERT_TRUE(try_value_to_json(deepest).ok());
    EXPECT_FALSE(quivane::util::write_json(value_to_json(deepest)).empty());
    EXPECT_TRUE(try_debug_text(deepest).ok());
    EXPECT_TRUE(values_equal_as_json(deepest, deepest).value());
    EXPECT_FALSE(try_value_to_json(Value::list({deepest})).ok());

    // x = x + [x] a thousand times: 2^1000 paths, 1000 payloads.
    Value y = Value::list({Value::number(1)});
    for (int i = 0; i < 1000; ++i) {
        Value copy = y;
        y.list_mut().push_back(copy);
    }
    EXPECT_EQ(y.as_list().size(), 1001u);
    EXPECT_TRUE(value_is_instance_free(y));
    auto big = try_value_to_json(y);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().code, "E_LIMIT");
}

TEST(DeepValues, ExpandedSizeCountsSharedPayloadsAndCycles) {
    Value x = Value::list({Value::number(1), Value::number(2)});
    Value y = Value::list({x, x, x});
    EXPECT_EQ(expanded_value_size(x), 3u);
    EXPECT_EQ(expanded_value_size(y), 10u);
    EXPECT_EQ(expanded_value_size(Value::number(1)), 1u);

    // An object inside its own arguments cannot be written out.
    ObjectRef obj = make_object_ref(object_of_kind("group"));
    Value ov = Value::object(obj);
    obj->write()->args["self"] = ov;
    EXPECT_FALSE(expanded_value_size(ov).has_value());
    EXPECT_TRUE(value_to_json(ov).is_null());
    EXPECT_FALSE(try_value_to_json(ov).ok());
    EXPECT_EQ(debug_text(ov), "...");
    obj->write()->args.clear();

    // A function kept in its own defining scope is the normal case and must stay measurable.
    EnvRef scope = new_scope();
    Value f = Value::function(FunctionValue{nullptr, nullptr, scope, "a.qui"});
    ASSERT_TRUE(assign_in_scope(scope, "f", f));
    EXPECT_TRUE(expanded_value_size(f).has_value());
    EXPECT_TRUE(try_debug_text(f).ok());
    scope->write()->values.clear();
}

TEST(DeepValues, QueryKeysOfHugeStepArgumentsStayBounded) {
    Value y = Value::list({Value::number(1)});
    for (int i = 0; i < 200; ++i) {
        Value copy = y;
        y.list_mut().push_back(copy);
    }
    Query q{2, {QueryCall{"at", {y}, {}}}};
    EXPECT_EQ(query_path_key(q, 1), "Some(2):1:...");
}
