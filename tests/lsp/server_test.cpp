#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "language/lsp/publishing.hpp"
#include "language/lsp/server.hpp"
#include "language/lsp/server_state.hpp"
#include "lsp/lsp_streams.hpp"

using namespace quivane::language;
using nlohmann::json;
using quivane::test::framed;
using quivane::test::StringInput;
using quivane::test::StringOutput;

namespace {

// The bodies of the frames the server wrote, parsed.
std::vector<json> frames(const std::string& output) {
    std::vector<json> out;
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t blank = output.find("\r\n\r\n", pos);
        std::size_t length = std::stoul(output.substr(pos + 16, blank - pos - 16));
        out.push_back(json::parse(output.substr(blank + 4, length)));
        pos = blank + 4 + length;
    }
    return out;
}

// The protocol form of one record, and of a publication's list, parsed.
json protocol_diagnostic(const quivane::core::LineIndex& lines, const json& record) {
    std::string out;
    append_protocol_diagnostic(out, lines, record);
    return json::parse(out);
}

json published(const quivane::core::LineIndex& lines, const json& records, bool english,
               std::size_t limit = kMaxPublishedDiagnostics, std::size_t uncounted = 0) {
    return json::parse(published_diagnostics(lines, records, english, limit, uncounted));
}

} // namespace

TEST(Publishing, PlainRecordsWriteTheTextOfTheirJsonForm) {
    // Records of every kind the checks make: escapes in the code, the message and the fix, characters past
    // ASCII, ranges across lines and past the text, warnings; each written from its plain members must be
    // byte for byte what its JSON form writes, alone and in lists cut at a limit.
    const std::string text = "a = \"\xc3\xa9\"\nb = \xf0\x9f\x98\x80 + q\r\n\tc\n";
    const quivane::core::LineIndex lines(text);
    const json records = json::array({
        {{"code", "E_NAME"}, {"from", 18}, {"message", "Unknown name q"}, {"severity", "error"}, {"to", 19}},
        {{"code", "W_DOC"},
         {"from", 0},
         {"message", "tab\t \"quoted\" back\\slash \x01"},
         {"severity", "warning"},
         {"to", 3}},
        {{"code", "E_API_MIGRATION"},
         {"from", 4},
         {"message", "\xe6\x9c\xaa\xe7\x9f\xa5 \xc3\xa9"},
         {"replacement", "rect(\"x\")\n"},
         {"severity", "error"},
         {"to", 25}},
        {{"code", "E_\"odd\""}, {"from", 12}, {"message", ""}, {"severity", "error"}, {"to", 99}},
        {{"code", "E_SYNTAX"},
         {"from", 5},
         {"message", std::string(2000, 'm')},
         {"severity", "error"},
         {"to", 6}},
    });
    for (const json& record : records) {
        const ProblemRecord plain = problem_from_json(record);
        EXPECT_EQ(problem_json(plain), record);
        std::string from_json;
        std::string from_plain;
        append_protocol_diagnostic(from_json, lines, record);
        append_protocol_diagnostic(from_plain, lines, plain);
        EXPECT_EQ(from_plain, from_json) << record.dump();
    }
    const ProblemList plain = problems_from_json(records);
    for (bool english : {true, false}) {
        for (std::size_t limit : {std::size_t{0}, std::size_t{2}, std::size_t{5}, std::size_t{9}}) {
            for (std::size_t uncounted : {std::size_t{0}, std::size_t{3}}) {
                std::string from_plain;
                append_published_diagnostics(from_plain, lines, plain, english, limit, uncounted);
                EXPECT_EQ(from_plain, published_diagnostics(lines, records, english, limit, uncounted))
                    << limit << " " << uncounted;
            }
        }
        // No record at all, some left uncounted: the notice stands at the start.
        std::string none;
        append_published_diagnostics(none, lines, ProblemList{}, english, 0, 4);
        EXPECT_EQ(none, published_diagnostics(lines, json::array(), english, 0, 4));
    }
}

