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

#include "core/parser/line_index.hpp"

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

// What the analysis reads from one text version again and again, derived from it once: every request on an
// unchanged document looks only at the neighbourhood of its position through these.
struct TextFacts {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    explicit TextFacts(std::string_view source);
    TextFacts(const TextFacts&) = delete;
    TextFacts& operator=(const TextFacts&) = delete;

    std::string text;              // a copy: the facts outlive the stored string they were made from
    std::vector<TokenSpan> tokens; // scan_token_spans of the text
    std::vector<std::size_t> code; // indices into `tokens` of the tokens that are not comments, in order
    // For each position k of `code`: the position in `code` of the innermost bracket ("(", "[" or "{") still
    // open after that token, or kNone. A closer closes the nearest open bracket of its kind and every bracket
    // opened after that one; a closer whose kind is not open closes nothing.
    std::vector<std::size_t> open_after;
    // The style blocks ("style" directly followed by "{") that no other style block contains, in text
    // order: just after the "{", and the start of the "}" that closes the block (the end of the text when
    // none does).
    std::vector<std::pair<std::size_t, std::size_t>> style_blocks;
    core::LineIndex lines; // of `text`

    // The number of code tokens that end by `offset`.
    std::size_t code_before(std::size_t offset) const;
    // The token (an index into `tokens`) with start <= offset < end, or kNone.
    std::size_t token_at(std::size_t offset) const;
};

// The facts of `text`, derived once for the last few texts asked for (compared by content). Safe to call
// from any thread.
std::shared_ptr<const TextFacts> text_facts(std::string_view text);
// The facts of `text` when they are kept already, else null (nothing is made).
std::shared_ptr<const TextFacts> kept_text_facts(std::string_view text);

// The spans of `text`, scanned once for the last few texts asked for: what the requests on one version of a
// document share.
std::shared_ptr<const std::vector<TokenSpan>> shared_token_spans(std::string_view text);

// The code tokens (comments left out) of text.substr(0, end), read through the facts of the whole text
// without copying them: those of the whole text that end by `end`, and the token that runs past `end`
// scanned again inside the prefix. The same tokens as prefix_token_spans without its comments.
class CodePrefix {
public:
    CodePrefix(std::string_view text, std::size_t end);
    std::size_t size() const { return whole_ + tail_.size(); }
    bool empty() const { return size() == 0; }
    const TokenSpan& operator[](std::size_t i) const {
        return i < whole_ ? facts_->tokens[facts_->code[i]] : tail_[i - whole_];
    }
    const TokenSpan& back() const { return (*this)[size() - 1]; }
    // The innermost bracket open at the end of the prefix (a position of this sequence), or kNone; then the
    // one open around that, and so on.
    std::size_t innermost_open() const;
    std::size_t enclosing_open(std::size_t position) const;
    const TextFacts& facts() const { return *facts_; }

private:
    std::shared_ptr<const TextFacts> facts_;
    std::size_t whole_ = 0;       // code tokens taken whole from the facts
    std::vector<TokenSpan> tail_; // the token cut by the end, scanned again (never a bracket)
};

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
