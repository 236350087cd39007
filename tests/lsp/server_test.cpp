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

} // namespace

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
    DocumentStore store{{"file:///a.qui", "x = \xe5\x9b\xbe;"}};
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
        json d = protocol_diagnostic(store, "file:///a.qui", c.record);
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
