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

bool FdInput::ready_within(int milliseconds) {
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        int n = ::poll(&p, 1, milliseconds);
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
            // The bytes not taken yet stay for the search of the next header, which may be among them.
            return LineStatus::Unusable;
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

namespace {

constexpr std::string_view kLengthName = "content-length";
// How long the reader waits for the rest of a body whose announced length proved too short: the client
// wrote the message in one piece, so the rest is in the pipe already or follows at once.
constexpr int kRestOfBodyWaitMs = 50;
// A string of a skipped body longer than this is kept empty: what the answer needs (method, id, uri) is
// short, and the document text is what made the body too large.
constexpr std::size_t kSkippedStringBytes = 1024;
constexpr std::size_t kSkippedKeptBytes = std::size_t{1} << 20;

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where "content-length" (any letter case) begins in `text`, or npos.
std::size_t find_length_name(std::string_view text) {
    for (std::size_t i = 0; i + kLengthName.size() <= text.size(); ++i)
        if (equals_ignoring_ascii_case(text.substr(i, kLengthName.size()), kLengthName))
            return i;
    return std::string_view::npos;
}

// Whether `rest` (what follows a value inside its announced length) is the start of the next header.
bool starts_next_header(std::string_view rest) {
    while (!rest.empty() && is_json_space(rest.front()))
        rest.remove_prefix(1);
    if (rest.empty())
        return false;
    std::size_t n = std::min(rest.size(), kLengthName.size());
    return equals_ignoring_ascii_case(rest.substr(0, n), kLengthName.substr(0, n));
}

std::string shown_value(std::string_view text) {
    constexpr std::size_t kShown = 40;
    std::string out = "\"";
    out += text.substr(0, kShown);
    if (text.size() > kShown)
        out += "...";
    out += '"';
    return out;
}

} // namespace

std::size_t JsonExtent::feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (!started) {
            if (is_json_space(c))
                continue;
            if (c != '{' && c != '[')
                return i; // not a value whose end can be seen
            started = true;
            depth = 1;
            continue;
        }
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                done = true;
                return i + 1;
            }
        }
    }
    return bytes.size();
}

void MessageReader::unread(std::string_view bytes) {
    if (bytes.size() <= begin_) {
        begin_ -= bytes.size();
        std::memcpy(buffer_.data() + begin_, bytes.data(), bytes.size());
        return;
    }
    std::vector<char> joined(bytes.begin(), bytes.end());
    joined.insert(joined.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(end_));
    end_ = joined.size();
    begin_ = 0;
    joined.resize(std::max<std::size_t>(end_ + 65536, 65536));
    buffer_ = std::move(joined);
}

bool MessageReader::resynchronise(std::string& error) {
    for (;;) {
        std::size_t i = begin_;
        for (; i < end_; ++i) {
            if (util::ascii_lower(buffer_[i]) != 'c')
                continue;
            std::size_t n = std::min(end_ - i, kLengthName.size());
            if (!equals_ignoring_ascii_case(std::string_view(buffer_.data() + i, n),
                                            kLengthName.substr(0, n)))
                continue;
            if (n == kLengthName.size()) {
                begin_ = i;
                return true;
            }
            break; // the name may go on in bytes not read yet
        }
        std::size_t keep = end_ - i;
        std::memmove(buffer_.data(), buffer_.data() + i, keep);
        begin_ = 0;
        end_ = keep;
        if (!fill(error))
            return false;
    }
}

bool MessageReader::read_to_value_end(std::string& body, JsonExtent& extent, std::string& error) {
    for (;;) {
        if (begin_ == end_) {
            if (!input_.ready_within(kRestOfBodyWaitMs) || !fill(error))
                return false;
        }
        std::size_t room = kMaxBodyBytes > body.size() ? kMaxBodyBytes - body.size() : 0;
        std::string_view available(buffer_.data() + begin_, std::min(end_ - begin_, room));
        std::size_t used = extent.feed(available);
        body.append(available.data(), used);
        begin_ += used;
        if (extent.done)
            return true;
        if (!extent.started && used < available.size())
            return false; // not a value whose end can be seen
        if (body.size() >= kMaxBodyBytes)
            return false;
    }
}