TEST(PendingQueue, HoldsUpToItsBounds) {
    PendingQueue by_count;
    for (std::size_t i = 0; i < PendingQueue::kMaxMessages; ++i)
        ASSERT_TRUE(by_count.push("{}"));
    EXPECT_FALSE(by_count.push("{}"));
    EXPECT_EQ(by_count.size(), PendingQueue::kMaxMessages);
    EXPECT_EQ(*by_count.pop(), "{}");
    EXPECT_TRUE(by_count.push("{}")); // room again once one has left

    PendingQueue by_bytes;
    ASSERT_TRUE(by_bytes.push(std::string(PendingQueue::kMaxBytes - 2, ' ')));
    EXPECT_FALSE(by_bytes.push("{}}"));
    EXPECT_TRUE(by_bytes.push("{}"));
    EXPECT_EQ(by_bytes.bytes(), PendingQueue::kMaxBytes);
    EXPECT_FALSE(by_bytes.push("1"));
    by_bytes.pop();
    EXPECT_EQ(by_bytes.bytes(), 2u);
}

TEST(PendingQueue, AClientThatNeverAnswersCannotGrowItPast64MiB) {
    std::string input = framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":)"
                               R"({"workspace":{"configuration":true}}}})") +
                        framed(R"({"jsonrpc":"2.0","method":"initialized"})");
    // Four messages of 16 MiB fill the queue's 64 MiB with room for a few bytes; the fifth does not fit.
    std::string head = R"({"method":"x","params":")";
    std::string big = head + std::string(kMaxBodyBytes - head.size() - 2, 'a') + "\"}";
    for (int i = 0; i < 5; ++i)
        input += framed(big);
    StringInput in(std::move(input), std::size_t{1} << 20);
    StringOutput out;
    auto served = run_language_server(in, out);
    ASSERT_FALSE(served.ok());
    EXPECT_EQ(served.error(), "LSP pending queue is full");
}

TEST(Publishing, ProtocolDiagnosticFromARecord) {
    const std::string text = "x = \xe5\x9b\xbe;";
    const quivane::core::LineIndex lines(text);
    struct Case {
        json record;
        json expected_range_start;
        int severity;
    };
    const Case cases[] = {
        {{{"from", 4}, {"to", 7}, {"severity", "warning"}, {"code", "W_DOC"}, {"message", "m"}},
         {{"line", 0}, {"character", 4}},
         2},
        {{{"from", 4}, {"to", 7}, {"severity", "error"}, {"code", "E_NAME"}, {"message", "m"}},
         {{"line", 0}, {"character", 4}},
         1},
        {{{"from", -3}, {"to", 1.0}, {"severity", "Warning"}}, {{"line", 0}, {"character", 0}}, 1},
        {{{"from", "4"}}, {{"line", 0}, {"character", 0}}, 1},
    };
    for (const Case& c : cases) {
        json d = protocol_diagnostic(lines, c.record);
        EXPECT_EQ(d["range"]["start"], c.expected_range_start) << c.record.dump();
        EXPECT_EQ(d["severity"], c.severity) << c.record.dump();
        EXPECT_EQ(d["source"], "QuiVane");
        EXPECT_EQ(d["data"], c.record);
        EXPECT_EQ(d["code"], c.record.contains("code") ? c.record["code"] : json());
        EXPECT_EQ(d["message"], c.record.contains("message") ? c.record["message"] : json());
    }
}

TEST(Publishing, DocumentsAndStylesheetsGetAtMostOneProblem) {
    ServerContext context;
    context.documents = {
        {"file:///ok.qui", "x = 1\n"},
        {"file:///two.qui", "x = ;\ny = ;\n"},
        {"file:///emoji.qui", "s = \"\xf0\x9f\x98\x80\";"},
        {"file:///two.qcss", "rect { a { } }\nellipse {"},
        {"file:///ok.qcss", "rect { fill: red; }"},
    };
    EXPECT_EQ(document_diagnostics(context, "file:///ok.qui"), json::array());
    EXPECT_EQ(document_diagnostics(context, "file:///two.qui").size(), 1u);
    EXPECT_EQ(document_diagnostics(context, "file:///two.qcss").size(), 1u);
    EXPECT_EQ(document_diagnostics(context, "file:///ok.qcss"), json::array());
    EXPECT_EQ(document_diagnostics(context, "file:///missing.qui"), json::array()); // as an empty text
    json emoji = document_diagnostics(context, "file:///emoji.qui");
    ASSERT_EQ(emoji.size(), 1u);
    EXPECT_EQ(emoji[0]["from"], 10);
    EXPECT_EQ(emoji[0]["to"], 11);
}

