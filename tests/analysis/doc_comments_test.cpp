/*
 * Runs small source texts through the doc comment code and compares the documentation and warnings
 * that come back. The helper parse_last_line does both steps in order: it collects the "##" lines
 * above the last line of a text, then parses them against the declared parameter names. The tests
 * go from collecting lines, through tags and sections, to language blocks and warnings. They are
 * mostly tables, with the source text streamed into failures so that a broken row can be told from
 * its neighbours.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/analysis/doc_comments.hpp"

using namespace quivane::language;

namespace {

// The parser returns the documentation but reports warnings through a reference argument, so both
// are kept together here.
struct Parsed {
    DocComment doc;
    std::vector<DocWarning> warnings;
};

// The documentation of the definition on the last line of `text`, declared with `params`.
Parsed parse_last_line(const std::string& text, std::vector<std::string> params = {}, bool english = true) {
    // A text without a newline is itself the last line, so the offset is then 0. A text ending in
    // a newline would have an empty last line, so the sources here end without one.
    std::size_t line = text.rfind('\n');
    std::size_t offset = line == std::string::npos ? 0 : line + 1;
    std::vector<DeclaredParameter> declared;
    for (const std::string& name : params)
        declared.push_back({name, 0, 0, std::nullopt});
    Parsed out;
    out.doc = parse_doc_comment(collect_doc_comment_lines(text, offset), declared, english, out.warnings);
    return out;
}

// Drops the ranges, so that tables can compare wording and order alone; offsets are checked
// separately in the Warnings test.
std::vector<std::string> messages(const std::vector<DocWarning>& warnings) {
    std::vector<std::string> out;
    for (const DocWarning& w : warnings)
        out.push_back(w.message);
    return out;
}

} // namespace

TEST(DocComments, TheLinesDirectlyAboveADefinition) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // Collected text starts at the "##": indentation before it is dropped, while blanks after it
    // are kept, so "   ##   b" gives "##   b".
    const std::vector<Case> cases = {
        {"x = 1", {}},
        {"## a\n## b\nx = 1", {"## a", "## b"}},
        {"## a\n\nx = 1", {}},        // a blank line ends them
        {"## a\n# plain\nx = 1", {}}, // so does a plain comment
        {"## a\n/* b */\nx = 1", {}}, // or a block comment
        {"## a\ny = 2\nx = 1", {}},   // or code
        {"## a\n   ##   b\n  x = 1", {"## a", "##   b"}},
        {"y = 2 ## a\nx = 1", {"## a"}}, // after code on the line above
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        // For a text with no newline, rfind gives npos, the largest size_t, and adding 1 wraps to
        // 0, the start of the only line.
        for (const HighlightToken& t : collect_doc_comment_lines(c.text, c.text.rfind('\n') + 1))
            lines.push_back(t.text);
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

TEST(DocComments, TagsAndSections) {
    Parsed add = parse_last_line("## Adds two numbers.\n## @param {number} a - first\n"
                                 "## @returns {number} the sum\nfunction add(a, b) {}",
                                 {"a", "b"});
    // The dash between a parameter name and its text is a separator and is not part of the stored
    // description.
    EXPECT_TRUE(add.warnings.empty());
    EXPECT_EQ(add.doc.description, "Adds two numbers.");
    EXPECT_EQ(add.doc.params, (std::map<std::string, DocEntry>{{"a", {"number", "first"}}}));
    EXPECT_EQ(add.doc.returns, (DocEntry{"number", "the sum"}));

    struct Case {
        std::string text;
        DocBlock expected;
    };
    // Sets only the description, so comparing whole blocks also proves that no other section was
    // filled.
    auto described = [](std::string d) {
        DocBlock b;
        b.description = std::move(d);
        return b;
    };
    DocBlock example;
    // Nothing follows @example on its own line, and that empty rest adds no newline before "a =
    // 1".
    example.examples = {"a = 1\nb = 2"};
    DocBlock see;
    // Each @see starts a new entry, and a line without a tag joins the latest one after a newline,
    // so three lines give two entries.
    see.see = {"first\nmore", "second"};
    DocBlock untyped_returns;
    // Without braces there is no type at all, which differs from an empty one.
    untyped_returns.returns = DocEntry{std::nullopt, "the sum"};
    DocBlock continued_param;
    continued_param.params["a"] = {std::nullopt, "one\ntwo"};
    DocBlock typed;
    typed.type = "number";
    const std::vector<Case> cases = {
        {"## one\n##\n## two\nx = 1", described("one\n\ntwo")}, // "##" alone is an empty line
        {"##\n## one\nx = 1", described("one")},                // leading empty lines vanish
        {"##  @type x\nx = 1", described(" @type x")},          // two blanks: a continuation line
        {"## @example\n## a = 1\n## b = 2\nx = 1", example},
        {"## @see first\n## more\n## @see second\nx = 1", see},
        {"## @returns -- the sum\nx = 1", untyped_returns},
        {"## @param a one\n## two\nfunction f(a) {}", continued_param},
        {"## @type {number}\nx = 1", typed},
        {"## @param 1x\n## dropped\nx = 1", DocBlock{}}, // lines after a failed @param are dropped
    };
    for (const Case& c : cases) {
        // Every row declares a, even those whose last line is "x = 1". Warnings are not compared
        // here, so the failed @param row checks only that its text lands nowhere.
        Parsed p = parse_last_line(c.text, {"a"});
        // The cast compares the main block alone; the language blocks are checked on the next
        // line.
        EXPECT_EQ(static_cast<const DocBlock&>(p.doc), c.expected) << c.text;
        EXPECT_TRUE(p.doc.languages.empty()) << c.text;
    }
}

