#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "language/analysis/colors.hpp"
#include "language/lsp/color_requests.hpp"
#include "language/lsp/documents.hpp"

using namespace quivane::language;

TEST(ColorRequests, RangesInProtocolUnits) {
    // "𝑥" (U+1D465) takes four bytes and two UTF-16 units; "é" two bytes and one unit.
    DocumentStore store = {{"file:///t/a.qui", "\xF0\x9D\x91\xA5 = 1\n\xC3\xA9 = \"#fff\""},
                           {"file:///t/b.qui", "c = \"#fff\""}};
    struct Case {
        const char* uri;
        std::size_t from;
        std::size_t to;
        const char* range;
    };
    const Case cases[] = {
        {"file:///t/a.qui", 14, 20, R"({"end":{"character":10,"line":1},"start":{"character":4,"line":1}})"},
        {"file:///t/b.qui", 4, 10, R"({"end":{"character":10,"line":0},"start":{"character":4,"line":0}})"},
    };
    for (const Case& c : cases) {
        nlohmann::json entries = find_document_colors(store, c.uri);
        ASSERT_EQ(entries.size(), 1u) << c.uri;
        EXPECT_EQ(entries[0]["from"], c.from);
        nlohmann::json info = color_information_list(entries, store, c.uri);
        EXPECT_EQ(info[0]["range"], nlohmann::json::parse(c.range));
        EXPECT_EQ(info[0]["color"].dump(), R"({"alpha":1.0,"blue":1.0,"green":1.0,"red":1.0})");
    }
    // The custom request counts UTF-16 units from the start of the text: "𝑥" 2, " = 1" 4, the line feed 1,
    // "é" 1, " = " 3.
    nlohmann::json wide =
        color_entries_in_utf16(find_document_colors(store, "file:///t/a.qui"), store.at("file:///t/a.qui"));
    EXPECT_EQ(wide[0]["from"], 11);
    EXPECT_EQ(wide[0]["to"], 17);
    EXPECT_EQ(wide[0]["format"], "string");
    nlohmann::json ascii =
        color_entries_in_utf16(find_document_colors(store, "file:///t/b.qui"), store.at("file:///t/b.qui"));
    EXPECT_EQ(ascii, find_document_colors(store, "file:///t/b.qui"));
}

TEST(ColorRequests, PresentationsReplaceTheRangeAsSent) {
    nlohmann::json items = nlohmann::json::parse(
        R"([{"from":1,"label":"#ff0000","space":"hex","text":"#ff0000","to":3}, {"label":"x"}])");
    // A range that matches nothing, with a member the protocol does not know, is copied field for field.
    nlohmann::json params = nlohmann::json::parse(
        R"({"range":{"start":{"line":9,"character":1},"end":{"line":0,"character":0},"extra":true}})");
    EXPECT_EQ(color_presentation_items_json(items, params),
              nlohmann::json::parse(R"([{"label":"#ff0000","textEdit":{"newText":"#ff0000","range":)"
                                    R"({"start":{"line":9,"character":1},"end":{"line":0,"character":0},)"
                                    R"("extra":true}}},{"label":"x","textEdit":{"newText":null,"range":)"
                                    R"({"start":{"line":9,"character":1},"end":{"line":0,"character":0},)"
                                    R"("extra":true}}}])"));
    EXPECT_EQ(color_presentation_items_json(items, nullptr)[0]["textEdit"]["range"], nullptr);
}

TEST(ColorRequests, ListConversionsAgreeWithSingleConversions) {
    // Entries in any order (the list is converted going forward and starts over when an offset goes back),
    // offsets inside characters, on line feeds and past the end: the same as converting each on its own.
    const std::string text = "a\n\xF0\x9D\x91\xA5 \"#fff\"\n\n\xC3\xA9\xC3\xA9 = 1\nlast";
    DocumentStore store = {{"file:///t/a.qui", text}};
    const std::size_t offsets[][2] = {{0, 1},   {2, 3},   {7, 13},   {13, 14}, {1, 2},  {15, 18},
                                      {16, 17}, {20, 26}, {26, 200}, {0, 0},   {30, 30}};
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& pair : offsets)
        entries.push_back({{"from", pair[0]}, {"to", pair[1]}, {"rgba", {0.0, 0.0, 0.0, 1.0}}});
    nlohmann::json info = color_information_list(entries, store, "file:///t/a.qui");
    nlohmann::json wide = color_entries_in_utf16(entries, text);
    ASSERT_EQ(info.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(info[i]["range"],
                  byte_range_to_lsp_range(store, "file:///t/a.qui", offsets[i][0], offsets[i][1]))
            << i;
        EXPECT_EQ(wide[i]["from"], offset_to_utf16_offset(text, offsets[i][0])) << i;
        EXPECT_EQ(wide[i]["to"], offset_to_utf16_offset(text, offsets[i][1])) << i;
    }
}

// A document of more colour texts than an answer holds: the first ones, in the order of the text, and the
// protocol records of just those.
TEST(ColorRequests, AnswersAreBounded) {
    std::string text;
    for (std::size_t i = 0; i < kMaxDocumentColors + 5; ++i)
        text += "a = \"#" + std::string(i % 2 == 0 ? "fff" : "000") + "\"\n";
    DocumentStore store = {{"file:///t/many.qui", text}};
    nlohmann::json entries = find_document_colors(store, "file:///t/many.qui");
    ASSERT_EQ(entries.size(), kMaxDocumentColors);
    EXPECT_EQ(entries[0]["from"], 4);
    EXPECT_EQ(entries.back()["from"], (kMaxDocumentColors - 1) * 11 + 4);
    EXPECT_EQ(color_information_list(entries, store, "file:///t/many.qui").size(), kMaxDocumentColors);
}
