#pragma once
// The analysis's own light tokenizer. Editors hold unfinished, often broken text; the analysis orients
// itself in it with tokens that never fail: comments and strings stay tokens, and every token has one of
// five kinds. Positions are byte offsets into the UTF-8 text, ranges end exclusive.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::language {

enum class HighlightKind { Comment, String, Number, Name, Punctuation };

// "comment", "string", "number", "name" or "punctuation".
std::string_view highlight_kind_name(HighlightKind kind);

struct HighlightToken {
    std::string text; // the bytes from start to end
    HighlightKind kind = HighlightKind::Punctuation;
    std::size_t start = 0;
    std::size_t end = 0;

    bool is(std::string_view t) const { return text == t; }
};

// A token without a copy of its text: what the analysis's own passes walk.
struct TokenSpan {
    HighlightKind kind = HighlightKind::Punctuation;
    std::size_t start = 0;
    std::size_t end = 0;
};

// The tokens of the whole text in order; the bytes between two tokens are white space only.
// - inside a style block ("style" then "{", up to the "}" that closes that brace): a "#" followed by a
//   hexadecimal digit, with the run of ASCII letters and digits after it: number (a colour such as
//   "#336699", never a comment);
// - "#" to the end of its line (the line feed left out), "/*" to just after the next "*/" (or the end):
//   comment;
// - a closed string literal, prefix letters included: string; a quote that opens no closed literal: string
//   to the end of the text;
// - a digit and the run of digits and points after it: number (no sign, exponent or unit);
// - an ASCII letter or "_" and the run of letters, digits and "_" after it: name;
// - any other character, one to four bytes: punctuation.
std::vector<HighlightToken> scan_highlight_tokens(std::string_view text);

// The same tokens as spans of the text.
std::vector<TokenSpan> scan_token_spans(std::string_view text);

// The spans of `text`, scanned once for the last few texts asked for: what the requests on one version of a
// document share.
std::shared_ptr<const std::vector<TokenSpan>> shared_token_spans(std::string_view text);

// The spans of text.substr(0, end): those of the whole text's shared spans that end by `end`, and a token
// that runs past it scanned again inside the prefix. The same as scan_token_spans of the prefix (except
// where thousands of unclosed interpolated literals before it exhaust the scan's allowance for them).
std::vector<TokenSpan> prefix_token_spans(std::string_view text, std::size_t end);

// Just after the "{" of the style block ("style" directly followed by "{") that contains `offset`; the
// first such block in text order wins, an unclosed one runs to the end of the text. None outside.
std::optional<std::size_t> style_block_start_at(std::string_view text, std::size_t offset);

struct WordSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string word;
};

// The run of word bytes (ASCII letters, digits, "_" and "-", so that "font-size" and "--accent" are whole
// words) around `offset` (clamped to the text); empty at `offset` when it touches none.
WordSpan word_at_offset(std::string_view text, std::size_t offset);

} // namespace quivane::language
