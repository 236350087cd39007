#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/style/stylesheet_parser.hpp"
#include "language/analysis/completion.hpp"
#include "language/analysis/completion_items.hpp"
#include "language/analysis/definition.hpp"
#include "language/analysis/highlight_tokens.hpp"

using namespace quivane::language;

// Named: the test programs are unity builds, where anonymous helpers of several files meet.
namespace completion_test {

const std::string kCompletionUri = "file:///t/a.qui";

// The text up to "|", where the cursor stands.
std::pair<std::string, std::size_t> split_at_cursor(const std::string& marked) {
    std::size_t at = marked.find('|');
    return {marked.substr(0, at) + marked.substr(at + 1), at};
}

struct Completed {
    nlohmann::json items;
    std::vector<std::string> labels;
};

Completed complete(const std::string& marked, const std::string& uri = kCompletionUri,
                   const std::vector<std::pair<std::string, std::string>>& others = {},
                   const std::string& locale = "en") {
    auto [text, cursor] = split_at_cursor(marked);
    ServerContext context;
    context.locale = locale;
    store_document(context, uri, text);
    for (const auto& [other_uri, other_text] : others)
        store_document(context, other_uri, other_text);
    Completed out{compute_completions(context, uri, cursor), {}};
    for (const auto& item : out.items)
        out.labels.push_back(item["label"].get<std::string>());
    return out;
}

const nlohmann::json* item_labelled(const nlohmann::json& items, const std::string& label) {
    for (const auto& item : items)
        if (item["label"] == label)
            return &item;
    return nullptr;
}

bool contains(const std::vector<std::string>& labels, const std::string& label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

std::vector<std::string> head(const std::vector<std::string>& labels, std::size_t n) {
    return {labels.begin(), labels.begin() + std::min(n, labels.size())};
}

std::vector<std::string> tail(const std::vector<std::string>& labels, std::size_t n) {
    return {labels.end() - std::min(n, labels.size()), labels.end()};
}

} // namespace completion_test

using namespace completion_test;

TEST(StylesheetClasses, SelectorsFoundByTheTextScan) {
    struct Case {
        std::vector<std::string> texts;
        std::set<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{".note { }"}, {"note"}},
        {{".note, .title { }"}, {"note", "title"}},
        {{".btn:hover { }"}, {"btn"}},
        {{"a > .x > .y { }"}, {"x", "y"}},
        {{".a.b { }", "a .c {}"}, {"a", "b", "c"}},         // every class of a compound, of an ancestor
        {{"width: 1.5em; .x"}, {}},                         // a digit starts no name; x has no rule yet
        {{".note { }", "/* .note, */ .note {}"}, {"note"}}, // several texts, offered once
        {{"add(p.top_left, q)"}, {}},                       // no rule, no selector
        {{".名前 { }", "._x-1 {"}, {"_x-1"}},               // a name starts with an ASCII letter or "_"
        {{".\xE2\x80\x83x { }"}, {}},
        // Comments, declarations, strings and imports name no class, however they read.
        {{"/* Theme for sales.qui, see notes.txt */\n.card { fill: red; }"}, {"card"}},
        {{"rect { fill: url(a.png); font-family: \"A.B, serif\"; }\n@import url(b.qcss);"}, {}},
        {{"/* .x {} */ .y /* .z, */ { }"}, {"y"}},
    };
    for (const Case& c : cases) {
        ServerContext context;
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            store_document(context, "file:///t/" + std::to_string(i) + ".qcss", c.texts[i]);
        EXPECT_EQ(collect_stylesheet_classes(context), c.expected) << c.texts[0];
    }
}

TEST(CompletionItems, RangeIsTheWordAroundTheCursor) {
    struct Case {
        std::string marked;
        std::string uri;
        std::size_t from;
        std::size_t to;
    };
    const std::vector<Case> cases = {
        {"style { text { font_s|ize: 1 } }", kCompletionUri, 15, 24}, // both sides of the cursor
        {"x = 1 |  ", kCompletionUri, 6, 6}, // between two blanks: empty at the cursor
        {"a { --accent: red; fill: var(--acc|", "file:///t/s.qcss", 29, 34}, // hyphens belong to the word
        {"", kCompletionUri, 0, 0},
    };
    for (const Case& c : cases) {
        Completed out = complete(c.marked, c.uri);
        ASSERT_FALSE(out.items.empty()) << c.marked;
        for (const auto& item : out.items) {
            EXPECT_EQ(item.size(), 7u) << item.dump();
            EXPECT_EQ(item["from"], c.from) << c.marked << " " << item.dump();
            EXPECT_EQ(item["to"], c.to) << c.marked << " " << item.dump();
        }
    }
}

