#pragma once
// Tokens of the document language, the token cursor shared by both parsers, the string-literal scanner and
// the conversion of byte offsets into source positions.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"
#include "core/util/message_language.hpp"

namespace quivane::core {

// Nesting limits of the language; deeper input fails with an "E_SYNTAX" diagnostic instead of exhausting the
// stack of the parser, the interpreter or the destructor of the tree.
inline constexpr std::size_t kMaxExpressionNesting = 256; // nested parser activations
inline constexpr std::size_t kMaxPatternNesting = 256;    // parentheses in a loop pattern
inline constexpr std::size_t kMaxBlockNesting = 256;      // nested statement blocks
inline constexpr std::size_t kMaxStringNesting = 256;     // string literals nested in interpolations
// Operations on the longest path of one expression tree. Left-associative chains add no nesting depth and
// every walk of the tree follows them with a loop, so the bound is on the scale of the step limit.
inline constexpr std::size_t kMaxExpressionHeight = 1'000'000;
// Tokens of one text. A text that could still run within the step limit has far fewer; the parse of a
// larger one (a list literal of tens of millions of items) would take minutes and gigabytes before any
// other limit is met, so the lexer refuses the token past this count with "E_LIMIT" at its position.
inline constexpr std::size_t kMaxTokens = 16'000'000;
// Tokens that the parser may hold for one top-level statement before the lexer reads the rest of the text
// ahead for the token budget (Lexer::read_rest_ahead): past this a statement is already larger than any
// that ordinary documents write, while its tree and tokens take some tens of megabytes, not gigabytes.
inline constexpr std::size_t kHeldTokensBeforeReadAhead = std::size_t{1} << 20;
// Top-level statements of one text: each runs at least once, one step each, so a text with more can never
// finish within the step limit (the interpreter's 1,000,000); the parse stops at the first one past it.
inline constexpr std::size_t kMaxTopLevelStatements = 1'000'000;

// The budgets of one parse (tests lower them), and the language of the "E_LIMIT" message of a text that
// passes one: Chinese as running a document words it, English for the language tools' English answers.
struct ParseLimits {
    std::size_t max_tokens = kMaxTokens;
    std::size_t max_top_level_statements = kMaxTopLevelStatements;
    std::size_t held_tokens_before_read_ahead = kHeldTokensBeforeReadAhead;
    util::MessageLanguage language = util::MessageLanguage::Chinese;
};

// The text of a token without a copy: a view of its bytes in the tokenized text, which must outlive the
// tokens. A style block is the one token whose text is not a substring of that text: it reads as "@style"
// followed by the block's inner text, and the view holds only the inner text.
class TokenText {
public:
    TokenText() = default;
    explicit TokenText(std::string_view bytes, bool style_block = false)
        : data_(bytes.data()), size_(bytes.size() | (style_block ? kStyleBit : 0)) {}

    bool is_style_block() const { return (size_ & kStyleBit) != 0; }
    // The viewed bytes: the whole lexeme, or the inner text of a style block (without "@style").
    std::string_view source() const { return {data_, size_ & ~kStyleBit}; }

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return source().size() + (is_style_block() ? kStylePrefix.size() : 0); }
    // The text as an owned string (with the "@style" prefix of a style block).
    std::string str() const;

    friend bool operator==(const TokenText& t, std::string_view text) {
        // A style block has the size bit set, so one comparison of sizes rules it out.
        if (t.size_ == text.size())
            return text.empty() || std::memcmp(t.data_, text.data(), text.size()) == 0;
        return t.is_style_block() && t.equals_style_text(text);
    }
    // Appends the text (with the "@style" prefix of a style block).
    friend std::string& operator+=(std::string& out, const TokenText& t) {
        if (t.is_style_block())
            out += kStylePrefix;
        return out += t.source();
    }
    friend std::ostream& operator<<(std::ostream& out, const TokenText& t);

    static constexpr std::string_view kStylePrefix = "@style";

private:
    bool equals_style_text(std::string_view text) const;

    static constexpr std::size_t kStyleBit = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
    const char* data_ = nullptr;
    std::size_t size_ = 0; // byte count of the view, kStyleBit set for a style block
};

// What a token is, told once by the lexer so that the parsers branch on one byte instead of comparing texts.
// The words that the parsers look for have kinds of their own; each is still a name wherever a name may stand
// (`is_word`).
enum class TokenKind : std::uint8_t {
    End,
    Name, // any other identifier
    Number,
    String,
    StyleBlock,
    // Symbols.
    Assign,       // =
    Less,         // <
    Greater,      // >
    Plus,         // +
    Minus,        // -
    Star,         // *
    Slash,        // /
    Dot,          // .
    Comma,        // ,
    Colon,        // :
    LeftParen,    // (
    RightParen,   // )
    LeftBrace,    // {
    RightBrace,   // }
    LeftBracket,  // [
    RightBracket, // ]
    Equal,        // ==
    NotEqual,     // !=
    LessEqual,    // <=
    GreaterEqual, // >=
    // Words (identifiers written exactly so).
    Or,
    And,
    Not,
    In,
    If,
    Else,
    For,
    While,
    Function,
    Return,
    Break,
    Continue,
    Import,
    Export,
    True,
    False,
};