IncomingMessage MessageReader::parsed(std::string body) {
    IncomingMessage message;
    if (auto value = parse_protocol_json(body)) {
        message.kind = IncomingMessage::Kind::Message;
        message.value = std::move(*value);
        message.body = std::move(body);
    } else {
        message.kind = IncomingMessage::Kind::ParseError;
    }
    return message;
}

IncomingMessage MessageReader::skip_large_body(std::uint64_t size, std::string_view written) {
    IncomingMessage message;
    JsonExtent extent;
    std::string kept;
    bool whole = true;         // nothing left out of `kept`
    bool cut = false;          // the current string's contents are no longer kept
    std::size_t string_at = 0; // where the current string's contents begin in `kept`
    std::uint64_t skipped = 0;
    while (skipped < size && !extent.done) {
        if (begin_ == end_ && !fill(message.error)) {
            log("LSP message of " + std::string(written) + " bytes exceeds 16 MiB; input ended inside it");
            message.kind =
                message.error.empty() ? IncomingMessage::Kind::End : IncomingMessage::Kind::Failure;
            return message;
        }
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end_ - begin_, size - skipped));
        std::size_t consumed = 0;
        for (; consumed < n && !extent.done; ++consumed) {
            char c = buffer_[begin_ + consumed];
            bool was_in_string = extent.in_string;
            bool was_started = extent.started;
            if (extent.feed(std::string_view(&c, 1)) == 0 && !was_started) {
                // Not an object or an array: its end cannot be seen, so the rest is skipped up to the next
                // header.
                begin_ += consumed;
                log("LSP message of " + std::string(written) +
                    " bytes exceeds 16 MiB; skipped to the next Content-Length header");
                resynchronising_ = true;
                message.kind = IncomingMessage::Kind::TooLarge;
                message.size = static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX));
                return message;
            }
            ++skipped;
            if (!whole && kept.size() >= kSkippedKeptBytes)
                continue;
            if (was_in_string && extent.in_string) {
                if (cut)
                    continue;
                if (kept.size() - string_at >= kSkippedStringBytes) {
                    // Emptied rather than cut: a cut could fall inside an escape or a character.
                    kept.resize(string_at);
                    cut = true;
                    whole = false;
                    continue;
                }
            } else if (!was_in_string && extent.in_string) {
                string_at = kept.size() + 1;
                cut = false;
            }
            kept += c;
            if (kept.size() >= kSkippedKeptBytes)
                whole = false;
        }
        begin_ += consumed;
    }
    // The body may have ended before its announced length (which was then wrong), small enough to read.
    if (extent.done && whole && skipped <= kMaxBodyBytes) {
        log("LSP Content-Length " + std::string(written) + " is longer than its body (" +
            std::to_string(skipped) + " bytes); read the body to the end of its JSON value");
        return parsed(std::move(kept));
    }
    log("LSP message of " + std::string(written) + " bytes exceeds 16 MiB; skipped");
    message.kind = IncomingMessage::Kind::TooLarge;
    message.size = static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX));
    if (whole || kept.size() < kSkippedKeptBytes) {
        if (auto value = parse_protocol_json(kept))
            message.value = std::move(*value);
    }
    return message;
}