TEST(Completion, ContextsInTheirOrder) {
    struct Case {
        std::string marked;
        std::string uri;
        std::vector<std::string> first; // the first labels, in order (empty: the result is empty)
        std::string absent;             // a label that must not be offered
    };
    const std::string qcss = "file:///t/s.qcss";
    const std::vector<Case> cases = {
        {"x = 1 |# note", kCompletionUri, {}, ""}, // just before the "#"
        {"x = 1 # note|", kCompletionUri, {}, ""}, // at the end of the comment
        {"/* a |", kCompletionUri, {}, ""},        // unclosed block comment
        {"rect { fill: #ff0|", qcss, {}, ""},      // a hexadecimal colour starts a comment
        {"palette(\"vir|\")", kCompletionUri, {"magma", "magma_r"}, ""}, // registry order, each reversed
        {"palette(name=|", kCompletionUri, {"magma", "magma_r"}, ""},
        {"x = 1\ncmap(x, |", kCompletionUri, {"x"}, "viridis"}, // the second argument is no name
        {"p = plot(size=(80, 60))\np.heatmap(z, cmap=|", kCompletionUri, {"magma"}, ""},
        {"function cmap(n) {}\ncmap(|", kCompletionUri, {"n", "cmap"}, "viridis"}, // parameters first
        {"rect::|",
         qcss,
         {"area", "axis", "axis-label", "tick-label", "legend", "colorbar", "marker", "grid"},
         ""},
        {"rect { width: 1.|", qcss, {}, ""}, // a point in a value asks for classes (none stored)
        {"rect { fill: |",
         qcss,
         {"var()", "none", "linear-gradient()", "radial-gradient()", "hatch()", "url()"},
         ""},
        {"rect { fill-rule: |", qcss, {"var()", "none", "linear-gradient()"}, ""}, // "fill" in the name
        {"rect { stroke: |", qcss, {"var()"}, "none"},
        {"re|", qcss, {"rect"}, "canvas"}, // selectors before any rule body, those that start as typed
        {"a { } re|", qcss, {"rect"}, "plot.line"},
        {"style { rect::|", kCompletionUri, {"area"}, ""},
        {"d = {}\nd.|", kCompletionUri, {"get", "items", "keys", "update", "values"}, ""},
        {"p = plot(size=(80, 60))\np.|", kCompletionUri, {"add_axis", "line"}, "width"},
        {"x.|", kCompletionUri, {"add", "fuse", "width", "height", "top_left"}, ""},
        {"add(m, anchor=\"to|\")", kCompletionUri, {"top_left", "top_center", "top_right"}, "self"},
        {"rect(border_style=|",
         kCompletionUri,
         {"none", "solid", "dashed", "dotted", "dash_dot", "double", "triple"},
         "rect"},
        {"rect(fill=|", kCompletionUri, {"auto"}, "fill="}, // no allowed values, no unit: names and built-ins
        {"s = \"ab|\"", kCompletionUri, {}, ""},            // a string outside any call
        {"center = 3\n|", kCompletionUri, {"center"}, ""},
        {"function rect(a) {}\n|", kCompletionUri, {"rect"}, ""},
    };
    for (const Case& c : cases) {
        Completed out = complete(c.marked, c.uri);
        if (c.first.empty()) {
            EXPECT_TRUE(out.labels.empty()) << c.marked << " " << out.items.dump().substr(0, 300);
        } else {
            EXPECT_EQ(head(out.labels, c.first.size()), c.first) << c.marked;
        }
        if (!c.absent.empty()) {
            EXPECT_FALSE(contains(out.labels, c.absent)) << c.marked << ": " << c.absent;
        }
    }
}

