// The embedded built-in catalog: its shape, its counts and the lookups over it.

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine/api_catalog.hpp"

namespace {

using nlohmann::json;
using quivane::core::api_catalog;
using quivane::core::api_entries;
using quivane::core::find_api_entry;
using quivane::core::find_api_parameter;

// Returns pointers into the parsed catalog instead of copies. They stay usable because the catalog
// is parsed once and handed out by reference.
std::vector<const json*> all_parameters() {
    std::vector<const json*> out;
    for (const auto& entry : api_entries())
        for (const auto& param : entry.at("parameters"))
            out.push_back(&param);
    return out;
}

// get<std::string>() throws on an element that is not a string, so a mistyped list fails the test
// instead of being shortened silently.
std::vector<std::string> texts(const json& array) {
    std::vector<std::string> out;
    for (const auto& element : array)
        out.push_back(element.get<std::string>());
    return out;
}

// A missing member, one of another type and an empty text all come back as "". The documentation
// test can thus cover the three cases with one check for emptiness, without an exception ending
// the loop.
std::string text_member(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

TEST(ApiCatalog, EntriesInOrderWithTheirParameterCounts) {
    // Pairs of entry name and number of parameters, in catalog order. Adding, moving or extending
    // a built-in means changing this list; the counts add up to the total of 1151 that the next
    // test expects, so both have to be changed together.
    const std::vector<std::pair<std::string, std::size_t>> expected{{"canvas", 13},
                                                                    {"image", 15},
                                                                    {"text", 23},
                                                                    {"span", 7},
                                                                    {"formula", 18},
                                                                    {"rect", 16},
                                                                    {"ellipse", 13},
                                                                    {"line", 18},
                                                                    {"group", 19},
                                                                    {"path", 17},
                                                                    {"polygon", 13},
                                                                    {"polyline", 17},
                                                                    {"arc", 19},
                                                                    {"sector", 15},
                                                                    {"star", 16},
                                                                    {"ring", 14},
                                                                    {"box", 2},
                                                                    {"instance.data", 8},
                                                                    {"instance.axis", 2},
                                                                    {"add", 37},
                                                                    {"fuse", 16},
                                                                    {"linear_gradient", 3},
                                                                    {"radial_gradient", 3},
                                                                    {"hatch", 6},
                                                                    {"image_fill", 2},
                                                                    {"table", 1},
                                                                    {"array", 1},
                                                                    {"plot", 38},
                                                                    {"axis", 55},
                                                                    {"plot_style", 21},
                                                                    {"color_scale", 9},
                                                                    {"legend", 22},
                                                                    {"colorbar", 27},
                                                                    {"plot.add_axis", 4},
                                                                    {"plot.line", 34},
                                                                    {"plot.scatter", 25},
                                                                    {"plot.errorbar", 35},
                                                                    {"plot.band", 33},
                                                                    {"plot.hline", 27},
                                                                    {"plot.vline", 27},
                                                                    {"plot.bar", 37},
                                                                    {"plot.step", 29},
                                                                    {"plot.area", 32},
                                                                    {"plot.hist", 35},
                                                                    {"plot.boxplot", 42},
                                                                    {"plot.violin", 33},
                                                                    {"plot.ecdf", 28},
                                                                    {"plot.heatmap", 28},
                                                                    {"plot.contour", 35},
                                                                    {"plot.contourf", 36},
                                                                    {"range", 3},
                                                                    {"len", 1},
                                                                    {"append", 2},
                                                                    {"str", 1},
                                                                    {"abs", 1},
                                                                    {"min", 1},
                                                                    {"max", 1},
                                                                    {"move_to", 2},
                                                                    {"line_to", 2},
                                                                    {"quad_to", 4},
                                                                    {"cubic_to", 6},
                                                                    {"arc_to", 7},
                                                                    {"close", 0},
                                                                    {"plot.legend", 22},
                                                                    {"plot.colorbar", 27},
                                                                    {"ray", 2},
                                                                    {"path.at", 3},
                                                                    {"path.nearest", 1},
                                                                    {"path.extrema", 1},
                                                                    {"path.inflections", 0},
                                                                    {"path.corners", 0},
                                                                    {"path.intersections", 1},
                                                                    {"path.between", 3},
                                                                    {"path.in_space", 1},
                                                                    {"anchor.with_side", 1},
                                                                    {"head", 6},
                                                                    {"rgb", 4},
                                                                    {"hsv", 4},
                                                                    {"oklch", 4},
                                                                    {"dict", 1},
                                                                    {"enumerate", 2},
                                                                    {"zip", 1},
                                                                    {"cmap", 1},
                                                                    {"cmap_names", 2},
                                                                    {"palette", 2},
                                                                    {"dict.keys", 0},
                                                                    {"dict.values", 0},
                                                                    {"dict.items", 0},
                                                                    {"dict.get", 2},
                                                                    {"dict.update", 1},
                                                                    {"cmap.sample", 1},
                                                                    {"cmap.colors", 1},
                                                                    {"cmap.reversed", 0}};
    const json& api = api_entries();
    // An ASSERT, because the loop indexes the constant array by position, and operator[] on a
    // constant JSON array does not check its bounds.
    ASSERT_EQ(api.size(), 93u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(api[i].at("name"), expected[i].first);
        EXPECT_EQ(api[i].at("parameters").size(), expected[i].second);
        // Parameter names are unique within an entry.
        std::set<std::string> names;
        // insert() reports false in `second` for a name already seen. Uniqueness is needed because
        // the parameter index keeps one parameter per name; a second one of the same name could
        // not be found.
        for (const auto& p : api[i].at("parameters"))
            EXPECT_TRUE(names.insert(p.at("name").get<std::string>()).second);
    }
}

TEST(ApiCatalog, ParameterTotalsAndUnitClasses) {
    auto params = all_parameters();
    // Each parameter is counted once per entry that has it, so a name used by many built-ins
    // counts many times here and once in `names`, which holds 230.
    EXPECT_EQ(params.size(), 1151u);
    std::set<std::string> names;
    std::map<std::string, int> units;
    std::set<std::string> pt_names;
    for (const json* p : params) {
        names.insert(p->at("name").get<std::string>());
        // at() throws when the member is missing, so this line also demands a unit class from each
        // parameter, "none" included. The expected counts below add up to 1151 again.
        ++units[p->at("unit").get<std::string>()];
        // These are the names whose bare numbers the call check turns into millimetres. Giving a
        // parameter the class "pt" changes what existing documents draw, so a new name has to be
        // entered in the expected set deliberately.
        if (p->at("unit") == "pt")
            pt_names.insert(p->at("name").get<std::string>());
    }
    EXPECT_EQ(names.size(), 230u);
    EXPECT_EQ(units, (std::map<std::string, int>{{"none", 891},
                                                 {"pt", 151},
                                                 {"geometry", 95},
                                                 {"scalar", 6},
                                                 {"deg", 4},
                                                 {"data", 3},
                                                 {"angle", 1}}));
    EXPECT_EQ(pt_names, (std::set<std::string>{
                            "font_size", "line_height", "tick_font_size", "label_font_size", "border_width",
                            "border_dash", "border_dash_offset", "line_width", "line_dash",
                            "line_dash_offset", "grid_line_width", "hatch_width", "marker_border_width",
                            "median_line_width", "outlier_border_width", "whisker_line_width"}));
    // Unit classes that depend on the entry.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"move_to", "x", "geometry"},
        {"plot.line", "x", "none"},
        {"arc", "radius", "geometry"},
        {"radial_gradient", "radius", "scalar"},
        {"line", "angle", "deg"},
        {"hatch", "angle", "none"},
        {"arc_to", "rotation", "deg"},
        {"star", "rotation", "none"},
        {"oklch", "h", "deg"},
        {"plot.bar", "data_width", "data"},
        {"plot.bar", "angle_width", "angle"}};
    // The class belongs to the pair of entry and parameter, not to the name: `x` is a geometry
    // length for `move_to` and plain data for `plot.line`. Code that keyed units by parameter name
    // alone would get these wrong.
    for (const auto& [entry, param, unit] : cases) {
        SCOPED_TRACE(entry + "." + param);
        const json* e = find_api_entry(entry);
        // Stops before the pointer is dereferenced on the next line: an unknown entry is answered
        // with a null pointer.
        ASSERT_NE(e, nullptr);
        const json* p = find_api_parameter(*e, param);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->at("unit"), unit);
    }
}