// Whether the text holds a character of the CJK ideographs or of the CJK and full-width punctuation.
bool has_cjk(const std::string& text) {
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        auto b0 = static_cast<unsigned char>(text[i]);
        auto b1 = static_cast<unsigned char>(text[i + 1]);
        // U+3000-U+303F and U+4E00-U+9FFF start with E3 80-80 / E4-E9; U+FF00-U+FFEF with EF BC-BF.
        if ((b0 == 0xE3 && b1 <= 0x80) || (b0 >= 0xE4 && b0 <= 0xE9) || (b0 == 0xEF && b1 >= 0xBC))
            return true;
    }
    return false;
}

TEST(Publishing, StylesheetProblemsSpeakTheSessionsLanguage) {
    // One stylesheet error of each kind that the checks find, as a .qcss file and (where the block can
    // hold it) inside a document's style block. English sessions get English words, Chinese sessions the
    // words that running the document uses; quoted and unquoted values stay as they were.
    struct Case {
        std::string sheet;
        std::string english;
        std::string chinese;
        bool in_block = true;
    };
    const std::vector<Case> cases = {
        {"rect { fill: red } /* open", "Unclosed stylesheet comment", "未闭合样式注释", false},
        {"rect", "Expected a valid QCSS rule", "需要有效的 QCSS 规则"},
        {"@media print { }", "Unsupported stylesheet at-rule", "不支持的样式 at-rule"},
        {"@import 'a.css';", "@import requires a local .qcss path", "@import 需要本地 .qcss 路径"},
        {"rect {", "Unclosed style rule", "未闭合样式规则", false},
        {"rect { a { } }", "A style rule holds only property declarations", "样式规则仅接受属性声明"},
        {"rect { fill }", "Expected a property declaration", "需要属性声明"},
        {"rect { fil: red }",
         "Unsupported property fil; size and position are set in the .qui document, did you mean \"fill\"?",
         "不支持属性 fil；尺寸和定位在 .qui 中设置，是否指 \"fill\"？"},
        // A rule for a kind of shape is shown the properties the kind takes, as running shows them.
        {"rect { size: 2mm }",
         "Unsupported property size; size and position are set in the .qui document; rect takes fill, "
         "background, padding, border_radius, border_color, border_width, border_style, border_dash, "
         "border_dash_offset, border_cap, border_join, border_miter_limit, border_opacity, opacity",
         "不支持属性 size；尺寸和定位在 .qui 中设置；rect "
         "可用的属性：fill、background、padding、border_radius、"
         "border_color、border_width、border_style、border_dash、border_dash_offset、border_cap、border_"
         "join、"
         "border_miter_limit、border_opacity、opacity"},
        {"ellipse { color: red }",
         "ellipse does not use property color (color is the colour of text; a shape's inside uses fill, its "
         "border border_color); ellipse takes fill, border_color, border_width, border_style, border_dash, "
         "border_dash_offset, border_cap, border_join, border_miter_limit, border_opacity, opacity",
         "ellipse 不使用属性 color（color 是文字的颜色；形状内部用 fill，边框用 border_color）；ellipse "
         "可用的属性：fill、border_color、border_width、border_style、border_dash、border_dash_offset、"
         "border_cap、border_join、border_miter_limit、border_opacity、opacity"},
        {"rect { fill: ; }", "Empty style value", "空样式值"},
        {"rect { fill: red !IMPORTANT }", "QCSS does not support !important", "QCSS 不支持 !important"},
        {"plot::legnd { }",
         "Unknown plot part legnd, did you mean \"legend\"? Choices: area, axis, grid, legend, marker, "
         "colorbar, "
         "axis-label, tick-label",
         "未知图形部件 legnd，是否指 "
         "\"legend\"？可选：area、axis、grid、legend、marker、colorbar、axis-label、"
         "tick-label"},
        {"plot::axis(x)(y) { }", "Invalid plot part selector", "无效图形部件选择器"},
        {"rect > { }", "Invalid descendant or child selector", "无效所属关系选择器"},
        {"rect:hover { }",
         "Unsupported selector; use a type, classes, descendant or child relations or ::part, got rect:hover",
         "不支持选择器；使用类型、类、所属关系或 ::部件，收到 rect:hover"},
        {"text { font-size: 12 }", "The length of font_size needs a unit", "font_size 的长度需要单位"},
        {"rect { padding: \u0661mm }", "Invalid number", "无效数值"},
    };
    for (const char* locale : {"en", "zh-CN"}) {
        const bool english = std::string_view(locale) == "en";
        ServerContext context;
        context.locale = locale;
        for (const Case& c : cases) {
            const std::string& expected = english ? c.english : c.chinese;
            std::vector<std::string> uris = {"file:///t/s.qcss"};
            context.documents[uris.back()] = c.sheet;
            if (c.in_block) {
                uris.push_back("file:///t/d.qui");
                context.documents[uris.back()] = "x = 1\nstyle {\n" + c.sheet + "\n}\n";
            }
            for (const std::string& uri : uris) {
                json problems = document_diagnostics(context, uri);
                ASSERT_EQ(problems.size(), 1u) << locale << " " << uri << ": " << c.sheet << "\n" << problems;
                EXPECT_EQ(problems[0]["code"], "E_QCSS") << c.sheet;
                const std::string message = problems[0]["message"].get<std::string>();
                EXPECT_EQ(message, expected) << locale << " " << uri;
                if (english)
                    EXPECT_FALSE(has_cjk(message)) << message;
            }
        }
    }
}

