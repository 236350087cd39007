// Binding of built-in calls against the catalog: name checks, replaced names, point lengths, positional
// arguments, required arguments and the location records of calls.

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine/argument_checks.hpp"
#include "core/engine/binding.hpp"
#include "core/engine/interpreter.hpp"

namespace {

using namespace quivane::core;

// Handed to the calls under test as the file path, together with kLoc. expect_failure() compares
// both with the error it gets, so a test that runs with another path has to compare the file
// itself, as the interpreter test does.
const std::string kFile = "/doc/figure.qui";
// The order is line, column, offset. All three numbers differ, so an error that mixed them up or
// dropped one would not compare equal.
const Loc kLoc{3, 7, 41};

// With the unit left out the number is bare. That matters throughout: the point conversion
// rewrites bare numbers only, while a number with a unit such as "pt" or "cm" passes through
// unchanged.
Value num(double v, std::string unit = {}) {
    return Value::number(v, std::move(unit));
}

ArgMap args(std::initializer_list<std::pair<const std::string, Value>> entries) {
    return ArgMap(entries);
}

// `named` is a mutable reference because the check rewrites point lengths in place. The caller
// therefore needs a named map, builds a fresh one per case, and can read the converted values from
// it afterwards.
Status check(std::string_view name, ArgMap& named, std::size_t positional = 0) {
    return check_builtin_call(kFile, name, named, positional, kLoc);
}

// The ASSERT keeps error() from being read on a success, but it returns from this helper only; the
// calling test carries on with its next line.
void expect_failure(const Status& status, const char* code, const std::string& message) {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, code);
    EXPECT_EQ(status.error().message, message);
    EXPECT_EQ(status.error().file, kFile);
    EXPECT_EQ(status.error().loc, kLoc);
}

// Takes the original length in points and checks the stored millimetres, for example 72 points
// give 72 * 25.4 / 72 = 25.4. EXPECT_DOUBLE_EQ allows a few units in the last place, so the order
// of multiplication and division here need not match the code under test.
void expect_mm(const Value& v, double points) {
    ASSERT_TRUE(v.is_number());
    EXPECT_EQ(v.as_number().unit, "mm");
    EXPECT_DOUBLE_EQ(v.as_number().value, points * 25.4 / 72.0);
}

TEST(CheckBuiltinCall, ReplacedParameterNamesPointToTheirSuccessors) {
    const std::vector<std::pair<std::string, std::string>> cases{{"font", "font_family"},
                                                                 {"width", "size"},
                                                                 {"height", "size"},
                                                                 {"stroke", "border_color"},
                                                                 {"weight", "font_weight"},
                                                                 {"italic", "font_style"},
                                                                 {"classes", "class"},
                                                                 {"outline", "border_* 或 line_*"},
                                                                 {"stroke_width", "border_width"}};
    for (const auto& [key, replacement] : cases) {
        // The assertions sit in a shared helper and report the same line for each key, so the
        // trace is what tells which case failed.
        SCOPED_TRACE(key);
        // The map holds just this one key, so no other key can decide the result. The value 3
        // plays no part: the name is refused whatever it carries.
        ArgMap named = args({{key, num(3)}});
        expect_failure(check("rect", named), "E_API_MIGRATION", key + " 已改为 " + replacement);
        EXPECT_EQ(replaced_parameter_name(key), replacement);
    }
    // A current name has no successor. The lookup answers nullopt for it instead of returning the
    // name itself.
    EXPECT_EQ(replaced_parameter_name("size"), std::nullopt);
    ArgMap width = args({{"width", num(3)}});
    expect_failure(check("rect", width), "E_API_MIGRATION", "width 已改为 size");
}

