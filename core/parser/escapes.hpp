#pragma once
// Decoding of string-literal tokens into the content of a String expression.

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

} // namespace quivane::core
