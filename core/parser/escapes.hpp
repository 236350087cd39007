#pragma once
// Decoding of string-literal tokens into the content of a String expression.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

struct StringLiteral {
    std::string text;
    bool raw = false;
    bool interpolated = false;
};

// Decodes a token text accepted by scan_string_literal: prefix letters (r: raw, f: interpolated), quotes and
// backslash escapes (passed through untouched inside $...$ formulas). Failures are "E_SYNTAX" diagnostics at
// `loc` in `file`.
Result<StringLiteral> unescape_string_token(std::string_view token_text, std::string_view file, Loc loc);

// Where, in `token_text`, the source of byte `decoded_offset` of the decoded text begins (the byte just past
// the body for the end of the text): how a position inside a literal's value is shown at the place the user
// wrote it. None when the token does not decode or is interpolated (its value is not its decoded text).
std::optional<std::size_t> string_token_source_offset(std::string_view token_text,
                                                      std::size_t decoded_offset);

} // namespace quivane::core
