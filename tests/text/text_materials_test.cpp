/*
 * The tests here check how the arguments of a text or span call become the JSON request for
 * layout, and what layout makes of it. The first three stop at text_material_to_json and look at
 * units, source places, inherited style and the nesting limit. The last two go on through
 * build_text_material, which takes the same arguments with an Object and a SizeRequest and returns
 * a laid out node. All of them need an interpreter that already has services and a font context,
 * and spans must be registered with it before a text can refer to them.
 */
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine/binding.hpp"
#include "core/engine/interpreter.hpp"
#include "core/engine/object_registration.hpp"
#include "core/fonts/font_context.hpp"
#include "core/scene/scene_services.hpp"
#include "core/text/text_layout.hpp"
#include "core/text/text_materials.hpp"
#include "text/fixture_font_interpreter.hpp"

namespace quivane::core {
namespace {

using json = nlohmann::json;

// Holds the interpreter for one test. The text services are added to the table that
// scene_services() returned, so that assignment has to come first. The destructor body runs before
// members are destroyed, so release_load_state still gets a live interpreter.
struct Materials {
    Interpreter interp;
    Materials() {
        interp.services = scene_services();
        add_text_services(interp.services);
        interp.current_file = "/doc/a.qui";
        interp.fonts = std::make_shared<FontContext>(false);
    }
    ~Materials() { release_load_state(interp); }
};

TEST(TextMaterials, ArgumentObject) {
    Materials m;
    // The record sits under "_0", the key of a first positional argument, while the argument
    // itself is named "content". The request must still join the two, so content is expected at
    // 3:12 and the text as a whole at 3:7.
    ArgMap locations{{"_0", location_record("/doc/a.qui", Loc{3, 12, 40})}};
    ArgMap args{{"content", Value::text("hi", true)},
                {"font_size", Value::number(12)},
                {"line_height", Value::text("tall")},
                {"__arg_locations", Value::map(locations)}};
    auto out = text_material_to_json(m.interp, args, "/doc/a.qui", Loc{3, 7, 35});
    ASSERT_TRUE(out.ok());
    EXPECT_EQ((*out)["file"], "/doc/a.qui");
    EXPECT_EQ((*out)["loc"], (json{{"line", 3}, {"column", 7}, {"offset", 35}}));
    // With a place known, content turns from a plain string into an object that also carries the
    // raw flag. The JSON library compares numbers by value across integer and floating types, so
    // 3.0 here would also match a stored 3.
    EXPECT_EQ((*out)["content"], (json{{"value", "hi"},
                                       {"raw", true},
                                       {"file", "/doc/a.qui"},
                                       {"loc", {{"line", 3.0}, {"column", 12.0}, {"offset", 40.0}}}}));
    // Sizes are given in points and leave in millimetres: 12 * 25.4 / 72 is about 4.233.
    EXPECT_DOUBLE_EQ((*out)["font_size"].get<double>(), 12 * 25.4 / 72);
    EXPECT_DOUBLE_EQ((*out)["line_height"].get<double>(), 3.5277777777777777); // not a length: 10 pt
    // Without a location record the content stays as converted.
    auto bare = text_material_to_json(m.interp, {{"content", Value::text("hi")}}, "/doc/a.qui", Loc{});
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ((*bare)["content"], "hi");
}

// The request that layout gets carries none of the bookkeeping members of the call (where it, its arguments
// and its placement were written, the style's variables): layout reads none of them, and a short label spent
// more on writing them than on the rest of its request. The content keeps its own place, found among the
// arguments' places whichever form holds them (the call's sites or a map of location records).
TEST(TextMaterials, RequestLeavesTheCallsBookkeepingOut) {
    Materials m;
    auto file = std::make_shared<const std::string>("/doc/a.qui");
    // The first member is the place of the call itself, the second the places of its arguments by
    // key. Content is again keyed "_0" here, whereas the map of records below uses "content", so
    // both spellings of the key are covered.
    auto sites = std::make_shared<const ArgSites>(
        ArgSites{SiteValue{file, Loc{3, 7, 35}}, {{"_0", Loc{3, 12, 40}}, {"font_size", Loc{3, 20, 48}}}});
    ArgMap by_sites{{"content", Value::text("hi")},
                    {"font_size", Value::number(12)},
                    {"__arg_locations", Value::arg_sites(sites)},
                    {"__call_origin", Value::site(SiteValue{file, Loc{3, 7, 35}})},
                    {"__placement_origin", Value::site(SiteValue{file, Loc{3, 1, 29}})},
                    {"__style_file", Value::text("/doc/a.qui")},
                    {"__style_variables", Value::map({})}};
    // Copying first keeps the other bookkeeping members in the second form too, so the two runs
    // differ only in how the argument places are held.
    ArgMap by_records = by_sites;
    by_records["__arg_locations"] =
        Value::map(ArgMap{{"content", location_record("/doc/a.qui", Loc{3, 12, 40})}});
    for (const ArgMap& args : {by_sites, by_records}) {
        auto out = text_material_to_json(m.interp, args, "/doc/a.qui", Loc{3, 7, 35});
        ASSERT_TRUE(out.ok());
        for (const auto& [key, value] : out->items())
            EXPECT_FALSE(key.starts_with("__")) << key;
        EXPECT_EQ((*out)["content"], (json{{"value", "hi"},
                                           {"raw", false},
                                           {"file", "/doc/a.qui"},
                                           {"loc", {{"line", 3.0}, {"column", 12.0}, {"offset", 40.0}}}}));
        EXPECT_EQ((*out)["loc"], (json{{"line", 3}, {"column", 7}, {"offset", 35}}));
    }
}

TEST(TextMaterials, SpansTakeTheCascadeUnderTheText) {
    Materials m;
    Value span = register_new_object(m.interp, "span", {{"content", Value::text("b")}}, Loc{2, 1, 5});
    ArgMap args{{"spans", Value::list({Value::text("a"), span})}, {"color", Value::text("#ff0000")}};
    auto out = text_material_to_json(m.interp, args, "/doc/a.qui", Loc{4, 1, 50});
    ASSERT_TRUE(out.ok()) << out.error().message;
    const json& spans = (*out)["spans"];
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0], "a");
    EXPECT_EQ(spans[1]["kind"], "span");
    EXPECT_EQ(spans[1]["color"], "#ff0000"); // inherited from the text
    EXPECT_EQ(spans[1]["loc"]["line"], 2);