// An unknown name and a replaced name give different codes, so the code shows which key was
// reached first. "font" sorts before "zzz" and yields the migration error; "aaa" sorts before
// "font" and yields the plain one. In the third map "size" passes and "wdth" then fails, without a
// hint towards "width".
TEST(CheckBuiltinCall, TheFirstFailingKeyInByteOrderDecides) {
    ArgMap a = args({{"zzz", num(1)}, {"font", num(1)}});
    expect_failure(check("rect", a), "E_API_MIGRATION", "font 已改为 font_family");
    ArgMap b = args({{"aaa", num(1)}, {"font", num(1)}});
    expect_failure(check("rect", b), "E_ARG", "rect 不支持参数 aaa");
    ArgMap c = args({{"size", Value::list({num(1), num(2)})}, {"wdth", num(1)}});
    expect_failure(check("rect", c), "E_ARG", "rect 不支持参数 wdth");
}

TEST(CheckBuiltinCall, UnknownNames) {
    ArgMap none;
    expect_failure(check("nope", none), "E_CALL", "未知构造器 nope");
    // Removed built-ins have no entry: the dispatcher reports them before the catalog is asked.
    expect_failure(check("arrow", none, 1), "E_CALL", "未知构造器 arrow");
    // For a dotted name the message adds which part failed: the owner `plot` is known and the
    // method is not. In the next case the suggestion is drawn from the method names and is given
    // without its prefix, as "line".
    expect_failure(check("plot.nope", none), "E_CALL", "未知构造器 plot.nope：plot 没有方法 nope");
    expect_failure(check("plot.lines", none), "E_CALL",
                   "未知构造器 plot.lines：plot 没有方法 lines，是否指 \"line\"？");
    expect_failure(check("rectangle", none), "E_CALL", "未知构造器 rectangle，是否指 \"rect\"？");
}

TEST(CheckBuiltinCall, BookkeepingKeysAreNeverChecked) {
    ArgMap named = args({{"__call_origin", num(1)}, {"__anything at all", num(2)}, {"size", num(3)}});
    ASSERT_TRUE(check("rect", named).ok());
    // Checking leaves the two bookkeeping entries in the map beside `size`, which makes three.
    // Dropping them is the work of bind_builtin_arguments().
    EXPECT_EQ(named.size(), 3u);
    // A lone underscore pair is bookkeeping too; one underscore is an ordinary (unknown) name.
    ArgMap dunder = args({{"__", num(1)}});
    EXPECT_TRUE(check("rect", dunder).ok());
    ArgMap single = args({{"_x", num(1)}});
    expect_failure(check("rect", single), "E_ARG", "rect 不支持参数 _x");
    EXPECT_TRUE(is_bookkeeping_key("__"));
    EXPECT_FALSE(is_bookkeeping_key("_"));
}

// Only the number of positional arguments is passed, with an empty named map. The check does not
// look for required arguments; those are reported by bind_builtin_arguments().
TEST(CheckBuiltinCall, PositionalCounts) {
    struct Case {
        std::string name;
        std::size_t count;
        bool ok;
    };
    // The limits do not all come from the catalog's "positional" member: `fuse` accepts two and
    // `plot.colorbar` one although neither entry has that member. `close` has no parameters at
    // all, so its failure carries no named form to show.
    const std::vector<Case> cases{
        {"add", 1, true},          {"add", 2, false},          {"fuse", 2, true},
        {"fuse", 3, false},        {"plot.colorbar", 1, true}, {"plot.colorbar", 2, false},
        {"plot.legend", 1, false}, {"rect", 0, true},          {"rect", 1, false},
        {"image", 1, true},        {"image", 2, false},        {"dict", 1, false},
        {"arc_to", 7, true},       {"arc_to", 8, false},       {"close", 1, false},
        {"plot", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.count));
        ArgMap named;
        Status status = check(c.name, named, c.count);
        // The expected text is the common part plus a suffix for the four built-ins that show
        // their named form. The others, such as `add` with two arguments, end after the common
        // part.
        if (c.ok)
            EXPECT_TRUE(status.ok());
        else
            // A built-in that takes no positional argument shows its named form.
            expect_failure(status, "E_ARG",
                           c.name + " 位置参数过多" +
                               (c.name == "plot.legend"
                                    ? "：plot.legend 只接受命名参数，如 plot.legend(layers = …)"
                                : c.name == "rect" ? "：rect 只接受命名参数，如 rect(size = …)"
                                : c.name == "plot" ? "：plot 只接受命名参数，如 plot(size = …)"
                                : c.name == "dict" ? "：dict 只接受命名参数，如 dict(src = …)"
                                                   : ""));
    }
}

