/*
 * Exercises the path of a language server message from raw bytes to JSON and back: header lines
 * yield a length, the length cuts out a body, the body is parsed strictly, and replies are framed
 * with a byte count. Most tests are tables of inputs with expected results, looped over with the
 * failing input in the message. The reader tests feed the same bytes in several chunk sizes
 * through in-memory streams and turn each result into a short string, so a whole session compares
 * as one list. The last test covers recovery from wrong lengths, where repairs are reported
 * through a log callback.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/file_read.hpp"
#include "language/lsp/json_reading.hpp"
#include "language/lsp/server.hpp"
#include "language/lsp/transport.hpp"
#include "lsp/lsp_streams.hpp"

using namespace quivane::language;
using nlohmann::json;
using quivane::test::StringInput;
using quivane::test::StringOutput;

// The two results are separate on purpose: a line can name the length yet carry no usable value,
// which differs from being some other header. For example "Content-Length: 12abc" gives true with
// no value, while "Content-Length : 5" gives false because of the space before the colon.
TEST(ContentLengthLine, NameValueAndCase) {
    struct Case {
        const char* line;
        bool names_length;
        std::optional<std::uint64_t> value;
    };
    // The largest 64-bit value, 18446744073709551615, is accepted, and one more gives no value
    // instead of wrapping to 0. The white space literal is split before the 5 because a hex escape
    // takes in each hex digit that follows it, so "\x805" would be read as one escape.
    const Case cases[] = {
        {"Content-Length: 12\r\n", true, 12},
        {"content-length:12", true, 12},
        {"CONTENT-LENGTH: +7 \r\n", true, 7},
        {"Content-Length: 18446744073709551615\r\n", true, UINT64_MAX},
        {"Content-Length: 18446744073709551616\r\n", true, std::nullopt},
        {"Content-Length: 12abc\r\n", true, std::nullopt},
        {"Content-Length: -5\r\n", true, std::nullopt},
        {"Content-Length: +\r\n", true, std::nullopt},
        {"Content-Length: -\r\n", true, std::nullopt},
        {"Content-Length: \r\n", true, std::nullopt},
        {"Content-Length: 1 2\r\n", true, std::nullopt},
        {"Content-Length: \xe3\x80\x80"
         "5\r\n",
         true, 5}, // Unicode white space is trimmed too
        {"Content-Length : 5\r\n", false, std::nullopt},
        {" Content-Length: 5\r\n", false, std::nullopt},
        {"Content-Type: 5\r\n", false, std::nullopt},
        {"Content-Length 5\r\n", false, std::nullopt},
    };
    for (const Case& c : cases) {
        ContentLengthLine line = read_content_length_line(c.line);
        EXPECT_EQ(line.names_length, c.names_length) << c.line;
        EXPECT_EQ(line.value, c.value) << c.line;
    }
}

TEST(ProtocolJson, AcceptsOneValueAndKeepsNumberKinds) {
    // The trailing space is part of the check: white space after the value is allowed. The number
    // for "d" is 2^64, one past the unsigned 64-bit range, so it is expected as a floating-point
    // number.
    auto parsed = parse_protocol_json(R"({"a": 1, "b": 1.0, "c": -1, "d": 18446744073709551616, "a": 2} )");
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["a"], 2); // a repeated key keeps its last value
    EXPECT_TRUE((*parsed)["a"].is_number_unsigned());
    EXPECT_TRUE((*parsed)["b"].is_number_float());
    EXPECT_TRUE((*parsed)["c"].is_number_integer());
    EXPECT_TRUE((*parsed)["d"].is_number_float());
    // An integer has no negative zero, so the value must be a double for the sign to survive. The
    // sign bit is tested because -0.0 compares equal to 0.0.
    auto zero = parse_protocol_json("-0");
    ASSERT_TRUE(zero);
    EXPECT_TRUE(zero->is_number_float());
    EXPECT_TRUE(std::signbit(zero->get<double>()));
}

TEST(ProtocolJson, RefusesEverythingButOneValue) {
    // These sit on both sides of the nesting limit: 127 levels are read and 128 are refused. Both
    // strings are balanced, so depth is the one thing that separates them.
    const std::string deep127 = std::string(127, '[') + std::string(127, ']');
    const std::string deep128 = std::string(128, '[') + std::string(128, ']');
    // Builds {"a":{"a":...1...}} with 128 objects. It is well-formed apart from its depth, which
    // shows that objects count towards the limit as arrays do.
    const std::string objects128 = [] {
        std::string s;
        for (int i = 0; i < 128; ++i)
            s += "{\"a\":";
        s += "1";
        for (int i = 0; i < 128; ++i)
            s += "}";
        return s;
    }();
    struct Case {
        std::string body;
        bool ok;
    };
    // The byte cases cover a byte that UTF-8 never uses (ff), an overlong slash (c0 af) and a
    // leading byte order mark. A lone surrogate escape is refused while a proper pair is read.
    // 1e400 is refused because it exceeds the range of a double, about 1.8e308.
    const Case cases[] = {
        {"", false},
        {" \t\r\n", false},
        {"{", false},
        {"{} x", false},
        {"{}{}", false},
        {"{} \r\n\t", true},
        {"\"\xff\"", false},
        {"\"\xc0\xaf\"", false},
        {"\"\\ud800\"", false},
        {"\"\\ud83d\\ude00\"", true},
        {"\"a\x01\"", false}, // control characters must be escaped
        {"1e400", false},
        {"-1e400", false},
        {"1e-400", true}, // underflow is a number (zero)
        {"\xef\xbb\xbf{}", false},
        {"/* c */ {}", false},
        {"[1,]", false},
        {"NaN", false},
        {"\f{}", false}, // only space, tab, line feed and carriage return are white space
        {deep127, true},
        {deep128, false},
        {objects128, false},
        {std::string(100000, '['), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_protocol_json(c.body).has_value(), c.ok) << c.body.substr(0, 40);
}

