#include "language/lsp/transport.hpp"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "core/util/ascii.hpp"
#include "core/util/file_read.hpp"
#include "core/util/json_writer.hpp"
#include "core/util/utf8.hpp"
#include "language/lsp/json_reading.hpp"

namespace quivane::language {

namespace {

std::string frame_header(std::string_view body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
}

std::string frame_body(std::string_view body) {
    std::string framed = frame_header(body);
    framed += body;
    return framed;
}

// Waits until the descriptor is ready for `events`; false when even waiting fails.
bool wait_ready(int fd, short events) {
    pollfd p{fd, events, 0};
    for (;;) {
        int n = ::poll(&p, 1, -1);
        if (n >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (util::ascii_lower(a[i]) != util::ascii_lower(b[i]))
            return false;
    return true;
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

long FdInput::read_some(char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd_, POLLIN))
            continue;
        return -1;
    }
}

bool FdInput::ready() {
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        int n = ::poll(&p, 1, 0);
        if (n >= 0)
            return n > 0 && (p.revents & POLLIN) != 0;
        if (errno != EINTR)
            return false;
    }
}

std::optional<std::string> FdOutput::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd_, POLLOUT))
                continue;
            return util::os_error_text(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

bool MessageReader::fill(std::string& error) {
    if (begin_ == end_)
        begin_ = end_ = 0;
    long n = input_.read_some(buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0) {
        error = util::os_error_text(errno);
        return false;
    }
    end_ += static_cast<std::size_t>(n);
    return n > 0;
}

MessageReader::LineStatus MessageReader::read_line(std::string& line, std::string& error) {
    line.clear();
    for (;;) {
        const char* start = buffer_.data() + begin_;
        const void* newline = std::memchr(start, '\n', end_ - begin_);
        std::size_t take = newline != nullptr
                               ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1
                               : end_ - begin_;
        if (line.size() + take > kMaxHeaderLineBytes) {
            error = "LSP header line exceeds 64 KiB";
            return LineStatus::Failure;
        }
        line.append(start, take);
        begin_ += take;
        if (newline != nullptr)
            return LineStatus::Line;
        if (!fill(error)) {
            if (!error.empty())
                return LineStatus::Failure;
            return line.empty() ? LineStatus::End : LineStatus::Line;
        }
    }
}

bool MessageReader::read_exact(std::string& out, std::size_t size, std::string& error) {
    out.clear();
    out.reserve(size);
    std::size_t buffered = std::min(size, end_ - begin_);
    out.append(buffer_.data() + begin_, buffered);
    begin_ += buffered;
    while (out.size() < size) {
        // Large remainders go straight into the body; the buffer only serves what was read ahead.
        std::size_t missing = size - out.size();
        std::size_t old = out.size();
        out.resize(size);
        long n = input_.read_some(out.data() + old, missing);
        if (n <= 0) {
            out.resize(old);
            error = n < 0 ? util::os_error_text(errno) : "failed to fill whole buffer";
            return false;
        }
        out.resize(old + static_cast<std::size_t>(n));
    }
    return true;
}

ContentLengthLine read_content_length_line(std::string_view line) {
    ContentLengthLine result;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos ||
        !equals_ignoring_ascii_case(line.substr(0, colon), "content-length"))
        return result;
    result.names_length = true;
    result.value = parse_unsigned_decimal(util::trim_unicode_white_space(line.substr(colon + 1)));
    return result;
}

IncomingMessage MessageReader::next() {
    IncomingMessage message;
    std::string line;
    for (;;) {
        std::optional<std::uint64_t> length;
        for (;;) {
            LineStatus status = read_line(line, message.error);
            if (status == LineStatus::End) {
                message.kind = IncomingMessage::Kind::End;
                return message;
            }
            if (status == LineStatus::Failure) {
                message.kind = IncomingMessage::Kind::Failure;
                return message;
            }
            if (!util::is_valid_utf8(line)) {
                message.kind = IncomingMessage::Kind::Failure;
                message.error = "stream did not contain valid UTF-8";
                return message;
            }
            if (util::trim_unicode_white_space(line).empty())
                break;
            if (ContentLengthLine header = read_content_length_line(line); header.names_length)
                length = header.value;
        }
        // A block without a usable length is dropped, and the next line starts a new block.
        if (!length)
            continue;
        if (*length > kMaxBodyBytes) {
            message.kind = IncomingMessage::Kind::Failure;
            message.error = "LSP message exceeds 16 MiB";
            return message;
        }
        if (!read_exact(message.body, static_cast<std::size_t>(*length), message.error)) {
            message.kind = IncomingMessage::Kind::Failure;
            return message;
        }
        if (auto value = parse_protocol_json(message.body)) {
            message.kind = IncomingMessage::Kind::Message;
            message.value = std::move(*value);
        } else {
            message.kind = IncomingMessage::Kind::ParseError;
        }
        return message;
    }
}

std::string frame_message(const nlohmann::json& message) {
    return frame_body(util::write_json(message));
}

std::optional<std::string> send_lsp_message(ByteOutput& output, const nlohmann::json& message) {
    return output.write_all(frame_message(message));
}

std::optional<std::string> send_lsp_body(ByteOutput& output, std::string_view body) {
    // The header and the body are written one after the other: a publication's body runs to megabytes and
    // is not copied behind its header.
    if (auto error = output.write_all(frame_header(body)))
        return error;
    return output.write_all(body);
}

nlohmann::json parse_error_response() {
    return {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "Parse error"}}}};
}

} // namespace quivane::language