TEST(Publishing, APublicationHoldsAtMostItsBound) {
    // Unknown names on three lines, the second one written after an emoji and a carriage return.
    const std::string text = "a\n\xf0\x9f\x98\x80\r b\nc";
    const quivane::core::LineIndex lines(text);
    auto record = [](std::size_t from, std::size_t to) {
        return json{{"from", from}, {"to", to}, {"severity", "error"}, {"code", "E_NAME"}, {"message", "m"}};
    };
    const json records = json::array({record(0, 1), record(8, 9), record(10, 11)});
    auto start_of = [](const json& d) { return d["range"]["start"]; };

    // Within the bound every record is published, in order, each through the line index.
    json all = published(lines, records, true, 3);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(start_of(all[1]), (json{{"line", 1}, {"character", 4}}));
    EXPECT_EQ(all[1]["range"]["end"], (json{{"line", 1}, {"character", 5}}));
    EXPECT_EQ(start_of(all[2]), (json{{"line", 2}, {"character", 0}}));
    EXPECT_EQ(all[2]["data"], records[2]);

    // Beyond it: the first records, then one warning at the first left out that counts the rest.
    struct Case {
        bool english;
        std::size_t limit;
        std::string message;
    };
    const Case cases[] = {
        {true, 1, "2 more problems are not listed (at most 1 are published)"},
        {false, 2, "另有 1 个问题未列出（至多发布 2 个）"},
        {true, 0, "3 more problems are not listed (at most 0 are published)"},
    };
    for (const Case& c : cases) {
        json bounded = published(lines, records, c.english, c.limit);
        ASSERT_EQ(bounded.size(), c.limit + 1) << c.limit;
        for (std::size_t i = 0; i < c.limit; ++i)
            EXPECT_EQ(bounded[i], all[i]) << c.limit;
        const json& notice = bounded.back();
        EXPECT_EQ(notice["code"], "W_LIMIT");
        EXPECT_EQ(notice["severity"], 2);
        EXPECT_EQ(notice["message"], c.message);
        EXPECT_EQ(notice["range"], all[c.limit]["range"]);
    }
    EXPECT_EQ(published(lines, json::object(), true), json::array());

    // Problems found but never built as records count too; without a record left out, the notice stands
    // at the last one listed.
    struct Uncounted {
        std::size_t limit;
        std::size_t uncounted;
        std::string message;
        std::size_t place;
    };
    const Uncounted uncounted[] = {
        {1, 4, "6 more problems are not listed (at most 1 are published)", 1},
        {3, 2, "2 more problems are not listed (at most 3 are published)", 2},
        {5, 1, "1 more problem is not listed (at most 5 are published)", 2},
    };
    for (const Uncounted& c : uncounted) {
        json bounded = published(lines, records, true, c.limit, c.uncounted);
        const std::size_t listed = std::min<std::size_t>(c.limit, 3);
        ASSERT_EQ(bounded.size(), listed + 1) << c.limit;
        EXPECT_EQ(bounded[listed - 1], all[listed - 1]) << c.limit;
        EXPECT_EQ(bounded.back()["message"], c.message);
        EXPECT_EQ(bounded.back()["range"], all[c.place]["range"]) << c.limit;
    }
    json none = published(lines, json::array(), true, 2, 3);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0]["message"], "3 more problems are not listed (at most 2 are published)");
    EXPECT_EQ(start_of(none[0]), (json{{"line", 0}, {"character", 0}}));
}