TEST(Completion, EveryCompletionTheExampleAdvertises) {
    // examples/completion.qui closes a style rule on the line of a hexadecimal colour: everything after
    // its style block must complete as code again.
    std::ifstream in(std::string(QUIVANE_SOURCE_DIR) + "/examples/completion.qui", std::ios::binary);
    const std::string example((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NE(example.find("#1a1a1a; }"), std::string::npos);
    const std::string swatch = "function swatch(";
    struct Case {
        std::string before;   // the code just before the cursor (never its comment lines)
        std::string insert;   // typed at the start of the line of `before`, the cursor after it
        std::string expected; // an offered label
        std::string absent;   // a label not offered
    };
    const std::vector<Case> cases = {
        {"target = c.", "", "add", "font-size"},                // the canvas members
        {"colours = palette(\"", "", "viridis", "font-size"},   // colormap names
        {"fill = tint, class = \"", "", "swatch", "font-size"}, // the classes of the style block
        {"fill = tint, class = \"", "", "wide", "viridis"},
        {"return rect(", "", "border_width", "font-size"},        // parameter names
        {swatch, "## \n", "Documentation template", "font-size"}, // an empty "##" line above swatch
    };
    for (const Case& c : cases) {
        std::size_t at = example.find(c.before);
        ASSERT_NE(at, std::string::npos) << c.before;
        std::string text = example;
        std::size_t cursor = at + c.before.size();
        if (!c.insert.empty()) {
            text.insert(at, c.insert);
            cursor = at + c.insert.size() - 1; // before the inserted line feed
        }
        Completed out =
            complete(text.substr(0, cursor) + "|" + text.substr(cursor), "file:///t/completion.qui");
        EXPECT_TRUE(contains(out.labels, c.expected)) << c.before << ": " << c.expected;
        EXPECT_FALSE(contains(out.labels, c.absent)) << c.before << ": " << c.absent;
    }
}

TEST(Completion, ColormapNamesQuotedOrAsStrings) {
    Completed quoted = complete("palette('vir|')");
    const nlohmann::json* viridis = item_labelled(quoted.items, "viridis");
    ASSERT_NE(viridis, nullptr);
    EXPECT_EQ((*viridis)["apply"], "viridis");
    EXPECT_EQ((*viridis)["from"], 9);
    EXPECT_EQ((*viridis)["to"], 12);
    EXPECT_EQ((*(viridis + 1))["label"], "viridis_r");
    Completed bare = complete("cmap(  |)");
    viridis = item_labelled(bare.items, "viridis");
    ASSERT_NE(viridis, nullptr);
    EXPECT_EQ((*viridis)["apply"], "\"viridis\"");
    EXPECT_EQ((*(viridis + 1))["apply"], "\"viridis_r\"");
    EXPECT_EQ((*viridis)["type"], "value");
    EXPECT_EQ((*viridis)["info"], "Matplotlib 3.11.2");
    EXPECT_EQ((*viridis)["from"], 7);
}

TEST(Completion, ValueItemsInsideAStringReplaceItsContents) {
    struct Case {
        std::string marked;
        std::size_t from;
        std::size_t to;
    };
    const std::vector<Case> cases = {
        {"add(m, anchor=\"to|\")", 15, 17}, // closed: between the quotes
        {"add(m, anchor=\"to|", 15, 17},    // unclosed: to the end of the token
        {"add(m, anchor=\"|\")", 15, 15},
    };
    for (const Case& c : cases) {
        Completed out = complete(c.marked);
        ASSERT_FALSE(out.items.empty()) << c.marked;
        EXPECT_EQ(out.items[0]["from"], c.from) << c.marked;
        EXPECT_EQ(out.items[0]["to"], c.to) << c.marked;
        EXPECT_EQ(out.items[0]["apply"], "top_left");
    }
}

TEST(Completion, ArgumentsAfterTheSymbols) {
    Completed anchor = complete("k = 1\nadd(m, anchor=|");
    ASSERT_GE(anchor.labels.size(), 3u);
    EXPECT_EQ(anchor.labels.front(), "top_left");
    EXPECT_EQ(tail(anchor.labels, 2), (std::vector<std::string>{"self", "k"}));
    EXPECT_EQ((*item_labelled(anchor.items, "self"))["apply"], "self.");
    EXPECT_EQ((*item_labelled(anchor.items, "self"))["detail"], "instance selector");

    Completed units = complete("k = 1\nrect(padding=|");
    EXPECT_EQ(units.labels, (std::vector<std::string>{"k", "mm", "cm", "in", "inch", "pt", "px", "auto"}));
    EXPECT_EQ(units.items[1]["type"], "keyword");

    Completed names = complete("rect(|");
    EXPECT_EQ((*item_labelled(names.items, "size"))["apply"], "size=");
    Completed after = complete("rect(size=(1, 1), |");
    EXPECT_FALSE(contains(after.labels, "size"));
    EXPECT_TRUE(contains(after.labels, "fill"));

    // Hidden built-ins and predefined variables: the document's names win.
    Completed center = complete("center = 3\n|");
    EXPECT_EQ(std::count(center.labels.begin(), center.labels.end(), "center"), 1);
    EXPECT_EQ(center.items[0]["type"], "variable");
}

TEST(Completion, ClassAttributeOnlyInsideOpenQuotes) {
    const std::vector<std::pair<std::string, std::string>> sheet = {
        {"file:///t/s.qcss", ".note { fill: #fff; }"}};
    EXPECT_EQ(complete("r = rect(class=\"|", kCompletionUri, sheet).labels,
              (std::vector<std::string>{"note"}));
    EXPECT_EQ(complete("r = rect(class='a |", kCompletionUri, sheet).labels,
              (std::vector<std::string>{"note"}));
    EXPECT_FALSE(contains(complete("r = rect(class=\"a\"|)", kCompletionUri, sheet).labels, "note"));
    EXPECT_EQ(complete("style { .|", kCompletionUri, sheet).labels, (std::vector<std::string>{"note"}));
}

TEST(Completion, StylesheetVariablesFromEveryText) {
    const std::vector<std::pair<std::string, std::string>> others = {
        {"file:///t/b.qcss", ":root { --accent: red; --base : blue }"},
        {"file:///t/c.qui", "style { --accent: 1 }"}};
    Completed out = complete("rect { fill: var(--|", "file:///t/s.qcss", others);
    EXPECT_EQ(out.labels, (std::vector<std::string>{"--accent", "--base"}));
    EXPECT_EQ(out.items[0]["detail"], "QCSS variable");
}

TEST(Completion, DocumentationLines) {
    struct Case {
        std::string marked;
        std::vector<std::string> labels;
        std::vector<std::string> applies;
    };
    const std::vector<Case> cases = {
        {"## @lang |", {"zh-CN", "en"}, {"zh-CN", "en"}},
        {"## @param |\nfunction f(a, b) {}", {"a", "b"}, {"a - ", "b - "}},
        {"## @param {length} a - x\n## @param |\nfunction f(a, b) {}", {"b"}, {"b - "}},
        // a parameter documented only in the block of another language is offered again
        {"## @param a - x\n## @lang en\n## @param |\nfunction f(a, b) {}", {"a", "b"}, {"a - ", "b - "}},
        {"## @param |", {}, {}},
        {"  ## re|",
         {"@lang", "@param", "@returns", "@type", "@example", "@see"},
         {"@lang ", "@param ", "@returns ", "@type ", "@example ", "@see "}},
    };
    for (const Case& c : cases) {
        Completed out = complete(c.marked);
        EXPECT_EQ(out.labels, c.labels) << c.marked;
        std::vector<std::string> applies;
        for (const auto& item : out.items) {
            applies.push_back(item["apply"].get<std::string>());
            EXPECT_EQ(item["detail"], "Documentation");
            EXPECT_EQ(item["type"], "text");
        }
        EXPECT_EQ(applies, c.applies) << c.marked;
    }

    Completed tag = complete("## @|");
    EXPECT_EQ(tag.items[0]["from"], 3);
    EXPECT_EQ(tag.items[0]["to"], 4);
    Completed word = complete("## re|turn");
    EXPECT_EQ(word.items[0]["from"], 3);
    EXPECT_EQ(word.items[0]["to"], 9);
}

TEST(Completion, DocumentationTemplates) {
    Completed english = complete("##  |\nx = 1");
    ASSERT_EQ(english.labels,
              (std::vector<std::string>{"Documentation template", "Bilingual documentation template"}));
    EXPECT_EQ(english.items[0]["apply"], "Describe this declaration.\n## @returns Result.");
    EXPECT_EQ(english.items[0]["from"], 4);
    EXPECT_EQ(english.items[0]["to"], 4);

    Completed chinese = complete("##|\nfunction g(a) {}", kCompletionUri, {}, "zh-CN");
    ASSERT_EQ(chinese.labels, (std::vector<std::string>{"文档模板", "双语文档模板"}));
    EXPECT_EQ(chinese.items[0]["apply"],
              "说明此声明的用途。\n## @param a - 参数说明。\n## @returns 返回结果。");
    EXPECT_EQ(chinese.items[1]["apply"],
              "@lang zh-CN\n## 说明此声明的用途。\n## @param a - 参数说明。\n## @returns "
              "返回结果。\n## @lang en\n## Describe this declaration.\n## @param a - "
              "Description.\n## @returns Result.");
}

TEST(Completion, NamesAndCursorsAreSafe) {
    // Cursors past the end, or into a document that is not stored, are clamped.
    ServerContext context;
    store_document(context, kCompletionUri, "x = 1");
    nlohmann::json past = compute_completions(context, kCompletionUri, 1000);
    EXPECT_FALSE(past.empty());
    for (const auto& item : past)
        EXPECT_LE(item["to"].get<std::size_t>(), 5u);
    nlohmann::json missing = compute_completions(context, "file:///t/none.qui", 42);
    ASSERT_FALSE(missing.empty());
    EXPECT_EQ(missing[0]["from"], 0);
}

TEST(CompletionItems, TemplateLinesAndUnitWords) {
    EXPECT_EQ(doc_comment_template_lines({}, false),
              (std::vector<std::string>{"说明此声明的用途。", "@returns 返回结果。"}));
    std::vector<DeclaredParameter> params = {{"a", 0, 1, std::nullopt}, {"b", 3, 4, "2"}};
    EXPECT_EQ(doc_comment_template_lines(params, true),
              (std::vector<std::string>{"Describe this declaration.", "@param a - Description.",
                                        "@param b - Description.", "@returns Result."}));
    nlohmann::json items = nlohmann::json::array();
    unit_items(items, {}, nlohmann::json::object(), true, 0, 0);
    EXPECT_TRUE(items.empty());
}

TEST(Completion, NamesOfLongDocumentsAreFilteredRankedAndCut) {
    // 300 names beginning with "b", then a function whose parameter begins with "b" too.
    std::string names;
    for (int i = 0; i < 300; ++i)
        names += "b" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    names += "other = 1\n";
    struct Case {
        std::string marked;
        std::vector<std::string> first; // the first labels, in order
        bool incomplete;
    };
    const std::vector<Case> cases = {
        // Inside a call: the call's parameters that start with the word, then the names in scope from the
        // innermost scope out, each scope's names in byte order.
        {names + "function f(bulk) {\n  r = rect(b|",
         {"background", "border_radius", "border_color", "border_width", "border_style", "border_dash",
          "border_dash_offset", "border_cap", "border_join", "border_miter_limit", "border_opacity", "bulk",
          "b0", "b1", "b10", "b100"},
         true},
        {names + "function f(bulk) {\n  r = rect(B|", {"background", "border_radius"}, true}, // either case
        {names + "r = rect(ot|", {"other"}, false},
        {names + "r = rect(|", {"size", "class", "fill"}, true},
        // Outside calls: the names, then predefined variables and built-ins that match.
        {names + "x = ot|", {"other"}, false},
        {names + "x = rec|", {"rect"}, false},
        {names + "x = b2|", {"b2", "b20", "b200", "b201"}, false},
    };
    for (const Case& c : cases) {
        auto [text, cursor] = split_at_cursor(c.marked);
        ServerContext context;
        store_document(context, kCompletionUri, text);
        CompletionAnswer answer = compute_completion_answer(context, kCompletionUri, cursor);
        std::vector<std::string> labels;
        for (const auto& item : answer.items)
            labels.push_back(item["label"].get<std::string>());
        EXPECT_EQ(head(labels, c.first.size()), c.first) << c.marked.substr(names.size());
        EXPECT_EQ(answer.incomplete, c.incomplete) << c.marked.substr(names.size());
        EXPECT_LE(labels.size(), kMaxCompletionItems);
        if (c.incomplete)
            EXPECT_EQ(labels.size(), kMaxCompletionItems) << c.marked.substr(names.size());
        const std::size_t from = word_at_offset(text, cursor).start;
        const std::string word = text.substr(from, cursor - from);
        for (const std::string& label : labels)
            EXPECT_TRUE(starts_with_ignoring_case(label, word)) << label << " after " << word;
    }
}

namespace completion_test {

// Every item offered is one the program accepts there: members the value answers, arguments the call has
// not been given yet, parameter names where an argument starts, class names only from stylesheets.
TEST(Completion, OffersOnlyWhatIsValidWhereItIsOffered) {
    const std::string canvas = "c = canvas(size = (80mm, 60mm))\n";
    struct Case {
        std::string marked;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {canvas + "w = c.|",
         {"width", "height", "center", "bounds", "add"},
         {"plot_center", "data", "axis", "ink"}},
        {canvas + "b = c.add(rect(size = (10mm, 10mm)))\nw = b.|",
         {"width", "height", "center", "ink", "path"},
         {"plot_center", "plot_area", "axes", "data", "axis"}},
        {canvas + "p = c.add(plot(size = (40mm, 30mm)))\nw = p.|", {"plot_area", "axes"}, {}},
        // arguments given later in the call are not offered again
        {canvas + "r = rect(|, fill = \"red\", border_width = 1mm)",
         {"size", "class"},
         {"fill", "border_width"}},
        {canvas + "c.add(rect(size = (1mm, 1mm)),\n          anch|\n          target = c.center)",
         {"anchor"},
         {"target"}},
        // class names come from stylesheets, not from member accesses in the code
        {canvas + "style { .note { fill: red; } }\nx = c.add(rect(size = (1mm, 1mm), class = \"|\"))\n"
                  "y = c.add(x, target = c.top_left, anchor = \"center\")\n",
         {"note"},
         {"top_left"}},
    };
    for (const Case& c : cases) {
        Completed out = complete(c.marked);
        for (const std::string& label : c.present)
            EXPECT_TRUE(contains(out.labels, label)) << label << " in " << c.marked;
        for (const std::string& label : c.absent)
            EXPECT_FALSE(contains(out.labels, label)) << label << " in " << c.marked;
    }
    // A named argument at the start of a continuation line is an argument, not a variable, even when a
    // bracket further up is left open (a line being typed, or broken).
    const std::string continued = canvas + "c.add(rect(size = (1mm, 1mm)),\n          anchor = \"center\", "
                                           "target = c.center\nx = anch|";
    Completed out = complete(continued);
    for (const auto& item : out.items)
        EXPECT_FALSE(item["label"] == "anchor" && item["type"] == "variable") << item.dump();
}

// Members, anchors and imported names are offered as the evaluation accepts them: what placed material,
// a placed plot and a placed line answer (material placed once is not placed into, a plot has no ink of
// its own, only a line has end points), the anchors placing takes for what is placed, and the names the
// module of an import exports.
TEST(Completion, OffersWhatTheEvaluationAccepts) {
    const std::string canvas = "c = canvas(size = (80mm, 60mm))\n";
    const std::string plot = canvas + "p = plot(size = (40mm, 30mm))\n";
    const std::string rect = canvas + "r = rect(size = (1mm, 1mm))\n";
    const std::string lib = "file:///t/lib.qui";
    const std::string exports = "export gap = 2mm\nexport function frame(w) {}\nhidden = 1\n"
                                "function inner() {\n  export deep = 1\n}\n";
    struct Case {
        std::string marked;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {canvas + "card = c.add(rect(size = (10mm, 10mm)))\nw = card.|",
         {"width", "height", "ink", "path", "bounds", "top_left"},
         {"add", "fuse", "data", "axis", "start", "end", "plot_area", "axes", "plot_center"}},
        {rect + "card = c.add(r)\nw = card.|",
         {"width", "ink", "center"},
         {"add", "fuse", "data", "plot_area"}},
        {plot + "pl = c.add(p)\nw = pl.|",
         {"width", "height", "plot_area", "axes", "plot_center", "data", "axis", "path"},
         {"ink", "add", "fuse", "start"}},
        {canvas + "pl = c.add(plot(size = (40mm, 30mm)))\nw = pl.|",
         {"width", "height", "plot_area", "data"},
         {"ink", "add", "fuse"}},
        {canvas + "ln = c.add(line(length = 10mm, angle = 0deg))\nw = ln.|",
         {"start", "end", "ink", "width"},
         {"add", "data", "plot_area", "plot_center"}},
        {canvas + "w = c.|", {"add", "fuse", "width", "height", "center"}, {"ink", "data", "start"}},
        // `anchor =` of a placing: the box anchors, the end points of a line, the plot area of a plot.
        {rect + "c.add(r, anchor = |)", {"top_left", "center"}, {"start", "end", "plot_center"}},
        {rect + "c.add(r, anchor = \"|\")", {"top_left", "bottom_right"}, {"start", "end", "plot_top_left"}},
        {canvas + "c.add(rect(size = (1mm, 1mm)), anchor = \"|\")", {"center"}, {"start", "plot_center"}},
        {plot + "c.add(p, anchor = \"|\")", {"center", "plot_center"}, {"start", "end"}},
        {canvas + "c.add(line(length = 5mm, angle = 0deg), anchor = \"|\")",
         {"center", "start", "end"},
         {"plot_center"}},
        // Material whose kind is not known: every anchor the catalog lists.
        {canvas + "c.add(x, anchor = \"|\")", {"center", "start", "plot_center"}, {}},
    };
    for (const Case& c : cases) {
        Completed out = complete(c.marked);
        for (const std::string& label : c.present)
            EXPECT_TRUE(contains(out.labels, label)) << label << " in " << c.marked;
        for (const std::string& label : c.absent)
            EXPECT_FALSE(contains(out.labels, label)) << label << " in " << c.marked;
    }
    // The names an import may take: the module's exports, without those the list holds already.
    const std::vector<std::pair<std::string, std::vector<std::string>>> imports = {
        {"import { | } from \"lib.qui\"", {"gap", "frame"}},
        {"import { g| } from \"lib.qui\"", {"gap"}},
        {"import { gap, | } from \"lib.qui\"", {"frame"}},
        {"import { gap as g, fr| } from 'lib.qui'\nx = 1", {"frame"}},
        {"import { | } from \"missing.qui\"", {}},
    };
    for (const auto& [marked, expected] : imports)
        EXPECT_EQ(complete(marked, kCompletionUri, {{lib, exports}}).labels, expected) << marked;
}

// Contexts that may offer thousands of names answer at most kMaxCompletionItems of those that start as
// typed, and say when some were left out.
TEST(Completion, LongListsAreFilteredAndCut) {
    std::string sheet;
    for (int i = 0; i < 1000; ++i)
        sheet += ".k" + std::to_string(i) + " { fill: red; --v" + std::to_string(i) + ": 1mm; }\n";
    ServerContext context;
    context.locale = "en";
    store_document(context, "file:///t/s.qcss", sheet);
    auto answer = [&](const std::string& uri, const std::string& marked) {
        auto [text, cursor] = split_at_cursor(marked);
        store_document(context, uri, text);
        return compute_completion_answer(context, uri, cursor);
    };
    struct Case {
        std::string uri;
        std::string marked;
        std::size_t count;
        bool incomplete;
    };
    const Case cases[] = {
        {kCompletionUri, "r = rect(class = \"|\")", kMaxCompletionItems, true},
        {kCompletionUri, "r = rect(class = \"k99|\")", 11, false}, // k99 and k990-k999
        {"file:///t/t.qcss", ".|", kMaxCompletionItems, true},
        {"file:///t/t.qcss", ".k12|", 11, false},
        {"file:///t/t.qcss", "a { fill: var(--|", kMaxCompletionItems, true},
        {"file:///t/t.qcss", "a { fill: var(--v5|", 111, false},
    };
    for (const Case& c : cases) {
        CompletionAnswer got = answer(c.uri, c.marked);
        EXPECT_EQ(got.items.size(), c.count) << c.marked;
        EXPECT_EQ(got.incomplete, c.incomplete) << c.marked;
    }
    // Property names: only those the stylesheet reader accepts.
    CompletionAnswer names = answer("file:///t/t.qcss", "a { |");
    EXPECT_FALSE(names.incomplete);
    for (const auto& item : names.items) {
        std::string property = item["label"].get<std::string>();
        std::replace(property.begin(), property.end(), '-', '_');
        EXPECT_TRUE(property == "line" || property == "border" ||
                    quivane::core::is_stylesheet_property(property))
            << property;
    }
    EXPECT_FALSE(names.items.empty());
}

} // namespace completion_test
