#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "language/analysis/definition.hpp"

using namespace quivane::language;

namespace {

ServerContext context_of(const std::map<std::string, std::string>& documents) {
    ServerContext context;
    for (const auto& [uri, text] : documents)
        store_document(context, uri, text);
    return context;
}

} // namespace

TEST(Definition, NamesAliasesImportsFilesAndStylesheets) {
    const std::string a = "file:///t/a.qui";
    const std::string lib = "file:///t/lib.qui";
    struct Case {
        std::map<std::string, std::string> documents;
        std::string needle; // the cursor stands at the last occurrence of this text in a.qui, plus `shift`
        std::size_t shift;
        std::optional<DefinitionLocation> expected;
    };
    const std::vector<Case> cases = {
        {{{a, "x = 1\ny = x"}}, "x", 0, DefinitionLocation{a, 0, 1}},
        // A class name inside a string goes to the stylesheet rule of the class, even where a variable of
        // that name exists; an interpolated literal still holds names.
        {{{a, "card = 1\nr = rect(class = \"card\")"},
          {"file:///t/s.qcss", "rect { }\n.card { fill: red; }"}},
         "card\"",
         2,
         DefinitionLocation{"file:///t/s.qcss", 9, 14}},
        {{{a, "card = 1\nr = f\"{card}\""}}, "card}", 1, DefinitionLocation{a, 0, 4}},
        // An undocumented alias goes to what it names, even to a later line; a documented one stays.
        {{{a, "y = x\nx = 1"}}, "y", 0, DefinitionLocation{a, 6, 7}},
        {{{a, "## doc\ny = x\nx = 1"}}, "y", 0, DefinitionLocation{a, 7, 8}},
        {{{a, "## @lang en\ny = x\nx = 1"}}, "y", 0, DefinitionLocation{a, 12, 13}},
        // A cycle of aliases ends on the name asked for.
        {{{a, "a = b\nb = a"}}, "a = b", 0, DefinitionLocation{a, 0, 1}},
        {{{a, "a = a"}}, "a", 0, DefinitionLocation{a, 0, 1}},
        // Parameters and names of inner scopes.
        {{{a, "x = 1\nfunction f(x) {\n  y = x\n}"}}, "x", 0, DefinitionLocation{a, 17, 18}},
        // Imports: the exported top-level definition of the stored library, through its aliases too.
        {{{a, "import { f as g } from \"lib.qui\"\ng()"}, {lib, "export function f() {}"}},
         "g",
         0,
         DefinitionLocation{lib, 16, 17}},
        {{{a, "import { f as g } from \"lib.qui\"\ng()"}}, "g", 0, std::nullopt},
        {{{a, "import { y } from \"lib.qui\"\ny"}, {lib, "## documented\nexport y = x\nx = 1"}},
         "y",
         0,
         DefinitionLocation{lib, 27, 28}},
        {{{a, "import { f } from \"lib.qui\"\nf"}, {lib, "function f() {}"}}, "f", 0, std::nullopt},
        {{{a, "import { f } from \"lib.qui\"\nf"}, {lib, "function g() {\n  export f = 1\n}"}},
         "f",
         0,
         std::nullopt},
        // A library that only imports the name in turn does not define it.
        {{{a, "import { f } from \"lib.qui\"\nf"},
          {lib, "import { f } from \"other.qui\"\nexport g = 1"},
          {"file:///t/other.qui", "export function f() {}"}},
         "f",
         0,
         std::nullopt},
        // A string naming a stored file goes to its start; one naming nothing goes on to the text search.
        {{{a, "import { f } from \"lib.qui\""}, {lib, "x = 1"}}, "lib", 1, DefinitionLocation{lib, 0, 0}},
        {{{a, "s = \"lib.qui\""}}, "lib", 1, std::nullopt},
        // Class selectors and custom properties, by text in the stored documents in uri order.
        {{{a, "r = rect(class=\"my-note\")"}, {"file:///t/s.qcss", "rect.my-note {}\n.my-note:hover {}"}},
         "note",
         0,
         DefinitionLocation{"file:///t/s.qcss", 4, 12}},
        {{{a, "x = \"--accent\""}, {"file:///t/s.qcss", ":root { --accent: red; }"}},
         "accent",
         1,
         DefinitionLocation{"file:///t/s.qcss", 8, 16}},
        {{{a, "x = \"--accent\""}, {"file:///t/s.qcss", ":root { --accentuate: red; }"}},
         "accent",
         1,
         std::nullopt},
        // A class is defined by a selector, never by a comment that reads alike.
        {{{a, "r = rect(class = \"txt\")"}, {"file:///t/s.qcss", "/* see notes.txt */\n.txt { }"}},
         "txt",
         0,
         DefinitionLocation{"file:///t/s.qcss", 20, 24}},
        {{{a, "r = rect(class = \"txt\")"}, {"file:///t/s.qcss", "/* see notes.txt */ rect { }"}},
         "txt",
         0,
         std::nullopt},
        {{{a, "x = 1 + y"}}, "+", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        ServerContext context = context_of(c.documents);
        const std::string& text = c.documents.at(a);
        std::size_t offset = text.rfind(c.needle) + c.shift;
        EXPECT_EQ(find_symbol_definition(context, a, offset), c.expected) << text << " @" << offset;
    }
}

TEST(Definition, ImportCyclesEnd) {
    // Two modules that import from each other: the chain ends at the last definition reached.
    ServerContext context =
        context_of({{"file:///t/a.qui", "import { b } from \"b.qui\"\nexport c = b"},
                    {"file:///t/b.qui", "import { c as b2 } from \"a.qui\"\nexport b = b2"}});
    auto found = find_symbol_definition(context, "file:///t/a.qui", 37);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (DefinitionLocation{"file:///t/b.qui", 39, 40}));
    // A module that imports itself.
    ServerContext self = context_of({{"file:///t/a.qui", "import { a } from \"a.qui\"\nexport b = a"}});
    EXPECT_EQ(find_symbol_definition(self, "file:///t/a.qui", 37), std::nullopt);
}

