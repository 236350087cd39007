#pragma once
// The base protocol on a byte stream: header lines, a content length, and a JSON body of that length.
// Reading and writing go through two small interfaces so that the same code serves standard input and
// output, the tests (in-memory streams) and the fuzz target.

#include <cstddef>
#include <functional>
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
    // The same, waiting up to `milliseconds` for them: how the rest of a message whose announced length
    // proved too short is told from a client that has sent all it will for now.
    virtual bool ready_within(int milliseconds) {
        (void)milliseconds;
        return ready();
    }
};

class ByteOutput {
public:
    virtual ~ByteOutput() = default;
    // Writes all of `bytes` and flushes them; the error text of a failure, none on success.
    virtual std::optional<std::string> write_all(std::string_view bytes) = 0;
    // Writes `head` and then `body`, as one message: an output shared by threads lets nothing between them.
    virtual std::optional<std::string> write_parts(std::string_view head, std::string_view body) {
        if (auto error = write_all(head))
            return error;
        return write_all(body);
    }
};

// A file descriptor, read or written with the system calls themselves (nothing is buffered by the C
// library, so every message leaves the process whole). A descriptor left non-blocking by the parent is
// waited on with poll rather than failing with EAGAIN.
class FdInput final : public ByteInput {
public:
    explicit FdInput(int fd) : fd_(fd) {}
    long read_some(char* buffer, std::size_t size) override;
    bool ready() override { return ready_within(0); }
    bool ready_within(int milliseconds) override;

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
        TooLarge,   // a body above kMaxBodyBytes was skipped; `value` holds what could be kept of it (its
                    // method, id and document uri, long strings emptied), or null; `size` its length
        End,        // input ended between messages or inside a header block
        Failure,    // input failed; `error` is the text the server ends with
    };
    Kind kind = Kind::End;
    nlohmann::json value;
    std::string body;
    std::string error;
    std::size_t size = 0;
};

// Where one JSON value ends, fed its bytes piece by piece: the bracket depth outside strings, so that a
// body whose announced length is wrong or missing can still be cut at the end of its value. Only an
// object or an array has an end that can be seen; anything else leaves `started` false.
struct JsonExtent {
    bool started = false;
    bool done = false;
    bool in_string = false;
    bool escaped = false;
    std::size_t depth = 0;
    // Reads `bytes` until the value ends; the number of bytes read (all of them unless it ended). A first
    // byte that is neither white space nor a bracket is not read: `started` stays false.
    std::size_t feed(std::string_view bytes);
};

// Reads messages from one input for a whole server run; bytes read ahead stay for the next message.
//
// A client that breaks the framing (a length that is missing, unusable, too short or too long, a body
// above the bound, a header line that is endless or not UTF-8) does not end the session: the message is
// read up to the end of its JSON value where that can be seen, otherwise skipped up to the next
// "Content-Length" header, and each such repair is told in one line through `log`.
class MessageReader {
public:
    explicit MessageReader(ByteInput& input, std::function<void(std::string_view)> log = {})
        : input_(input), log_(std::move(log)) {}
    IncomingMessage next();
    // Whether more of the input is here already: bytes read ahead and not yet used, or bytes the input has
    // ready (next() may still wait for the rest of a message that has only begun).
    bool ready() { return begin_ < end_ || input_.ready(); }

private:
    enum class LineStatus { Line, End, Failure, Unusable };
    LineStatus read_line(std::string& line, std::string& error);
    bool read_exact(std::string& out, std::size_t size, std::string& error);
    // Refills the buffer: false at the end of input or on a failure (then `error` is set).
    bool fill(std::string& error);
    // Puts bytes back in front of what is still to be read.
    void unread(std::string_view bytes);
    // Skips input up to the next "content-length" (any letter case); false at the end of input or on a
    // failure (then `error` is set).
    bool resynchronise(std::string& error);
    // Reads on after `body` until its JSON value ends, at most up to kMaxBodyBytes in all: false when the
    // input ends or fails first, or the bound is reached.
    bool read_to_value_end(std::string& body, JsonExtent& extent, std::string& error);
    // Skips `size` bytes of a body too large to keep, or fewer when its JSON value ends before; keeps a
    // small copy without the contents of its long strings. The message to hand on.
    IncomingMessage skip_large_body(std::uint64_t size, std::string_view written);
    // A body read after a header block without a usable length, or read whole with a length that proved
    // wrong: parsed, with the repair told.
    IncomingMessage parsed(std::string body);
    void log(std::string_view line) {
        if (log_)
            log_(line);
    }

    ByteInput& input_;
    std::function<void(std::string_view)> log_;
    std::vector<char> buffer_ = std::vector<char>(65536);
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool resynchronising_ = false;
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