TEST(DocComments, LanguageBlocks) {
    // Tags are normalised before they become keys: "EN-us" is stored as "en" and "zh" as "zh-CN".
    // Text before the first @lang belongs to the main block.
    Parsed p = parse_last_line("## main\n## @lang EN-us\n## english\n## @lang zh\n## 中文\nx = 1");
    EXPECT_TRUE(p.warnings.empty());
    EXPECT_EQ(p.doc.description, "main");
    ASSERT_EQ(p.doc.languages.size(), 2u);
    EXPECT_EQ(p.doc.languages.at("en").description, "english");
    EXPECT_EQ(p.doc.languages.at("zh-CN").description, "中文");

    // An invalid tag and a repeated one discard their blocks.
    Parsed bad = parse_last_line("## @lang zh_CN\n## a\n## @lang en\n## b\n## @lang en\n## c\nx = 1");
    EXPECT_EQ(messages(bad.warnings),
              (std::vector<std::string>{"@lang requires a valid language tag", "Duplicate @lang en"}));
    ASSERT_EQ(bad.doc.languages.size(), 1u);
    EXPECT_EQ(bad.doc.languages.at("en").description, "b");
    // The line "a" under the invalid tag does not fall back into the main block.
    EXPECT_EQ(bad.doc.description, "");

    // Other tags stay lower-cased; types declared in any block reach the main block.
    Parsed typed =
        parse_last_line("## @lang Fr\n## @type {number}\n## @returns {text} r\n## @param {list} a\n"
                        "function f(a) {}",
                        {"a"});
    EXPECT_TRUE(typed.warnings.empty());
    EXPECT_TRUE(typed.doc.languages.contains("fr"));
    EXPECT_EQ(typed.doc.type, "number");
    // Only the type moves up: the description "r" stays out of the main block, whose entry is
    // "text" with empty text.
    EXPECT_EQ(typed.doc.returns, (DocEntry{"text", ""}));
    EXPECT_EQ(typed.doc.params.at("a"), (DocEntry{"list", ""}));
}

TEST(DocComments, Warnings) {
    struct Case {
        std::string text;
        std::vector<std::string> params;
        std::vector<std::string> english;
        std::vector<std::string> chinese;
    };
    // Messages quote a tag as it was written, so the repeated "EN" is reported in capitals
    // although it clashes with "en".
    const std::vector<Case> cases = {
        {"## @description x\nx = 1",
         {},
         {"Unsupported documentation tag @description"},
         {"不支持的文档标签 @description"}},
        {"## @param 1x\nx = 1", {}, {"@param requires a parameter name"}, {"@param 需要参数名"}},
        {"## @param b\nfunction f(a) {}",
         {"a"},
         {"Documented parameter b is not in the declaration"},
         {"文档参数 b 不在函数声明中"}},
        {"## @param a\nx = 1",
         {},
         {"Documented parameter a is not in the declaration"},
         {"文档参数 a 不在函数声明中"}},
        {"## @param a x\n## @param a y\nfunction f(a) {}",
         {"a"},
         {"Duplicate @param a"},
         {"重复的 @param a"}},
        {"## @type a\n## @type b\nx = 1", {}, {"Duplicate @type"}, {"重复的 @type"}},
        {"## @returns a\n## @lang en\n## @returns b\nx = 1", {}, {}, {}}, // a new block: no duplicate
        {"## @param {number} a\n## @lang en\n## @param {text} a\nfunction f(a) {}",
         {"a"},
         {"Conflicting documented types for a"},
         {"a 的文档类型冲突"}},
        {"## @lang x\nx = 1", {}, {"@lang requires a valid language tag"}, {"@lang 需要有效语言标签"}},
        {"## @lang en\n## @lang EN\nx = 1", {}, {"Duplicate @lang EN"}, {"重复的 @lang EN"}},
    };
    for (const Case& c : cases) {
        // Each row is parsed twice, since the flag may change the wording but not the number or
        // order of warnings.
        EXPECT_EQ(messages(parse_last_line(c.text, c.params, true).warnings), c.english) << c.text;
        EXPECT_EQ(messages(parse_last_line(c.text, c.params, false).warnings), c.chinese) << c.text;
    }

    // A warning covers its "##" line; with conflicting types the main block keeps the first.
    Parsed conflict = parse_last_line(
        "x = 0\n## @param {number} a\n## @lang en\n## @param {text} a\nfunction f(a) {}", {"a"});
    ASSERT_EQ(conflict.warnings.size(), 1u);
    // The first three lines take 6, 21 and 12 characters with their newlines, so the conflicting
    // line starts at 39. It is 18 characters long, and the end offset 57 leaves out its newline.
    EXPECT_EQ(conflict.warnings[0].from, 39u);
    EXPECT_EQ(conflict.warnings[0].to, 57u);
    EXPECT_EQ(conflict.doc.params.at("a").type, "number");
    // The language block still keeps the type written in it, so the two blocks may disagree after
    // the warning.
    EXPECT_EQ(conflict.doc.languages.at("en").params.at("a").type, "text");

    // A repeated @type is processed anyway, but the first declared type is the one the main block keeps.
    EXPECT_EQ(parse_last_line("## @type a\n## @type b\nx = 1").doc.type, "a");
}