// Long strings are decoded apart from the rest of the body: with every string decoded that way (bound 0)
// each body must read as the library alone reads it (no bound), to the same value or to nothing.
TEST(ProtocolJson, LongStringsReadAsTheLibraryReadsThem) {
    // The doubled backslashes leave JSON escapes in the text, so each repeat is 38 bytes as
    // written and 21 bytes once decoded. Quotes, backslashes, a surrogate pair and raw multi-byte
    // characters are mixed so that decoding has to switch between copying and unescaping.
    const std::string text = [] {
        std::string s;
        for (int i = 0; i < 2000; ++i)
            s += "v = \\\"\xe5\x9b\xbe\\\" \\\\ \\u00e9\\ud83d\\ude00\\n\\t/";
        return s;
    }();
    // The second entry is read again after the loop as cases[1], so it must keep its place. The
    // ordinary literals put raw bytes into a string: an unescaped tab, an encoded surrogate (ed a0
    // 80), a code point above U+10FFFF (f4 90 80 80) and a sequence cut short.
    const std::string cases[] = {
        R"({"a": "plain", "b": ["x", "", "y"], "c": {"": "e"}})",
        R"({"params": {"textDocument": {"text": ")" + text + R"(", "uri": "file:///a.qui"}}})",
        R"({"long key )" + text + R"(": 1, "b": "\"\\"})",
        R"({"a": "one", "a": "two"})",
        R"(["\/\b\f\n\r\t\u0000\u00E9\uD834\uDD1E"])",
        R"("\\\\")",
        R"("a\\"b")",
        R"("ends with a backslash\\")",
        R"("\x")",
        R"("\u12")",
        R"("\u12G4")",
        R"("\udc00")",
        R"("\ud800x")",
        R"("\ud800\u0041")",
        "\"tab\there\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xe5\x9b\"",
        R"("unterminated)",
        R"("a" "b")",
        R"({"a" "b"})",
        R"({"a": 1,})",
        R"("" x)",
        R"("\"")",
        R"(["a", "b\\", "c"])",
    };
    for (const std::string& body : cases) {
        std::optional<json> library = parse_protocol_json(body, SIZE_MAX);
        std::optional<json> apart = parse_protocol_json(body, 0);
        // This must be an ASSERT: both results are dereferenced below when the library accepts the
        // body, so a mismatch has to stop the test first.
        ASSERT_EQ(apart.has_value(), library.has_value()) << body.substr(0, 60);
        if (library)
            EXPECT_EQ(*apart, *library) << body.substr(0, 60);
    }
    // The document's text itself, read with the default bound.
    auto message = parse_protocol_json(cases[1]);
    ASSERT_TRUE(message);
    const std::string& read = (*message)["params"]["textDocument"]["text"].get_ref<const std::string&>();
    // 2000 repeats of 21 decoded bytes make 42000, so an escape left undecoded or a byte lost
    // anywhere shows up in the size.
    EXPECT_EQ(read.size(),
              2000u * std::string("v = \"\xe5\x9b\xbe\" \\ \xc3\xa9\xf0\x9f\x98\x80\n\t/").size());
    EXPECT_TRUE(read.starts_with("v = \"\xe5\x9b\xbe\" \\ \xc3\xa9\xf0\x9f\x98\x80\n\t/v = "));
}

