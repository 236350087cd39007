/*
 * Checks how completion items, given as loosely typed JSON, become items of the Language Server
 * Protocol. The tests pass items with byte offsets, a markdown flag and a cursor offset, then
 * compare the JSON that comes back. A document has to be stored under its URI first, because lines
 * and UTF-16 columns are worked out from its text. The two helpers build the expected ranges in
 * the protocol's form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "language/lsp/completion_results.hpp"

using namespace quivane::language;

// Named: the test programs are unity builds, where anonymous helpers of several files meet.
namespace completion_results_test {

const std::string kResultUri = "file:///t/a.qui";

nlohmann::json protocol_position(int line, int character) {
    return {{"line", line}, {"character", character}};
}

nlohmann::json protocol_range(int l0, int c0, int l1, int c1) {
    return {{"start", protocol_position(l0, c0)}, {"end", protocol_position(l1, c1)}};
}

} // namespace completion_results_test

using namespace completion_results_test;

TEST(CompletionResults, KindOfEachCategory) {
    struct Case {
        nlohmann::json type;
        int kind;
    };
    // The numbers are the protocol's item kinds. The lookup is exact: "Function" with a capital
    // gets 1 (text), not 3, and so do "value", null and a number.
    const std::vector<Case> cases = {
        {"class", 7}, {"keyword", 14}, {"function", 3}, {"property", 10}, {"variable", 6},
        {"value", 1}, {"text", 1},     {"Function", 1}, {nullptr, 1},     {7, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(completion_item_kind(c.type), c.kind) << c.type.dump();
}

TEST(CompletionResults, RangesFromByteOffsetsWithDefaults) {
    ServerContext context;
    store_document(context, kResultUri, "a = \"\xC3\xA9\xF0\x9D\x91\xA5\"\nbc");
    struct Case {
        nlohmann::json item; // "from"/"to" members only
        nlohmann::json range;
    };
    const std::vector<Case> cases = {
        {{{"from", 5}, {"to", 11}}, protocol_range(0, 5, 0, 8)},   // UTF-16: é is one unit, U+1D465 two
        {{{"from", 13}}, protocol_range(1, 0, 1, 1)},              // no "to": the range ends at the cursor
        {nlohmann::json::object(), protocol_range(0, 0, 1, 1)},    // no "from": the start of the document
        {{{"from", -1}, {"to", 1.0}}, protocol_range(0, 0, 1, 1)}, // negative and float offsets do not count
        {{{"from", 14}, {"to", 13}}, protocol_range(1, 1, 1, 0)},  // start after end: passed on unchanged
        {{{"from", 999}, {"to", 6}}, protocol_range(1, 2, 0, 5)},  // clamped; 6 is inside é: its start
    };
    for (const Case& c : cases) {
        // The last argument, 14, is the cursor, which replaces a "to" that is missing or not a
        // usable offset.
        nlohmann::json out =
            completion_result_json(nlohmann::json::array({c.item}), true, context, kResultUri, 14);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0]["textEdit"]["range"], c.range) << c.item.dump();
    }
}

TEST(CompletionResults, ItemsWithMissingMembers) {
    ServerContext context;
    store_document(context, kResultUri, "x");
    nlohmann::json items = {
        {{"label", "a"},
         {"type", "class"},
         {"info", "**b**"},
         {"apply", "a("},
         {"detail", "d"},
         {"from", 0},
         {"to", 1}},
        nlohmann::json::object(),
        {{"label", 3}, {"info", 4}, {"apply", nullptr}},
    };
    nlohmann::json out = completion_result_json(items, false, context, kResultUri, 1);
    // No item is dropped for a missing or odd member: absent label, detail and apply come out as
    // null, and info that is no string gives empty documentation. A missing apply does not fall
    // back to the label.
    nlohmann::json expected = {
        {{"label", "a"},
         {"kind", 7},
         {"detail", "d"},
         {"documentation", {{"kind", "plaintext"}, {"value", "b"}}},
         {"textEdit", {{"range", protocol_range(0, 0, 0, 1)}, {"newText", "a("}}}},
        {{"label", nullptr},
         {"kind", 1},
         {"detail", nullptr},
         {"documentation", {{"kind", "plaintext"}, {"value", ""}}},
         {"textEdit", {{"range", protocol_range(0, 0, 0, 1)}, {"newText", nullptr}}}},
        {{"label", 3},
         {"kind", 1},
         {"detail", nullptr},
         {"documentation", {{"kind", "plaintext"}, {"value", ""}}},
         {"textEdit", {{"range", protocol_range(0, 0, 0, 1)}, {"newText", nullptr}}}},
    };
    EXPECT_EQ(out, expected);
    EXPECT_EQ(completion_result_json(nlohmann::json::array(), true, context, kResultUri, 0),
              nlohmann::json::array());
    EXPECT_EQ(completion_result_json(nullptr, true, context, kResultUri, 0), nlohmann::json::array());
    // An unknown document: every range is in the empty text.
    nlohmann::json elsewhere = completion_result_json(items, true, context, "file:///t/b.qui", 1);
    // The item asks for bytes 0 to 1, but both ends clamp to 0 in an empty text.
    EXPECT_EQ(elsewhere[0]["textEdit"]["range"], protocol_range(0, 0, 0, 0));
    EXPECT_EQ(elsewhere[0]["documentation"], nlohmann::json({{"kind", "markdown"}, {"value", "**b**"}}));
}
