/*
 * Feeds small marked-up documents to the editor queries about calls and compares the answers with
 * fixed tables. A test row holds the text with a bar where the cursor stands; cursor_text removes
 * the bar and yields the offset, and context_with stores the text under kUri so that hover,
 * signature help and type inference can look it up. find_call_context needs only text and offset,
 * and build_api_signature only a built-in's name and a language flag. Rows build their own
 * context, so no state passes from one to the next.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "language/analysis/api_signature.hpp"
#include "language/analysis/call_context.hpp"
#include "language/analysis/hover.hpp"

using namespace quivane::language;

namespace {

// The store is keyed by this URI, so queries must pass the same one that context_with stored
// under.
const std::string kUri = "file:///t/a.qui";

ServerContext context_with(const std::string& text, const std::string& locale = "en") {
    ServerContext context;
    context.locale = locale;
    store_document(context, kUri, text);
    return context;
}

// The text up to "|", where the cursor stands.
std::pair<std::string, std::size_t> cursor_text(const std::string& marked) {
    // The offset counts bytes and stays valid because the text before the bar is unchanged: "f(x =
    // |" becomes "f(x = " with cursor 6. A bar is required: without one, find gives npos, npos + 1
    // wraps to 0, and the text comes back doubled. Only the first bar is removed.
    std::size_t at = marked.find('|');
    return {marked.substr(0, at) + marked.substr(at + 1), at};
}

// Renders a parameter as name, colon and kind, with "!" added when it is required, so "r:either!"
// is a required parameter that may be given by position or by name. The signature is const, so the
// three keys must exist: operator[] on a const object doesn't insert missing ones.
std::vector<std::string> parameter_kinds(const nlohmann::json& signature) {
    std::vector<std::string> kinds;
    for (const auto& p : signature["parameters"])
        kinds.push_back(p["name"].get<std::string>() + ":" + p["kind"].get<std::string>() +
                        (p["required"].get<bool>() ? "!" : ""));
    return kinds;
}

} // namespace

// The last number counts positional arguments completed before the cursor. "f(a, b, c|" gives 2
// because c is still being typed, and "f(a, x = 1, |" gives 1 because a named argument takes no
// position.
TEST(CallContext, ArgumentPositionsAroundTheCursor) {
    struct Case {
        std::string marked;
        std::optional<CallContext> expected;
    };
    // An empty slot isn't counted ("f(, |" gives 0), commas inside an open list belong to the
    // list, and a closed inner call is one argument, so "f(g(1), |" gives 1. The bracket in the
    // comment row must not open a call. After "x =" the name is reported both as current and as
    // used, and a value being typed is not reported as a word. Parameter lists of definitions,
    // plain brackets and closed calls give no context, while "if (" still does.
    const std::vector<Case> cases = {
        {"f(a, b, c|", CallContext{"f", "", "", {}, "c", 2}},
        {"f(a, x = 1, |", CallContext{"f", "", "", {"x"}, "", 1}},
        {"f(x = |", CallContext{"f", "", "x", {"x"}, "", 0}},
        {"f(x = y|", CallContext{"f", "", "x", {"x"}, "", 0}},
        {"f(, |", CallContext{"f", "", "", {}, "", 0}},
        {"f([1, 2, |", CallContext{"f", "", "", {}, "", 0}},
        {"f(g(1), |", CallContext{"f", "", "", {}, "", 1}},
        {"f(a, # note, (\n|", CallContext{"f", "", "", {}, "", 1}},
        {"p.add(|", CallContext{"add", "p", "", {}, "", 0}},
        {"if (|", CallContext{"if", "", "", {}, "", 0}},
        {"function f(a, |", std::nullopt},
        {"x = (1, |", std::nullopt},
        {"f(1)|", std::nullopt},
        {"|", std::nullopt},
    };
    for (const Case& c : cases) {
        auto [text, cursor] = cursor_text(c.marked);
        EXPECT_EQ(find_call_context(text, cursor), c.expected) << c.marked;
    }
}

TEST(CallContext, ReceiverTypes) {
    struct Case {
        std::string document;
        std::string receiver;
        std::optional<std::string> type;
    };
    // A dotted receiver is resolved from the left: for "i.bounds", i is first found to be a
    // material_instance through its definition, then the member bounds gives the type. An
    // annotation supplies the type where the call itself tells nothing, as with make(), either
    // above the variable or as @returns above the function.
    const std::vector<Case> cases = {
        {"c = canvas(size = (80, 60))", "c", "canvas"},
        // What is placed is known from the call that makes it or from the type of the variable placed: a
        // plot, a line or other material; anything else placed may be any of them.
        {"c = canvas(size = (80, 60))\ni = c.add(rect(size = (1, 1)))", "i", "material_instance"},
        {"c = canvas(size = (80, 60))\ni = c.add(plot(size = (1, 1)))", "i", "plot_instance"},
        {"c = canvas(size = (80, 60))\ni = c.add(line(length = 1))", "i", "line_instance"},
        {"c = canvas(size = (80, 60))\nr = rect(size = (1, 1))\ni = c.add(r)", "i", "material_instance"},
        {"c = canvas(size = (80, 60))\np = plot(size = (1, 1))\ni = c.add(p)", "i", "plot_instance"},
        {"c = canvas(size = (80, 60))\ni = c.add(x)", "i", "instance"},
        {"c = canvas(size = (80, 60))\ni = c.add(rect(size = (1, 1)))", "i.bounds", "bounds"},
        {"c = canvas(size = (80, 60))\ni = c.add(rect(size = (1, 1)))", "i.path.at(0.5)", "path_anchor"},
        {"d = {\"a\": 1}", "d", "dict"},
        {"t = table(\"x.csv\")", "t", "table"},
        {"l = [1, 2]", "l", "list"},
        {"## @type {plot}\nq = make()", "q", "plot"},
        {"## @returns {bounds} box\nfunction make() {}\nq = make()", "q", "bounds"},
        {"c = canvas(size = (80, 60))\ni = c.add(rect(size = (1, 1)))\nb = i.bounds", "b", "bounds"},
        {"", "self", "instance"},
        // Definitions that refer to each other, or to themselves, have no type.
        {"a = b.top_left\nb = a.path", "a", std::nullopt},
        {"a = b.top_left\nb = a.path", "b", std::nullopt},
        {"x = x.bounds", "x", std::nullopt},
        {"x = 1 + 2", "x", std::nullopt},
        {"", "nothing", std::nullopt},
    };
    for (const Case& c : cases) {
        ServerContext context = context_with(c.document);
        // The position passed is the end of the document, so every definition in the row stands
        // before it.
        EXPECT_EQ(infer_receiver_type(context, kUri, c.document.size(), c.receiver), c.type)
            << c.document << " / " << c.receiver;
    }
}

TEST(CallContext, LongDefinitionChainsStopAtTheDepthBound) {
    // Each definition reads the previous one's path: a1 = a0.path, a2 = a1.path, ... Every link keeps the
    // type, so the answer is known at any depth; past the bound it is "no type" instead of a stack as deep
    // as the chain.
    auto chain = [](int links) {
        // a0 is already the path of a placed rect, so chain(2) asks for a2, then a1, then a0, and
        // each is a geometry_path.
        std::string text = "c = canvas(size = (80, 60))\na0 = c.add(rect(size = (1, 1))).path\n";
        for (int i = 1; i <= links; ++i)
            text += "a" + std::to_string(i) + " = a" + std::to_string(i - 1) + ".path\n";
        return text;
    };
    // 200 links must stay within the bound and 20000 must exceed it. The bound can move between
    // these two without changing the expected answers.
    std::string shallow = chain(200);
    ServerContext near = context_with(shallow);
    EXPECT_EQ(infer_receiver_type(near, kUri, shallow.size(), "a200"), "geometry_path");
    EXPECT_EQ(infer_receiver_type(near, kUri, shallow.size(), "a200.path"), "geometry_path");
    std::string deep = chain(20000);
    ServerContext far = context_with(deep);
    EXPECT_EQ(infer_receiver_type(far, kUri, deep.size(), "a20000"), std::nullopt);
    // The depth counts from the name asked for and not from the length of the document: a1 is one
    // link from a0 and resolves even here.
    EXPECT_EQ(infer_receiver_type(far, kUri, deep.size(), "a1"), "geometry_path");
}

TEST(ApiSignature, BindingOrderAndKinds) {
    // The flag selects the language of the descriptions: true gives the English text, false the
    // Chinese one checked below.
    auto add = build_api_signature("add", true);
    ASSERT_TRUE(add);
    // Fatal, because element 0 is read next and a shorter list would make the loop over the named
    // parameters prove little.
    ASSERT_GE((*add)["parameters"].size(), 3u);
    const nlohmann::json& material = (*add)["parameters"][0];
    EXPECT_EQ(material["name"], "material");
    EXPECT_EQ(material["kind"], "positional");
    EXPECT_EQ(material["required"], true);
    EXPECT_EQ(material["type"], "material");
    EXPECT_EQ(material["description"], "Material to place.");
    // After the single positional parameter the rest of add can be given by name only.
    for (std::size_t i = 1; i < (*add)["parameters"].size(); ++i)
        EXPECT_EQ((*add)["parameters"][i]["kind"], "named") << i;
    EXPECT_EQ(build_api_signature("add", false)->at("parameters")[0]["description"], "需要放置的素材。");

    auto rgb = build_api_signature("rgb", true);
    ASSERT_TRUE(rgb);
    std::vector<std::string> kinds = parameter_kinds(*rgb);
    ASSERT_GE(kinds.size(), 3u);
    // Only the first three are fixed, so further named parameters can be added to rgb without
    // touching this test. The size check above keeps begin() + 3 within the vector.
    EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 3),
              (std::vector<std::string>{"r:either!", "g:either!", "b:either!"}));
    // Searches for the kind instead of comparing the end, since a required parameter has "!" after
    // it.
    for (std::size_t i = 3; i < kinds.size(); ++i)
        EXPECT_NE(kinds[i].find(":named"), std::string::npos) << kinds[i];

    auto between = build_api_signature("path.between", true);
    ASSERT_TRUE(between);
    // Compared as a whole, unlike rgb: a new parameter of path.between has to be added here too.
    EXPECT_EQ(parameter_kinds(*between),
              (std::vector<std::string>{"start:either", "end:either", "wrap:named"}));

    // A known call without parameters still has a signature, with an empty list; an unknown name
    // has no signature at all.
    auto close = build_api_signature("close", true);
    ASSERT_TRUE(close);
    EXPECT_TRUE((*close)["parameters"].empty());
    EXPECT_FALSE(build_api_signature("no_such_builtin", true));
    // The documentation is the summary, a blank line and the reference link.
    std::string documentation = (*rgb)["documentation"];
    // Position 0 means "starts with", which leaves the link target open.
    EXPECT_EQ(documentation.find((*rgb)["summary"].get<std::string>() + "\n\n[Documentation]("), 0u);
}

// The range is half-open and covers the whole word wherever the cursor stands in it: in "a =
// top_l|eft" the word starts at 4 and has 8 letters, so it is 4 to 12. Offsets refer to the text
// without the bar.
TEST(Hover, WordsAndTheirDocumentation) {
    struct Case {
        std::string marked;
        std::string prefix; // the contents begin with it; empty: null expected
        std::size_t from = 0, to = 0;
    };
    // A variable shows its name in bold and then its type; with no known type the space stays,
    // which gives "**x** " before the blank line. A function's hover lists bare parameter names,
    // "f(a, b)", while signature help writes the default as "b=2".
    const std::vector<Case> cases = {
        {"a = top_l|eft", "```qui\ntop_left: string = \"top_left\"\n```", 4, 12},
        {"r = re|ct(size = (1, 1))", "```qui\nrect(...)\n```\n\n", 4, 8},
        {"r = rect(si|ze = (80, 60))", "**size** — `(length | auto, length | auto)`", 9, 13},
        {"## @type {number}\n|x = 1", "**x** number\n\n", 18, 19},
        {"x = 1\ny = |x", "**x** \n\n", 10, 11},
        {"p = plot(size = (80, 60))\np.li|ne", "```qui\nplot.line(...)\n```", 28, 32},
        {"## Adds.\nfunction f(a, b = 2) {}\n|f(1, ", "```qui\nf(a, b)\n```\n\nAdds.", 33, 34},
        {"c = canvas(size = (80, 60))\ni = c.add(rect(size = (1, 1)))\nk = i.bou|nds",
         "**bounds** → `bounds`\n\n", 65, 71},
        // A local definition wins over the built-in of the same name.
        {"rect = 1\ny = re|ct", "**rect** \n\n", 13, 17},
        // Predefined variables inside strings, before "(" or after a dot are not looked up as such.
        {"a = \"top_l|eft\"", ""},
        {"a  | b", ""},
        // In a style block a word after a dot is a class of a selector, never the document's definition of
        // that name; the type before it is still the built-in.
        {"function swatch() {}\nstyle {\n  rect.sw|atch { border_width: 1pt; }\n}", ""},
        {"function swatch() {}\nstyle {\n  re|ct.swatch { border_width: 1pt; }\n}", "```qui\nrect(...)\n```",
         31, 35},
        {"function swatch() {}\nstyle {\n  rect.swatch { border_w|idth: 1pt; }\n}", "**border_width**", 45,
         57},
    };
    for (const Case& c : cases) {
        auto [text, cursor] = cursor_text(c.marked);
        ServerContext context = context_with(text);
        nlohmann::json hover = compute_hover(context, kUri, cursor);
        if (c.prefix.empty()) {
            EXPECT_TRUE(hover.is_null()) << c.marked << " " << hover.dump();
            // A null result has no contents or range to read.
            continue;
        }
        // Ends the whole test on failure, so later rows don't run; the comparisons below only
        // record theirs.
        ASSERT_TRUE(hover.is_object()) << c.marked;
        // Just the beginning is compared, since the rest can be catalogue text.
        EXPECT_EQ(hover["contents"].get<std::string>().substr(0, c.prefix.size()), c.prefix) << c.marked;
        EXPECT_EQ(hover["from"], c.from) << c.marked;
        EXPECT_EQ(hover["to"], c.to) << c.marked;
    }
}

TEST(SignatureHelp, LabelsAndActiveParameter) {
    struct Case {
        std::string marked;
        std::string label;
        // Half-open ranges into the label, one per parameter: in "f(a, b=2)" a is 2 to 3 and "b=2"
        // is 5 to 8, default included.
        std::vector<std::pair<int, int>> offsets; // empty: not checked
        std::optional<std::size_t> active;
    };
    // A name that fits no parameter (zz) leaves nothing active. Neither does a half-typed "w" once
    // the positions are used up: in "f(1, 2, w|" width matches, but the 1 already fills it. Label
    // offsets count UTF-16 units, so the string with 𝑥 spans 2 to 8, while the cursor stays a byte
    // offset.
    const std::vector<Case> cases = {
        {"## Adds.\nfunction f(a, b = 2) {}\nf(1, |", "f(a, b=2)", {{2, 3}, {5, 8}}, 1},
        {"function f(a, b = 2) {}\nf(|", "f(a, b=2)", {}, 0},
        {"function f(a, b = 2) {}\nf(b = |", "f(a, b=2)", {}, 1},
        // The first positional slot already given by name: the next parameter that may be named.
        {"function f(a, b = 2, c = 3) {}\nf(a = 1, |", "f(a, b=2, c=3)", {}, 1},
        {"function f(a, b = 2) {}\nf(zz = |", "f(a, b=2)", {}, std::nullopt},
        {"function f(width, weight, height) {}\nf(1, 2, 3, w|", "f(width, weight, height)", {}, std::nullopt},
        {"function f(width, height) {}\nf(1, 2, w|", "f(width, height)", {}, std::nullopt},
        // Characters above U+FFFF count twice.
        {"function f(a = \"𝑥\", b) {}\nf(|", "f(a=\"𝑥\", b)", {{2, 8}, {10, 11}}, 0},
        {"close(|", "close()", {}, std::nullopt},
        {"d = {}\nd.keys(|", "dict.keys()", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto [text, cursor] = cursor_text(c.marked);
        ServerContext context = context_with(text);
        nlohmann::json help = compute_signature_help(context, kUri, cursor);
        if (c.label.empty()) {
            EXPECT_TRUE(help.is_null()) << c.marked;
            continue;
        }
        ASSERT_TRUE(help.is_object()) << c.marked;
        EXPECT_EQ(help["label"], c.label) << c.marked;
        // Runs over the expected pairs only, so a row without offsets checks none. A pair of
        // numbers in braces becomes a JSON array such as [2,3].
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
            EXPECT_EQ(help["parameters"][i]["label"],
                      nlohmann::json({c.offsets[i].first, c.offsets[i].second}))
                << c.marked;
        // With no active parameter the key must be absent; a null value would fail.
        if (c.active)
            EXPECT_EQ(help["activeParameter"], *c.active) << c.marked;
        else
            EXPECT_FALSE(help.contains("activeParameter")) << c.marked;
    }
    // A plot variable's method.
    ServerContext plot = context_with("p = plot(size = (80, 60))\np.line(");
    // 33 is the length of the text, 26 bytes for the first line with its break and 7 for
    // "p.line(", and must follow any change to it.
    nlohmann::json help = compute_signature_help(plot, kUri, 33);
    ASSERT_TRUE(help.is_object());
    EXPECT_EQ(help["label"].get<std::string>().rfind("plot.line(", 0), 0u);
}