TEST(Framing, WrittenMessagesAreCompactSortedAndCountBytes) {
    // The keys are given as jsonrpc, id, result and expected as id, jsonrpc, result, since the
    // library's default object type keeps its keys sorted.
    json message = {{"jsonrpc", "2.0"}, {"id", 1}, {"result", nullptr}};
    EXPECT_EQ(frame_message(message),
              "Content-Length: 38\r\n\r\n{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":null}");
    // The character in "b" takes three bytes, so the body is 34 bytes but only 32 characters; a
    // count of characters would fail here. 2.0 also has to keep its fraction to stay a
    // floating-point number.
    json text = {{"b", "\xe5\x9b\xbe"}, {"a", 2.0}, {"c", "\n\x01"}};
    EXPECT_EQ(frame_message(text),
              "Content-Length: 34\r\n\r\n{\"a\":2.0,\"b\":\"\xe5\x9b\xbe\",\"c\":\"\\n\\u0001\"}");
}

namespace {

// Every message the reader gives for `input`, as "message <compact JSON>", "parse error", "end" or
// "failure <text>".
std::vector<std::string> read_all(StringInput& input) {
    MessageReader reader(input);
    std::vector<std::string> out;
    for (;;) {
        IncomingMessage m = reader.next();
        switch (m.kind) {
        case IncomingMessage::Kind::Message:
            out.push_back("message " + m.value.dump());
            continue;
        case IncomingMessage::Kind::ParseError:
            out.push_back("parse error");
            continue;
        case IncomingMessage::Kind::TooLarge:
            out.push_back("too large " + std::to_string(m.size) + " " + m.value.dump());
            continue;
        case IncomingMessage::Kind::End:
            out.push_back("end");
            return out;
        case IncomingMessage::Kind::Failure:
            out.push_back("failure " + m.error);
            return out;
        }
    }
}

} // namespace

TEST(Framing, ReadingDoesNotDependOnHowTheInputArrives) {
    struct Case {
        std::string input;
        std::vector<std::string> expected;
    };
    // The long lines surround a bound of 65536 bytes. With 65537 letters and no line feed, the
    // next header starts in the middle of the line and is still found. A bad line also discards a
    // length already read in its block, so the "{}" after the e5 9b line gives no message.
    const Case cases[] = {
        {"Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]", {"message {}", "message [1]", "end"}},
        {"", {"end"}},
        {"Content-Length: 2\r\n", {"end"}}, // end inside a header block
        {"Content-Length: 2\r\n\r\n{", {"failure failed to fill whole buffer"}},
        {"Content-Length: 2\r\n\r\n{}\r\n", {"message {}", "end"}}, // the line end after it: an empty block
        {"X: 1\r\n\r\nContent-Length: 1\r\n\r\n7", {"message 7", "end"}},
        {"Content-Length: 0\r\n\r\nContent-Length: 1\r\n\r\n{", {"parse error", "parse error", "end"}},
        // A length above the bound with no body after it, a header line that is not UTF-8 or too long: the
        // bytes are skipped up to the next header (here: the end of the input).
        {"Content-Length: 16777217\r\n\r\n", {"end"}},
        {"\xff\n", {"end"}},
        {"Content-Length: 2\r\n\xe5\x9b\r\n\r\n{}", {"end"}},
        {"\xff\nContent-Length: 1\r\n\r\n5", {"message 5", "end"}},
        {std::string(65535, 'a') + "\n" + "Content-Length: 1\r\n\r\n1", {"message 1", "end"}},
        {std::string(65536, 'a') + "\n", {"end"}},
        {std::string(65536, 'a'), {"end"}}, // exactly at the bound, ended by the end of input
        {std::string(65537, 'a') + "Content-Length: 1\r\n\r\n2", {"message 2", "end"}},
    };
    for (const Case& c : cases) {
        // One byte at a time splits every line end and multi-byte character, seven puts the breaks
        // at uneven places, and 1 << 20 exceeds every input here, so it arrives in one piece.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
            StringInput input(c.input, chunk);
            EXPECT_EQ(read_all(input), c.expected) << c.input.substr(0, 40) << " in chunks of " << chunk;
        }
    }
}

