/*
 * Checks the functions that shape parts of request answers from plain JSON and text: markup
 * content, signature parameters and quick fixes. Each test passes literal values to one function
 * and compares the JSON it returns, so no server or document store is needed and no state passes
 * between tests. The boolean arguments select the form of the answer, and both settings are tried
 * on the same input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "language/lsp/request_results.hpp"

using namespace quivane::language;

TEST(RequestResults, PlainTextDocumentation) {
    struct Case {
        std::string markdown;
        std::string plain;
    };
    // In "1 < 2 and 3 > 2" everything from "<" to ">" goes as if it were a tag, which leaves the
    // two blanks around it. A blank line before a list item is dropped as well.
    const std::vector<Case> cases = {
        {"**f** → `x`\n\n[doc](d.html)", "f → x\n\ndoc (d.html)"},
        {"```qui\nrect()\n```", "rect()\n"},
        {"text\n- one\n  * two", "text\n• one\n• two"},
        {"a\n\n- b", "a\n• b"},
        {"1 < 2 and 3 > 2", "1  2"},
        {"<br/>x", "x"},
        // A bracket inside a link's text ends it: the first "]" closes the text.
        {"[a]b](c)", "[a]b](c)"},
        {"[a b](c d)", "a b (c d)"},
        {"*emphasis* and ***strong***", "emphasis and strong"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(markup_content_json(c.markdown, false),
                  nlohmann::json({{"kind", "plaintext"}, {"value", c.plain}}))
            << c.markdown;
        EXPECT_EQ(markup_content_json(c.markdown, true),
                  nlohmann::json({{"kind", "markdown"}, {"value", c.markdown}}));
    }
}

TEST(RequestResults, SignatureParameterLabels) {
    // Labels are half-open offset pairs into the signature text: in "line(x, y)", 5 to 6 is "x"
    // and 8 to 9 is "y".
    nlohmann::json parameters = {
        {{"label", {5, 6}}, {"documentation", "**x**"}}, {{"label", {8, 9}}}, {{"label", {5, 99}}}};
    nlohmann::json offsets = signature_parameters_json(parameters, true, "line(x, y)", true);
    EXPECT_EQ(offsets[0]["label"], nlohmann::json({5, 6}));
    EXPECT_EQ(offsets[0]["documentation"], nlohmann::json({{"kind", "markdown"}, {"value", "**x**"}}));
    // A parameter without documentation still gets a markup object, with an empty value.
    EXPECT_EQ(offsets[1]["documentation"]["value"], "");
    nlohmann::json texts = signature_parameters_json(parameters, false, "line(x, y)", false);
    EXPECT_EQ(texts[0]["label"], "x");
    EXPECT_EQ(texts[0]["documentation"], nlohmann::json({{"kind", "plaintext"}, {"value", "x"}}));
    EXPECT_EQ(texts[1]["label"], "y");
    // The end 99 is cut to the text's length, 10, so the label runs from offset 5 to the end.
    EXPECT_EQ(texts[2]["label"], "x, y)");
    // UTF-16 offsets over a character above U+FFFF (two code units).
    nlohmann::json wide =
        signature_parameters_json({{{"label", {2, 8}}}, {{"label", {10, 11}}}}, false, "f(a=\"𝑥\", b)", true);
    // The wide character takes offsets 5 and 6, so the closing quote is at 7 and the label ends at
    // 8.
    EXPECT_EQ(wide[0]["label"], "a=\"𝑥\"");
    EXPECT_EQ(wide[1]["label"], "b");
}

TEST(RequestResults, QuickFixesFromDiagnosticData) {
    nlohmann::json range = {{"start", {{"line", 0}, {"character", 9}}},
                            {"end", {{"line", 0}, {"character", 14}}}};
    nlohmann::json with_fix = {
        {"message", "width → size"}, {"range", range}, {"data", {{"replacement", "size"}}}};
    nlohmann::json without_data = {{"message", "Unknown name foo"}, {"range", range}};
    nlohmann::json other_fix = {{"data", {{"replacement", "b"}}}};
    // Only entries whose data holds a replacement give an action; the one without data and the
    // bare number 3 are skipped, so four entries give two actions.
    nlohmann::json actions = code_actions_json("file:///t/a.qui", {with_fix, without_data, 3, other_fix});
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(
        actions[0],
        nlohmann::json(
            {{"title", "width → size"},
             {"kind", "quickfix"},
             {"diagnostics", {with_fix}},
             {"edit", {{"changes", {{"file:///t/a.qui", {{{"range", range}, {"newText", "size"}}}}}}}}}));
    // A missing message or range does not drop the fix. The check holds for an absent key too,
    // since indexing a mutable json object inserts null.
    EXPECT_TRUE(actions[1]["title"].is_null());
    EXPECT_TRUE(actions[1]["edit"]["changes"]["file:///t/a.qui"][0]["range"].is_null());
    EXPECT_EQ(code_actions_json("file:///t/a.qui", nullptr), nlohmann::json::array());
}
