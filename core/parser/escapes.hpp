#pragma once
// Decoding of string-literal tokens into the content of a String expression.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A decoded literal with the places of its bytes: at each step of the decoder, the length decoded so far
// and the offset in the token text of the source it reads next (the end of the body last).
struct StringTokenPlaces {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> steps;

    // As string_token_source_offset, in logarithmic time.
    std::optional<std::size_t> source_offset(std::size_t decoded_offset) const;
};

// The places of a token text, or none when it does not decode or is interpolated.
std::optional<StringTokenPlaces> string_token_places(std::string_view token_text);

// Where, in `token_text`, the source of byte `decoded_offset` of the decoded text begins (the byte just past
// the body for the end of the text): how a position inside a literal's value is shown at the place the user
// wrote it. None when the token does not decode or is interpolated (its value is not its decoded text).
std::optional<std::size_t> string_token_source_offset(std::string_view token_text,
                                                      std::size_t decoded_offset);

} // namespace quivane::core
