/*
 * Checks how the arguments of a call are read back after they are stored as values: typed getters
 * with fallbacks, lengths in millimetres, key lookup, equality, and the source places recorded
 * next to the arguments. The builders at the top make measured values, sites and origin records,
 * which the tests then pass to the readers. Places are stored in more than one form, so several
 * tests read the same place through each form and expect the same answer. Each test builds its own
 * data, and nothing carries over between them.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/color/color.hpp"
#include "core/model/object.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/argument_location.hpp"
#include "core/values/value_debug.hpp"
#include "core/values/value_json.hpp"

using namespace quivane::core;

namespace {
// Wraps a value as the result of a measurement. The query inside is a filler; the tests care only
// whether a reader looks through the wrapper or stops at it.
Value measured(Value inner) {
    return Value::measured(std::make_shared<const Query>(Query{1, {}}), std::move(inner));
}

// Each call makes its own string for the file, so two sites with equal paths share no pointer.
// Tests that expect them to be equal therefore prove that the path's text is compared.
Value site(const char* file, Loc loc) {
    return Value::site({std::make_shared<const std::string>(file), loc});
}

// Builds an origin record as an ordinary map and leaves out the part that is not given: a null
// location or a null file adds no key. That lets a test offer half a record.
Value origin(Value loc, const char* file) {
    ArgMap m;
    if (!loc.is_null())
        m["loc"] = std::move(loc);
    if (file)
        m["file"] = Value::text(file);
    return Value::map(std::move(m));
}

Value loc_map(double line, double column, double offset) {
    return Value::map({{"line", Value::number(line)},
                       {"column", Value::number(column)},
                       {"offset", Value::number(offset)}});
}
} // namespace

// Whether a colour text is normalised depends on the key: fill, color, background and names ending
// in "color", even "xcolor", are treated as colours, while image_fill and label return their text
// unchanged. Text that is no colour also comes back as it was. A number reads without its unit, so
// 2.5 mm gives "2.5", and a measured text reads as its inner text.
TEST(TextAttr, ColourKeysAreNormalised) {
    ArgMap args{{"line_color", Value::text("#F00")},  {"color", Value::text("rgb(0, 0, 255)")},
                {"fill", Value::text("#abc")},        {"image_fill", Value::text("#abc")},
                {"label", Value::text("#abc")},       {"border_color", Value::text("not a colour")},
                {"xcolor", Value::text("#FFF")},      {"size", Value::number(2.5, "mm")},
                {"m", measured(Value::text("inner"))}};
    struct Case {
        const char* key;
        const char* fallback;
        std::string expected;
    };
    // The fallback follows the same rule as a stored value: for "background" it is normalised, for
    // "missing" it is returned as written.
    const Case cases[] = {
        {"line_color", "", normalize_color_text("#F00")},
        {"color", "", normalize_color_text("rgb(0, 0, 255)")},
        {"fill", "", normalize_color_text("#abc")},
        {"image_fill", "", "#abc"},
        {"label", "", "#abc"},
        {"border_color", "", "not a colour"},
        {"xcolor", "", normalize_color_text("#FFF")},
        {"background", "#FFFFFF", normalize_color_text("#FFFFFF")},
        {"missing", "#FFFFFF", "#FFFFFF"},
        {"size", "", "2.5"},
        {"m", "", "inner"},
    };
    // Fixes one result as a literal. The expectations above are computed with
    // normalize_color_text, so they would still hold if both sides stopped normalising.
    EXPECT_EQ(normalize_color_text("#F00"), "#ff0000");
    for (const auto& c : cases)
        EXPECT_EQ(get_text_attr(args, c.key, c.fallback), c.expected) << c.key;
}

TEST(TypedAttrs, NumbersBoolsAndLists) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ArgMap args{{"size", Value::number(12, "pt")},
                {"m", measured(Value::number(4))},
                {"flag", Value::boolean(true)},
                {"one", Value::number(1)},
                {"mflag", measured(Value::boolean(true))},
                {"list", Value::list({Value::number(1), Value::text("a"), measured(Value::number(3))})},
                {"mlist", measured(Value::list({Value::number(7)}))},
                {"text", Value::text("x")}};
    // Only the number is returned and the unit is dropped, so 12 pt reads as 12. A caller who
    // needs a real length has to convert it with length_to_mm.
    EXPECT_EQ(get_number_attr(args, "size", 0), 12);
    EXPECT_EQ(get_number_attr(args, "m", 0), 4);
    // A value of the wrong kind gives the fallback, just as an absent key does, so the caller
    // cannot tell the two apart.
    EXPECT_EQ(get_number_attr(args, "text", -1), -1);
    EXPECT_EQ(get_number_attr(args, "absent", 9), 9);

    EXPECT_TRUE(get_bool_attr(args, "flag", false));
    // The number 1 does not count as true, and unlike numbers and lists a measured boolean is not
    // unwrapped. In both cases the fallback false is returned.
    EXPECT_FALSE(get_bool_attr(args, "one", false));
    EXPECT_FALSE(get_bool_attr(args, "mflag", false));
    EXPECT_TRUE(get_bool_attr(args, "absent", true));

    auto nums = get_number_list_attr(args, "list");
    ASSERT_EQ(nums.size(), 3u);
    EXPECT_EQ(nums[0], 1);
    // An item that is no number becomes NaN instead of being dropped, so the later items keep
    // their positions and the 3 is still at index 2.
    EXPECT_TRUE(std::isnan(nums[1]));
    EXPECT_EQ(nums[2], 3);
    EXPECT_EQ(get_number_list_attr(args, "mlist"), std::vector<double>{7});
    EXPECT_TRUE(get_number_list_attr(args, "text").empty());
    (void)nan;

    EXPECT_EQ(get_list_attr(args, "list").size(), 3u);
    EXPECT_EQ(get_list_attr(args, "mlist").size(), 1u);
    EXPECT_TRUE(get_list_attr(args, "text").empty());
    EXPECT_TRUE(get_list_attr(args, "absent").empty());

    const Value* found = find_attr(args, "m");
    ASSERT_NE(found, nullptr);
    // find_attr hands back the stored value with its measured wrapper, where the typed getters
    // above look inside it.
    EXPECT_TRUE(found->is_measured());
    EXPECT_EQ(find_attr(args, "absent"), nullptr);
}

// Inserting under a key already in use replaces the value and returns the old one, so the map
// still has one entry. An empty result means that the key was new or, for removal, that there was
// nothing to remove.
TEST(TypedAttrs, InsertAndRemove) {
    ArgMap args;
    EXPECT_FALSE(insert_attr(args, "a", Value::number(1)).has_value());
    auto old = insert_attr(args, "a", Value::number(2));
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->as_number().value, 1);
    EXPECT_EQ(args.size(), 1u);
    EXPECT_EQ(args.at("a").as_number().value, 2);
    auto removed = remove_attr(args, "a");
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->as_number().value, 2);
    EXPECT_TRUE(args.empty());
    EXPECT_FALSE(remove_attr(args, "a").has_value());
}

// The default unit applies only to bare numbers: 2 with "cm" is 20 mm, while 3 mm stays 3. Pixels
// depend on the resolution, so 300 px at 300 dpi is one inch, 25.4 mm, and a bare 2 read as px at
// 48 dpi is 2 * 25.4 / 48, about 1.058 mm. An angle, a bare number without a default unit and the
// text "2mm" have no length, and the result is empty rather than zero.
TEST(Lengths, ToMillimetres) {
    struct Case {
        Value v;
        const char* default_unit;
        double dpi;
        std::optional<double> mm;
    };
    std::vector<Case> cases = {
        {Value::number(1, "in"), "mm", 96, 25.4},         {Value::number(1, "inch"), "mm", 96, 25.4},
        {Value::number(72, "pt"), "mm", 96, 25.4},        {Value::number(96, "px"), "mm", 96, 25.4},
        {Value::number(300, "px"), "mm", 300, 25.4},      {Value::number(2), "cm", 96, 20},
        {Value::number(2), "px", 48, 2 * 25.4 / 48},      {Value::number(3, "mm"), "cm", 96, 3},
        {measured(Value::number(1, "cm")), "mm", 96, 10}, {Value::number(2, "deg"), "mm", 96, std::nullopt},
        {Value::number(2), "", 96, std::nullopt},         {Value::text("2mm"), "mm", 96, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = length_to_mm(c.v, c.default_unit, c.dpi);
        // An ASSERT, because the comparison below dereferences the expected value and needs both
        // sides to be present.
        ASSERT_EQ(got.has_value(), c.mm.has_value()) << debug_text(c.v);
        if (got) {
            EXPECT_NEAR(*got, *c.mm, 1e-12) << debug_text(c.v);
        }
    }
    Value mm = new_mm_length(4.5);
    EXPECT_EQ(mm.as_number().value, 4.5);
    EXPECT_EQ(mm.as_number().unit, "mm");
}

TEST(Relocation, MovesDiagnosticsToTheRecordedCall) {
    const Diagnostic base = new_diagnostic("E_ARG", "bad", "/lib/x.qui", Loc{9, 9, 99});
    struct Case {
        const char* name;
        std::optional<Value> origin;
        std::string file;
        Loc loc;
    };
    std::vector<Case> cases = {
        {"absent", std::nullopt, "/lib/x.qui", Loc{9, 9, 99}},
        {"full", origin(loc_map(2, 3, 14), "/doc/a.qui"), "/doc/a.qui", Loc{2, 3, 14}},
        {"fractional line keeps position", origin(loc_map(2.5, 3, 14), "/doc/a.qui"), "/doc/a.qui",
         Loc{9, 9, 99}},
        {"only file", origin(Value(), "/doc/b.qui"), "/doc/b.qui", Loc{9, 9, 99}},
        {"dict is not a record", Value::dict(Dict{{"file", Value::text("/doc/c.qui")}}), "/lib/x.qui",
         Loc{9, 9, 99}},
        {"empty map", Value::map({}), "/lib/x.qui", Loc{9, 9, 99}},
        {"text", Value::text("/doc/d.qui"), "/lib/x.qui", Loc{9, 9, 99}},
        {"site", site("/doc/e.qui", Loc{5, 2, 40}), "/doc/e.qui", Loc{5, 2, 40}},
    };
    for (const auto& c : cases) {
        // A null pointer stands for a call without a recorded origin and leaves the diagnostic as
        // it was.
        Diagnostic d = relocate_diagnostic_to_origin(base, c.origin ? &*c.origin : nullptr);
        EXPECT_EQ(d.file, c.file) << c.name;
        EXPECT_EQ(d.loc, c.loc) << c.name;
        EXPECT_EQ(d.code, "E_ARG");
        EXPECT_EQ(d.message, "bad");
    }

    ArgMap args{{"__call_origin", origin(loc_map(4, 1, 30), "/doc/p.qui")}};
    // The plot variant looks up "__call_origin" in the arguments itself and moves only the E_PLOT
    // diagnostic; the E_ARG one keeps its place. Without that key nothing moves.
    Diagnostic plot = relocate_plot_diagnostic(new_diagnostic("E_PLOT", "m", "/lib/x.qui", Loc{}), args);
    Diagnostic other = relocate_plot_diagnostic(new_diagnostic("E_ARG", "m", "/lib/x.qui", Loc{}), args);
    EXPECT_EQ(plot.file, "/doc/p.qui");
    EXPECT_EQ(plot.loc, (Loc{4, 1, 30}));
    EXPECT_EQ(other.file, "/lib/x.qui");
    EXPECT_EQ(relocate_plot_diagnostic(new_diagnostic("E_PLOT", "m", "f", Loc{}), ArgMap{}).file, "f");
}

TEST(JsonGetStr, ReadsOnlyStringEntriesOfObjects) {
    nlohmann::json j = {{"kind", "rect"}, {"n", 3}};
    EXPECT_EQ(json_get_str_or(j, "kind", "d"), "rect");
    EXPECT_EQ(json_get_str_or(j, "n", "d"), "d");
    EXPECT_EQ(json_get_str_or(j, "missing", "d"), "d");
    // An array that contains the word "kind" is still not an object with such a key, so the
    // default is returned instead of an error.
    EXPECT_EQ(json_get_str_or(nlohmann::json::array({"kind"}), "kind", "d"), "d");
}

// The filter may err in one direction only. Letting an absent key through costs a lookup that
// finds nothing, but turning away a held key would make an argument vanish, so may_hold must be
// true for each key in the map. The keys cover the empty name, non-ASCII text and names with a
// common beginning.
TEST(ArgKeyFilter, NeverHidesAHeldKey) {
    ArgMap args;
    for (std::string_view key : {"", "x", "fill", "size", "line_width", "border_miter_limit", "__call_origin",
                                 "__arg_locations", "标签", "label_font_size"})
        insert_attr(args, std::string(key), Value::number(1));
    // Built after the last insert, so that it covers all the keys in the map.
    const ArgKeyFilter keys(args);
    for (const auto& [key, value] : args) {
        EXPECT_TRUE(keys.may_hold(key)) << key;
        // Compares addresses: the filtered lookup must return the very entry stored in the map,
        // not an equal copy.
        EXPECT_EQ(find_attr(args, keys, key), &value) << key;
    }
    // Absent names read as absent whether or not the filter lets them through to the lookup.
    for (std::string_view absent : {"y", "line_dash", "tick_labels", "cmap", "fil", "sizes", "label"})
        EXPECT_EQ(find_attr(args, keys, absent), nullptr) << absent;
    EXPECT_FALSE(ArgKeyFilter(ArgMap{}).may_hold("fill"));
}

// A true answer promises that both values read alike, but a false one does not prove that they
// differ. Equal colours held apart, an object compared with itself, two measured values and lists
// nested too deeply all answer false, so callers must treat false as "not known to be the same".
// Numbers are told apart more finely than by ==: 0.0 and -0.0 differ, while two NaNs with the same
// bits match.
TEST(SameValue, OnlyValuesThatReadAlike) {
    const Value shared_list = Value::list({Value::number(1, "mm")});
    const Value colour = Value::color(std::make_shared<const Color>(Color{}));
    const Value object = Value::object(make_object_ref(Object{}));
    // Wraps a number in the given number of lists, to test both sides of the depth limit:
    // kMaxSameValueDepth levels still compare as the same, one more does not.
    auto nested = [](int levels) {
        Value v = Value::number(1);
        for (int i = 0; i < levels; ++i)
            v = Value::list({v});
        return v;
    };
    struct Case {
        const char* what;
        Value a, b;
        bool same;
    };
    const Case cases[] = {
        {"null", Value(), Value(), true},
        {"number and unit", Value::number(2, "mm"), Value::number(2, "mm"), true},
        {"another unit", Value::number(2, "mm"), Value::number(2, "pt"), false},
        {"unitless", Value::number(2, "mm"), Value::number(2), false},
        {"zero signs", Value::number(0.0), Value::number(-0.0), false},
        {"NaN bits", Value::number(std::nan("")), Value::number(std::nan("")), true},
        {"number and bool", Value::number(1), Value::boolean(true), false},
        {"bools", Value::boolean(false), Value::boolean(false), true},
        {"texts", Value::text("#3366cc"), Value::text("#3366cc"), true},
        {"raw mark", Value::text("a"), Value::text("a", true), false},
        {"lists item by item", Value::list({Value::number(1, "mm"), Value::text("x")}),
         Value::list({Value::number(1, "mm"), Value::text("x")}), true},
        {"list lengths", Value::list({Value::number(1)}), Value::list({Value::number(1), Value::number(1)}),
         false},
        {"one payload", shared_list, shared_list, true},
        {"maps entry by entry", Value::map({{"a", Value::number(1)}, {"b", Value::list()}}),
         Value::map({{"a", Value::number(1)}, {"b", Value::list()}}), true},
        {"map keys", Value::map({{"a", Value::number(1)}}), Value::map({{"b", Value::number(1)}}), false},
        {"one colour", colour, colour, true},
        {"equal colours apart", colour, Value::color(std::make_shared<const Color>(Color{})), false},
        {"one object", object, object, false},
        {"shallow nesting", nested(kMaxSameValueDepth), nested(kMaxSameValueDepth), true},
        {"deep nesting", nested(kMaxSameValueDepth + 1), nested(kMaxSameValueDepth + 1), false},
        {"measured", measured(Value::number(1)), measured(Value::number(1)), false},
    };
    for (const Case& c : cases) {
        // Compared in both directions, since the answer must not depend on which value comes
        // first.
        EXPECT_EQ(same_value(c.a, c.b), c.same) << c.what;
        EXPECT_EQ(same_value(c.b, c.a), c.same) << c.what;
    }
    const ArgMap args{{"size", Value::list({Value::number(1, "mm"), Value::number(1, "mm")})},
                      {"fill", Value::text("#3366cc")}};
    ArgMap more = args;
    EXPECT_TRUE(same_arg_map(args, more));
    // One extra key makes the maps differ from either side, so a check that only looked up the
    // first map's keys in the second would fail here.
    insert_attr(more, "class", Value::text("a"));
    EXPECT_FALSE(same_arg_map(args, more));
    EXPECT_FALSE(same_arg_map(more, args));
}

// A call's places are kept as Site values; everything that reads them sees the location record they stand
// for, and an argument's place is found through the call's `__arg_locations`.
TEST(Sites, ReadAsTheirLocationRecords) {
    const Loc at{3, 7, 52};
    const Value plain = site("/doc/a.qui", at);
    const Value record = location_record("/doc/a.qui", at);
    EXPECT_EQ(value_to_json(plain), value_to_json(record));
    EXPECT_EQ(debug_text(plain), debug_text(record));
    EXPECT_EQ(expanded_value_size(plain), expanded_value_size(record));
    EXPECT_TRUE(same_value(expand_site(plain), record));
    EXPECT_TRUE(same_value(expand_site(record), record)); // any other value stays as it is

    EXPECT_TRUE(same_value(plain, site("/doc/a.qui", at))); // equal content, separate files
    EXPECT_FALSE(same_value(plain, site("/doc/b.qui", at)));
    EXPECT_FALSE(same_value(plain, site("/doc/a.qui", Loc{3, 8, 53})));
    // A site and the record it stands for are different kinds, so they compare as equal only after
    // expand_site has turned the site into a record.
    EXPECT_FALSE(same_value(plain, record));

    // Places are keyed by argument name, and "_0" holds the place of the first positional
    // argument.
    ArgMap call{{"__arg_locations", Value::map({{"_0", site("/doc/a.qui", Loc{1, 6, 5})},
                                                {"size", site("/doc/a.qui", Loc{1, 17, 16})}})}};
    const Diagnostic base = new_diagnostic("E_ARG", "bad", "/lib/x.qui", Loc{9, 9, 99});
    Diagnostic named = relocate_diagnostic_to_argument(base, call, "size");
    // "fill" has no place of its own, so the index 0 leads to "_0" and position 1:6. The next call
    // gives no index, finds nothing and leaves the diagnostic where it was.
    Diagnostic positional = relocate_diagnostic_to_argument(base, call, "fill", 0);
    Diagnostic unknown = relocate_diagnostic_to_argument(base, call, "fill");
    EXPECT_EQ(named.loc, (Loc{1, 17, 16}));
    EXPECT_EQ(named.file, "/doc/a.qui");
    EXPECT_EQ(positional.loc, (Loc{1, 6, 5}));
    EXPECT_EQ(unknown.loc, base.loc);
    EXPECT_EQ(unknown.file, base.file);
}

// The evaluator keeps a call's argument places as one ArgSites record; every reader sees the Map of sites it
// stands for: JSON, debug text, size, equality, and the place of one argument.
TEST(Sites, ArgumentSitesReadAsTheirMap) {
    auto file = std::make_shared<const std::string>("/doc/a.qui");
    // Makes a new record on each call, so two results with the same size_at are equal in content
    // but are separate objects. The size location is the one thing that varies, which is what the
    // unequal case below relies on.
    auto make = [&](Loc size_at) {
        auto sites = std::make_shared<ArgSites>();
        sites->call = SiteValue{file, Loc{1, 1, 0}};
        // "_0" is also written as a name after the positional argument: the later entry is the one read.
        sites->arguments = {{"_0", Loc{1, 6, 5}}, {"size", size_at}, {"_0", Loc{1, 30, 29}}};
        return sites;
    };
    const auto sites = make(Loc{1, 17, 16});
    const Value compact = Value::arg_sites(sites);
    // The map that the compact record must read as. It has one "_0" entry, at 1:30, because the
    // earlier place at 1:6 is overridden by the later entry.
    const Value map = Value::map(
        {{"_0", site("/doc/a.qui", Loc{1, 30, 29})}, {"size", site("/doc/a.qui", Loc{1, 17, 16})}});
    EXPECT_EQ(value_to_json(compact), value_to_json(map));
    EXPECT_EQ(debug_text(compact), debug_text(map));
    EXPECT_EQ(expanded_value_size(compact), expanded_value_size(map));
    EXPECT_TRUE(same_value(expand_arg_sites(compact), map));
    EXPECT_TRUE(same_value(compact, Value::arg_sites(make(Loc{1, 17, 16})))); // equal content
    EXPECT_FALSE(same_value(compact, Value::arg_sites(make(Loc{1, 18, 17}))));

    // The call's own place shares the record.
    const Value origin = Value::site(std::shared_ptr<const SiteValue>(sites, &sites->call));
    // The shared_ptr behind this value points at the call field but shares ownership of the whole
    // ArgSites, so the record stays alive as long as the origin value does, without copying the
    // place.
    EXPECT_EQ(value_to_json(origin), value_to_json(location_record("/doc/a.qui", Loc{1, 1, 0})));

    // Runs the same lookups on the compact form and on the map, so a reader that handles just one
    // of them fails.
    for (const Value& locations : {compact, map}) {
        const ArgMap call{{"__arg_locations", locations}};
        std::optional<Value> size = find_argument_location(call, "size");
        ASSERT_TRUE(size.has_value());
        EXPECT_TRUE(same_value(*size, site("/doc/a.qui", Loc{1, 17, 16})));
        EXPECT_FALSE(find_argument_location(call, "fill").has_value());
        const Diagnostic base = new_diagnostic("E_ARG", "bad", "/lib/x.qui", Loc{9, 9, 99});
        // Index 0 must lead to 1:30 in both forms; 1:6 would mean that the compact form was
        // searched from the front and stopped at the first "_0".
        EXPECT_EQ(relocate_diagnostic_to_argument(base, call, "fill", 0).loc, (Loc{1, 30, 29}));
        EXPECT_EQ(relocate_diagnostic_to_argument(base, call, "fill").loc, base.loc);
    }
    // A call without recorded places gives an empty result, the same as an argument that is not
    // listed.
    EXPECT_FALSE(find_argument_location(ArgMap{}, "size").has_value());
}
