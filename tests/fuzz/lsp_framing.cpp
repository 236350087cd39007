// Fuzz target: bytes on the language server's standard input. The message reader takes them apart
// (header lines, content lengths, JSON bodies); every body it accepts must come out of the compact writer as
// text that reads back to the same value. Then the whole server runs on the same bytes, with its output
// kept in memory.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/util/json_writer.hpp"
#include "language/lsp/json_reading.hpp"
#include "language/lsp/server.hpp"
#include "language/lsp/transport.hpp"
#include "tests/fuzz/fuzz_memory.hpp"

using namespace quivane::language;

namespace {

class BytesInput final : public ByteInput {
public:
    explicit BytesInput(std::string_view bytes) : bytes_(bytes) {}
    long read_some(char* buffer, std::size_t size) override {
        // Small, uneven reads, so that lines and bodies cross the reader's buffer boundaries.
        std::size_t n = std::min({size, bytes_.size(), std::size_t{1} + bytes_.size() % 97});
        std::memcpy(buffer, bytes_.data(), n);
        bytes_.remove_prefix(n);
        return static_cast<long>(n);
    }

private:
    std::string_view bytes_;
};

class DiscardOutput final : public ByteOutput {
public:
    std::optional<std::string> write_all(std::string_view bytes) override {
        written_ += bytes.size();
        return std::nullopt;
    }

private:
    std::size_t written_ = 0;
};

void run(std::string_view bytes) {
    BytesInput input(bytes);
    MessageReader reader(input);
    for (;;) {
        IncomingMessage m = reader.next();
        if (m.kind == IncomingMessage::Kind::End || m.kind == IncomingMessage::Kind::Failure)
            break;
        if (m.kind != IncomingMessage::Kind::Message)
            continue;
        std::string text = quivane::util::write_json(m.value);
        auto again = parse_protocol_json(text);
        if (!again || *again != m.value)
            __builtin_trap(); // the writer produced text that does not read back to the value
    }
    BytesInput server_input(bytes);
    DiscardOutput output;
    (void)run_language_server(server_input, output);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return quivane::fuzz::run_within_ceiling(std::string_view(reinterpret_cast<const char*>(data), size),
                                             run);
}