TEST(CheckBuiltinCall, PointParametersBecomeMillimetres) {
    // Three cases in one call: a bare point length is converted, one with a written unit is kept,
    // and `size` is a geometry length and stays bare. The call passes without any text content,
    // since required arguments are not part of this check.
    ArgMap text = args(
        {{"font_size", num(10)}, {"line_height", num(12, "pt")}, {"size", Value::list({num(30), num(10)})}});
    ASSERT_TRUE(check("text", text).ok());
    expect_mm(text.at("font_size"), 10);
    EXPECT_EQ(text.at("line_height").as_number().unit, "pt"); // written units are read later
    EXPECT_EQ(text.at("line_height").as_number().value, 12);
    // Geometry lengths keep their bare numbers: the canvas unit applies to them.
    EXPECT_EQ(text.at("size").as_list()[0].as_number().unit, "");

    ArgMap axis = args({{"line_dash", Value::list({num(2), num(1)})}});
    ASSERT_TRUE(check("axis", axis).ok());
    // The reference is taken after the check, because the check rewrites the value stored in the
    // map.
    const List& dash = axis.at("line_dash").as_list();
    ASSERT_EQ(dash.size(), 2u);
    expect_mm(dash[0], 2);
    expect_mm(dash[1], 1);

    // The exact factor is one multiplication by the double nearest 25.4/72.
    ArgMap one = args({{"border_width", num(1)}});
    ASSERT_TRUE(check("rect", one).ok());
    // Compared with EXPECT_EQ on purpose: expect_mm() would also accept neighbouring doubles and
    // could not tell one multiplication from a multiplication followed by a division.
    EXPECT_EQ(one.at("border_width").as_number().value, 0.35277777777777775);

    // Conversion happens under plot methods too (the layer methods are checked under "plot.<name>").
    ArgMap layer = args({{"hatch_width", num(2)}, {"marker_size", num(2)}});
    expect_failure(check("plot.bar", layer), "E_ARG", "plot.bar 不支持参数 marker_size");
    // `hatch_width` is a point length and is converted. `data_width` is measured in data units, so
    // turning it into millimetres would change its meaning; it must stay bare.
    ArgMap bar = args({{"hatch_width", num(2)}, {"data_width", num(0.5)}});
    ASSERT_TRUE(check("plot.bar", bar).ok());
    expect_mm(bar.at("hatch_width"), 2);
    EXPECT_EQ(bar.at("data_width").as_number().unit, "");
}

// The check works key by key and does not roll back. "font_size" sorts before "zzz", so it is
// already in millimetres when the error is returned. Converting such a map again does no harm,
// because the number now has a unit.
TEST(CheckBuiltinCall, ValuesConvertedBeforeAFailingKeyStayConverted) {
    ArgMap named = args({{"font_size", num(10)}, {"zzz", num(1)}});
    expect_failure(check("text", named), "E_ARG", "text 不支持参数 zzz");
    expect_mm(named.at("font_size"), 10);
}

TEST(ConvertPtLengths, ByKindOfValue) {
    Value bare = num(72);
    convert_pt_lengths_to_mm(bare);
    expect_mm(bare, 72);

    Value with_unit = num(3, "cm");
    convert_pt_lengths_to_mm(with_unit);
    EXPECT_EQ(with_unit.as_number().unit, "cm");

    // The walk enters lists at any level: 1 and 2 are bare and become millimetres, the 3 two
    // levels down keeps "px", and the text and the boolean are left as they are.
    Value nested = Value::list(
        {num(1), Value::list({num(2), Value::text("a"), Value::list({num(3, "px")})}), Value::boolean(true)});
    convert_pt_lengths_to_mm(nested);
    const List& outer = nested.as_list();
    expect_mm(outer[0], 1);
    expect_mm(outer[1].as_list()[0], 2);
    EXPECT_TRUE(outer[1].as_list()[1].is_text());
    EXPECT_EQ(outer[1].as_list()[2].as_list()[0].as_number().unit, "px");
    EXPECT_TRUE(outer[2].is_bool());

    // A measured value is not opened: the bare 5 inside it keeps its empty unit, and the value
    // remains a measured one.
    Value measured = Value::measured(std::make_shared<const Query>(), num(5));
    convert_pt_lengths_to_mm(measured);
    ASSERT_TRUE(measured.is_measured());
    EXPECT_EQ(measured.as_measured().value().as_number().unit, "");

    // Text that looks like a number is still text, so "12" is neither parsed nor converted.
    Value text = Value::text("12");
    convert_pt_lengths_to_mm(text);
    EXPECT_EQ(text.as_text().text, "12");
}

