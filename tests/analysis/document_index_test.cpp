#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/analysis/document_index.hpp"

using namespace quivane::language;

namespace {

struct SymbolView {
    std::string kind;
    std::string name;
    std::size_t from;
    std::size_t scope_start;
    std::size_t scope_end;

    bool operator==(const SymbolView&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SymbolView& s) {
    return out << s.kind << " " << s.name << " @" << s.from << " [" << s.scope_start << ", " << s.scope_end
               << "]";
}

std::vector<SymbolView> symbol_views(const std::string& text) {
    std::vector<SymbolView> out;
    for (const SymbolEntry& e : build_document_index("file:///t/a.qui", text, true).symbols) {
        EXPECT_EQ(e.file(), "file:///t/a.qui");
        EXPECT_EQ(e.name, text.substr(e.from, e.to - e.from));
        out.push_back({std::string(symbol_kind_name(e.kind)), e.name, e.from, e.scope_start, e.scope_end});
    }
    return out;
}

} // namespace

TEST(DocumentIndex, Definitions) {
    struct Case {
        std::string text;
        std::vector<SymbolView> symbols;
    };
    const std::string body_text = "function f(a) {\n  v = 1\n}\nw = 2";
    const std::string loop_text = "for k in {a: 1} {\n  v = k\n}";
    const std::vector<Case> cases = {
        {"x = 1", {{"variable", "x", 0, 0, 5}}},
        {"f(a = 1)", {}}, // a named argument defines nothing
        {"a.b = 1\nd[k] = 1", {}},
        {"function f(a)", {{"function", "f", 9, 0, 13}}}, // no body: no parameter entries
        {body_text,
         {{"function", "f", 9, 0, 31},
          {"parameter", "a", 11, 14, 25},
          {"variable", "v", 18, 14, 25},
          {"variable", "w", 26, 0, 31}}},
        // The loop body is the first brace after "in" whose header parses; loop variables see only it,
        // while assignments inside it belong to the enclosing scope.
        {loop_text, {{"variable", "k", 4, 16, 27}, {"variable", "v", 20, 0, 27}}},
        {"for (i, j) in pairs {}", {{"variable", "i", 5, 20, 22}, {"variable", "j", 8, 20, 22}}},
        {"for _ in items {}", {}},
        {"for x in", {}},
        {"if c {\n  v = 1\n}", {{"variable", "v", 9, 0, 16}}},
        {"x = 1; y = 2", {{"variable", "x", 0, 0, 12}}}, // y does not start a line
        {"x = {}\n{y = 1}", {{"variable", "x", 0, 0, 14}, {"variable", "y", 8, 0, 14}}},
        {"# x = 1\n/* y = 2 */ z = 3", {{"variable", "z", 20, 0, 25}}},
        // A named argument at the start of a continuation line names an argument, not a variable; inside a
        // brace block the line starts a statement again, and below a call still being typed too.
        {"c.add(r,\n  target = 1)", {}},
        {"r = rect(\nv = 1", {{"variable", "r", 0, 0, 15}, {"variable", "v", 10, 0, 15}}},
        {"x = [1,\n  y = 2]", {{"variable", "x", 0, 0, 16}}},
        {"f(g(1),\n  a = 2)\nb = 3", {{"variable", "b", 17, 0, 22}}},
        {"if c {\n  f(1,\n    a = 2)\n  v = 3\n}", {{"variable", "v", 27, 0, 34}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(symbol_views(c.text), c.symbols) << c.text;
}

TEST(DocumentIndex, ParametersAndDefaults) {
    DocumentIndex index =
        build_document_index("u", "function f(a, b = g(1, 2), c, d = [1, (2, 3)]) { }", true);
    ASSERT_FALSE(index.symbols.empty());
    const std::vector<DeclaredParameter>& params = index.symbols[0].params;
    std::vector<DeclaredParameter> expected = {{"a", 11, 12, std::nullopt},
                                               {"b", 14, 15, "g(1, 2)"},
                                               {"c", 27, 28, std::nullopt},
                                               {"d", 30, 31, "[1, (2, 3)]"}};
    EXPECT_EQ(params, expected);
    // An unclosed parameter list reads to the end of the text.
    EXPECT_EQ(build_document_index("u", "function f(a, b =", true).symbols[0].params,
              (std::vector<DeclaredParameter>{{"a", 11, 12, std::nullopt}, {"b", 14, 15, ""}}));
}

TEST(DocumentIndex, ValuesAliasesAndExports) {
    struct Case {
        std::string text;
        std::string value_type;
        std::string alias;
        bool exported;
    };
    const std::vector<Case> cases = {
        {"export y = x", "", "x", true},
        {"p = c.add(q)", "instance", "", false},
        {"r = rect(width=1)", "rect", "", false},
        {"d = {}", "dict", "", false},
        {"y = x.b", "", "", false},
        {"y = x[0]", "", "", false},
        {"y = 1", "", "", false},
        {"y = x", "", "x", false},
    };
    for (const Case& c : cases) {
        DocumentIndex index = build_document_index("u", c.text, true);
        ASSERT_EQ(index.symbols.size(), 1u) << c.text;
        EXPECT_EQ(index.symbols[0].value_type, c.value_type) << c.text;
        EXPECT_EQ(index.symbols[0].alias, c.alias) << c.text;
        EXPECT_EQ(index.symbols[0].exported, c.exported) << c.text;
    }
    DocumentIndex function = build_document_index("u", "export function f() {}", true);
    ASSERT_EQ(function.symbols.size(), 1u);
    EXPECT_TRUE(function.symbols[0].exported);
}

TEST(DocumentIndex, Imports) {
    DocumentIndex index = build_document_index(
        "u", "import { a, b as c } from \"lib.qui\"\nfunction f() {\n  import { d } from 'x.qui'\n}", true);
    ASSERT_EQ(index.imports.size(), 3u);
    auto view = [](const ImportRecord& r) { return std::vector<std::string>{r.name, r.local, r.path}; };
    EXPECT_EQ(view(index.imports[0]), (std::vector<std::string>{"a", "a", "lib.qui"}));
    EXPECT_EQ(view(index.imports[1]), (std::vector<std::string>{"b", "c", "lib.qui"}));
    EXPECT_EQ(view(index.imports[2]), (std::vector<std::string>{"d", "d", "x.qui"}));
    EXPECT_EQ(index.imports[0].scope_start, 0u);
    EXPECT_EQ(index.imports[2].scope_start, 49u); // the function body
    // Without a string path, or without a closing brace, nothing is recorded.
    EXPECT_TRUE(build_document_index("u", "import { a } from lib", true).imports.empty());
    EXPECT_TRUE(build_document_index("u", "import { a from \"lib.qui\"", true).imports.empty());
}

TEST(DocumentIndex, DocumentationAndWarnings) {
    const std::string text = "## @param {number} a - first\n## @lang en\n## @param a - the first\n"
                             "## @param z\nfunction f(a) {}\n## @description\nx = 1";
    DocumentIndex index = build_document_index("u", text, true);
    ASSERT_EQ(index.symbols.size(), 3u);
    const SymbolEntry& parameter = index.symbols[1];
    EXPECT_EQ(parameter.kind, SymbolKind::Parameter);
    EXPECT_EQ(parameter.doc().description, "first");
    EXPECT_EQ(parameter.doc().type, "number");
    ASSERT_TRUE(parameter.doc().languages.contains("en"));
    EXPECT_EQ(parameter.doc().languages.at("en").description, "the first");
    std::vector<std::string> messages;
    for (const DocWarning& w : index.diagnostics)
        messages.push_back(w.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"Documented parameter z is not in the declaration",
                                                  "Unsupported documentation tag @description"}));
    EXPECT_EQ(build_document_index("u", text, false).diagnostics[1].message, "不支持的文档标签 @description");
}

TEST(DocumentIndex, VisibleSymbols) {
    ServerContext context;
    const std::string text = "x = 1\nfunction f(a) {\n  x = 2\n}\nx = 3\nlater = 4";
    store_document(context, "file:///t/a.qui", text);
    auto visible = [&](std::size_t offset) {
        std::vector<std::string> out;
        for (const SymbolEntry& e : visible_symbols_at(context, "file:///t/a.qui", offset))
            out.push_back(e.name + "@" + std::to_string(e.from));
        return out;
    };
    std::size_t inner = text.find("x = 2");
    // Inside the body the inner x wins; outside, the later of the two top-level ones. Later definitions
    // are visible too; names come in byte order.
    EXPECT_EQ(visible(inner),
              (std::vector<std::string>{"a@17", "f@15", "later@38", "x@" + std::to_string(inner)}));
    EXPECT_EQ(visible(0), (std::vector<std::string>{"f@15", "later@38", "x@32"}));
    EXPECT_TRUE(visible_symbols_at(context, "file:///t/none.qui", 0).empty());

    DocumentIndex index = build_document_index("u", text, true);
    EXPECT_EQ(find_visible_symbol(index, "x", inner)->from, inner);
    EXPECT_EQ(find_visible_symbol(index, "x", 0)->from, 32u);
    EXPECT_EQ(find_visible_symbol(index, "a", 0), nullptr);
}

TEST(DocumentIndex, UnfinishedLoopHeadersAboveLongTexts) {
    // A header that never finds its body, above many braces: each brace outside brackets is a candidate,
    // and the search stays bounded; a later loop is still indexed.
    std::string text = "for x in\n";
    for (int i = 0; i < 2000; ++i)
        text += "v" + std::to_string(i) + " = {}\n";
    const std::size_t loop = text.size();
    text += "for k in items {\n}";
    DocumentIndex index = build_document_index("u", text, true);
    ASSERT_FALSE(index.symbols.empty());
    const SymbolEntry& k = index.symbols.back();
    EXPECT_EQ(k.name, "k");
    EXPECT_EQ(k.scope_start, text.size() - 3);
    EXPECT_EQ(k.from, loop + 4);

    // Braces opened in the header are never the body; a closer that nothing opened ends the search.
    EXPECT_TRUE(build_document_index("u", "for x in " + std::string(100'000, '{'), true).symbols.empty());
    EXPECT_TRUE(build_document_index("u", "for x in a) {\n}", true).symbols.empty());
    EXPECT_EQ(symbol_views("for k in f({a: 1}) {\n}"),
              (std::vector<SymbolView>{{"variable", "k", 4, 19, 22}}));
}