TEST(Framing, ReadAndWriteFailuresEndTheServerWithTheirText) {
    // The header promises two bytes, so the read error strikes while the body is awaited. It must
    // come back as the error's own text, not as a normal end of input.
    StringInput failing("Content-Length: 2\r\n\r\n", 64);
    failing.fail_at_end(EIO);
    StringOutput output;
    auto read_failure = run_language_server(failing, output);
    ASSERT_FALSE(read_failure.ok());
    EXPECT_EQ(read_failure.error(), quivane::util::os_error_text(EIO));

    // The request is valid and 44 bytes long, so reading succeeds and the failure can only come
    // from writing the reply.
    StringInput input("Content-Length: 44\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"shutdown\"}");
    StringOutput full;
    full.fail_with("No space left on device (os error 28)");
    auto write_failure = run_language_server(input, full);
    ASSERT_FALSE(write_failure.ok());
    EXPECT_EQ(write_failure.error(), "No space left on device (os error 28)");
}

TEST(Framing, BrokenLengthsAreRepairedWhereTheValueShowsItsEnd) {
    // The client wrote each message in one piece, so the rest of a body is ready at once; the reader never
    // waits for bytes that may not come.
    const std::string shutdown = R"({"id":1,"method":"shutdown"})"; // 28 bytes
    // The 31-byte opening, the filler and the two closing bytes add up to exactly 20,000,000,
    // matching the length in its header. That length is correct but above the bound, so the result
    // keeps id and method and has its params emptied.
    std::string large = R"({"id":2,"method":"m","params":")";
    large += std::string(20'000'000 - large.size() - 2, 'a') + "\"}";
    struct Case {
        std::string input;
        std::vector<std::string> expected;
    };
    // With length 9, the cut falls after {"id":1," and the body has to be extended to its real end
    // at 28 bytes. With length 40, the count takes in 12 bytes of the next header, "Content-Leng",
    // which must be given back for message 8 to be found.
    const Case cases[] = {
        {"Content-Length: x\r\n\r\n" + shutdown, {"message " + shutdown, "end"}},
        {"X: 1\r\n\r\n  " + shutdown + "Content-Length: 1\r\n\r\n7",
         {"message " + shutdown, "message 7", "end"}},
        {"Content-Length: 9\r\n\r\n" + shutdown, {"message " + shutdown, "end"}},
        {"Content-Length: 40\r\n\r\n" + shutdown + "Content-Length: 1\r\n\r\n8",
         {"message " + shutdown, "message 8", "end"}},
        // a body that stays malformed does not swallow the next message
        {"Content-Length: 2\r\n\r\n{[Content-Length: 1\r\n\r\n9", {"parse error", "message 9", "end"}},
        {"Content-Length: 99999999999999999999\r\n\r\n" + shutdown, {"message " + shutdown, "end"}},
        {"Content-Length: 20000000\r\n\r\n" + large,
         {R"(too large 20000000 {"id":2,"method":"m","params":""})", "end"}},
        {"\xff\r\nContent-Length: 1\r\n\r\n3", {"message 3", "end"}},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
            // Only the 20,000,000-byte case is over this limit; feeding it byte by byte would take
            // that many reads.
            if (chunk == 1 && c.input.size() > 100'000)
                continue;
            StringInput input(c.input, chunk);
            input.tell_ready();
            // Fresh for each run and declared before the reader, whose callback holds a reference
            // to it. It must stay empty only where the first result is a parse error, so the
            // oversized body and the skipped header line have to be reported too.
            std::vector<std::string> log;
            MessageReader reader(input, [&](std::string_view line) { log.emplace_back(line); });
            std::vector<std::string> read;
            for (;;) {
                IncomingMessage m = reader.next();
                if (m.kind == IncomingMessage::Kind::Message)
                    read.push_back("message " + m.value.dump());
                else if (m.kind == IncomingMessage::Kind::ParseError)
                    read.push_back("parse error");
                else if (m.kind == IncomingMessage::Kind::TooLarge)
                    read.push_back("too large " + std::to_string(m.size) + " " + m.value.dump());
                else {
                    read.push_back(m.kind == IncomingMessage::Kind::End ? "end" : "failure " + m.error);
                    break;
                }
            }
            EXPECT_EQ(read, c.expected) << c.input.substr(0, 40) << " in chunks of " << chunk;
            // Every repair is told; a body that is simply not JSON is answered, not repaired.
            EXPECT_EQ(log.empty(), c.expected.front() == "parse error") << c.input.substr(0, 40);
        }
    }
}