// Values may share a list payload after a copy. Conversion has to build a new payload for the copy
// it is given instead of writing into the shared one, or the original would turn into millimetres
// too.
TEST(ConvertPtLengths, ChangesOnlyTheConvertedCopy) {
    Value original = Value::list({num(2), num(4)});
    Value copy = original;
    convert_pt_lengths_to_mm(copy);
    EXPECT_EQ(original.as_list()[0].as_number().unit, "");
    expect_mm(copy.as_list()[1], 4);

    // A list without bare numbers keeps its payload.
    Value units = Value::list({num(2, "mm"), Value::list({num(1, "pt")})});
    // Remembered to show that a new payload is made only when an element changes. Here the outer
    // and the inner list hold numbers with units, so the identity must be the same afterwards.
    const void* before = units.payload_identity();
    convert_pt_lengths_to_mm(units);
    EXPECT_EQ(units.payload_identity(), before);
}

TEST(ConvertPtLengths, DeepAndHeavilySharedListsStayCheap) {
    // Nesting deeper than any machine stack would allow for a recursive walk.
    Value deep = num(1);
    for (int i = 0; i < 100000; ++i)
        deep = Value::list({std::move(deep)});
    convert_pt_lengths_to_mm(deep);
    // Followed with a pointer in a loop for the same reason that the conversion cannot recurse:
    // the leaf lies 100000 lists down.
    const Value* v = &deep;
    while (v->is_list())
        v = &v->as_list()[0];
    expect_mm(*v, 1);

    // 2^64 leaves in name, 65 distinct payloads in fact.
    Value shared = Value::list({num(1)});
    // Each round doubles the leaves but adds one payload: 1 list at the start and 64 rounds give
    // 65. A conversion that visited each leaf would not finish, so it has to handle a shared
    // payload once.
    for (int i = 0; i < 64; ++i)
        shared = Value::list({shared, shared});
    convert_pt_lengths_to_mm(shared);
    const Value* leaf = &shared;
    while (leaf->is_list())
        leaf = &leaf->as_list().back();
    expect_mm(*leaf, 1);
    // The result must share as the input did. Separate converted copies for both elements would
    // double at each level and exhaust memory.
    EXPECT_EQ(shared.as_list()[0].payload_identity(), shared.as_list()[1].payload_identity());
}

TEST(BindBuiltinArguments, NamesPositionalArgumentsAndDropsBookkeeping) {
    auto bound = bind_builtin_arguments(kFile, "palette", {Value::text("viridis"), num(5)},
                                        args({{"__call_origin", num(0)}, {"__arg_locations", num(0)}}), kLoc);
    ASSERT_TRUE(bound.ok());
    // Two entries are left from two positional and two bookkeeping arguments: the positional ones
    // took the names `name` and `n` in order, and the bookkeeping ones were dropped.
    ASSERT_EQ(bound->size(), 2u);
    EXPECT_EQ(bound->at("name").as_text().text, "viridis");
    EXPECT_EQ(bound->at("n").as_number().value, 5);

    auto get =
        bind_builtin_arguments(kFile, "dict.get", {Value::text("k")}, args({{"default", num(1)}}), kLoc);
    ASSERT_TRUE(get.ok());
    EXPECT_EQ(get->at("key").as_text().text, "k");
    EXPECT_EQ(get->at("default").as_number().value, 1);
}