// Counts the members that an entry or parameter may leave out. A member dropped by accident would
// not break a lookup, so these totals are what makes such a loss visible.
TEST(ApiCatalog, OptionalMembersAppearWhereExpected) {
    int values = 0, defaults = 0, examples = 0;
    std::vector<std::string> default_from;
    for (const auto& entry : api_entries()) {
        for (const auto& p : entry.at("parameters")) {
            // contains() gives a bool, which adds 0 or 1. Presence is what counts, so an empty
            // list of values or a default of null would be included.
            values += p.contains("values");
            defaults += p.contains("default");
            examples += p.contains("example");
            // Such a parameter takes its default from another parameter of the same call. Each is
            // written as entry.parameter=source in catalog order, for example
            // `line.start_cap=line_cap`; the source differs for `path`, whose outline is described
            // by border names.
            if (p.contains("defaultFrom"))
                default_from.push_back(entry.at("name").get<std::string>() + "." +
                                       p.at("name").get<std::string>() + "=" +
                                       p.at("defaultFrom").get<std::string>());
        }
    }
    EXPECT_EQ(values, 211);
    EXPECT_EQ(defaults, 625); // star and ring have no default inner radius: it is required
    EXPECT_EQ(examples, 59);
    EXPECT_EQ(default_from,
              (std::vector<std::string>{"line.start_cap=line_cap", "line.end_cap=line_cap",
                                        "path.start_cap=border_cap", "path.end_cap=border_cap",
                                        "polyline.start_cap=line_cap", "polyline.end_cap=line_cap",
                                        "arc.start_cap=line_cap", "arc.end_cap=line_cap"}));

    int positional = 0, required = 0, return_type = 0;
    std::vector<std::string> geometry_methods, categories, variadic;
    for (const auto& entry : api_entries()) {
        const std::string name = entry.at("name");
        positional += entry.contains("positional");
        required += entry.contains("required");
        return_type += entry.contains("returnType");
        // value() treats a missing member as false, so only the entries that set the flag need to
        // carry it.
        if (entry.value("geometryMethod", false))
            geometry_methods.push_back(name);
        if (entry.contains("category"))
            categories.push_back(name + ":" + entry.at("category").get<std::string>());
        if (entry.value("variadic", false))
            variadic.push_back(name);
    }
    // Here too an empty list counts, as the member of `dict` does: it is present and holds
    // nothing.
    EXPECT_EQ(positional, 47);
    EXPECT_EQ(required, 54);
    EXPECT_EQ(return_type, 15);
    // All of these are dotted names, listed in catalog order. The prefix is the one that the
    // geometry types name in their "methodPrefix" member.
    EXPECT_EQ(geometry_methods,
              (std::vector<std::string>{"path.at", "path.nearest", "path.extrema", "path.inflections",
                                        "path.corners", "path.intersections", "path.between", "path.in_space",
                                        "anchor.with_side"}));
    EXPECT_EQ(categories,
              (std::vector<std::string>{"head:geometry", "rgb:color", "hsv:color", "oklch:color"}));
    EXPECT_EQ(variadic, std::vector<std::string>{"zip"});
}