// True for the kinds of identifiers: a plain name or one of the words.
inline bool is_word(TokenKind kind) {
    return kind == TokenKind::Name || kind >= TokenKind::Or;
}

struct Token {
    TokenText text;             // the lexeme as written; "@style" + inner text for a style block
    Loc loc;                    // first byte (for a style block: first byte after its "{")
    std::size_t end_offset = 0; // just past the lexeme (style block: past its closing "}")
    bool is_string = false;     // true exactly for string literals
    TokenKind kind = TokenKind::End;

    bool is_end() const { return kind == TokenKind::End; }
    bool is_style_block() const { return kind == TokenKind::StyleBlock; }
};
static_assert(std::is_trivially_copyable_v<Token> && std::is_trivially_destructible_v<Token>,
              "tokens are overwritten in place");

// True when `token` is not a string literal and its text is exactly `text` (a symbol, operator or word).
inline bool token_is(const Token& token, std::string_view text) {
    return !token.is_string && token.text == text;
}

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
    // Moves on to the start of a line known to be `line` at `line_start`, at or after the position reached.
    void skip_to_line(std::size_t line, std::size_t line_start);

private:
    std::string_view text_;
    std::size_t offset_ = 0;     // position reached so far
    std::size_t line_ = 1;       // its line
    std::size_t line_start_ = 0; // offset of the first byte of its line
    std::size_t column_ = 1;     // its column
};

// Reads the tokens of a document, module or expression text one at a time, so that a parser can take them
// as they come instead of holding the whole list. The tokens view `text`, which must outlive them; the file
// name only fills diagnostics.
class Lexer {
public:
    Lexer(std::string_view text, std::string_view file, std::size_t max_tokens = kMaxTokens,
          util::MessageLanguage language = util::MessageLanguage::Chinese)
        : text_(text), file_(file), locs_(text), max_tokens_(max_tokens), language_(language) {}

    // The next token. After the last one comes the end token (empty text, at the end of the text), and from
    // then on, as after a failure, the end token again.
    Token next() {
        Token t;
        next_into(t);
        return t;
    }
    // The same, read straight into `slot` (a token is plain data: it is overwritten in place).
    void next_into(Token& slot) {
        ::new (static_cast<void*>(&slot)) Token(read());
        if (!slot.is_end() && ++count_ > max_tokens_) [[unlikely]]
            slot = over_budget(slot);
    }
    // The diagnostic of the failure that ended the tokens, or null.
    const Diagnostic* error() const { return error_ ? &*error_ : nullptr; }
    // Reads the remaining tokens without keeping them, so that error() tells whether the text has a failure.
    void finish();
    // When the rest of the text has room for more tokens than the budget leaves, reads it ahead once without
    // keeping its tokens; a failure there (the budget passed, or any other) ends the tokens at once, as it
    // would have when reached. For a parser holding a very large statement: the failure is then met before
    // the statement's tree grows to the size of the text.
    void read_rest_ahead();
    std::string_view text() const { return text_; }

private:
    Token fail(Diagnostic error);
    Token over_budget(const Token& t);
    // The position of `offset` by the general count.
    Loc general_loc(std::size_t offset);
    Token read();
    // The rest of a token that starts at `p`: a name or word (or a style block), a style block whose "{" is
    // at `w`, an unexpected character.
    Token word(std::size_t p);
    Token style_block(std::size_t p, std::size_t w);
    Token unexpected(std::size_t p);
    // The position of `offset` on the current line while the columns are exact.
    Loc exact_loc(std::size_t offset) const {
        return Loc{static_cast<std::uint32_t>(line_),
                   static_cast<std::uint32_t>(offset - line_start_ + 1 - column_shift_),
                   static_cast<std::uint32_t>(offset)};
    }

    std::string_view text_;
    std::string_view file_;
    LocCursor locs_;
    std::size_t offset_ = 0; // where the next token starts (or white space before it)
    std::size_t count_ = 0;  // tokens handed out
    std::size_t max_tokens_;
    util::MessageLanguage language_; // of the message of the budget passed
    bool rest_read_ = false;         // read_rest_ahead() has read the rest
    // Positions of plain tokens come from the line count kept while skipping white space: every byte since
    // the start of the line outside literals is then ASCII (names, numbers, symbols, spaces) and counts one
    // column, and a literal of longer characters on one line counts its UTF-16 units (column_shift_ holds
    // what its bytes count beyond them). A literal that holds a line feed, or a style block, leaves the
    // positions on its line to the general count (locs_) until the next line feed.
    std::size_t line_ = 1;         // line of the next token when columns_exact_
    std::size_t line_start_ = 0;   // offset of the first byte of that line
    std::size_t column_shift_ = 0; // bytes beyond UTF-16 units of the literals before on that line
    bool columns_exact_ = true;
    std::optional<Diagnostic> error_;
};