IncomingMessage MessageReader::next() {
    IncomingMessage message;
    std::string line;
    for (;;) {
        if (resynchronising_) {
            if (!resynchronise(message.error)) {
                message.kind =
                    message.error.empty() ? IncomingMessage::Kind::End : IncomingMessage::Kind::Failure;
                return message;
            }
            resynchronising_ = false;
        }
        std::optional<std::uint64_t> length;
        std::optional<std::string> unusable; // the value of the last content-length line, when unusable
        std::string length_text;             // that value as written
        bool any_line = false;               // a blank line alone ends an empty block, which is not told
        bool broken = false;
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
            if (status == LineStatus::Unusable) {
                log("LSP header line exceeds 64 KiB; skipped to the next Content-Length header");
                broken = true;
                break;
            }
            if (!util::is_valid_utf8(line)) {
                log("LSP header line is not UTF-8; skipped to the next Content-Length header");
                broken = true;
                break;
            }
            std::string_view trimmed = util::trim_unicode_white_space(line);
            if (trimmed.empty())
                break;
            any_line = true;
            if (ContentLengthLine header = read_content_length_line(line); header.names_length) {
                length = header.value;
                length_text = util::trim_unicode_white_space(line.substr(line.find(':') + 1));
                if (length)
                    unusable.reset();
                else
                    unusable = std::string(util::trim_unicode_white_space(line.substr(line.find(':') + 1)));
                // A number too large for 64 bits is a length too large to read, not a missing one.
                if (!length) {
                    std::string_view digits = *unusable;
                    if (digits.starts_with('+'))
                        digits.remove_prefix(1);
                    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
                        length = UINT64_MAX;
                }
            }
        }
        if (broken) {
            resynchronising_ = true;
            continue;
        }
        if (!length) {
            // The block is dropped. A body that follows it is read to the end of its JSON value; anything
            // else is read as the next header block.
            std::string what = unusable ? "LSP Content-Length " + shown_value(*unusable) + " is not a length"
                                        : std::string("LSP header block without Content-Length");
            // White space before the value is looked through without being taken: when no value follows,
            // the lines are read as they are (a blank in front of a name leaves it unrecognised).
            std::size_t space = 0;
            for (;;) {
                if (begin_ + space == end_) {
                    if (end_ == buffer_.size() || !input_.ready_within(kRestOfBodyWaitMs) ||
                        !fill(message.error))
                        break;
                    continue;
                }
                if (!is_json_space(buffer_[begin_ + space]))
                    break;
                ++space;
            }
            if (!message.error.empty()) {
                message.kind = IncomingMessage::Kind::Failure;
                return message;
            }
            if (begin_ + space < end_ && (buffer_[begin_ + space] == '{' || buffer_[begin_ + space] == '[')) {
                begin_ += space;
                std::string body;
                JsonExtent extent;
                if (read_to_value_end(body, extent, message.error)) {
                    log(what + "; read the body to the end of its JSON value");
                    return parsed(std::move(body));
                }
                if (!message.error.empty()) {
                    message.kind = IncomingMessage::Kind::Failure;
                    return message;
                }
                log(what + "; skipped to the next Content-Length header");
                resynchronising_ = true;
                continue;
            }
            if (any_line)
                log(what + "; dropped");
            continue; // the next line starts a new block
        }
        if (*length > kMaxBodyBytes)
            return skip_large_body(*length, length_text);
        std::string body;
        if (!read_exact(body, static_cast<std::size_t>(*length), message.error)) {
            message.kind = IncomingMessage::Kind::Failure;
            return message;
        }
        if (auto value = parse_protocol_json(body)) {
            message.kind = IncomingMessage::Kind::Message;
            message.value = std::move(*value);
            message.body = std::move(body);
            return message;
        }
        // Not JSON: the announced length may be wrong. A value that ends before it, followed by the next
        // header, was given too long a length; one that goes on past it, too short a length, and the rest
        // of it is here already.
        JsonExtent extent;
        std::size_t used = extent.feed(body);
        if (extent.done && used < body.size() && starts_next_header(std::string_view(body).substr(used))) {
            unread(std::string_view(body).substr(used));
            log("LSP Content-Length " + std::to_string(*length) + " is longer than its body (" +
                std::to_string(used) + " bytes)");
            body.resize(used);
            return parsed(std::move(body));
        }
        if (extent.started && !extent.done) {
            const std::size_t announced = body.size();
            bool ended = read_to_value_end(body, extent, message.error);
            if (!message.error.empty()) {
                message.kind = IncomingMessage::Kind::Failure;
                return message;
            }
            // Reading on must not swallow the next message: from its header on, the bytes go back.
            std::size_t header = find_length_name(std::string_view(body).substr(announced));
            if (header != std::string_view::npos) {
                unread(std::string_view(body).substr(announced + header));
                body.resize(announced + header);
                ended = false;
            }
            if (ended) {
                log("LSP Content-Length " + std::to_string(*length) + " is shorter than its body (" +
                    std::to_string(body.size()) + " bytes)");
                return parsed(std::move(body));
            }
            if (body.size() > announced)
                resynchronising_ = true;
        }
        message.kind = IncomingMessage::Kind::ParseError;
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
    return output.write_parts(frame_header(body), body);
}

nlohmann::json parse_error_response() {
    return {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "Parse error"}}}};
}

} // namespace quivane::language
