#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/parser/escapes.hpp"
#include "core/text/text_spans.hpp"

namespace quivane::core {
namespace {

using json = nlohmann::json;

const Loc kCaller{4, 9, 100};

// The kind and content of each span, as "text:..." or "formula:..." ("display:..." for "$$").
std::vector<std::string> shapes(const std::vector<json>& spans) {
    std::vector<std::string> out;
    for (const json& span : spans) {
        const bool formula = span.value("kind", "") == "formula";
        const std::string content =
            span["content"].is_string() ? span["content"].get<std::string>() : "<object>";
        out.push_back((formula ? (span.value("display", false) ? "display:" : "formula:") : "text:") +
                      content);
    }
    return out;
}

TEST(TextSpans, SplitsDollarFormulasOutOfPlainText) {
    struct Row {
        std::string content;
        std::vector<std::string> spans;
    };
    const std::vector<Row> rows = {
        {"a $x^2$ b", {"text:a ", "formula:x^2", "text: b"}},
        {"a $$\\sum$$ b", {"text:a ", "text:\n", "display:\\sum", "text:\n", "text: b"}},
        {"$$x$$", {"display:x", "text:\n"}},
        {"price \\$5", {"text:price $5"}},
        {"$a\\$b$", {"formula:a\\$b"}},
        {"", {"text:"}},
        {"plain", {"text:plain"}},
    };
    for (const Row& row : rows) {
        auto spans = split_text_spans(json{{"content", row.content}}, "/d/a.qui", kCaller);
        ASSERT_TRUE(spans.ok()) << row.content;
        EXPECT_EQ(shapes(*spans), row.spans) << row.content;
    }
}

TEST(TextSpans, FormulaPlaceIsItsFirstCharacter) {
    json content{{"value", "a $x^2$ b"},
                 {"raw", false},
                 {"file", "/d/b.qui"},
                 {"loc", {{"line", 3}, {"column", 10}, {"offset", 50}}}};
    auto spans = split_text_spans(json{{"content", content}}, "/d/a.qui", kCaller);
    ASSERT_TRUE(spans.ok());
    const json& formula = (*spans)[1];
    EXPECT_EQ(formula["loc"]["column"], 13);
    EXPECT_EQ(formula["loc"]["line"], 3);
    EXPECT_EQ(formula["file"], "/d/b.qui");
    // The span's own place (font files, warnings) stays the caller's.
    EXPECT_EQ(formula["__font_file"], "/d/a.qui");
    EXPECT_EQ(formula["__font_loc"], loc_to_json(kCaller));
}

TEST(TextSpans, UnclosedDollarFailsAtItsPlace) {
    json content{{"value", "x\nab$"},
                 {"raw", false},
                 {"file", "/d/b.qui"},
                 {"loc", {{"line", 10}, {"column", 7}, {"offset", 0}}}};
    auto spans = split_text_spans(json{{"content", content}}, "/d/a.qui", kCaller);
    ASSERT_FALSE(spans.ok());
    EXPECT_EQ(spans.error().code, "E_FORMULA");
    EXPECT_EQ(spans.error().message, "公式缺少结束定界符；字面文本使用原样字符串或 \\$");
    EXPECT_EQ(spans.error().file, "/d/b.qui");
    EXPECT_EQ(spans.error().loc.line, 11u);
    EXPECT_EQ(spans.error().loc.column, 3u);

    // A mapper that knows the literal decides the place.
    auto mapped =
        split_text_spans(json{{"content", "5$"}}, "/d/a.qui", kCaller,
                         [](std::string_view, Loc, std::string_view, std::size_t offset) {
                             return std::optional<Loc>(Loc{1, static_cast<std::uint32_t>(40 + offset), 0});
                         });
    ASSERT_FALSE(mapped.ok());
    EXPECT_EQ(mapped.error().loc.column, 41u);
    // So does an unclosed display formula.
    EXPECT_FALSE(split_text_spans(json{{"content", "$$x$"}}, "f", kCaller).ok());
}

TEST(TextSpans, RawContentsAndFormulaSpansAreNotSplit) {
    json raw{{"value", "a $x"}, {"raw", true}};
    auto spans = split_text_spans(json{{"content", raw}}, "/d/a.qui", kCaller);
    ASSERT_TRUE(spans.ok());
    ASSERT_EQ(spans->size(), 1u);
    EXPECT_EQ((*spans)[0]["content"]["value"], "a $x");

    auto formula = split_text_spans(json{{"kind", "formula"}, {"content", "a $x"}}, "/d/a.qui", kCaller);
    ASSERT_TRUE(formula.ok());
    ASSERT_EQ(formula->size(), 1u);
    EXPECT_EQ((*formula)[0]["content"], "a $x");
    for (const char* key : {"__font_file", "file"})
        EXPECT_EQ((*formula)[0][key], "/d/a.qui");
    for (const char* key : {"__font_loc", "loc"})
        EXPECT_EQ((*formula)[0][key], loc_to_json(kCaller));
}

TEST(TextSpans, ExplicitSpansCopyTheMaterial) {
    json material{
        {"font_size", 3},
        {"content", "own"},
        {"spans", json::array({"bare", json{{"font_size", 5}}, json{{"content", "x"}, {"color", "red"}}})}};
    auto spans = split_text_spans(material, "/d/a.qui", kCaller);
    ASSERT_TRUE(spans.ok());
    EXPECT_EQ(shapes(*spans), (std::vector<std::string>{"text:bare", "text:own", "text:x"}));
    EXPECT_EQ((*spans)[0]["font_size"], 3);
    EXPECT_EQ((*spans)[1]["font_size"], 5);
    EXPECT_EQ((*spans)[2]["color"], "red");
    for (const json& span : *spans)
        EXPECT_FALSE(span.contains("spans"));

    auto none = split_text_spans(json{{"spans", json::array()}}, "/d/a.qui", kCaller);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

// Runs are handed on one at a time, in the order of the split, and only once every span splits: a
// delimiter left open in a later span fails before any run of an earlier one is laid out.
TEST(TextSpans, WalkHandsOnRunsOnlyWhenEverySpanSplits) {
    const json material{{"font_size", 3},
                        {"spans", json::array({"a $x$ b $$y$$", json{{"kind", "formula"}, {"content", "$z"}},
                                               json{{"content", "c"}, {"color", "red"}}})}};
    std::vector<json> walked;
    auto collect = [&walked](json&& span) {
        walked.push_back(std::move(span));
        return ok_status();
    };
    ASSERT_TRUE(for_each_text_span(material, "/d/a.qui", kCaller, {}, collect).ok());
    auto listed = split_text_spans(material, "/d/a.qui", kCaller);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(walked, *listed);
    EXPECT_EQ(shapes(walked), (std::vector<std::string>{"text:a ", "formula:x", "text: b ", "text:\n",
                                                        "display:y", "text:\n", "formula:$z", "text:c"}));

    walked.clear();
    json open = material;
    open["spans"].push_back("d $w");
    auto failed = for_each_text_span(open, "/d/a.qui", kCaller, {}, collect);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, "E_FORMULA");
    EXPECT_TRUE(walked.empty());

    // A failure of the receiver ends the walk with it.
    std::size_t taken = 0;
    auto refuse_second = [&taken](json&&) -> Status {
        if (++taken == 2)
            return new_diagnostic("E_LAYOUT", "stop", "f", Loc{});
        return ok_status();
    };
    auto stopped = for_each_text_span(material, "/d/a.qui", kCaller, {}, refuse_second);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().code, "E_LAYOUT");
    EXPECT_EQ(taken, 2u);
}

// Layout reads each run in place: its file, place, font place and text must be what the run's span object
// says, as layout read them from the object (an unreadable "__font_loc" stands for the run's own place).
TEST(TextSpans, RunsReadInPlaceAgreeWithTheirSpanObjects) {
    const json place{{"line", 7}, {"column", 3}, {"offset", 40}};
    const std::vector<json> materials = {
        json{{"font_size", 3}, {"file", "/d/b.qui"}, {"loc", place}, {"content", "plain\ttext"}},
        json{{"loc", "nowhere"}, {"content", "a $x$ b"}},
        json{{"content", json{{"value", "$$y$$ z"}, {"file", "/d/c.qui"}, {"loc", place}}}},
        json{{"content", json{{"value", "r $x$"}, {"raw", true}}}},
        json{{"kind", "formula"}, {"content", "a $x"}, {"loc", place}},
        json{{"font_size", 3},
             {"spans", json::array({"s $x$", json{{"content", "t"}, {"file", "/d/e.qui"}, {"loc", place}}})}},
    };
    for (const json& material : materials) {
        SCOPED_TRACE(material.dump());
        auto listed = split_text_spans(material, "/d/a.qui", kCaller);
        ASSERT_TRUE(listed.ok());
        std::size_t i = 0;
        auto check = [&](const TextRun& run) -> Status {
            EXPECT_LT(i, listed->size());
            if (i >= listed->size())
                return ok_status();
            const json& span = (*listed)[i++];
            EXPECT_EQ(run.to_json(), span);
            EXPECT_EQ(span["file"], std::string(run.file));
            EXPECT_EQ(span["__font_file"], std::string(run.font_file));
            EXPECT_EQ(loc_from_json(span["loc"]).value(), run.loc);
            auto font_loc = loc_from_json(span["__font_loc"]);
            EXPECT_EQ(font_loc.ok() ? font_loc.value() : run.loc, run.font_loc);
            if (run.kind == TextRun::Kind::whole)
                EXPECT_EQ(span.contains("content"), run.content != nullptr);
            else
                EXPECT_EQ(span["content"], std::string(run.text));
            EXPECT_EQ(run.kind == TextRun::Kind::formula,
                      span.value("kind", "") == "formula" && run.kind != TextRun::Kind::whole);
            return ok_status();
        };
        ASSERT_TRUE(for_each_text_run(material, "/d/a.qui", kCaller, {}, check).ok());
        EXPECT_EQ(i, listed->size());
    }
}

TEST(TextSpans, OffsetToLocCountsCharacters) {
    const Loc base{2, 5, 10};
    const std::string text = "a\xF0\x9F\x98\x80"
                             "b\ncd"; // a, U+1F600, b, line feed, c, d
    EXPECT_EQ(span_offset_to_loc(base, text, 0), base);
    EXPECT_EQ(span_offset_to_loc(base, text, 5), (Loc{2, 7, 15}));  // b: the emoji counts once
    EXPECT_EQ(span_offset_to_loc(base, text, 3), (Loc{2, 6, 11}));  // inside the emoji: its first byte
    EXPECT_EQ(span_offset_to_loc(base, text, 8), (Loc{3, 2, 18}));  // d
    EXPECT_EQ(span_offset_to_loc(base, text, 99), (Loc{3, 3, 19})); // past the end: the end
}

TEST(TextSpans, DecodedOffsetsMapBackThroughEscapes) {
    struct Row {
        std::string token;
        std::size_t decoded;
        std::size_t source;
    };
    const std::vector<Row> rows = {
        {"\"a $x\"", 2, 3},     // past the opening quote
        {"\"\\n\\t$x\"", 2, 5}, // two escapes of two bytes each decode to one byte each
        {"\"\\u4e2d$\"", 3, 7}, // a Unicode escape of six bytes decodes to three
        {"\"\\$ $x\"", 3, 4},   // \$ stays two bytes
        {"r\"a\\n $\"", 5, 7},  // raw: one for one after the prefix and quote
        {"'''a\n$'''", 2, 5},   // triple quotes
    };
    for (const Row& row : rows) {
        auto at = string_token_source_offset(row.token, row.decoded);
        ASSERT_TRUE(at.has_value()) << row.token;
        EXPECT_EQ(*at, row.source) << row.token;
    }
    EXPECT_FALSE(string_token_source_offset("f\"a{1}$\"", 1).has_value());
}

} // namespace
} // namespace quivane::core