// Each row fails for one reason. In the first, the positional "magma" would take the name `name`,
// which is already given. For `cmap.sample`, a bookkeeping key does not count as the missing `t`.
TEST(BindBuiltinArguments, Failures) {
    struct Case {
        std::string name;
        List positional;
        ArgMap named;
        const char* code;
        std::string message;
    };
    const std::vector<Case> cases{
        {"cmap", {Value::text("magma")}, args({{"name", Value::text("viridis")}}), "E_ARG", "重复参数 name"},
        {"enumerate", {}, {}, "E_ARG", "缺少参数 seq"},
        {"dict", {num(1)}, {}, "E_ARG", "dict 位置参数过多：dict 只接受命名参数，如 dict(src = …)"},
        {"dict.update", {}, {}, "E_ARG", "缺少参数 other"},
        {"cmap.sample", {}, args({{"__call_origin", num(1)}}), "E_ARG", "缺少参数 t"},
        {"zip", {}, args({{"width", num(1)}}), "E_API_MIGRATION", "width 已改为 size"},
        {"nope", {}, {}, "E_CALL", "未知构造器 nope"},
        // The alternatives of `text` are compared as one whole text here.
        {"text", {Value::text("hi")}, {}, "E_ARG", "缺少参数 content / spans"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bound = bind_builtin_arguments(kFile, c.name, c.positional, c.named, kLoc);
        ASSERT_FALSE(bound.ok());
        EXPECT_EQ(bound.error().code, c.code);
        EXPECT_EQ(bound.error().message, c.message);
        EXPECT_EQ(bound.error().file, kFile);
        EXPECT_EQ(bound.error().loc, kLoc);
    }
    // Positional arguments are not consumed.
    List positional{Value::text("x")};
    (void)bind_builtin_arguments(kFile, "enumerate", positional, {}, kLoc);
    EXPECT_EQ(positional.size(), 1u);
}

// This form takes the path from the interpreter's current_file. It differs from kFile so that a
// mix-up shows, which is also why expect_failure() cannot be used here.
TEST(BindBuiltinArguments, InterpreterFormUsesTheCurrentFile) {
    Interpreter interp;
    interp.current_file = "/doc/module.qui";
    auto bound = bind_builtin_arguments(interp, "enumerate", {}, {}, kLoc);
    ASSERT_FALSE(bound.ok());
    EXPECT_EQ(bound.error().file, "/doc/module.qui");
    ArgMap named = args({{"width", num(1)}});
    Status status = check_builtin_call(interp, "rect", named, 0, kLoc);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().file, "/doc/module.qui");
}

TEST(NamePositionalArguments, KeepsBookkeepingAndRefusesDuplicates) {
    ArgMap named = args({{"__call_origin", num(0)}});
    ASSERT_TRUE(name_positional_arguments(kFile, "move_to", {num(1), num(2)}, named, kLoc).ok());
    // One bookkeeping entry plus `x` and `y`. Unlike bind_builtin_arguments(), this function
    // writes into the caller's map and keeps the bookkeeping.
    EXPECT_EQ(named.size(), 3u);
    EXPECT_EQ(named.at("x").as_number().value, 1);
    EXPECT_EQ(named.at("y").as_number().value, 2);

    ArgMap image = args({{"src", Value::text("a.png")}});
    expect_failure(name_positional_arguments(kFile, "image", {Value::text("b.png")}, image, kLoc), "E_ARG",
                   "重复参数 src");
    // No positional arguments means nothing to name, so a built-in that takes none succeeds and
    // its map stays empty.
    ArgMap rect;
    ASSERT_TRUE(name_positional_arguments(kFile, "rect", {}, rect, kLoc).ok());
    EXPECT_TRUE(rect.empty());
}