// Type texts follow one rule: enumerated parameters are "enum" (`frame` says "enum | boolean", the placement
// anchor of `add` names its selector form, and the enumerations that their consumers check — end caps, polar
// options, sides and placements — are "value"), colours "color", fills and backgrounds "paint", point and
// geometry lengths "length". The call-time argument checks act on "enum", "color", "paint" and "color[]".
TEST(ApiCatalog, TypeTextsFollowTheRule) {
    // Counts the type texts exactly as written, so a difference in spacing makes a separate entry:
    // "(length, length)" occurs 11 times and "(length,length)" once. Changing only the spacing of
    // a type therefore changes two counts.
    std::map<std::string, int> types;
    for (const json* p : all_parameters())
        ++types[p->at("type").get<std::string>()];
    const std::map<std::string, int> expected{{"value", 213},
                                              {"length", 175},
                                              {"enum", 156},
                                              {"number", 124},
                                              {"color", 79},
                                              {"axis | number[]", 62},
                                              {"string", 53},
                                              {"length[]", 39},
                                              {"paint", 33},
                                              {"boolean", 28},
                                              {"number[]", 21},
                                              {"string | text | formula", 21},
                                              {"number | number[]", 18},
                                              {"length | length[]", 16},
                                              {"(length, length)", 11},
                                              {"angle", 11},
                                              {"string | string[]", 9},
                                              {"integer | string", 8},
                                              {"head", 8},
                                              {"(length | auto, length | auto)", 7},
                                              {"integer", 5},
                                              {"plot_style", 5},
                                              {"axis", 4},
                                              {"string | color[] | cmap", 4},
                                              {"number[][]", 3},
                                              {"box", 2},
                                              {"(number, number)", 2},
                                              {"(number, color, number?)[]", 2},
                                              {"(number, number)[]", 2},
                                              {"plot-layer[]", 2},
                                              {"enum | boolean", 2},
                                              {"number | number[] | (number[], number[])", 2},
                                              {"anchor | (length, length)", 2},
                                              {"path_anchor", 2},
                                              {"integer | null", 2},
                                              {"(span | formula)[]", 1},
                                              {"path-command[]", 1},
                                              {"anchor name | self selector", 1},
                                              {"anchor", 1},
                                              {"(length, length, length, length)", 1},
                                              {"number | enum", 1},
                                              {"string[]", 1},
                                              {"(string | text | formula)[]", 1},
                                              {"number[] | auto", 1},
                                              {"\"auto\" | number[]", 1},
                                              {"color[]", 1},
                                              {"integer | number[]", 1},
                                              {"ray", 1},
                                              {"(length,length)", 1},
                                              {"iterable", 1},
                                              {"iterable...", 1},
                                              {"string | null", 1},
                                              {"dict", 1}};
    EXPECT_EQ(types, expected);

    for (const auto& entry : api_entries()) {
        for (const auto& p : entry.at("parameters")) {
            SCOPED_TRACE(entry.at("name").get<std::string>() + "." + p.at("name").get<std::string>());
            const std::string type = p.at("type");
            // This direction has no exception: a parameter typed "enum" must list its words, since
            // there would be nothing to compare an argument with. The opposite direction, from
            // values to the type, follows below and has exceptions.
            if (type == "enum")
                EXPECT_TRUE(p.contains("values"));
            // Matched by parameter name in whatever entry it occurs. A name added to this set must
            // then be typed "value" in each entry where it carries values.
            static const std::set<std::string> consumer_checked{
                "start_cap", "end_cap", "wrap", "interpolation", "orientation", "position", "side", "origin"};
            // theta_zero takes an angle or a compass word.
            if (p.contains("values") && p.at("name") != "frame" && p.at("name") != "anchor" &&
                p.at("name") != "theta_zero")
                EXPECT_EQ(type, consumer_checked.count(p.at("name")) ? "value" : "enum");
            // Ties the unit class to the type text: a parameter measured in points or in canvas
            // units has to mention a length. Searching for the word also accepts arrays, pairs and
            // alternatives such as "length | length[]".
            if ((p.at("unit") == "pt" || p.at("unit") == "geometry") && p.at("name") != "plot_area")
                EXPECT_NE(type.find("length"), std::string::npos);
            const std::string name = p.at("name");
            // The size test comes first because size() - 5 is unsigned and would wrap around for a
            // shorter name. For "border_color", 12 characters long, the comparison starts at
            // position 7 and matches; "colors" does not match, as its last five letters are
            // "olors".
            if (name.size() >= 5 && name.compare(name.size() - 5, 5, "color") == 0)
                EXPECT_EQ(type, "color");
        }
    }
    // These spot checks name single parameters, since the totals above would not notice two
    // parameters that had exchanged their types.
    EXPECT_EQ(find_api_parameter(*find_api_entry("rect"), "fill")->at("type"), "paint");
    EXPECT_EQ(find_api_parameter(*find_api_entry("canvas"), "background")->at("type"), "paint");
    EXPECT_EQ(find_api_parameter(*find_api_entry("plot_style"), "colors")->at("type"), "color[]");
    // The `frame` of `plot` accepts words only, unlike the parameters of that name whose type also
    // allows a boolean.
    EXPECT_EQ(find_api_parameter(*find_api_entry("plot"), "frame")->at("type"), "enum");
    // wrap of a path's `between` is a switch, not the polar layers' words of the same name.
    EXPECT_EQ(find_api_parameter(*find_api_entry("path.between"), "wrap")->at("type"), "boolean");
}

