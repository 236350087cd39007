#pragma once
// In-memory input and output for running the server inside a test.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "language/lsp/transport.hpp"

namespace quivane::test {

// Hands out `text` at most `chunk` bytes per read, then the end of input (or a failure with an errno).
class StringInput final : public language::ByteInput {
public:
    explicit StringInput(std::string text, std::size_t chunk = 4096)
        : text_(std::move(text)), chunk_(chunk) {}
    void fail_at_end(int error_number) { error_number_ = error_number; }
    // From now on the input tells that bytes are ready while any are left, as a pipe does when the client
    // has written ahead.
    void tell_ready() { tells_ready_ = true; }
    bool ready() override { return tells_ready_ && pos_ < text_.size(); }
    long read_some(char* buffer, std::size_t size) override {
        std::size_t n = std::min({size, chunk_, text_.size() - pos_});
        if (n == 0 && error_number_ != 0) {
            errno = error_number_;
            return -1;
        }
        std::memcpy(buffer, text_.data() + pos_, n);
        pos_ += n;
        return static_cast<long>(n);
    }

private:
    std::string text_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
    int error_number_ = 0;
    bool tells_ready_ = false;
};

// Collects what the server writes, or refuses every write with a given error text.
class StringOutput final : public language::ByteOutput {
public:
    void fail_with(std::string error) { error_ = std::move(error); }
    std::optional<std::string> write_all(std::string_view bytes) override {
        if (error_)
            return error_;
        text += bytes;
        return std::nullopt;
    }
    std::string text;

private:
    std::optional<std::string> error_;
};

// A framed message from its JSON text.
inline std::string framed(std::string_view body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

} // namespace quivane::test