TEST(RemovedBuiltins, ArrowAndOutline) {
    auto arrow = removed_builtin_error(kFile, "arrow", kLoc);
    ASSERT_TRUE(arrow.has_value());
    EXPECT_EQ(arrow->code, "E_API_MIGRATION");
    EXPECT_EQ(arrow->message, "arrow 已移除；使用 line(..., end_head=head(...))");
    EXPECT_EQ(arrow->loc, kLoc);
    // `outline` is also a replaced parameter name, with a different message. This lookup concerns
    // only the call of that name.
    auto outline = removed_builtin_error(kFile, "outline", kLoc);
    ASSERT_TRUE(outline.has_value());
    EXPECT_EQ(outline->message, "outline 已移除，使用 border_* 或 line_*");
    EXPECT_FALSE(removed_builtin_error(kFile, "line", kLoc).has_value());
}

TEST(CallLocations, RecordsAndAttachment) {
    Value record = location_record("/a.qui", Loc{2, 5, 17});
    ASSERT_TRUE(record.is_map());
    const ArgMap& r = record.as_map();
    EXPECT_EQ(r.at("file").as_text().text, "/a.qui");
    const ArgMap& loc = r.at("loc").as_map();
    EXPECT_EQ(loc.at("line").as_number().value, 2);
    EXPECT_EQ(loc.at("column").as_number().value, 5);
    EXPECT_EQ(loc.at("offset").as_number().value, 17);
    EXPECT_EQ(loc.at("offset").as_number().unit, "");

    // With no argument locations and the flag off, only the origin of the call is attached; no
    // empty `__arg_locations` entry appears.
    ArgMap no_args;
    attach_call_locations(no_args, {}, false, "/a.qui", Loc{1, 1, 0});
    EXPECT_EQ(no_args.size(), 1u);
    EXPECT_TRUE(no_args.contains("__call_origin"));

    ArgMap named = args({{"__call_origin", num(9)}, {"size", num(1)}});
    ArgMap locations;
    // Columns count from one and offsets from zero, so on the first line column 6 goes with offset
    // 5 and column 17 with offset 16.
    locations.emplace("_0", location_record("/a.qui", Loc{1, 6, 5}));
    locations.emplace("size", location_record("/a.qui", Loc{1, 17, 16}));
    attach_call_locations(named, std::move(locations), true, "/a.qui", Loc{1, 1, 0});
    EXPECT_TRUE(named.at("__call_origin").is_map()); // replaced the user's own value
    EXPECT_EQ(named.at("__arg_locations").as_map().size(), 2u);
    // The records do not disturb binding.
    ASSERT_TRUE(check("rect", named).ok());
}

// The quick answer that spares the common call a result never lets through an argument that the full kind
// check refuses: for every catalog type and kind of value, "plainly fits" implies that the check passes.
TEST(CheckArgumentKind, PlainFitAgreesWithTheFullCheck) {
    const std::vector<std::string> types = {
        "number", "integer", "angle", "length", "boolean", "string", "color", "number | number[]", ""};
    const std::vector<Value> values = {num(1),
                                       num(1, "mm"),
                                       num(1, "pt"),
                                       num(1, "deg"),
                                       num(1, "rad"),
                                       num(1, "%"),
                                       Value::boolean(true),
                                       Value::text("auto"),
                                       Value::text("x"),
                                       Value::list({num(1), num(2)}),
                                       Value::null()};
    // Counts the pairs that were really checked. The rule runs in one direction only, so a quick
    // answer that refused everything would satisfy the loop without testing anything.
    std::size_t fits = 0;
    for (const std::string& type : types) {
        for (const Value& value : values) {
            // A refusal here says nothing about the value; it merely means that the full check has
            // to decide.
            if (!argument_kind_plainly_fits(type, value))
                continue;
            ++fits;
            EXPECT_TRUE(check_argument_kind(kFile, type, "option", value, false, kLoc).ok()) << type;
        }
    }
    EXPECT_GT(fits, values.size()); // the untyped parameters take everything, and plain numbers pass
    EXPECT_TRUE(argument_kind_plainly_fits("length", num(1, "mm")));
    EXPECT_TRUE(argument_kind_plainly_fits("angle", num(30, "deg")));
    EXPECT_FALSE(argument_kind_plainly_fits("angle", num(3, "mm")));
    EXPECT_FALSE(argument_kind_plainly_fits("length", num(3, "deg")));
    EXPECT_FALSE(argument_kind_plainly_fits("boolean", num(1)));
}

} // namespace