TEST(ApiCatalog, EnumerationsAndTheirDescriptions) {
    const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> cases{
        {"canvas", "unit", {"mm", "cm", "in", "inch", "pt", "px"}},
        {"instance.axis", "anchor", {"start", "center", "end"}},
        {"formula", "math_font", {"ruvur-eduva", "mathjax-newcm", "mathjax-tex"}},
        {"legend",
         "position",
         {"top_left", "top_center", "top_right", "middle_left", "center", "middle_right", "bottom_left",
          "bottom_center", "bottom_right"}},
        {"colorbar", "position", {"left", "right", "top", "bottom"}},
        {"plot.add_axis", "side", {"left", "right", "top", "bottom"}},
        {"anchor.with_side", "side", {"incoming", "outgoing"}},
        {"plot.heatmap", "origin", {"lower", "upper"}},
        {"plot.violin", "wrap", {"shortest", "raw"}},
        {"add", "border_style", {"none", "solid", "dashed", "dotted", "dash_dot", "double", "triple"}},
    };
    // The vectors are compared element by element, so the order of the words is fixed as well as
    // the set. Reordering an enumeration counts as a change.
    for (const auto& [entry, param, values] : cases) {
        SCOPED_TRACE(entry + "." + param);
        const json* p = find_api_parameter(*find_api_entry(entry), param);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(texts(p->at("values")), values);
    }
    // The list is long, so its length and two positions are checked instead of all words. The
    // ASSERT on the size protects the index 19 below.
    auto add_anchor = texts(find_api_parameter(*find_api_entry("add"), "anchor")->at("values"));
    ASSERT_EQ(add_anchor.size(), 20u);
    EXPECT_EQ(add_anchor[9], "start");
    EXPECT_EQ(add_anchor[19], "plot_bottom_right");
    // Parameters of the same name elsewhere carry no enumeration.
    EXPECT_FALSE(find_api_parameter(*find_api_entry("legend"), "frame")->contains("values"));
    EXPECT_FALSE(find_api_parameter(*find_api_entry("legend"), "style")->contains("values"));
    EXPECT_FALSE(find_api_parameter(*find_api_entry("plot.boxplot"), "position")->contains("values"));

    // A reference into the catalog, not a copy, used for the several members read below.
    const json& unit = *find_api_parameter(*find_api_entry("canvas"), "unit");
    EXPECT_EQ(unit.at("valueDescriptions").at("mm").at("en"), "Millimeters");
    EXPECT_EQ(unit.at("valueDescriptions").at("px").at("en"), "Layout pixels converted using layout_dpi");
    EXPECT_EQ(unit.at("default"), "mm");
    // The example is stored as it would be written in a document, with its quotes, while the
    // default is stored as the bare word. Whatever displays them must not treat the two alike.
    EXPECT_EQ(unit.at("example"), "\"cm\"");
    // A canvas without a background draws none: the hover and the reference must not promise white, and the
    // default they state is a value that can be written.
    EXPECT_EQ(find_api_parameter(*find_api_entry("canvas"), "background")->at("default"), "none");

    for (const json* p : all_parameters()) {
        if (!p->contains("values"))
            continue;
        SCOPED_TRACE(p->at("name").get<std::string>());
        const json& descriptions = p->at("valueDescriptions");
        // Equal sizes together with the lookup of each word below leave no room for a description
        // of a word that does not exist, as long as no word is listed twice.
        EXPECT_EQ(descriptions.size(), p->at("values").size());
        for (const auto& word : p->at("values")) {
            // at() throws for a word without a description, which fails the test with the
            // parameter name from the trace. Each description is an object with one text per
            // language.
            const json& d = descriptions.at(word.get<std::string>());
            EXPECT_FALSE(text_member(d, "zh").empty());
            EXPECT_FALSE(text_member(d, "en").empty());
        }
    }
}