TEST(Definition, LongAliasChainsAreWalkedWithoutRecursion) {
    // a0 = a1, a1 = a2, ..., a{n-1} = an, an = 1: the use of a0 on the last line leads to an. Deep enough
    // that one stack frame per link would overflow the sanitized build's stack.
    constexpr int kLinks = 20'000;
    std::string text;
    for (int i = 0; i < kLinks; ++i)
        text += "a" + std::to_string(i) + " = a" + std::to_string(i + 1) + "\n";
    const std::size_t last = text.size();
    text += "a" + std::to_string(kLinks) + " = 1\nuse = a0";
    ServerContext context = context_of({{"file:///t/a.qui", text}});
    auto found = find_symbol_definition(context, "file:///t/a.qui", text.size());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found,
              (DefinitionLocation{"file:///t/a.qui", last, last + 1 + std::to_string(kLinks).size()}));

    // The same chain closed into a cycle ends on the name asked for.
    std::string cycle;
    for (int i = 0; i < kLinks; ++i)
        cycle += "b" + std::to_string(i) + " = b" + std::to_string((i + 1) % kLinks) + "\n";
    ServerContext cyclic = context_of({{"file:///t/a.qui", cycle}});
    EXPECT_EQ(find_symbol_definition(cyclic, "file:///t/a.qui", 0),
              (DefinitionLocation{"file:///t/a.qui", 0, 2}));
}

TEST(Definition, ResolveDefinitionSharesItsVisitedSet) {
    ServerContext context = context_of({{"file:///t/a.qui", "x = 1\ny = x"}});
    std::set<std::string> visited;
    auto first = resolve_definition(context, "file:///t/a.qui", "y", 10, visited);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->name, "x");
    EXPECT_TRUE(visited.contains("file:///t/a.qui:y:10"));
    EXPECT_TRUE(visited.contains("file:///t/a.qui:x:6"));
    // A step already taken in this request is not taken again.
    EXPECT_EQ(resolve_definition(context, "file:///t/a.qui", "y", 10, visited), std::nullopt);
}

