#pragma once
// The base protocol on a byte stream: header lines, a content length, and a JSON body of that length.
// Reading and writing go through two small interfaces so that the same code serves standard input and
// output, the tests (in-memory streams) and the fuzz target.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quivane::language {

// Largest body a message may announce (16 MiB); a body of exactly this size is read.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{16} * 1024 * 1024;
// Longest header line, its line feed included. Without a bound one endless line would take all memory.
inline constexpr std::size_t kMaxHeaderLineBytes = std::size_t{64} * 1024;

class ByteInput {
public:
    virtual ~ByteInput() = default;
    // Reads up to `size` bytes into `buffer`: the count read, 0 at the end of input, or -1 with errno set.
    virtual long read_some(char* buffer, std::size_t size) = 0;
    // Whether bytes (or the end of input) can be read now without waiting: the client has sent more
    // already. Inputs that cannot tell say no.
    virtual bool ready() { return false; }
};

class ByteOutput {
public:
    virtual ~ByteOutput() = default;
    // Writes all of `bytes` and flushes them; the error text of a failure, none on success.
    virtual std::optional<std::string> write_all(std::string_view bytes) = 0;
};

// A file descriptor, read or written with the system calls themselves (nothing is buffered by the C
// library, so every message leaves the process whole). A descriptor left non-blocking by the parent is
// waited on with poll rather than failing with EAGAIN.
class FdInput final : public ByteInput {
public:
    explicit FdInput(int fd) : fd_(fd) {}
    long read_some(char* buffer, std::size_t size) override;
    bool ready() override;

private:
    int fd_;
};

class FdOutput final : public ByteOutput {
public:
    explicit FdOutput(int fd) : fd_(fd) {}
    std::optional<std::string> write_all(std::string_view bytes) override;

private:
    int fd_;
};

// One step of reading.
struct IncomingMessage {
    enum class Kind {
        Message,    // `value` holds the parsed body, `body` its bytes
        ParseError, // the body was not one JSON value; the caller answers and reads on
        End,        // input ended between messages or inside a header block
        Failure,    // input failed or broke the framing; `error` is the text the server ends with
    };
    Kind kind = Kind::End;
    nlohmann::json value;
    std::string body;
    std::string error;
};

// Reads messages from one input for a whole server run; bytes read ahead stay for the next message.
class MessageReader {
public:
    explicit MessageReader(ByteInput& input) : input_(input) {}
    IncomingMessage next();
    // Whether more of the input is here already: bytes read ahead and not yet used, or bytes the input has
    // ready (next() may still wait for the rest of a message that has only begun).
    bool ready() { return begin_ < end_ || input_.ready(); }

private:
    enum class LineStatus { Line, End, Failure };
    LineStatus read_line(std::string& line, std::string& error);
    bool read_exact(std::string& out, std::size_t size, std::string& error);
    // Refills the buffer: false at the end of input or on a failure (then `error` is set).
    bool fill(std::string& error);

    ByteInput& input_;
    std::vector<char> buffer_ = std::vector<char>(65536);
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// The content length of a header line when its name is "content-length" (any ASCII letter case, nothing
// around the name) and its value, trimmed, is an unsigned decimal number of at most 64 bits with an optional
// "+". `names_length` tells whether the line is a content-length line at all: one with an unusable value
// clears a length read earlier in the same block.
struct ContentLengthLine {
    bool names_length = false;
    std::optional<std::uint64_t> value;
};
ContentLengthLine read_content_length_line(std::string_view line);

// The framed bytes of one message: "Content-Length: N\r\n\r\n" and the compact body, keys in byte order.
std::string frame_message(const nlohmann::json& message);

// Writes one framed message; the error text when writing fails.
std::optional<std::string> send_lsp_message(ByteOutput& output, const nlohmann::json& message);

// Frames a body that is JSON text already and writes it: messages whose text is written directly, without
// a tree of every value (the diagnostics of a whole document).
std::optional<std::string> send_lsp_body(ByteOutput& output, std::string_view body);

// The answer to a body that is not JSON, the same every time.
nlohmann::json parse_error_response();

} // namespace quivane::language