// Goes through all entries and parameters, so a new built-in has to arrive with its texts in both
// languages. Entries and parameters keep theirs in two members, "description" and "descriptionEn",
// while "returns" is an object with the keys "zh" and "en".
TEST(ApiCatalog, EveryEntryAndParameterIsDocumentedInBothLanguages) {
    for (const auto& entry : api_entries()) {
        SCOPED_TRACE(entry.at("name").get<std::string>());
        EXPECT_FALSE(text_member(entry, "description").empty());
        EXPECT_FALSE(text_member(entry, "descriptionEn").empty());
        EXPECT_FALSE(text_member(entry.at("returns"), "zh").empty());
        EXPECT_FALSE(text_member(entry.at("returns"), "en").empty());
        for (const auto& p : entry.at("parameters")) {
            EXPECT_FALSE(text_member(p, "description").empty()) << p.at("name");
            EXPECT_FALSE(text_member(p, "descriptionEn").empty()) << p.at("name");
        }
    }
    // Short type words are the same in both languages; sentences differ.
    EXPECT_EQ(find_api_entry("rgb")->at("returns"), (json{{"en", "color"}, {"zh", "color"}}));
    // Return texts can also name a geometry type, as here; `anchor_collection` is one of the keys
    // of "geometryTypes".
    EXPECT_EQ(find_api_entry("path.nearest")->at("returns").at("en"), "anchor_collection");
    EXPECT_NE(find_api_entry("plot.line")->at("returns").at("en"),
              find_api_entry("plot.line")->at("returns").at("zh"));
}