// Splits a document, module or expression text into tokens ending with exactly one end token (empty text).
// The tokens view `text`, which must outlive them. The file name only fills diagnostics.
Result<std::vector<Token>> tokenize(std::string_view text, std::string_view file);

// The cursor over the tokens of one text shared by the expression and the statement parser. It either walks
// a finished token list or takes tokens from a lexer as the parse advances; then it keeps only the tokens
// from the start of the current top-level statement on.
class Parser {
public:
    // Over the output of tokenize (whose text outlives the parser), ending with the end token.
    Parser(std::vector<Token> tokens, std::string_view file);
    // Over the tokens of `lexer`, read as needed; the lexer outlives the parser. A lexer failure shows as the
    // end token: the caller asks the lexer for its error when the parse is over.
    Parser(Lexer& lexer, std::string_view file);
    // Leaves its chunks to the next parser on this thread.
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    std::string_view file;       // written into every diagnostic of the parse
    std::size_t pos = 0;         // index of the current token among those kept; never past the end token
    std::size_t depth = 0;       // expression nesting counter
    std::size_t block_depth = 0; // statement block nesting counter
    std::uint32_t statement_column = 1; // column of the first token of the statement being parsed
    std::size_t max_top_level_statements = kMaxTopLevelStatements;
    std::size_t held_tokens_before_read_ahead = kHeldTokensBeforeReadAhead;
    util::MessageLanguage language = util::MessageLanguage::Chinese; // of the message of a budget passed
    // Whether the last error made (error_at) is about the end token: a parse that stops there has run out
    // of tokens, which after a failure of the lexer is that failure's doing.
    mutable bool error_at_end = false;

    const Token& current() const { return at(pos); }
    // The token after the current one (the end token when there is none).
    const Token& peek(std::size_t ahead = 1) const { return at(pos + ahead); }
    const TokenText& current_token_text() const { return current().text; }
    bool current_is(TokenKind kind) const { return current().kind == kind; }
    bool peek_is(TokenKind kind) const { return peek().kind == kind; }
    // The token before the current one; null at the first kept token.
    const Token* previous() const { return pos > 0 ? &at(pos - 1) : nullptr; }
    // The current token; advances except at the end token. The references to tokens that the cursor hands
    // out stay valid until release_consumed().
    const Token& take_token() {
        const Token& t = current();
        if (!t.is_end())
            ++pos;
        return t;
    }
    // Forgets the tokens before the current one when reading from a lexer (a token list stays whole); for
    // the statement loop between top-level statements, when no references to tokens are held.
    void release_consumed();
    // Lines of the text, to estimate the number of statements.
    std::size_t line_count() const;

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

private:
    // Tokens are kept in fixed chunks, so that references to them stay valid while more are read, and the
    // chunks of released tokens are reused for the next statement's: reading a token allocates nothing.
    static constexpr std::size_t kChunkBits = 8;
    static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;

    // The token at index `i` among those kept, or the end token when `i` lies past it.
    const Token& at(std::size_t i) const {
        if (i >= size_) [[unlikely]]
            return read_up_to(i);
        return slot(i);
    }
    const Token& slot(std::size_t i) const {
        const std::size_t j = first_ + i;
        return chunks_[j >> kChunkBits][j & (kChunkSize - 1)];
    }
    const Token& read_up_to(std::size_t i) const;
    // The place of the token after the kept ones (reading further tokens does not change the tokens of the
    // text, so the const accessors may do it).
    Token& next_slot() const {
        const std::size_t j = first_ + size_;
        if ((j >> kChunkBits) == chunks_.size()) [[unlikely]]
            add_chunk();
        return chunks_[j >> kChunkBits][j & (kChunkSize - 1)];
    }
    void add_chunk() const;

    mutable std::vector<std::unique_ptr<Token[]>> chunks_; // the chunks holding the kept tokens, in order
    mutable std::vector<std::unique_ptr<Token[]>> spare_;  // chunks of released tokens, for reuse
    std::size_t first_ = 0;                                // index of the first kept token in chunks_[0]
    mutable std::size_t size_ = 0;                         // tokens kept
    mutable bool ended_ = false;                           // the end token is among them
    Lexer* lexer_ = nullptr;
};

// True when `token` is the end token, begins on a line after `line`, or is one of "==", "!=", "<=", ">=",
// ")",
// "*", "+", ",", "-", "/", "<", ">", "]", "}".
bool unit_word_may_end(std::size_t line, const Token& token);

} // namespace quivane::core
