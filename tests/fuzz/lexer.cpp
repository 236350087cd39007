// Fuzz target: the tokens of a document text, read one at a time and all at once.
//
// Besides running clean under the sanitizers, the tokens must lie in order inside the text with positions
// that agree with offset_to_loc, and both ways of reading must agree on whether the text has a failure.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/parser/lexer.hpp"
#include "core/util/utf8.hpp"

using namespace quivane::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Documents are checked for UTF-8 before they reach the lexer.
    if (!quivane::util::is_valid_utf8(text))
        return -1;

    Lexer lexer(text, "fuzz.qui");
    std::size_t previous_end = 0;
    for (;;) {
        Token token = lexer.next();
        if (token.is_end())
            break;
        if (token.loc.offset < previous_end || token.loc.offset > token.end_offset || token.end_offset > size)
            std::abort();
        if (!(token.loc == offset_to_loc(text, token.loc.offset)))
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