TEST(ApiCatalog, PositionalAndRequiredMembers) {
    // at() throws when the member is absent, so these two helpers fit only entries that have it.
    // Absence is tested with contains(): `plot` has no "positional" member, whereas `dict` has an
    // empty one.
    auto positional = [](const char* name) { return texts(find_api_entry(name)->at("positional")); };
    auto required = [](const char* name) { return texts(find_api_entry(name)->at("required")); };
    EXPECT_FALSE(find_api_entry("plot")->contains("positional"));
    EXPECT_EQ(required("plot"), std::vector<std::string>{"size"});
    EXPECT_EQ(positional("add"), std::vector<std::string>{"material"});
    // The positional name `material` is not among the parameters of `add`. Code that names
    // positional arguments cannot rely on finding a parameter description for each name.
    EXPECT_EQ(find_api_parameter(*find_api_entry("add"), "material"), nullptr);
    // One text that names two alternatives, not two required names. Splitting it at the slash is
    // left to whoever wants the alternatives; bind_builtin_arguments() compares the text as a
    // whole.
    EXPECT_EQ(required("text"), std::vector<std::string>{"content / spans"});
    // Here the order carries the meaning: the first value of a call becomes `rx` and the seventh
    // `y`. Exchanging two names would move arguments without any error being reported.
    EXPECT_EQ(positional("arc_to"),
              (std::vector<std::string>{"rx", "ry", "rotation", "large_arc", "sweep", "x", "y"}));
    EXPECT_EQ(required("plot.add_axis"), (std::vector<std::string>{"name", "side", "axis"}));
    EXPECT_FALSE(find_api_entry("plot.add_axis")->contains("positional"));
    EXPECT_TRUE(positional("dict").empty());
    EXPECT_TRUE(required("line").empty());
    // The absence of "positional" does not by itself forbid positional arguments: the call check
    // accepts two for `fuse` and one for `plot.colorbar`, so those limits are kept apart from this
    // member.
    for (const char* none : {"group", "instance.data", "instance.axis", "fuse", "hatch", "axis", "plot_style",
                             "color_scale", "plot.line", "plot.legend", "plot.colorbar"}) {
        EXPECT_FALSE(find_api_entry(none)->contains("positional")) << none;
        EXPECT_FALSE(find_api_entry(none)->contains("required")) << none;
    }
    EXPECT_EQ(find_api_entry("table")->at("returnType"), "dict");
    EXPECT_EQ(find_api_entry("zip")->at("returnType"), "list");
    EXPECT_FALSE(find_api_entry("rgb")->contains("returnType"));
}

TEST(ApiCatalog, LookupsByName) {
    const json* plot_line = find_api_entry("plot.line");
    const json* line = find_api_entry("line");
    ASSERT_NE(plot_line, nullptr);
    ASSERT_NE(line, nullptr);
    // The dotted name is looked up as a whole. `plot.line` is a separate entry with its own
    // parameters, and neither name may answer for the other.
    EXPECT_NE(plot_line, line);
    EXPECT_EQ(find_api_entry("arrow"), nullptr);
    EXPECT_EQ(find_api_entry("Rect"), nullptr);
    EXPECT_EQ(find_api_entry(""), nullptr);
    EXPECT_EQ(find_api_parameter(*line, "line_cap")->at("name"), "line_cap");
    // Lookup stays within the given entry. `border_cap` is a parameter name elsewhere, for
    // instance the source of a default in `path`, but `line` has no such parameter.
    EXPECT_EQ(find_api_parameter(*line, "border_cap"), nullptr);
}

// Parameters are found through an index, which takes one parameter per name.
TEST(ApiCatalog, EveryParameterIsFoundByItsName) {
    // Both loops bind by reference. The check below compares addresses, so looping over copies
    // would make it fail even when the lookup is right.
    for (const json& entry : api_entries()) {
        for (const json& parameter : entry.at("parameters")) {
            const json* found = find_api_parameter(entry, parameter.at("name").get<std::string>());
            // Equal addresses say more than equal names: the lookup must return this very element,
            // not another parameter that happens to look the same.
            EXPECT_EQ(found, &parameter) << entry.at("name") << " " << parameter.at("name");
        }
    }
    // An entry that is not part of the catalog is searched directly.
    json own = {{"name", "own"}, {"parameters", {{{"name", "a"}}, {{"name", "b"}, {"unit", "pt"}}}}};
    // The entry built here is a local object, so an index made for the catalog cannot contain it.
    // The lookup has to fall back to walking its parameters, and it must find the second one, not
    // just the first.
    ASSERT_NE(find_api_parameter(own, "b"), nullptr);
    EXPECT_EQ(find_api_parameter(own, "b")->at("unit"), "pt");
    // The fallback follows the same convention as the indexed lookup and answers a missing name
    // with a null pointer.
    EXPECT_EQ(find_api_parameter(own, "c"), nullptr);
}

