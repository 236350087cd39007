#pragma once
// Tokens of the document language, the token cursor shared by both parsers, the string-literal scanner and
// the conversion of byte offsets into source positions.

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

// Nesting limits of the language; deeper input fails with an "E_SYNTAX" diagnostic instead of exhausting the
// stack of the parser, the interpreter or the destructor of the tree.
inline constexpr std::size_t kMaxExpressionNesting = 256; // nested parser activations
inline constexpr std::size_t kMaxPatternNesting = 256;    // parentheses in a loop pattern
inline constexpr std::size_t kMaxBlockNesting = 256;      // nested statement blocks
inline constexpr std::size_t kMaxStringNesting = 256;     // string literals nested in interpolations
inline constexpr std::size_t kMaxExpressionHeight = 1024; // height of one expression tree (operator chains)

struct Token {
    std::string text;           // the lexeme as written; "@style" + inner text for a style block
    Loc loc;                    // first byte (for a style block: first byte after its "{")
    std::size_t end_offset = 0; // just past the lexeme (style block: past its closing "}")
    bool is_string = false;     // true exactly for string literals

    bool is_end() const { return text.empty(); }
};

// True when `token` is not a string literal and its text is exactly `text` (a symbol, operator or word).
inline bool token_is(const Token& token, std::string_view text) {
    return !token.is_string && token.text.size() == text.size() &&
           std::memcmp(token.text.data(), text.data(), text.size()) == 0;
}

// Splits a document, module or expression text into tokens ending with exactly one end token (empty text).
// The file name only fills diagnostics.
Result<std::vector<Token>> tokenize(std::string_view text, std::string_view file);

// When a string literal (with up to two prefix letters out of f, F, r, R) starts at `offset`, the offset just
// past its closing quotes; otherwise nothing. Never fails; literals nested deeper than kMaxStringNesting
// inside interpolations are declined.
std::optional<std::size_t> scan_string_literal(std::string_view text, std::size_t offset);

// The position of a byte offset (on a character boundary, not past the end): line = 1 + line feeds before it,
// column = 1 + UTF-16 code units since the last line feed.
Loc offset_to_loc(std::string_view text, std::size_t offset);

// Converts ascending offsets of one text into positions in time linear in the text; the one place where
// columns are counted. Offsets may also go backwards (it then restarts from the beginning of the line).
class LocCursor {
public:
    explicit LocCursor(std::string_view text) : text_(text) {}
    Loc at(std::size_t offset);

private:
    std::string_view text_;
    std::size_t offset_ = 0;     // position reached so far
    std::size_t line_ = 1;       // its line
    std::size_t line_start_ = 0; // offset of the first byte of its line
    std::size_t column_ = 1;     // its column
};

// The cursor over a token list shared by the expression and the statement parser.
struct Parser {
    std::vector<Token> tokens;   // output of tokenize, ends with the end token
    std::string_view file;       // written into every diagnostic of the parse
    std::size_t pos = 0;         // index of the current token; never past the end token
    std::size_t depth = 0;       // expression nesting counter
    std::size_t block_depth = 0; // statement block nesting counter

    const Token& current() const { return tokens[pos]; }
    // The token after the current one (the end token when there is none).
    const Token& peek(std::size_t ahead = 1) const;
    const std::string& current_token_text() const { return tokens[pos].text; }
    // The current token; advances except at the end token. The reference stays valid for the parse.
    const Token& take_token();
    // Advances past a token with exactly this text, or fails with "Expected {}, found {}".
    Status expect_token(std::string_view expected);
    // Advances past an identifier (not a string literal, first byte an ASCII letter or "_") and returns its
    // text, or fails with "Expected identifier".
    Result<std::string> expect_identifier();

    Diagnostic error_at(const Token& token, std::string_view message) const;
    Diagnostic error_at(const Token& token, std::string&& message) const;
    Diagnostic error_at(const Token& token, const char* message) const {
        return error_at(token, std::string_view(message));
    }
};

// True when `token` is the end token, begins on a line after `line`, or is one of "==", "!=", "<=", ">=",
// ")",
// "*", "+", ",", "-", "/", "<", ">", "]", "}".
bool unit_word_may_end(std::size_t line, const Token& token);

} // namespace quivane::core
