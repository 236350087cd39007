/*
 * Looks up types, calls and parameters in the API catalogue and checks which node or list comes
 * back. Several checks compare addresses, because those lookups must hand out the catalogue's own
 * nodes and not equal copies. A miss has a form that depends on the lookup: a null JSON value for
 * a type entry, a null pointer for a call or parameter, and no value for a member's type. The last
 * tests use small literals, so they don't depend on the catalogue's contents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/api_catalog.hpp"
#include "language/analysis/catalog_lookups.hpp"

using namespace quivane::language;

TEST(CatalogLookups, TypeEntriesAndMembers) {
    const nlohmann::json& catalog = quivane::core::api_catalog();
    // "table" has no entry of its own and shares the one of "dict"; equal addresses prove it,
    // where equal contents would not.
    EXPECT_EQ(&find_type_entry("table"), &catalog["valueTypes"]["dict"]);
    EXPECT_EQ(&find_type_entry("dict"), &catalog["valueTypes"]["dict"]);
    // The lookup covers two groups of the catalogue, valueTypes and geometryTypes.
    EXPECT_EQ(&find_type_entry("instance"), &catalog["geometryTypes"]["instance"]);
    EXPECT_TRUE(find_type_entry("plot").is_null());
    EXPECT_TRUE(find_type_entry("").is_null());

    EXPECT_EQ(find_member_type("instance", "top_left"), "anchor");
    EXPECT_EQ(find_member_type("instance", "path"), "geometry_path");
    // A member without a known type and a type without an entry (plot, below) give the same
    // answer.
    EXPECT_EQ(find_member_type("instance", "width"), std::nullopt);
    EXPECT_EQ(find_member_type("plot", "x"), std::nullopt);
}

TEST(CatalogLookups, TypeMemberNames) {
    std::vector<std::string> names = type_member_names(find_type_entry("geometry_path"), {});
    // Byte order puts "_" before the lower-case letters, so "in_space" comes before "inflections".
    const std::vector<std::string> methods = {"at",       "between",     "corners",       "extrema",
                                              "in_space", "inflections", "intersections", "nearest"};
    // Strictly more names than methods, so that members is not empty and front() and back() are
    // valid.
    ASSERT_GT(names.size(), methods.size());
    // Members in byte order, then the methods in byte order.
    std::vector<std::string> members(names.begin(),
                                     names.end() - static_cast<std::ptrdiff_t>(methods.size()));
    EXPECT_EQ(members.front(), "bottom_center");
    EXPECT_EQ(members.back(), "top_right");
    EXPECT_TRUE(std::is_sorted(members.begin(), members.end()));
    EXPECT_EQ(
        std::vector<std::string>(names.end() - static_cast<std::ptrdiff_t>(methods.size()), names.end()),
        methods);

    const std::vector<std::string> extra = {"data", "axis"};
    std::vector<std::string> with_extra = type_member_names(find_type_entry("instance"), extra);
    // The caller's names go last in the order given: "data" stays before "axis", so they are not
    // sorted in with the rest.
    EXPECT_EQ(std::vector<std::string>(with_extra.end() - 2, with_extra.end()), extra);
    // A type without members lists only what the caller adds.
    EXPECT_EQ(type_member_names(nlohmann::json(), extra), extra);
    auto defaults = default_instance_members();
    EXPECT_NE(std::find(defaults.begin(), defaults.end(), "plot_center"), defaults.end());
}

TEST(CatalogLookups, EntriesAndParameters) {
    const nlohmann::json* plot_line = find_api_entry("plot.line");
    const nlohmann::json* line = find_api_entry("line");
    ASSERT_NE(plot_line, nullptr);
    ASSERT_NE(line, nullptr);
    // The method of a plot and the free call are separate entries, so the qualified name must not
    // fall back to the bare one.
    EXPECT_NE(plot_line, line);
    EXPECT_EQ((*plot_line)["name"], "plot.line");
    EXPECT_EQ(find_api_entry("no_such_call"), nullptr);

    const nlohmann::json* canvas = find_api_entry("canvas");
    ASSERT_NE(canvas, nullptr);
    // Without a call to search in, the parameter found is the very record that canvas holds.
    EXPECT_EQ(find_any_api_parameter("font_size"),
              find_parameter_by_name((*canvas)["parameters"], "font_size"));
    EXPECT_EQ(find_any_api_parameter("no_such_parameter"), nullptr);
    // Parameters that are an object and not an array count as having none, without an exception.
    EXPECT_EQ(find_parameter_by_name(nlohmann::json::object(), "x"), nullptr);

    std::vector<std::string> plot_methods = plot_method_names();
    EXPECT_NE(std::find(plot_methods.begin(), plot_methods.end(), "line"), plot_methods.end());
    EXPECT_NE(std::find(plot_methods.begin(), plot_methods.end(), "add_axis"), plot_methods.end());
    // The names come without their prefix: the entry "plot.line" is listed as "line".
    for (const std::string& name : plot_methods)
        EXPECT_EQ(name.find('.'), std::string::npos) << name;
}

TEST(CatalogLookups, SignatureParameterRecords) {
    // The entry without a kind counts as positional, so the positional ones are b and c, and the
    // named a and d take no index. The pointers returned below point into this value, so it must
    // outlive them.
    const nlohmann::json records = nlohmann::json::parse(
        R"([{"name": "a", "kind": "named"}, {"name": "b"}, {"name": "c", "kind": "positional"}, {"name": "d", "kind": "named"}])");
    struct Case {
        std::size_t index;
        const char* name; // null: none
    };
    for (const Case& c : {Case{0, "b"}, Case{1, "c"}, Case{2, nullptr}}) {
        const nlohmann::json* found = nth_positional_parameter(records, c.index);
        if (c.name) {
            ASSERT_NE(found, nullptr) << c.index;
        }
        // An absent record and an absent expectation both become an empty string, so index 2
        // passes only when nothing is found.
        EXPECT_EQ(found ? (*found)["name"].get<std::string>() : "", c.name ? c.name : "") << c.index;
    }
    // The number is an upper limit: 5 yields the two that exist, 1 only the first.
    EXPECT_EQ(positional_parameter_names(records, 5), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(positional_parameter_names(records, 1), (std::vector<std::string>{"b"}));
}

TEST(CatalogLookups, TextHelpers) {
    // Leading dashes are replaced as well, not just those between words.
    EXPECT_EQ(dash_to_underscore("--font-size"), "__font_size");
    // Items that are not strings are dropped without an error, and a bare string, below, is not
    // treated as a list of one.
    EXPECT_EQ(json_string_items(nlohmann::json::parse(R"([1, "a", null, "b"])")),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(json_string_items(nlohmann::json("a")).empty());
    const std::vector<std::string> list = {"a", "b"};
    EXPECT_TRUE(contains_text(list, "b"));
    EXPECT_FALSE(contains_text(list, "B"));
}