TEST(ApiCatalog, StylePropertiesGeometryViewsAndValueTypes) {
    const json& catalog = api_catalog();
    auto style = texts(quivane::core::style_properties());
    // Checked first, because front(), back() and the index 27 below need the elements to exist.
    ASSERT_EQ(style.size(), 39u);
    EXPECT_EQ(style.front(), "font_family");
    EXPECT_EQ(style[27], "fill");
    EXPECT_EQ(style.back(), "end_cap");
    EXPECT_TRUE(quivane::core::is_style_property("grid_line_dash"));
    EXPECT_FALSE(quivane::core::is_style_property("size"));

    std::vector<std::string> views;
    // The JSON object iterates in key order, not in the order of the file, which is why the
    // expected names are alphabetical.
    for (const auto& [key, value] : catalog.at("geometryTypes").items())
        views.push_back(key);
    EXPECT_EQ(views, (std::vector<std::string>{"anchor", "anchor_collection", "axes", "axis_component",
                                               "bounds", "component", "components", "control_nodes",
                                               "geometry_path", "ink", "instance", "path_anchor",
                                               "path_nodes", "paths", "segments", "vector"}));
    const json& types = catalog.at("geometryTypes");
    EXPECT_EQ(types.at("instance").at("members").size(), 14u);
    // The value of a member is the name of another view, so types can be followed step by step:
    // `plot_area` of an instance is a "component", which is itself a key of "geometryTypes".
    EXPECT_EQ(types.at("instance").at("members").at("plot_area"), "component");
    EXPECT_EQ(types.at("geometry_path").at("members").size(), 17u);
    // Matches the eight entries whose names begin with "path.". A method added to one of the two
    // places is needed in the other as well, since the descriptions live in the entries.
    EXPECT_EQ(types.at("geometry_path").at("methods").size(), 8u);
    // The prefix joins a method to its catalog entry: `at` on a geometry_path is described under
    // `path.at`, and `with_side` on a path_anchor under `anchor.with_side`. The prefix need not
    // equal the type's own name.
    EXPECT_EQ(types.at("geometry_path").at("methodPrefix"), "path");
    EXPECT_EQ(types.at("path_anchor").at("methods").at("with_side"), "path_anchor");
    EXPECT_EQ(types.at("path_anchor").at("methodPrefix"), "anchor");
    // "index" gives the type of an element taken by subscript. A type without the member, such as
    // `bounds`, declares no subscript.
    EXPECT_EQ(types.at("axes").at("index"), "axis_component");
    EXPECT_EQ(types.at("vector").at("index"), "number");
    EXPECT_FALSE(types.at("bounds").contains("index"));
    for (const auto& [key, view] : types.items()) {
        // Both members must be objects even when a type has no members or no methods, so readers
        // can iterate over them without testing for presence.
        EXPECT_TRUE(view.at("members").is_object()) << key;
        EXPECT_TRUE(view.at("methods").is_object()) << key;
        EXPECT_TRUE(view.at("description").is_string()) << key;
        EXPECT_TRUE(view.at("descriptionEn").is_string()) << key;
    }

    const json& value_types = catalog.at("valueTypes");
    EXPECT_EQ(value_types.size(), 2u);
    EXPECT_EQ(
        value_types.at("dict").at("methods"),
        (json{
            {"get", "value"}, {"items", "list"}, {"keys", "list"}, {"update", "dict"}, {"values", "list"}}));
    EXPECT_EQ(value_types.at("dict").at("index"), "value");
    EXPECT_EQ(value_types.at("cmap").at("members"), (json{{"category", "string"}, {"name", "string"}}));
    EXPECT_FALSE(value_types.at("cmap").contains("index"));
    EXPECT_EQ(value_types.at("cmap").at("methodPrefix"), "cmap");
}