    // Spans nested past the limit fail instead of recursing without bound.
    Value nested = span;
    // The loop includes the limit itself and starts from a span that already exists. With a limit
    // of 4 it would add 5 wrappers, giving a chain of 6 spans.
    for (std::size_t k = 0; k <= kMaxSpanDepth; ++k)
        nested = register_new_object(m.interp, "span", {{"spans", Value::list({nested})}}, Loc{5, 1, 60});
    auto deep = text_material_to_json(m.interp, {{"spans", Value::list({nested})}}, "/doc/a.qui", Loc{});
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().message, "文字片段嵌套过深");
}

TEST(TextMaterials, PlacedTextWrapsAtTheRequestedWidth) {
    Materials m;
    Object material;
    material.kind = "text";
    material.file = "/doc/a.qui";
    material.loc = Loc{2, 1, 5};
    // NAN in a SizeRequest leaves that direction open, so here only the width of 3 is requested.
    auto wrapped =
        build_text_material(m.interp, material, {{"content", Value::text("ab cd")}}, SizeRequest{3, NAN});
    ASSERT_TRUE(wrapped.ok()) << wrapped.error().message;
    EXPECT_DOUBLE_EQ((*wrapped)["width"].get<double>(), 3);
    // One line would give a height of 1 line height and two lines give 2, so the factor 1.5
    // separates them without depending on exact font metrics.
    EXPECT_GT((*wrapped)["height"].get<double>(), 1.5 * (*wrapped)["lineHeight"].get<double>()); // two lines
    // A requested height of 20 without a width neither wraps the text nor stretches it: the node
    // keeps the height of its single line.
    auto free =
        build_text_material(m.interp, material, {{"content", Value::text("ab cd")}}, SizeRequest{NAN, 20});
    ASSERT_TRUE(free.ok());
    EXPECT_DOUBLE_EQ((*free)["height"].get<double>(), (*free)["lineHeight"].get<double>()); // one line
    // A span that is placed by itself is laid out like a text, and its node reports the kind
    // "text".
    material.kind = "span";
    auto span =
        build_text_material(m.interp, material, {{"content", Value::text("x")}}, SizeRequest{NAN, NAN});
    ASSERT_TRUE(span.ok());
    EXPECT_EQ((*span)["kind"], "text");
}