TEST(Publishing, DocumentProblemsStopAtTheirLimit) {
    // Two documentation warnings come before the three unknown names.
    const std::string text = "## @param a one\n## @param b two\nx = 1\ny = u1 + u2 + u3\n";
    ServerContext context;
    store_document(context, "file:///t/d.qui", text);
    const json all = document_diagnostics(context, "file:///t/d.qui");
    ASSERT_EQ(all.size(), 5u) << all.dump();
    ASSERT_EQ(all[1]["code"], "W_DOC");
    ASSERT_EQ(all[2]["code"], "E_NAME");
    for (std::size_t limit : {0u, 1u, 2u, 4u, 5u, 9u}) {
        DocumentProblems problems = document_problems(context, "file:///t/d.qui", limit);
        const std::size_t kept = std::min<std::size_t>(limit, 5);
        ASSERT_EQ(problems.records.size(), kept) << limit;
        EXPECT_EQ(problems.left_out, 5 - kept) << limit;
        for (std::size_t i = 0; i < kept; ++i)
            EXPECT_EQ(problems.records[i], all[i]) << limit;
    }
    // A syntax error past the limit is counted as well.
    store_document(context, "file:///t/e.qui", "## @param a one\nx = ;\n");
    ASSERT_EQ(document_diagnostics(context, "file:///t/e.qui").size(), 2u);
    DocumentProblems problems = document_problems(context, "file:///t/e.qui", 1);
    EXPECT_EQ(problems.records.size(), 1u);
    EXPECT_EQ(problems.left_out, 1u);
}

TEST(Publishing, TheServerBoundsEachPublication) {
    // Three unknown names more than the bound: the publication ends with the notice about them, at the
    // first one left out.
    std::string text;
    for (std::size_t i = 0; i < kMaxPublishedDiagnostics + 3; ++i)
        text += "x = u" + std::to_string(i) + "\n";
    ServerContext context;
    store_document(context, "file:///t/many.qui", text);
    StringOutput out;
    ASSERT_FALSE(publish_diagnostics(context, {{"file:///t/many.qui", 1}}, out).has_value());
    const std::string& written = out.text;
    const json message = json::parse(written.substr(written.find("\r\n\r\n") + 4));
    const json& diagnostics = message["params"]["diagnostics"];
    ASSERT_EQ(diagnostics.size(), kMaxPublishedDiagnostics + 1);
    EXPECT_EQ(diagnostics[kMaxPublishedDiagnostics - 1]["range"]["start"],
              (json{{"line", kMaxPublishedDiagnostics - 1}, {"character", 4}}));
    EXPECT_EQ(diagnostics.back()["code"], "W_LIMIT");
    EXPECT_EQ(diagnostics.back()["message"], "3 more problems are not listed (at most 50000 are published)");
    EXPECT_EQ(diagnostics.back()["range"]["start"],
              (json{{"line", kMaxPublishedDiagnostics}, {"character", 4}}));
}

