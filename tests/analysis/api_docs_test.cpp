/*
 * Checks how API catalog entries and parsed doc comments become Markdown, in English and Chinese.
 * Real catalog parameters are fetched by name and their expected text is built from the same JSON,
 * so edits to catalog wording do not break the tests, while inline JSON objects cover shapes such
 * as missing fields. Multi-paragraph output is split at blank lines and compared as a list, which
 * pins down both the content and the order of the sections. The later tests cover links,
 * predefined variables, the fallback between languages and the finished page for a definition.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "language/analysis/api_docs.hpp"
#include "language/analysis/catalog_lookups.hpp"

using namespace quivane::language;

namespace {

// Returns a reference into the JSON the lookups point to, not a copy, so callers may hold it as
// long as that catalog lives. The API and parameter names are streamed into the checks so that a
// failed lookup says which one is missing.
const nlohmann::json& catalog_parameter(const char* api, const char* name) {
    const nlohmann::json* entry = find_api_entry(api);
    EXPECT_NE(entry, nullptr) << api;
    const nlohmann::json* parameter = find_parameter_by_name((*entry)["parameters"], name);
    EXPECT_NE(parameter, nullptr) << api << "." << name;
    return *parameter;
}

// Cuts at each "\n\n" and always returns at least one element: empty text gives one empty string,
// and text ending in a blank line gives an empty last one. With "a\n\nb" the first gap is 1, so
// "a" is taken and the search resumes at 3.
std::vector<std::string> split_paragraphs(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t gap = text.find("\n\n", start);
        // When no gap is left, `gap` is npos and the length is still larger than what remains, so
        // substr clamps it to the rest of the text.
        out.push_back(text.substr(start, gap - start));
        if (gap == std::string::npos)
            break;
        start = gap + 2;
    }
    return out;
}

// Joins the allowed values as the type text should show them: ["a", "b"] becomes "a" | "b" with
// the quotes kept. Every value must be a string, since get<std::string>() throws on other JSON
// types.
std::string quoted_values(const nlohmann::json& parameter) {
    std::string out;
    for (const auto& v : parameter["values"])
        out += (out.empty() ? "\"" : " | \"") + v.get<std::string>() + "\"";
    return out;
}

} // namespace

TEST(ApiDocs, ParameterTypeText) {
    EXPECT_EQ(format_parameter_type(catalog_parameter("canvas", "unit")),
              R"("mm" | "cm" | "in" | "inch" | "pt" | "px")");
    // A plot's frame is one of its words (a switch is refused at the call).
    const nlohmann::json& frame = catalog_parameter("plot", "frame");
    // Equality with the bare list also proves that nothing is appended after the words, unlike the
    // anchor and position below, which accept a further form.
    EXPECT_EQ(format_parameter_type(frame), quoted_values(frame));
    const nlohmann::json& anchor = catalog_parameter("add", "anchor");
    EXPECT_EQ(format_parameter_type(anchor), quoted_values(anchor) + " | self selector");
    const nlohmann::json& position = catalog_parameter("legend", "position");
    EXPECT_EQ(format_parameter_type(position), quoted_values(position) + " | (length, length)");

    struct Case {
        const char* parameter;
        const char* type;
    };
    // Malformed or partial entries must still give a type: a missing or non-string type falls back
    // to "value", an empty value list falls back to the declared type, and a non-string value such
    // as 1 is skipped while the boolean type is still appended.
    const Case cases[] = {
        {R"({})", "value"},
        {R"({"type": 3})", "value"},
        {R"({"type": "length"})", "length"},
        {R"({"type": "length", "values": []})", "length"},
        {R"({"name": "anchor", "values": ["start"]})", R"("start")"}, // no top_left: no self selector
        {R"({"type": "boolean", "values": ["a", 1]})", R"("a" | boolean)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_parameter_type(nlohmann::json::parse(c.parameter)), c.type) << c.parameter;
}

TEST(ApiDocs, ParameterBlock) {
    const nlohmann::json& unit = catalog_parameter("canvas", "unit");
    std::vector<std::string> paragraphs = split_paragraphs(format_parameter_doc(unit, true, ""));
    // The expected list is in output order: heading with type, description, one paragraph per
    // value, default, example. The empty API name passed above means that no documentation link
    // follows.
    std::vector<std::string> expected = {"**unit** \u2014 `" + format_parameter_type(unit) + "`",
                                         unit["descriptionEn"].get<std::string>()};
    for (const auto& v : unit["values"]) {
        const std::string value = v.get<std::string>();
        expected.push_back("`" + value + "`: " + unit["valueDescriptions"][value]["en"].get<std::string>());
    }
    expected.push_back("Default: `mm`");
    expected.push_back("```qui\n" + unit["example"].get<std::string>() + "\n```");
    EXPECT_EQ(paragraphs, expected); // no unit line: the unit is "none"

    std::vector<std::string> chinese = split_paragraphs(format_parameter_doc(unit, false, "canvas"));
    // Index 1 is the description and index 2 the first listed value, which is mm for this
    // parameter; giving an API name adds the link as the last paragraph.
    EXPECT_EQ(chinese[1], unit["description"].get<std::string>());
    EXPECT_EQ(chinese[2], "`mm`: " + unit["valueDescriptions"]["mm"]["zh"].get<std::string>());
    EXPECT_EQ(chinese.back(), format_doc_link("canvas", false));

    struct Case {
        const char* parameter;
        bool english;
        std::vector<std::string> paragraphs;
    };
    // An absent unit still prints an empty unit line, whereas "none" drops it. An inherited
    // default comes before the unit and a literal default after it, and a value without a
    // description keeps its line with nothing after the colon.
    const Case cases[] = {
        {R"({"name": "w", "unit": "geometry"})",
         true,
         {"**w** \u2014 `value`", "Unit: figure unit (default mm)"}},
        {R"({"name": "w", "unit": "geometry"})",
         false,
         {"**w** \u2014 `value`", "单位: figure unit (default mm)"}},
        {R"({"name": "w"})", true, {"**w** \u2014 `value`", "Unit: "}},
        {R"({"name": "w", "unit": "pt", "defaultFrom": "font_size", "default": "2"})",
         false,
         {"**w** \u2014 `value`", "默认继承 `font_size`", "单位: pt", "默认: `2`"}},
        {R"({"name": "k", "unit": "none", "values": ["a"], "valueDescriptions": {}})",
         true,
         {"**k** \u2014 `\"a\"`", "`a`: "}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_paragraphs(format_parameter_doc(nlohmann::json::parse(c.parameter), c.english, "")),
                  c.paragraphs)
            << c.parameter;
}

TEST(ApiDocs, ReferenceLinksAndPredefinedVariables) {
    std::string chinese = format_doc_link("dict.get", false);
    EXPECT_TRUE(chinese.starts_with("[文档](" + std::string(kDocumentationBase) + "/QuiVane/docs/"))
        << chinese;
    // Chinese pages sit directly under docs/, so the English path segment must not appear anywhere
    // in the link. The dot in the API name becomes a hyphen in the anchor: dict.get gives
    // #dict-get.
    EXPECT_EQ(chinese.find("en/"), std::string::npos);
    EXPECT_TRUE(chinese.ends_with(".zh-CN.html#dict-get)")) << chinese;
    std::string english = format_doc_link("dict.get", true);
    EXPECT_TRUE(
        english.starts_with("[Documentation](" + std::string(kDocumentationBase) + "/QuiVane/en/docs/"))
        << english;
    EXPECT_EQ(english.find(".zh-CN"), std::string::npos);
    EXPECT_TRUE(english.ends_with("interface-reference.html#dict-get)")) << english;
    EXPECT_TRUE(format_doc_link("plot.line", true).ends_with("#plot-line)"));

    EXPECT_EQ(predefined_variable_doc("top_left", "top-left"),
              "```qui\ntop_left: string = \"top-left\"\n```");
    // A quote inside the value must come out escaped, or the displayed string literal would end
    // early.
    EXPECT_EQ(predefined_variable_doc("q", "a\"b"), "```qui\nq: string = \"a\\\"b\"\n```");
}

// Fills the main block and both language blocks unevenly, so that each result shows which block
// supplied it. Merging works field by field, also inside a single parameter or return entry,
// rather than taking one whole block.
TEST(ApiDocs, LanguageFallback) {
    DocComment doc;
    doc.description = "main";
    doc.type = "number";
    doc.params["a"] = {"number", "main a"};
    doc.params["b"] = {std::nullopt, "main b"};
    doc.returns = DocEntry{"number", "main returns"};
    DocBlock& zh = doc.languages["zh-CN"];
    zh.description = " \n"; // blank: the next block in the chain gives it
    zh.params["a"] = {std::nullopt, "中文 a"};
    zh.params["c"] = {"text", ""};
    zh.returns = DocEntry{std::nullopt, ""};
    DocBlock& en = doc.languages["en"];
    en.description = "english";
    en.examples = {"x()"};
    en.returns = DocEntry{"text", "english returns"};

    DocBlock chinese = resolve_doc_comment(doc, false);
    EXPECT_EQ(chinese.description, "main");
    EXPECT_EQ(chinese.type, "number");
    // Neither the Chinese nor the main block has examples, so the English ones are used; the
    // description above shows that the main block is asked before the English one.
    EXPECT_EQ(chinese.examples, std::vector<std::string>{"x()"});
    // Parameters are the union of the blocks: "a" takes its text from Chinese and its type from
    // main, "b" exists just in main, and "c" just in Chinese.
    EXPECT_EQ(chinese.params,
              (std::map<std::string, DocEntry>{
                  {"a", {"number", "中文 a"}}, {"b", {std::nullopt, "main b"}}, {"c", {"text", ""}}}));
    // The preferred block's returns exists but is empty: the main block's values fill it.
    EXPECT_EQ(chinese.returns, (DocEntry{"number", "main returns"}));

    DocBlock english = resolve_doc_comment(doc, true);
    EXPECT_EQ(english.description, "english");
    // The English block has no parameters, so the entry comes from main, not from the Chinese text
    // for the same name.
    EXPECT_EQ(english.params.at("a"), (DocEntry{"number", "main a"}));
    EXPECT_EQ(english.returns, (DocEntry{"text", "english returns"}));

    DocComment main_only;
    main_only.description = "only";
    EXPECT_EQ(resolve_doc_comment(main_only, true).description, "only");
    EXPECT_EQ(resolve_doc_comment(main_only, false).description, "only");
}

TEST(ApiDocs, DefinitionMarkdown) {
    // A comment with no content must give an empty string, without stray section headings.
    EXPECT_EQ(format_doc_markdown(DocComment{}, true), "");
    DocComment doc;
    doc.description = "Adds.";
    doc.returns = DocEntry{"number", "the sum"};
    doc.examples = {"add(1, 2)"};
    doc.see = {"sub", "mul"};
    // The return type shares the heading's paragraph while its description stands alone, and the
    // see-also items are joined by single newlines, so they stay one paragraph after splitting.
    EXPECT_EQ(split_paragraphs(format_doc_markdown(doc, true)),
              (std::vector<std::string>{"Adds.", "**Returns** number", "the sum", "**Example**",
                                        "```qui\nadd(1, 2)\n```", "**See also**", "- sub\n- mul"}));
    // With no language blocks the content is the same in both languages; just the section labels
    // change.
    EXPECT_EQ(split_paragraphs(format_doc_markdown(doc, false)),
              (std::vector<std::string>{"Adds.", "**返回** number", "the sum", "**示例**",
                                        "```qui\nadd(1, 2)\n```", "**另见**", "- sub\n- mul"}));
}