TEST(ApiCatalog, PredefinedVariables) {
    const json& vars = quivane::core::predefined_variables();
    // The ASSERT covers the positions 85 and 86 that follow.
    ASSERT_EQ(vars.size(), 112u);
    // In name order, except that the katex word keeps its place before "raw".
    EXPECT_EQ(vars[85].at("name"), "revar_katex");
    EXPECT_EQ(vars[86].at("name"), "raw");
    // Starts empty, so the first name passes only if it is not empty itself. The strict comparison
    // then excludes duplicates as well as a wrong order. The one word out of order is skipped
    // without being stored, so "raw" is compared with the name before it.
    std::string previous;
    for (const auto& v : vars) {
        const std::string name = v.at("name");
        if (name != "revar_katex") {
            EXPECT_LT(previous, name);
            previous = name;
        }
        EXPECT_EQ(v.at("type"), "string");
        // Apart from three words, a variable stands for its own name, so an unquoted `center` and
        // the text "center" mean the same. The exceptions exist because their values contain a
        // hyphen, as in `mathjax_newcm` for "mathjax-newcm".
        if (name != "mathjax_newcm" && name != "mathjax_tex" && name != "revar_katex")
            EXPECT_EQ(v.at("value"), name);
    }
    using quivane::core::lookup_predefined_variable;
    EXPECT_EQ(lookup_predefined_variable("center"), "center");
    EXPECT_EQ(lookup_predefined_variable("revar_katex"), "ruvur-eduva");
    EXPECT_EQ(lookup_predefined_variable("mathjax_newcm"), "mathjax-newcm");
    // The name of a built-in is not a predefined word, and the next check shows that letter case
    // counts.
    EXPECT_EQ(lookup_predefined_variable("rect"), std::nullopt);
    EXPECT_EQ(lookup_predefined_variable("Center"), std::nullopt);
}

TEST(ApiCatalog, ParsedOnceAndTheEmbeddedTextMatchesTheRepository) {
    // Compares addresses: two calls must hand out the same object. The pointers returned by the
    // lookups, and those kept in all_parameters(), rely on it.
    EXPECT_EQ(&api_catalog(), &api_catalog());
    std::string_view text = quivane::core::api_catalog_text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Opened in binary mode so that no line ending is translated; the comparison is byte for byte.
    // If the file cannot be opened the content is empty and differs from the embedded text, which
    // was found not to be empty.
    std::ifstream in(std::string(QUIVANE_SOURCE_DIR) + "/core/engine/api_catalog.json", std::ios::binary);
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_EQ(file.str(), text);
    // Two-space indentation, keys of the top level in file order.
    EXPECT_EQ(text.substr(0, 12), "{\n  \"api\": [");
    // The order is looked up in the raw text because parsing into a JSON object sorts the keys and
    // loses it.
    EXPECT_LT(text.find("\"styleProperties\""), text.find("\"geometryTypes\""));
    EXPECT_LT(text.find("\"predefinedVariables\": ["), text.find("\"valueTypes\""));
}

TEST(ApiCatalog, GeneratorReproducesTheCommittedJson) {
    // The shell returns a non-zero status when it cannot find python3. The test is then skipped,
    // so a machine without Python still passes the rest.
    if (std::system("python3 --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    std::string command = "python3 " + std::string(QUIVANE_SOURCE_DIR) + "/tools/gen_api_catalog.py --check";
    // In this mode the result is read from the exit status alone: zero is agreement, and anything
    // else fails the test.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(ApiCatalog, ParseAcceptsTrailingWhiteSpaceOnly) {
    // Just the two members that the parser insists on. The checks below leave out or mistype one
    // at a time, while style properties and the type tables may be missing without stopping it.
    const std::string minimal = R"({"api": [], "predefinedVariables": []})";
    EXPECT_TRUE(quivane::core::parse_api_catalog(minimal + " \t\r\n").is_object());
    // In this style the death test starts the test program afresh for the child instead of only
    // forking it, which stays reliable when other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A malformed catalog ends the process; there is no error for a caller to handle. The second
    // argument is matched against what the child writes to stderr, so the message has to name the
    // part that is wrong.
    EXPECT_DEATH((void)quivane::core::parse_api_catalog(minimal + " x"), "catalog");
    EXPECT_DEATH((void)quivane::core::parse_api_catalog(R"({"api": {}, "predefinedVariables": []})"), "api");
    EXPECT_DEATH((void)quivane::core::parse_api_catalog(R"({"api": []})"), "predefinedVariables");
}

} // namespace