// A text of one plain content is laid out from its arguments without its object being written: the node,
// the warnings and the failures are those of the layout of the written object, also for a text that comes
// again (laid out from its object then, for the memo of layouts) and for texts the shortcut leaves to the
// object (a raw content, a formula, a list of families).
TEST(TextMaterials, PlainTextsLayOutAsTheirWrittenObjects) {
    auto file = std::make_shared<const std::string>("/doc/a.qui");
    auto sites = [&](Loc content) {
        return Value::arg_sites(
            std::make_shared<const ArgSites>(ArgSites{SiteValue{file, Loc{3, 7, 35}}, {{"_0", content}}}));
    };
    struct Case {
        const char* name;
        ArgMap args;
        double wrap = NAN;
    };
    // A row states no expected result, because the two routes are compared with each other. A new
    // row needs just a name, arguments and, if it should wrap, a width.
    const Case cases[] = {
        {"plain", {{"content", Value::text("Hi there")}, {"__arg_locations", sites(Loc{3, 12, 40})}}},
        {"styled",
         {{"content", Value::text("Größe ff\tx\r\ny")},
          {"font_size", Value::number(9)},
          {"line_height", Value::number(14)},
          {"color", Value::text("#ff0000")},
          {"font_weight", Value::text("bold")},
          {"italic", Value::boolean(true)},
          {"align", Value::text("center")},
          {"__arg_locations", sites(Loc{3, 12, 40})}}},
        {"wrapped", {{"content", Value::text("ab cd ef gh")}, {"__arg_locations", sites(Loc{4, 2, 60})}}, 4},
        {"named family",
         {{"content", Value::text("Hi")},
          {"font_family", Value::text("NoSuchFamily")},
          {"__arg_locations", sites(Loc{3, 12, 40})}}},
        {"uncovered", {{"content", Value::text("中文")}, {"__arg_locations", sites(Loc{5, 3, 80})}}},
        {"bad weight",
         {{"content", Value::text("Hi")},
          {"font_weight", Value::number(450)},
          {"__arg_locations", sites(Loc{3, 12, 40})}}},
        {"bad size",
         {{"content", Value::text("Hi")},
          {"font_size", Value::number(-2)},
          {"__arg_locations", sites(Loc{3, 12, 40})}}},
        {"bad align",
         {{"content", Value::text("Hi")},
          {"align", Value::text("middle")},
          {"__arg_locations", sites(Loc{3, 12, 40})}}},
        {"raw formula",
         {{"content", Value::text("$\\alpha$", true)}, {"__arg_locations", sites(Loc{3, 12, 40})}}},
        {"formula", {{"content", Value::text("a $x$ b")}, {"__arg_locations", sites(Loc{3, 12, 40})}}},
        {"family list",
         {{"content", Value::text("Hi")},
          {"font_family", Value::list({Value::text("DejaVu Sans")})},
          {"__arg_locations", sites(Loc{3, 12, 40})}}},
        {"no places", {{"content", Value::text("Hi")}}},
    };
    // Flattens a result into one string, so that nodes, errors and warnings are compared in a
    // single step. JSON objects are kept sorted by key, so the order in which a route sets members
    // does not matter. The interpreter comes in by reference and its warnings are read in the
    // body, after the layout passed as the other argument has run.
    auto outcome = [](const Result<json>& laid, const Interpreter& interp) {
        std::string out = laid.ok() ? laid.value().dump()
                                    : "error " + laid.error().code + " " + laid.error().message + " " +
                                          laid.error().file + " " + std::to_string(laid.error().loc.line) +
                                          ":" + std::to_string(laid.error().loc.column);
        for (const Diagnostic& warning : interp.warnings)
            out += "\n" + warning.code + " " + warning.message + " " + warning.file + " " +
                   std::to_string(warning.loc.line) + ":" + std::to_string(warning.loc.column);
        return out;
    };
    for (const Case& c : cases) {
        for (const char* kind : {"text", "span"}) {
            Object material;
            material.kind = kind;
            material.file = "/doc/a.qui";
            material.loc = Loc{3, 7, 35};
            const SizeRequest size{c.wrap, NAN};
            // The two routes take the width differently: build_text_material reads NAN as no
            // wrapping, layout_text an empty optional. The test must use isnan, since NaN compares
            // unequal even to itself.
            std::optional<double> wrap;
            if (!std::isnan(c.wrap))
                wrap = c.wrap;
            // Each route has its own interpreter, so neither sees the other's warnings or
            // remembered layouts. Both are new for each case and kind but live through the three
            // rounds, which lets rounds two and three meet a text that was laid out before.
            test::FixtureFontInterpreter built, written;
            for (int time = 0; time < 3; ++time) {
                const std::string from_arguments =
                    outcome(build_text_material(built.interp, material, c.args, size), built.interp);
                // The conversion is not told the kind, so it is set on the request before layout.
                // It has to succeed for the "bad" rows as well: their values are passed on, and
                // any error to compare comes from layout. A failed assertion here ends the whole
                // test, not just the row.
                auto request = text_material_to_json(written.interp, c.args, material.file, material.loc);
                ASSERT_TRUE(request.ok()) << c.name;
                (*request)["kind"] = kind;
                const std::string from_object =
                    outcome(layout_text(*request, wrap, *written.interp.fonts, written.interp, material.file,
                                        material.loc),
                            written.interp);
                EXPECT_EQ(from_arguments, from_object) << c.name << " " << kind << " " << time;
            }
        }
    }
}

} // namespace
} // namespace quivane::core
