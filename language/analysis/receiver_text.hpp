#pragma once
// The expression left of a member dot and the string that holds a cursor, read from the highlight tokens
// because the text around a cursor rarely parses.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "language/analysis/highlight_tokens.hpp"

namespace quivane::language {

// The receiver's text for `offset` just after a member dot (clamped to the text), trimmed; none when the
// text before the offset does not end in a dot or nothing usable stands before it. Names, dots and whole
// bracketed groups are taken leftwards; a line break stops the walk outside brackets and directly after the
// outermost opening bracket.
std::optional<std::string> receiver_text_before_dot(std::string_view text, std::size_t offset);

// The first string token with start < offset <= end: just after an opening quote already counts as
// inside, and so does just after the closing quote.
std::optional<HighlightToken> string_token_at(std::span<const HighlightToken> tokens, std::size_t offset);

} // namespace quivane::language