TEST(Server, HeldMessagesRunInArrivalOrderAfterTheAnswer) {
    std::string input =
        framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"workspace":)"
               R"({"configuration":true}}}})") +
        framed(R"({"jsonrpc":"2.0","method":"initialized"})") +
        framed(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
               R"({"uri":"file:///t/a.qui","version":1,"text":"x = 1"}}})") +
        framed(R"({"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{"textDocument":)"
               R"({"uri":"file:///t/a.qui"},"position":{"line":0,"character":1}}})") +
        framed(R"({"jsonrpc":"2.0","id":"quivane/configuration","result":[{"language":"zh-CN"}]})");
    StringInput in(std::move(input));
    StringOutput out;
    ASSERT_TRUE(run_language_server(in, out).ok());
    std::vector<json> written = frames(out.text);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[1]["method"], "workspace/configuration");
    EXPECT_EQ(written[2]["method"], "textDocument/publishDiagnostics");
    EXPECT_EQ(written[3]["id"], 2);
}

TEST(Server, ACutCompletionListIsIncomplete) {
    // More names than one answer holds: the list comes as an incomplete list of the bound; a word that
    // leaves few of them gives the plain array.
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "v" + std::to_string(i) + " = " + std::to_string(i) + "\\n";
    text += "r = rect(";
    const std::size_t last_line = 400;
    auto completion = [&](int id, std::size_t character) {
        return framed(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                      R"(,"method":"textDocument/completion","params":{"textDocument":)"
                      R"({"uri":"file:///t/a.qui"},"position":{"line":)" +
                      std::to_string(last_line) + R"(,"character":)" + std::to_string(character) + "}}}");
    };
    const std::string opening =
        framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})") +
        framed(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
               R"({"uri":"file:///t/a.qui","version":1,"text":")" +
               text + R"("}}})");
    // Two sessions: a change the client sent behind the first request would be applied before it.
    auto answers = [](std::string input) {
        StringInput in(std::move(input));
        StringOutput out;
        EXPECT_TRUE(run_language_server(in, out).ok());
        return frames(out.text);
    };
    std::vector<json> written = answers(opening + completion(2, 9));
    ASSERT_EQ(written.size(), 3u);
    std::vector<json> typed =
        answers(opening +
                framed(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":)"
                       R"({"uri":"file:///t/a.qui","version":2},"contentChanges":[{"range":{"start":)"
                       R"({"line":400,"character":9},"end":{"line":400,"character":9}},"text":"v39"}]}})") +
                completion(3, 12));
    auto answer =
        std::find_if(typed.begin(), typed.end(), [](const json& frame) { return frame.value("id", 0) == 3; });
    ASSERT_NE(answer, typed.end());
    const json& cut = written[2]["result"];
    ASSERT_TRUE(cut.is_object()) << cut.dump().substr(0, 200);
    EXPECT_EQ(cut["isIncomplete"], true);
    ASSERT_EQ(cut["items"].size(), 200u);
    EXPECT_EQ(cut["items"][0]["label"], "size");
    const json& whole = (*answer)["result"];
    ASSERT_TRUE(whole.is_array());
    std::vector<std::string> labels;
    for (const json& item : whole)
        labels.push_back(item["label"]);
    EXPECT_EQ(labels, (std::vector<std::string>{"v39", "v390", "v391", "v392", "v393", "v394", "v395", "v396",
                                                "v397", "v398", "v399"}));
}

