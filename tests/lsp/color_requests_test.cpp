#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "language/analysis/colors.hpp"
#include "language/lsp/color_requests.hpp"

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
