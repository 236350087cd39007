// Fuzz target: the tokens of a document text, read one at a time and all at once.
//
// Besides running clean under the sanitizers, the tokens must lie in order inside the text with positions
// that agree with a count of lines and UTF-16 units made here, and both ways of reading must agree on
// whether the text has a failure.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/parser/lexer.hpp"
#include "core/util/utf8.hpp"

using namespace quivane::core;

namespace {

// Line and column of ascending offsets, counted independently of the lexer's own cursor.
class Positions {
public:
    explicit Positions(std::string_view text) : text_(text) {}
    Loc at(std::size_t offset) {
        for (; offset_ < offset; ++offset_) {
            const auto b = static_cast<unsigned char>(text_[offset_]);
            if (b == '\n') {
                ++line_;
                column_ = 1;
            } else if (b < 0x80 || b >= 0xC0) {
                column_ += b >= 0xF0 ? 2 : 1; // a character above U+FFFF is two UTF-16 units
            }
        }
        return Loc{static_cast<std::uint32_t>(line_), static_cast<std::uint32_t>(column_),
                   static_cast<std::uint32_t>(offset)};
    }

private:
    std::string_view text_;
    std::size_t offset_ = 0, line_ = 1, column_ = 1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Documents are checked for UTF-8 before they reach the lexer.
    if (!quivane::util::is_valid_utf8(text))
        return -1;

    Lexer lexer(text, "fuzz.qui");
    Positions positions(text);
    std::size_t previous_end = 0;
    for (;;) {
        Token token = lexer.next();
        if (token.is_end())
            break;
        if (token.loc.offset < previous_end || token.loc.offset > token.end_offset || token.end_offset > size)
            std::abort();
        if (!(token.loc == positions.at(token.loc.offset)))
            std::abort();
        previous_end = token.end_offset;
    }
    auto tokens = tokenize(text, "fuzz.qui");
    if (tokens.ok() == (lexer.error() != nullptr))
        std::abort();
    if (tokens.ok() && (tokens->empty() || !tokens->back().is_end()))
        std::abort();
    return 0;
}