TEST(Server, ChangesThatCameAlreadyLeaveOnlyTheLatestVersionPublished) {
    // Each change replaces the whole text with an unknown name of its own. When the client has sent more
    // changes already, only the last one's diagnostics are made; a request after them is answered first,
    // against that version, and the publication follows it, or comes at the end of the input. The opening's
    // list, made before the changes were read, is checked again before it is sent: a change already waiting
    // makes it stale, and it is dropped. An input that cannot tell keeps one per change.
    auto change = [](int version, const std::string& name) {
        return framed(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":)"
                      R"({"uri":"file:///t/a.qui","version":)" +
                      std::to_string(version) + R"(},"contentChanges":[{"text":"x = )" + name + R"("}]}})");
    };
    const std::string opening =
        framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})") +
        framed(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
               R"({"uri":"file:///t/a.qui","version":1,"text":"x = a"}}})");
    const std::string hover =
        framed(R"({"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{"textDocument":)"
               R"({"uri":"file:///t/a.qui"},"position":{"line":0,"character":0}}})");
    struct Case {
        std::string input;
        bool tells_ready;
        std::vector<int> published; // the versions, in order
        bool hover_before_publication;
    };
    const Case cases[] = {
        {opening + change(2, "b") + change(3, "c") + change(4, "d") + hover, true, {4}, true},
        {opening + change(2, "b") + change(3, "c"), true, {3}, false},
        {opening + change(2, "b") + change(3, "c"), false, {1, 2, 3}, false},
    };
    for (const Case& c : cases) {
        StringInput in(c.input, 64);
        if (c.tells_ready)
            in.tell_ready();
        StringOutput out;
        ASSERT_TRUE(run_language_server(in, out).ok());
        std::vector<int> versions;
        std::string last_name;
        std::vector<json> written = frames(out.text);
        for (const json& frame : written) {
            if (frame.value("method", "") != "textDocument/publishDiagnostics")
                continue;
            versions.push_back(frame["params"]["version"]);
            last_name = frame["params"]["diagnostics"].at(0)["message"];
        }
        EXPECT_EQ(versions, c.published) << c.input.size();
        EXPECT_EQ(last_name, std::string("Unknown name ") + (c.published.back() == 4 ? "d" : "c"));
        const bool hover_first = written.size() >= 2 && written[written.size() - 2].contains("id") &&
                                 written[written.size() - 2]["id"] == 2;
        EXPECT_EQ(hover_first, c.hover_before_publication);
    }
}

TEST(Server, RequestsQueuedBetweenChangesAreAnsweredAgainstTheNewestText) {
    // A client that stopped reading sent an edit and a hover again and again: every edit inserts a line
    // above the name, every hover points at the name in the text it was sent after. The changes behind a
    // hover are applied before it and its position carried over them, so each hover finds the name on the
    // line where the last text has it, and one list, the last version's, comes after the answers.
    const std::string uri = "file:///t/a.qui";
    std::string input = framed(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
                               R"({"uri":"file:///t/a.qui","version":1,"text":"## Size.\nsize = 1\n"}}})");
    const int kEdits = 5;
    for (int k = 0; k < kEdits; ++k) {
        input += framed(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":)"
                        R"({"uri":"file:///t/a.qui","version":)" +
                        std::to_string(k + 2) +
                        R"(},"contentChanges":[{"range":{"start":{"line":0,"character":0},"end":)"
                        R"({"line":0,"character":0}},"text":"k = 1\n"}]}})");
        input +=
            framed(R"({"jsonrpc":"2.0","id":)" + std::to_string(10 + k) +
                   R"(,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},)"
                   R"("position":{"line":)" +
                   std::to_string(k + 2) + R"(,"character":2}}})");
    }
    StringInput in(std::move(input), 64);
    in.tell_ready();
    StringOutput out;
    ASSERT_TRUE(run_language_server(in, out).ok());
    std::vector<json> written = frames(out.text);
    // The opening's list is dropped (the changes waited already when it was made): the answers, one list.
    ASSERT_EQ(written.size(), static_cast<std::size_t>(kEdits + 1)) << out.text.substr(0, 2000);
    for (int k = 0; k < kEdits; ++k) {
        const json& answer = written[static_cast<std::size_t>(k)];
        EXPECT_EQ(answer["id"], 10 + k);
        EXPECT_EQ(answer["result"]["range"]["start"], (json{{"line", kEdits + 1}, {"character", 0}}));
        EXPECT_EQ(answer["result"]["contents"]["value"], "**size** \n\nSize.");
    }
    EXPECT_EQ(written.back()["method"], "textDocument/publishDiagnostics");
    EXPECT_EQ(written.back()["params"]["version"], kEdits + 1);
}
