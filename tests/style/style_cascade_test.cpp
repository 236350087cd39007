/*
 * Checks how parsed style rules, an element's own arguments and its parent's resolved style
 * combine into one map. The Rules fixture collects rules from stylesheets and style blocks in load
 * order and resolves an element twice, with and without an index, demanding equal results.
 * Resolution runs from the outside in: a parent is resolved first and its map is passed to the
 * child, since selectors with ancestors, inherited text properties and variables are all read from
 * that map. Besides the styles, the map carries bookkeeping keys starting with "__style_", which
 * link it to its parent, file and type. Other tests call the index, the compound matcher and
 * style_rules_apply directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/value.hpp"
#include "core/style/style_cascade.hpp"
#include "core/style/stylesheet_loader.hpp"
#include "core/values/value_json.hpp"

using namespace quivane::core;

namespace {

// Serves both as the default scope of block() and as the document of the contexts below. The two
// must be the same for a block's rules to reach elements that name no file of their own.
const std::string kDoc = "/d/main.qui";

// Rules of a canvas stylesheet (no scope) and of style blocks (scoped to a document).
struct Rules {
    // Kept in load order, which decides between rules of equal specificity. The index tests also
    // refer to rules by their position in this list.
    std::vector<StyleRule> list;
    ResourceStore resources;

    Rules() { resources.allow_filesystem = false; }

    // No scope is passed, so these rules apply in whatever document the element lives. Repeated
    // calls append, and a later sheet therefore counts as later in the cascade.
    Rules& sheet(std::string_view text) {
        auto parsed = parse_stylesheet(text, "/d/s.qcss", Loc{1, 1, 0});
        // The text after << is evaluated only when the check fails, so error() is not asked of a
        // good result.
        EXPECT_TRUE(parsed.ok()) << format_diagnostic(parsed.error());
        for (auto& r : parsed->rules)
            list.push_back(r);
        return *this;
    }
    // The scope is given twice, as the file named in diagnostics and as the document to which the
    // rules are limited.
    Rules& block(std::string_view text, const std::string& scope = kDoc) {
        auto parsed = parse_stylesheet(text, scope, Loc{1, 1, 0}, scope);
        EXPECT_TRUE(parsed.ok()) << format_diagnostic(parsed.error());
        for (auto& r : parsed->rules)
            list.push_back(r);
        return *this;
    }

    // For an element, parent is the resolved style of the element around it. For a part, callers
    // pass the owning element's type and arguments, and that element's own resolved style as
    // parent.
    Result<ArgMap> apply(std::string_view type, const ArgMap& args = {}, const ArgMap& parent = {},
                         std::optional<std::string_view> part = std::nullopt,
                         std::optional<std::string_view> part_arg = std::nullopt) const {
        // Through the index and through every rule: the two must agree.
        StyleContext context{list, resources, kDoc};
        Result<ArgMap> scanned = apply_style_rules(context, type, args, parent, part, part_arg);
        // Made anew for each call and handed over without update(), so the cascade is given an
        // index that has not seen the list yet. It also carries nothing over when a test clears or
        // extends the list between calls.
        StyleRuleIndex index;
        StyleContext indexed{list, resources, kDoc, nullptr, &index};
        Result<ArgMap> found = apply_style_rules(indexed, type, args, parent, part, part_arg);
        EXPECT_EQ(scanned.ok(), found.ok()) << type;
        // Comparing the JSON form covers the bookkeeping keys and nested parent maps too. When
        // both calls fail, only the fact of failing is compared, not the two diagnostics.
        if (scanned.ok() && found.ok())
            EXPECT_EQ(value_to_json(Value::map(*scanned)), value_to_json(Value::map(*found))) << type;
        return scanned;
    }

    // A failure is recorded and an empty map returned, so the test goes on: text_of then gives
    // "<absent>".
    ArgMap ok(std::string_view type, const ArgMap& args = {}, const ArgMap& parent = {},
              std::optional<std::string_view> part = std::nullopt,
              std::optional<std::string_view> part_arg = std::nullopt) const {
        auto r = apply(type, args, parent, part, part_arg);
        EXPECT_TRUE(r.ok()) << format_diagnostic(r.error());
        return r.ok() ? std::move(r).value() : ArgMap{};
    }
};

ArgMap with_class(std::string_view classes) {
    return ArgMap{{"class", Value::text(std::string(classes))}};
}

// The marker keeps a missing key apart from one whose text is empty. Units are lost in the text
// form, so 1pt reads as "1"; tests that care about the unit look at as_number().unit instead. A
// map reads as empty text.
std::string text_of(const ArgMap& m, std::string_view key) {
    auto it = m.find(key);
    return it == m.end() ? "<absent>" : value_to_text(it->second);
}

} // namespace

TEST(StyleCascade, NoRulesGivesArgumentsAndBookkeeping) {
    Rules rules;
    ArgMap args{{"fill", Value::text("#123456")}, {"width", Value::number(3, "mm")}};
    ArgMap r = rules.ok("rect", args);
    // Two arguments plus four bookkeeping keys: variables, type, file and parent. The parent entry
    // is there, as an empty map, even for an element without one.
    EXPECT_EQ(r.size(), 6u);
    EXPECT_EQ(text_of(r, "fill"), "#123456");
    EXPECT_EQ(r.at("width").as_number().unit, "mm");
    EXPECT_TRUE(r.at("__style_variables").is_map());
    EXPECT_TRUE(r.at("__style_variables").as_map().empty());
    EXPECT_EQ(text_of(r, "__style_type"), "rect");
    EXPECT_EQ(text_of(r, "__style_file"), kDoc);
    EXPECT_TRUE(r.at("__style_parent").is_map());
    EXPECT_TRUE(r.at("__style_parent").as_map().empty());
}

TEST(StyleCascade, PrecedenceOfRules) {
    // A style-block rule of specificity 201 loses against a stylesheet rule of specificity 1.
    Rules rules;
    // A class counts 100 and a type 1, so the block rule has 2 * 100 + 1 = 201. Where a rule comes
    // from is weighed before its specificity. The contest is held for each property on its own, so
    // the losing rule still supplies opacity.
    rules.block("rect.warn.big { fill: red; opacity: 0.3 }").sheet("rect { fill: blue }");
    ArgMap r = rules.ok("rect", with_class("warn big"));
    EXPECT_EQ(text_of(r, "fill"), "#0000ff");
    EXPECT_EQ(text_of(r, "opacity"), "0.3");

    // Among stylesheet rules: higher specificity wins whatever the order; at equal specificity, later wins.
    Rules sheets;
    // For fill, .a with 100 beats rect with 1 although it comes first. For color, the two rect
    // rules tie at 1 and the later one gives blue.
    sheets.sheet(".a { fill: red } rect { fill: green; color: red } rect { color: blue }");
    r = sheets.ok("rect", with_class("a"));
    EXPECT_EQ(text_of(r, "fill"), "#ff0000");
    EXPECT_EQ(text_of(r, "color"), "#0000ff");

    // Explicit arguments beat every rule; bookkeeping keys beat explicit arguments.
    ArgMap args = with_class("a");
    args.emplace("fill", Value::text("#010203"));
    args.emplace("__style_type", Value::text("fake"));
    r = sheets.ok("rect", args);
    EXPECT_EQ(text_of(r, "fill"), "#010203");
    EXPECT_EQ(text_of(r, "__style_type"), "rect");
}

TEST(StyleCascade, ScopeFiles) {
    Rules rules;
    rules.block("rect { fill: red }", "/d/other.qui").block("circle { fill: red }");
    // The element names no file, so it belongs to kDoc, and the rect rule scoped to the other
    // document is passed over.
    ArgMap r = rules.ok("rect");
    EXPECT_EQ(text_of(r, "fill"), "<absent>");
    // The element's own `__style_file` chooses the scope.
    r = rules.ok("rect", ArgMap{{"__style_file", Value::text("/d/other.qui")}});
    EXPECT_EQ(text_of(r, "fill"), "#ff0000");
    EXPECT_EQ(text_of(r, "__style_file"), "/d/other.qui");
    EXPECT_EQ(text_of(rules.ok("circle"), "fill"), "#ff0000");
}

TEST(StyleCascade, AncestorWalk) {
    Rules rules;
    const ArgMap none;
    // Builds the resolved style of a chain of elements, outermost first.
    const auto chain = [&](std::vector<std::pair<std::string, std::string>> elements) {
        ArgMap parent;
        for (const auto& [type, classes] : elements) {
            parent = rules.ok(type, classes.empty() ? ArgMap{} : with_class(classes), parent);
        }
        return parent;
    };
    struct Case {
        std::string_view selector;
        std::vector<std::pair<std::string, std::string>> ancestors;
        bool matches;
    };
    // The end of the chain still counts as one ancestor that "*" matches but a named type does
    // not. So "* > rect" matches a rect with no ancestors and "* * rect" does not; inside one
    // group, "* > * > rect" matches and a third "* >" is one too many. In the "group.x" row the
    // inner group lacks the class, and the search goes on to the outer one.
    const Case cases[] = {
        {"rect", {}, true},
        {"* > rect", {}, true},
        {"* * rect", {}, false},
        {"group rect", {{"group", ""}}, true},
        {"group rect", {{"group", ""}, {"box", ""}, {"box", ""}}, true},
        {"group > rect", {{"group", ""}, {"box", ""}}, false},
        {"group > rect", {{"box", ""}, {"group", ""}}, true},
        {"group>rect", {{"box", ""}, {"group", ""}}, true},
        {"group.x rect", {{"group", "x y"}, {"group", "y"}}, true},
        {"group.z rect", {{"group", "x y"}, {"group", "y"}}, false},
        {".y > .y rect", {{"group", "y"}, {"group", "y"}, {"box", ""}}, true},
        // The descendant compound binds to the nearest b; its parent is not an a.
        {"a > b rect", {{"a", ""}, {"b", ""}, {"x", ""}, {"b", ""}, {"x", ""}}, false},
        {"a > b rect", {{"x", ""}, {"a", ""}, {"b", ""}, {"x", ""}}, true},
        {"a b > rect", {{"a", ""}, {"b", ""}}, true},
        {"a b > rect", {{"b", ""}, {"a", ""}}, false},
        {"* > * > rect", {{"group", ""}}, true},
        {"* > * > * > rect", {{"group", ""}}, false},
        // The element's own compound after other separators: a tab, a child mark without spaces, a space
        // beyond ASCII; a selector that ends in a child mark or names a class the element lacks.
        {"group\trect", {{"group", ""}}, true},
        {"group >rect", {{"group", ""}}, true},
        {"group\u3000rect", {{"group", ""}}, true},
        {"group\u3000rect", {{"box", ""}}, false},
        {"box\u00a0>\u00a0rect", {{"box", ""}}, true},
        {"group rect.x", {{"group", ""}}, false},
        {"rect.x", {}, false},
    };
    for (const Case& c : cases) {
        // Clearing first matters twice: a red fill from the previous row's rule would make this
        // row seem to match, and the ancestors are to be resolved without rules. The selector
        // under test is therefore added after the chain is built.
        rules.list.clear();
        ArgMap parent = chain(c.ancestors);
        rules.sheet(std::string(c.selector) + " { fill: red }");
        ArgMap r = rules.ok("rect", none, parent);
        EXPECT_EQ(text_of(r, "fill") == "#ff0000", c.matches) << c.selector << " with " << c.ancestors.size();
    }
}

// style_rules_apply answers as the cascade does, whether the rule's target was compiled when it was read
// or the rule was made by hand (then its selector is read).
TEST(StyleCascade, RulesApplyAgreesWithTheCascade) {
    struct Case {
        std::string_view selector;
        std::string_view type;
        std::string_view classes;
        std::string_view parent_type; // empty: no styled parent
        bool applies;
    };
    // The type and the classes must both fit, with the classes in whatever order. A rule for a
    // part, such as rect::legend, does not apply to the element itself.
    const Case cases[] = {
        {"rect", "rect", "", "", true},
        {"rect", "ellipse", "", "", false},
        {"*", "ellipse", "", "", true},
        {".hot", "ellipse", "cold hot", "", true},
        {".hot", "ellipse", "cold", "", false},
        {"rect.hot", "rect", "", "", false},
        {"rect.hot.big", "rect", "big hot", "", true},
        {"rect.hot.big", "rect", "hot", "", false},
        {"group rect", "rect", "", "group", true},
        {"group rect", "rect", "", "", false},
        {"box > rect", "rect", "", "group", false},
        {"group\u3000rect", "rect", "", "group", true},
        {"rect::legend", "rect", "", "", false},
    };
    for (bool by_hand : {false, true}) {
        for (const Case& c : cases) {
            Rules rules;
            rules.sheet(std::string(c.selector) + " { fill: red }");
            // Rebuilding the rule from these four fields leaves its remaining members at their
            // defaults, which drops what was compiled while parsing and forces the selector text
            // to be read.
            if (by_hand)
                for (StyleRule& rule : rules.list)
                    rule = StyleRule{rule.selector, rule.declarations, rule.scope_file, rule.specificity};
            ArgMap parent = c.parent_type.empty() ? ArgMap{} : rules.ok(c.parent_type);
            ArgMap args = c.classes.empty() ? ArgMap{} : with_class(c.classes);
            StyleContext context{rules.list, rules.resources, kDoc};
            EXPECT_EQ(style_rules_apply(context, c.type, args, parent), c.applies)
                << c.selector << " / " << c.type << " / " << c.classes << (by_hand ? " (by hand)" : "");
            // The full cascade runs on the same list, so in the second pass it sees the hand-made
            // rules as well. The red fill stands for "the rule applied" because these elements are
            // given no fill of their own.
            EXPECT_EQ(text_of(rules.ok(c.type, args, parent), "fill") == "#ff0000", c.applies) << c.selector;
        }
    }
    // A rule of another document's style block applies only to elements of that document.
    Rules rules;
    rules.block("rect { fill: red }", "/d/other.qui");
    StyleContext context{rules.list, rules.resources, kDoc};
    EXPECT_FALSE(style_rules_apply(context, "rect", {}, {}));
    EXPECT_TRUE(
        style_rules_apply(context, "rect", ArgMap{{"__style_file", Value::text("/d/other.qui")}}, {}));
}

// The index hands an element only the rules that its kind and classes may select, in load order, and grows
// with rules appended after it was made.
TEST(StyleCascade, IndexOffersOnlyTheRulesAnElementMaySelect) {
    Rules rules;
    std::string sheet;
    // These class rules take positions 0 to 999, so the number in a class name is also the rule's
    // position. The rules of the next statement follow as 1000 (rect), 1001 (*), 1002
    // (rect.c7.c8), 1003 (text.c7) and 1004 (group > .c9).
    for (int i = 0; i < 1000; ++i)
        sheet += ".c" + std::to_string(i) + " { fill: red } ";
    sheet += "rect { fill: blue } * { opacity: 0.5 } rect.c7.c8 { fill: green } text.c7 { fill: gray } "
             "group > .c9 { fill: black }";
    rules.sheet(sheet);
    StyleRuleIndex index;
    index.update(rules.list);
    struct Case {
        std::string_view type;
        std::vector<std::string_view> classes;
        std::vector<std::uint32_t> candidates;
    };
    // Candidates may be more than the rules that match in the end. A rect with just c7 is offered
    // 1002, which also wants c8, and 1003, which wants a text; ancestors are not looked at, so
    // 1004 is offered for c9 without a group. A class given twice yields its rule once, and the
    // result is in ascending order whatever the order of the classes.
    const Case cases[] = {
        {"rect", {}, {1000, 1001}},
        {"ellipse", {}, {1001}},
        {"rect", {"c7"}, {7, 1000, 1001, 1002, 1003}},
        {"text", {"c8", "c7", "c8"}, {7, 8, 1001, 1002, 1003}},
        {"ellipse", {"c9", "nothing"}, {9, 1001, 1004}},
    };
    std::vector<std::uint32_t> found;
    for (const Case& c : cases) {
        // The same vector is passed for each row, so a call has to replace its contents and not
        // append to them.
        index.candidates(c.type, c.classes, found);
        EXPECT_EQ(found, c.candidates) << c.type << " " << c.classes.size();
    }
    // The new rule gets position 1005. update() has to run again before the next query, since the
    // index is told of a grown list only that way.
    rules.sheet("ellipse.c3 { fill: white }");
    index.update(rules.list);
    index.candidates("ellipse", std::vector<std::string_view>{"c3"}, found);
    EXPECT_EQ(found, (std::vector<std::uint32_t>{3, 1001, 1005}));
    // Another list in its place is indexed anew.
    Rules other;
    other.sheet("ellipse { fill: red }");
    // The new list is shorter and unrelated. A leftover entry from the old one would show up as
    // position 3 or 1001, neither of which exists here.
    index.update(other.list);
    index.candidates("ellipse", std::vector<std::string_view>{"c3"}, found);
    EXPECT_EQ(found, (std::vector<std::uint32_t>{0}));
}

TEST(StyleCascade, CompoundMatching) {
    struct Case {
        std::string_view compound;
        std::string_view type;
        std::string_view classes;
        bool matches;
    };
    // Class names are compared with their case, may be separated by a tab, and may stand in
    // whatever order. An empty compound matches any element, but a trailing dot, which names an
    // empty class, matches none.
    const Case cases[] = {
        {"rect", "rect", "", true},    {"rect", "text", "", false},    {"*", "text", "", true},
        {".a", "text", "b a", true},   {".a.b", "text", "b\ta", true}, {".a.c", "text", "a b", false},
        {"rect.a", "rect", "a", true}, {"rect.a", "rect", "", false},  {"", "rect", "", true},
        {".A", "rect", "a", false},    {"rect.", "rect", "a", false},  {"*.a", "x", "a", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selector_compound_matches(c.compound, c.type, with_class(c.classes)), c.matches)
            << c.compound << " / " << c.type << " / " << c.classes;
    }
    // A class given as a number reads as its text; a list reads as no class.
    EXPECT_TRUE(selector_compound_matches(".3", "r", ArgMap{{"class", Value::number(3)}}));
    EXPECT_FALSE(selector_compound_matches(".a", "r", ArgMap{{"class", Value::list({Value::text("a")})}}));
}

TEST(StyleCascade, PartRules) {
    Rules rules;
    rules.sheet("plot::axis(x) { color: red } plot::axis { line-width: 1pt } plot { fill: blue } "
                "plot::legend { opacity: 0.5 } plot.main::tick-label { color: green }");
    // Rules whose selector has nothing before "::" (the parser refuses them) never apply.
    rules.list.push_back(StyleRule{"::legend", rules.list[3].declarations, std::nullopt, 1000});
    // Position 3 is the plot::legend rule, whose declarations were copied. With specificity 1000
    // the hand-made rule would win if it applied, so the changed value makes that visible: the
    // legend's opacity would read 0.1 and not the expected 0.5.
    rules.list.back().declarations[0].value = "0.1";
    ArgMap plot_args = with_class("main");
    ArgMap plot_style = rules.ok("plot", plot_args);
    EXPECT_EQ(text_of(plot_style, "fill"), "#0000ff");
    EXPECT_EQ(text_of(plot_style, "color"), "<absent>");
    EXPECT_EQ(text_of(plot_style, "line_width"), "<absent>");

    // The x axis collects from both axis rules: color from the one with the argument and line
    // width from the one without. The plot's fill does not pass down to its parts.
    ArgMap x_axis = rules.ok("plot", plot_args, plot_style, "axis", "x");
    EXPECT_EQ(text_of(x_axis, "color"), "#ff0000");
    EXPECT_EQ(text_of(x_axis, "line_width"), "1");
    EXPECT_EQ(text_of(x_axis, "fill"), "<absent>");
    ArgMap y_axis = rules.ok("plot", plot_args, plot_style, "axis", "y");
    EXPECT_EQ(text_of(y_axis, "color"), "<absent>");
    EXPECT_EQ(text_of(y_axis, "line_width"), "1");
    // Without a part argument only the plain plot::axis rule fits, so the color meant for x stays
    // away.
    ArgMap bare_axis = rules.ok("plot", plot_args, plot_style, "axis");
    EXPECT_EQ(text_of(bare_axis, "color"), "<absent>");
    EXPECT_EQ(text_of(rules.ok("plot", plot_args, plot_style, "legend"), "opacity"), "0.5");
    EXPECT_EQ(text_of(rules.ok("plot", plot_args, plot_style, "tick-label", "x"), "color"), "#008000");
    // The classes come from the arguments, not from the parent style: plot_style was resolved with
    // class main, yet the plot.main rule does not apply here.
    EXPECT_EQ(text_of(rules.ok("plot", ArgMap{}, plot_style, "tick-label"), "color"), "<absent>");
}

TEST(StyleCascade, Shorthands) {
    Rules rules;
    rules.sheet(
        "a { border: 1pt solid red; border-color: blue } b { border-color: blue; border: 1pt solid red }"
        " c { line: 0.5pt dashed #333 2pt dotted } d { line: rgb(0,0,0) } e { border: none }");
    // A shorthand is spread over its longhand properties at its own place in the order. In a, the
    // later border-color replaces the red that came from border; in b, the later border replaces
    // the blue.
    ArgMap a = rules.ok("a");
    EXPECT_EQ(text_of(a, "border_color"), "#0000ff");
    EXPECT_EQ(a.at("border_width").as_number().unit, "pt");
    EXPECT_EQ(text_of(a, "border_style"), "solid");
    EXPECT_EQ(text_of(rules.ok("b"), "border_color"), "#ff0000");
    // When a shorthand names the same kind of part twice, the later one stays: 2pt over 0.5pt and
    // dotted over dashed. The hex colour keeps its short form, whereas the name red becomes
    // #ff0000. The shorthand's own key does not appear in the result.
    ArgMap c = rules.ok("c");
    EXPECT_EQ(text_of(c, "line_width"), "2");
    EXPECT_EQ(text_of(c, "line_style"), "dotted");
    EXPECT_EQ(text_of(c, "line_color"), "#333");
    EXPECT_EQ(text_of(c, "line"), "<absent>");
    EXPECT_EQ(text_of(rules.ok("d"), "line_width"), "rgb(0,0,0)");
    EXPECT_EQ(text_of(rules.ok("e"), "border_style"), "none");
}

TEST(StyleCascade, InheritanceAndVariables) {
    Rules rules;
    rules.sheet("group { color: red; fill: blue; font-size: 9pt; --accent: green; --w: 2pt }"
                " text { line-color: var(--accent); line-width: var(--w) }"
                " text.own { --accent: navy }");
    // The two custom properties are gathered in the "__style_variables" map, from which the
    // children below get the values for var(). The map itself reads as empty text, hence the
    // separate size check.
    ArgMap group = rules.ok("group");
    EXPECT_EQ(text_of(group, "__style_variables"), "");
    EXPECT_EQ(group.at("__style_variables").as_map().size(), 2u);

    // Text properties such as color and font size come down from the group, while fill does not.
    // The variables come down too, so --accent turns into #008000 and --w keeps its pt unit.
    ArgMap text = rules.ok("text", {}, group);
    EXPECT_EQ(text_of(text, "color"), "#ff0000");
    EXPECT_EQ(text_of(text, "font_size"), "9");
    EXPECT_EQ(text_of(text, "fill"), "<absent>");
    EXPECT_EQ(text_of(text, "line_color"), "#008000");
    EXPECT_EQ(text.at("line_width").as_number().unit, "pt");
    // A winning rule's variable serves the declarations of earlier rules too.
    ArgMap own = rules.ok("text", with_class("own"), group);
    EXPECT_EQ(text_of(own, "line_color"), "#000080");
    // Explicit arguments replace inherited values.
    ArgMap explicit_color = rules.ok("text", ArgMap{{"color", Value::text("#111111")}}, group);
    EXPECT_EQ(text_of(explicit_color, "color"), "#111111");
    // The copy of the parent keeps the chain.
    EXPECT_EQ(text_of(own.at("__style_parent").as_map(), "__style_type"), "group");
}

TEST(StyleCascade, Failures) {
    Rules rules;
    rules.sheet("rect { fill: var(--missing) }\n text {\n fill: red; fill: reddish }\n"
                " circle { fill: reddish; fill: red; --unused: var(--nope) }\n line { line-width: 3 }");
    // The position is that of the declaration and not of the var() call: "rect { " takes seven
    // characters, so fill starts at column 8.
    auto r = rules.apply("rect");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(format_diagnostic(r.error()), "/d/s.qcss:1:8: E_QCSS: 未定义样式变量 --missing");
    r = rules.apply("text");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().loc, (Loc{3, 13, 50}));
    EXPECT_EQ(r.error().message, "颜色须为十六进制或 rgb()/hsv()/oklch()：\"reddish\"");
    // An overridden bad value and an unused bad variable raise nothing.
    EXPECT_TRUE(rules.apply("circle").ok());
    r = rules.apply("line");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "line_width 的长度需要单位");
}

TEST(StyleCascade, InheritedTextProperties) {
    // Properties are picked by key alone, so the values are mere fillers; even the empty font
    // family list is carried over. Of the eight entries, fill and opacity are left out, which
    // gives the six expected.
    ArgMap parent{{"color", Value::text("#fff")},    {"fill", Value::text("#000")},
                  {"font_family", Value::list()},    {"font_weight", Value::number(7)},
                  {"line_height", Value::number(1)}, {"font_style", Value::text("i")},
                  {"font_size", Value::number(3)},   {"opacity", Value::number(1)}};
    ArgMap inherited = collect_inherited_text_properties(parent);
    EXPECT_EQ(inherited.size(), 6u);
    EXPECT_FALSE(inherited.contains("fill"));
    EXPECT_FALSE(inherited.contains("opacity"));
}