TEST(Definition, RankedNamesStartingWithAPrefix) {
    // Names of the scopes around the cursor first, then the document's by name (letters in either case),
    // each name once (its innermost definition), at most the limit, and whether more were left out.
    const std::string text =
        "Beta = 1\nalpha = 2\nbeta = 3\nalpha = 4\nfunction f(b2, q) {\n  bx = q\n  \n}\n"
        "b3 = 5\nalph = 6\n";
    ServerContext context = context_of({{"file:///t/a.qui", text}});
    const std::size_t inside = text.find("  \n") + 2;
    auto ranked = [&](std::size_t offset, std::string_view prefix, std::size_t limit, bool expect_more) {
        VisibleNames names(context, "file:///t/a.qui", offset);
        bool more = true;
        std::vector<std::string> out;
        for (const SymbolEntry* e : names.ranked_starting_with(prefix, limit, more))
            out.push_back(e->name + "@" + std::to_string(e->from));
        EXPECT_EQ(more, expect_more) << prefix << " " << limit;
        return out;
    };
    using Names = std::vector<std::string>;
    const std::size_t bx = text.find("bx"), b2 = text.find("b2"), q = text.find("q)");
    EXPECT_EQ(ranked(inside, "b", 10, false), (Names{"b2@" + std::to_string(b2), "bx@" + std::to_string(bx),
                                                     "b3@" + std::to_string(text.find("b3")), "Beta@0",
                                                     "beta@" + std::to_string(text.find("beta"))}));
    EXPECT_EQ(ranked(inside, "", 3, true),
              (Names{"b2@" + std::to_string(b2), "bx@" + std::to_string(bx), "q@" + std::to_string(q)}));
    EXPECT_EQ(ranked(inside, "B", 4, true), (Names{"b2@" + std::to_string(b2), "bx@" + std::to_string(bx),
                                                   "b3@" + std::to_string(text.find("b3")), "Beta@0"}));
    // Outside the function its names are not visible; the latest of two definitions wins.
    EXPECT_EQ(ranked(0, "AL", 10, false), (Names{"alph@" + std::to_string(text.find("alph =")),
                                                 "alpha@" + std::to_string(text.rfind("alpha"))}));
    EXPECT_EQ(ranked(0, "al", 1, true), (Names{"alph@" + std::to_string(text.find("alph ="))}));
    EXPECT_EQ(ranked(0, "z", 10, false), Names{});
}

TEST(Definition, RankedNamesOfALargeDocument) {
    // Enough names for the index to sort them in passes over their first bytes: names that share their
    // first eight bytes, letters in both cases, names defined twice.
    std::string text;
    std::vector<std::string> names;
    for (int i = 0; i < 9000; ++i) {
        for (std::string name : {"long_shared_prefix_" + std::to_string(i % 4500), "Ab" + std::to_string(i),
                                 "aB" + std::to_string(9000 - i)}) {
            text += name + " = " + std::to_string(i) + "\n";
            names.push_back(std::move(name));
        }
    }
    ServerContext context = context_of({{"file:///t/a.qui", text}});
    auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return lower(a) != lower(b) ? lower(a) < lower(b) : a < b;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    VisibleNames visible(context, "file:///t/a.qui", text.size());
    for (std::string_view prefix : {"", "AB1", "long_shared_prefix_12", "ab9000"}) {
        std::vector<std::string> expected;
        for (const std::string& name : names)
            if (starts_with_ignoring_case(name, prefix))
                expected.push_back(name);
        bool more = false;
        std::vector<std::string> got;
        for (const SymbolEntry* e : visible.ranked_starting_with(prefix, 100000, more))
            got.push_back(e->name);
        EXPECT_FALSE(more);
        EXPECT_EQ(got, expected) << prefix;
    }
    // The later of two definitions of one name is the one found.
    const SymbolEntry* twice = visible.find("long_shared_prefix_7");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->from, text.rfind("long_shared_prefix_7 ="));
    EXPECT_EQ(visible.find("long_shared_prefix_"), nullptr);
}

// Before the names of an index are put in order, the first lookups walk its entries; the ones after them
// go through the order. Every lookup of a table of names and places, asked often enough to run both ways,
// must find the same entry each time: the innermost scope, the later of equal scopes, the exact name.
TEST(Definition, LookupsFindTheSameEntriesBeforeAndAfterTheNamesAreOrdered) {
    const std::string text = "x = 1\n"           // 0
                             "X = 2\n"           // 6
                             "function f(x) {\n" // 12: the parameter x at 23
                             "  y = x\n"         // 28
                             "  x = 3\n"         // 36: a local x at 38
                             "}\n"               // 44
                             "x = 4\n"           // 46: the later top-level x
                             "xx = x\n";         // 52
    ServerContext context = context_of({{"file:///t/a.qui", text}});
    struct Case {
        std::string name;
        std::size_t offset;
        std::optional<std::size_t> from; // of the entry found
    };
    const std::vector<Case> cases = {
        {"x", 0, 46},  {"x", 32, 38},           {"X", 0, 6},           {"y", 32, 30}, {"y", 50, std::nullopt},
        {"xx", 0, 52}, {"x ", 0, std::nullopt}, {"", 0, std::nullopt},
    };
    for (int round = 0; round < 6; ++round) {
        for (const Case& c : cases) {
            const SymbolEntry* found = VisibleNames(context, "file:///t/a.qui", c.offset).find(c.name);
            if (!c.from) {
                EXPECT_EQ(found, nullptr) << c.name << " at " << c.offset << ", round " << round;
                continue;
            }
            ASSERT_NE(found, nullptr) << c.name << " at " << c.offset << ", round " << round;
            EXPECT_EQ(found->from, *c.from) << c.name << " at " << c.offset << ", round " << round;
        }
    }
}
