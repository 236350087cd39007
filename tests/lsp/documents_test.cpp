/*
 * Checks the document store and the conversions between the byte offsets of UTF-8 text and the
 * protocol's positions, which count a line and UTF-16 units within it. Edits from the client go
 * through the same conversion: a change's range is turned into byte offsets, then that part of the
 * text is replaced. Out-of-range and wrongly typed input is clamped or defaulted rather than
 * refused. The tests cover both directions, the line index with its search hint, ranges, content
 * changes and storing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "language/lsp/documents.hpp"

using namespace quivane::language;
using nlohmann::json;

namespace {

// a, U+1F600 (four bytes, a surrogate pair in UTF-16), b
const std::string kEmoji = "a\xf0\x9f\x98\x80"
                           "b";

} // namespace

TEST(Positions, ProtocolPositionToByteOffset) {
    struct Case {
        std::string text;
        json position;
        std::size_t offset;
    };
    const Case cases[] = {
        {kEmoji, {{"line", 0}, {"character", 1}}, 1},
        {kEmoji, {{"line", 0}, {"character", 2}}, 5}, // inside the pair: after the character
        {kEmoji, {{"line", 0}, {"character", 3}}, 5},
        {kEmoji, {{"line", 0}, {"character", 4}}, 6},
        {kEmoji, {{"line", 0}, {"character", 9}}, 6},     // beyond the line: its end
        {"ab\r\ncd", {{"line", 0}, {"character", 9}}, 3}, // after the carriage return, before the feed
        {"ab\r\ncd", {{"line", 1}, {"character", 1}}, 5},
        {"ab\r\ncd", {{"line", 7}, {"character", 0}}, 6}, // beyond the last line: the end of the text
        {"x\ny", {{"line", 1.0}, {"character", 0}}, 0},   // a float is not a line number
        {"x\ny", {{"line", -1}, {"character", 1}}, 1},
        {"x\ny", {{"line", "1"}, {"character", 1}}, 1},
        {"x\ny", {{"line", 1}, {"character", 1e0}}, 2},
        {"x\ny", {{"line", 1}}, 2},
        {"x\ny", json(), 0},
        {"x\ny", json::array({1, 1}), 0},
        {"\xe5\x9b\xbe\n", {{"line", 1}, {"character", 0}}, 4},
        {"x\ny", {{"line", 18446744073709551615ull}, {"character", 18446744073709551615ull}}, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lsp_position_to_offset(c.text, c.position), c.offset) << c.position.dump();
}

TEST(Positions, ByteOffsetToProtocolPosition) {
    struct Case {
        std::string text;
        std::size_t offset;
        std::size_t line;
        std::size_t character;
        std::size_t utf16;
    };
    const Case cases[] = {
        {kEmoji, 5, 0, 3, 3},  // just after the emoji
        {kEmoji, 3, 0, 1, 1},  // inside it: back to its start
        {kEmoji, 99, 0, 4, 4}, // clamped to the end
        {"x\ny", 2, 1, 0, 2},
        {"x\ny", 1, 0, 1, 1}, // the line feed itself
        {"", 0, 0, 0, 0},
        {"\xe5\x9b\xbe\n\xf0\x9f\x98\x80z", 8, 1, 2, 4},
        {"a\r\nb", 2, 0, 2, 2}, // the carriage return is a character of its line
        {"a\r\nb", 3, 1, 0, 3},
        {"\xf0\x9f\x98\x80\r\n\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 14, 1, 4, 8},
        {"\xf0\x9f\x98\x80\r\n\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 12, 1, 2, 6}, // inside the second
    };
    for (const Case& c : cases) {
        // JSON equality takes 1 and 1.0 as equal, so this comparison cannot tell an integer from a
        // float; the check after the loop does.
        const json expected = {{"line", c.line}, {"character", c.character}};
        EXPECT_EQ(offset_to_position_json(c.text, c.offset), expected) << c.offset;
        // The line index of a published version converts the same way.
        EXPECT_EQ(offset_to_position_json(quivane::core::LineIndex(c.text), c.offset), expected) << c.offset;
        // This count runs from the start of the text, line breaks included, whereas the character
        // above restarts on each line.
        EXPECT_EQ(offset_to_utf16_offset(c.text, c.offset), c.utf16) << c.offset;
    }
    // Positions are written as integers.
    EXPECT_TRUE(offset_to_position_json("x", 1)["line"].is_number_integer());
}

TEST(Positions, LineHintGivesThePositionOfAnySearch) {
    // Lines of every length (empty, long past the index's stride, with characters of four bytes), offsets
    // ascending, descending, jumping and repeated, and a hint that starts past the last line.
    std::string text = "a\n\n" + std::string(700, 'x') + "\n\xf0\x9f\x98\x80y\r\n";
    for (int i = 0; i < 40; ++i)
        text += std::string(static_cast<std::size_t>(i % 7), 'z') + "\n";
    const quivane::core::LineIndex lines(text);
    std::vector<std::size_t> offsets;
    // Two offsets past the end are included, to show that clamping is the same with and without
    // the hint.
    for (std::size_t at = 0; at <= text.size() + 2; ++at)
        offsets.push_back(at);
    // The decrement sits in the condition because an unsigned counter can never be below 0; the
    // body runs down to and including 0.
    for (std::size_t at = text.size() + 2; at-- > 0;)
        offsets.push_back(at);
    // Each round jumps from near one end of the text to its mirror offset, back again, and then to
    // byte 3.
    for (std::size_t at = 0; at < text.size(); at += 37)
        offsets.insert(offsets.end(), {at, text.size() - at, at, 3});
    for (std::size_t start : {std::size_t{0}, std::size_t{5}, std::size_t{1000}}) {
        // The hint is set once per start value and then carried through all offsets, since each
        // call updates it to the line it found. A wrong update would thus spoil the calls after
        // it. With 45 lines in the text, 1000 is far past the last.
        std::size_t hint = start;
        for (std::size_t offset : offsets) {
            const LspPosition searched = offset_to_position(lines, offset);
            const LspPosition hinted = offset_to_position(lines, offset, hint);
            EXPECT_EQ(hinted.line, searched.line) << offset;
            EXPECT_EQ(hinted.character, searched.character) << offset;
            EXPECT_EQ(hint, searched.line) << offset;
        }
    }
}

TEST(Positions, RangeOfAnUnstoredUriIsTheStart) {
    DocumentStore store{{"file:///a.qui", "x\ny"}};
    json origin = {{"line", 0}, {"character", 0}};
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(byte_range_to_lsp_range(store, "file:///b.qui", 2, 3),
              (json{{"start", origin}, {"end", origin}}));
    // Offsets 3 and 2 are converted one by one and not swapped, so the range runs backwards.
    EXPECT_EQ(byte_range_to_lsp_range(store, "file:///a.qui", 3, 2),
              (json{{"start", {{"line", 1}, {"character", 1}}}, {"end", {{"line", 1}, {"character", 0}}}}));
}

TEST(DocumentChanges, AppliedInOrderEachOnTheTextBefore) {
    auto range = [](int l1, int c1, int l2, int c2) {
        return json{{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
    };
    struct Case {
        const char* name;
        std::string text;
        json changes;
        std::string expected;
    };
    // In the case where the second change reads the first's result, "abc" first becomes the emoji
    // followed by "bc". The emoji takes two units, so characters 2 to 3 are now the b. A change
    // without a usable range replaces the whole text, and missing text is empty, which is why the
    // element 7 leaves "".
    const Case cases[] = {
        {"ranged", "x = 1", json::array({{{"range", range(0, 4, 0, 5)}, {"text", "2;"}}}), "x = 2;"},
        {"whole", "x = 1", json::array({{{"text", "y"}}}), "y"},
        {"null range replaces all", "x = 1", json::array({{{"range", nullptr}, {"text", "y"}}}), "y"},
        {"second reads the first's result", "abc",
         json::array({{{"range", range(0, 0, 0, 1)}, {"text", "\xf0\x9f\x98\x80"}},
                      {{"range", range(0, 2, 0, 3)}, {"text", "-"}}}),
         "\xf0\x9f\x98\x80-c"},
        {"start after end skipped, others apply", "abc",
         json::array({{{"range", range(0, 2, 0, 1)}, {"text", "zzz"}},
                      {{"range", range(0, 3, 0, 3)}, {"text", "!"}}}),
         "abc!"},
        {"missing text is empty", "abc", json::array({{{"range", range(0, 0, 0, 2)}}}), "c"},
        {"not an array", "abc", json{{"text", "q"}}, "abc"},
        {"element not an object", "abc", json::array({7}), ""},
        {"multi-line", "a\nb\nc", json::array({{{"range", range(0, 1, 2, 0)}, {"text", "+"}}}), "a+c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(apply_content_changes(c.text, c.changes), c.expected) << c.name;
}

TEST(DocumentStore, StoringReplacesTheText) {
    ServerContext context;
    store_document(context, "file:///a.qui", "one");
    store_document(context, "file:///a.qui", "two");
    EXPECT_EQ(stored_text(context, "file:///a.qui"), "two");
    EXPECT_EQ(stored_text(context, "file:///b.qui"), "");
    // Checked after the lookup of the unknown URI, so it also shows that reading adds no entry.
    EXPECT_EQ(context.documents.size(), 1u);
}
