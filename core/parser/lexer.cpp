#include "core/parser/lexer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <unordered_map>

#include <fmt/format.h>

#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

constexpr std::string_view kSyntax = "E_SYNTAX";

// Classes of bytes, one table lookup per byte on the paths that every token takes.
enum ByteClass : unsigned char {
    kSpaceByte = 1,
    kLetterByte = 2, // ASCII letters and "_"
    kDigitByte = 4,
};
constexpr auto kByteClasses = [] {
    std::array<unsigned char, 256> table{};
    for (const char c : std::string_view("\t\n\f\r "))
        table[static_cast<unsigned char>(c)] = kSpaceByte;
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = table[c - 'a' + 'A'] = kLetterByte;
    table['_'] = kLetterByte;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = kDigitByte;
    return table;
}();
bool is_space(unsigned char b) {
    return kByteClasses[b] == kSpaceByte;
}
bool is_digit(unsigned char b) {
    return kByteClasses[b] == kDigitByte;
}
bool is_ident_char(unsigned char b) {
    return (kByteClasses[b] & (kLetterByte | kDigitByte)) != 0;
}
bool is_prefix_letter(unsigned char b) {
    return b == 'f' || b == 'F' || b == 'r' || b == 'R';
}
// What a byte may start: the lexer looks once per token at its first byte.
enum class TokenStart : unsigned char {
    Other, // no token: an unexpected character
    Space, // white space other than a line feed
    LineFeed,
    Hash,    // a comment to the end of the line
    Quote,   // a string literal, or an unexpected character
    Prefix,  // f, F, r, R: a string literal's prefix or the start of a name
    Letter,  // the start of a name
    Digit,   // a number
    Dot,     // a number (".5") or the symbol "."
    Compare, // <, =, >, !: alone or before "="
    Symbol,  // a symbol of one byte
};
constexpr auto kTokenStarts = [] {
    std::array<TokenStart, 256> table{};
    for (const char c : std::string_view("\t\f\r "))
        table[static_cast<unsigned char>(c)] = TokenStart::Space;
    table['\n'] = TokenStart::LineFeed;
    table['#'] = TokenStart::Hash;
    table['\''] = table['"'] = TokenStart::Quote;
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = table[c - 'a' + 'A'] = TokenStart::Letter;
    table['_'] = TokenStart::Letter;
    for (const char c : std::string_view("fFrR"))
        table[static_cast<unsigned char>(c)] = TokenStart::Prefix;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = TokenStart::Digit;
    table['.'] = TokenStart::Dot;
    for (const char c : std::string_view("<=>!"))
        table[static_cast<unsigned char>(c)] = TokenStart::Compare;
    for (const char c : std::string_view("+-*/,:(){}[]"))
        table[static_cast<unsigned char>(c)] = TokenStart::Symbol;
    return table;
}();

// The bytes that matter inside a style block: quotes and prefix letters (a literal may start), "/" (a
// comment may start) and braces.
constexpr auto kStyleStops = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view("'\"fFrR/{}"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

// The bytes that matter in the body of a literal outside its interpolations: quotes (its end), a backslash,
// a line feed and an opening brace.
constexpr auto kLiteralStops = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view("'\"\\\n{"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

// The kinds of the symbols of one byte.
constexpr auto kSymbolKinds = [] {
    std::array<TokenKind, 256> table{};
    const std::pair<char, TokenKind> symbols[] = {
        {'=', TokenKind::Assign},      {'<', TokenKind::Less},       {'>', TokenKind::Greater},
        {'+', TokenKind::Plus},        {'-', TokenKind::Minus},      {'*', TokenKind::Star},
        {'/', TokenKind::Slash},       {'.', TokenKind::Dot},        {',', TokenKind::Comma},
        {':', TokenKind::Colon},       {'(', TokenKind::LeftParen},  {')', TokenKind::RightParen},
        {'{', TokenKind::LeftBrace},   {'}', TokenKind::RightBrace}, {'[', TokenKind::LeftBracket},
        {']', TokenKind::RightBracket}};
    for (const auto& [c, kind] : symbols)
        table[static_cast<unsigned char>(c)] = kind;
    return table;
}();

// The kind of the identifier `word`: one of the words the parsers look for, or a plain name.
TokenKind word_kind(std::string_view word) {
    struct Known {
        std::string_view text;
        TokenKind kind;
    };
    // By length, so that a name is compared with at most three words.
    static constexpr Known k2[] = {{"or", TokenKind::Or}, {"in", TokenKind::In}, {"if", TokenKind::If}};
    static constexpr Known k3[] = {{"and", TokenKind::And}, {"not", TokenKind::Not}, {"for", TokenKind::For}};
    static constexpr Known k4[] = {{"else", TokenKind::Else}, {"true", TokenKind::True}};
    static constexpr Known k5[] = {
        {"while", TokenKind::While}, {"break", TokenKind::Break}, {"false", TokenKind::False}};
    static constexpr Known k6[] = {
        {"return", TokenKind::Return}, {"import", TokenKind::Import}, {"export", TokenKind::Export}};
    static constexpr Known k8[] = {{"function", TokenKind::Function}, {"continue", TokenKind::Continue}};
    auto find = [&](const auto& table) {
        for (const Known& known : table) {
            if (std::memcmp(known.text.data(), word.data(), known.text.size()) == 0)
                return known.kind;
        }
        return TokenKind::Name;
    };
    switch (word.size()) {
    case 2:
        return find(k2);
    case 3:
        return find(k3);
    case 4:
        return find(k4);
    case 5:
        return find(k5);
    case 6:
        return find(k6);
    case 8:
        return find(k8);
    default:
        return TokenKind::Name;
    }
}

// True when every byte is ASCII other than a line feed: each then counts one column.
bool plain_ascii(std::string_view bytes) {
    unsigned char seen = 0;
    bool feed = false;
    for (const char c : bytes) {
        seen |= static_cast<unsigned char>(c);
        feed |= c == '\n';
    }
    return seen < 0x80 && !feed;
}

// True when the prefix letter at `p` is followed by a quote, directly or after one more prefix letter: only
// then may a literal start there (the literal scanner has the last word).
bool prefix_then_quote(std::string_view text, std::size_t p) {
    std::size_t q = p + 1;
    if (q < text.size() && is_prefix_letter(static_cast<unsigned char>(text[q])))
        ++q;
    return q < text.size() && (text[q] == '\'' || text[q] == '"');
}

enum class ScanStatus { None, Ok, TooDeep };

struct Scan {
    ScanStatus status = ScanStatus::None;
    std::size_t end = 0; // end of the literal (Ok) or start of the literal nested too deeply (TooDeep)
};

// The results of scans of one text by offset, each with the greatest nesting at which it was found. Inside an
// interpolation (and in a style block) every position may start a literal, and a failed one is retried from
// the next position by each enclosing literal, so unterminated literals nested in one another
// (f"{f"{f"{...) would be scanned again exponentially often, and so would the literals that do end inside
// them. Only the depth check depends on the nesting, so a scan that found a literal, or found none, at one
// nesting gives the same at any smaller one, and the recorded result answers those retries. Scans at the
// outermost nesting are not recorded: each offset is scanned there at most once, so the common literal of
// plain code costs no entry.
struct KnownScan {
    std::size_t nesting = 0; // the greatest nesting at which the scan gave this result
    std::size_t end = 0;     // end of the literal; 0 when none was found
};
using KnownScans = std::unordered_map<std::size_t, KnownScan>;

// Records the result of a scan from `offset` at `nesting`.
void remember_scan(KnownScans& known_scans, std::size_t offset, std::size_t nesting, std::size_t end) {
    if (nesting <= 1)
        return;
    KnownScan& known = known_scans[offset];
    if (known.nesting < nesting)
        known = {nesting, end};
}

// The literal scanner. `nesting` counts the literals around this one (1 for a literal in plain code); a
// literal that would be the (kMaxStringNesting + 1)-th level stops the scan instead of recursing further.
Scan scan_literal(std::string_view text, std::size_t offset, std::size_t nesting, KnownScans& known_scans) {
    const std::size_t n = text.size();
    if (offset >= n)
        return {};
    std::size_t c = offset;
    bool interpolated = false;
    for (int i = 0; i < 2 && c < n && is_prefix_letter(static_cast<unsigned char>(text[c])); ++i, ++c) {
        if (text[c] == 'f' || text[c] == 'F')
            interpolated = true;
    }
    if (c >= n)
        return {};
    const char q = text[c];
    if (q != '\'' && q != '"')
        return {};
    if (nesting > kMaxStringNesting)
        return {ScanStatus::TooDeep, offset};
    if (auto known = known_scans.find(offset);
        known != known_scans.end() && known->second.nesting >= nesting) {
        if (known->second.end == 0)
            return {};
        return {ScanStatus::Ok, known->second.end};
    }
    const std::size_t delim = (n - c >= 3 && text[c + 1] == q && text[c + 2] == q) ? 3 : 1;
    c += delim;
    std::size_t depth = 0;
    while (c < n) {
        if (depth == 0) {
            // Most bytes of a literal are none of its signs: a run of them is passed with one look at each.
            while (c < n && !kLiteralStops[static_cast<unsigned char>(text[c])])
                ++c;
            if (c >= n)
                break;
            const char b = text[c];
            if (b == '\\') {
                if (c + 2 >= n)
                    break; // the backslash or the byte it escapes is the last byte
                c += 2;
                continue;
            }
            if (b == q && n - c >= delim && (delim == 1 || (text[c + 1] == q && text[c + 2] == q))) {
                remember_scan(known_scans, offset, nesting, c + delim);
                return {ScanStatus::Ok, c + delim};
            }
            if (b == '\n' && delim == 1)
                break;
            if (interpolated && b == '{') {
                if (c + 1 < n && text[c + 1] == '{') {
                    c += 2;
                    continue;
                }
                if (c + 1 >= n)
                    break;
                depth = 1;
            }
            ++c;
            continue;
        }
        const char b = text[c];
        if (b == '\\') {
            c += 2;
            continue;
        }
        Scan inner = scan_literal(text, c, nesting + 1, known_scans);
        if (inner.status == ScanStatus::TooDeep)
            return inner;
        if (inner.status == ScanStatus::Ok) {
            c = inner.end;
            continue;
        }
        if (b == '{')
            ++depth;
        if (b == '}')
            --depth;
        ++c;
    }
    // Every way out of the loop above that is not a return is a literal that does not end.
    remember_scan(known_scans, offset, nesting, 0);
    return {};
}

Scan scan_literal(std::string_view text, std::size_t offset) {
    KnownScans known_scans;
    return scan_literal(text, offset, 1, known_scans);
}

} // namespace

std::optional<std::size_t> scan_string_literal(std::string_view text, std::size_t offset) {
    Scan s = scan_literal(text, offset);
    if (s.status == ScanStatus::Ok)
        return s.end;
    return std::nullopt;
}

Loc LocCursor::at(std::size_t offset) {
    offset = std::min(offset, text_.size());
    if (offset < line_start_) {
        offset_ = 0;
        line_ = 1;
        line_start_ = 0;
        column_ = 1;
    } else if (offset < offset_) {
        offset_ = line_start_;
        column_ = 1;
    }
    // A step from one token to the next crosses a few ASCII bytes, one column each: counted in one pass. The
    // first other byte leaves the rest of the step to the general count below.
    for (; offset_ < offset; ++offset_) {
        const auto byte = static_cast<unsigned char>(text_[offset_]);
        if (byte >= 0x80)
            break;
        if (byte == '\n') {
            ++line_;
            line_start_ = offset_ + 1;
            column_ = 1;
        } else {
            ++column_;
        }
    }
    if (offset_ < offset) {
        // Only the bytes up to the offset are searched: a long line costs each call its own stretch, not the
        // rest of the line.
        const std::string_view before = text_.substr(0, offset);
        for (std::size_t feed = before.find('\n', offset_); feed != std::string_view::npos;
             feed = before.find('\n', offset_)) {
            ++line_;
            line_start_ = feed + 1;
            offset_ = line_start_;
            column_ = 1;
        }
        // One UTF-16 unit per character, two for a four-byte sequence (above U+FFFF).
        column_ += util::utf16_length(text_.substr(offset_, offset - offset_));
        offset_ = offset;
    }
    return Loc{static_cast<std::uint32_t>(line_), static_cast<std::uint32_t>(column_),
               static_cast<std::uint32_t>(offset)};
}

void LocCursor::skip_to_line(std::size_t line, std::size_t line_start) {
    if (line_start < offset_)
        return;
    offset_ = line_start;
    line_ = line;
    line_start_ = line_start;
    column_ = 1;
}

Loc offset_to_loc(std::string_view text, std::size_t offset) {
    return LocCursor(text).at(offset);
}

namespace {

// A count with digit groups, as the other limits write theirs ("16,000,000").
std::string token_count_text(std::size_t count) {
    std::string digits = std::to_string(count), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace

Token Lexer::fail(Diagnostic error) {
    error_ = std::move(error);
    offset_ = text_.size();
    return Token{TokenText(), general_loc(offset_), offset_, false, TokenKind::End};
}

Loc Lexer::general_loc(std::size_t offset) {
    // While the columns are exact the general count has not followed the lines: it starts at this one.
    if (columns_exact_)
        locs_.skip_to_line(line_, line_start_);
    return locs_.at(offset);
}

Token Lexer::over_budget(const Token& t) {
    std::string count = token_count_text(max_tokens_);
    return fail(new_diagnostic_owned("E_LIMIT",
                                     language_ == util::MessageLanguage::English
                                         ? fmt::format("More than {} tokens", count)
                                         : fmt::format("词法单元超过 {}", count),
                                     file_, t.loc));
}

[[gnu::always_inline]] inline Token Lexer::word(std::size_t p) {
    const std::string_view text = text_;
    const std::size_t n = text.size();
    std::size_t e = p + 1;
    while (e < n && is_ident_char(static_cast<unsigned char>(text[e])))
        ++e;
    if (e - p == 5 && text.compare(p, 5, "style") == 0 && e < n) {
        std::size_t w = e;
        while (w < n && is_space(static_cast<unsigned char>(text[w])))
            ++w;
        if (w < n && text[w] == '{')
            return style_block(p, w);
    }
    offset_ = e;
    const Loc loc = columns_exact_ ? exact_loc(p) : general_loc(p);
    const std::string_view lexeme(text.data() + p, e - p);
    return Token{TokenText(lexeme), loc, e, false, word_kind(lexeme)};
}

Token Lexer::read() {
    const std::string_view text = text_;
    const std::size_t n = text.size();
    std::size_t p = offset_;
    auto token = [&](std::size_t start, std::size_t end, TokenKind kind) {
        offset_ = end;
        const Loc loc = columns_exact_ ? exact_loc(start) : general_loc(start);
        return Token{TokenText(std::string_view(text.data() + start, end - start)), loc, end, false, kind};
    };
    while (p < n) {
        auto b = static_cast<unsigned char>(text[p]);
        if (b == ' ') {
            // The usual gap between tokens.
            do {
                ++p;
            } while (p < n && text[p] == ' ');
            if (p == n)
                break;
            b = static_cast<unsigned char>(text[p]);
        }
        switch (kTokenStarts[b]) {
        case TokenStart::Space:
            ++p;
            continue;
        case TokenStart::LineFeed:
            // After a literal the line is found by the general count, once; the new line starts exact.
            line_ = columns_exact_ ? line_ + 1 : locs_.at(p + 1).line;
            line_start_ = p + 1;
            column_shift_ = 0;
            columns_exact_ = true;
            ++p;
            continue;
        case TokenStart::Hash: {
            const std::size_t lf = text.find('\n', p);
            p = lf == std::string_view::npos ? n : lf;
            continue;
        }
        case TokenStart::Quote:
        case TokenStart::Prefix: {
            if (kTokenStarts[b] == TokenStart::Prefix && !prefix_then_quote(text, p))
                return word(p);
            Scan s = scan_literal(text, p);
            if (s.status == ScanStatus::Ok) {
                const Loc loc = columns_exact_ ? exact_loc(p) : general_loc(p);
                // A literal may hold characters of several bytes: the columns after it on its line count
                // its UTF-16 units instead of its bytes. One that holds a line feed hands the positions to
                // the general count from the start of this line.
                if (const std::string_view literal = text.substr(p, s.end - p);
                    columns_exact_ && !plain_ascii(literal)) {
                    if (literal.find('\n') == std::string_view::npos) {
                        column_shift_ += literal.size() - util::utf16_length(literal);
                    } else {
                        locs_.skip_to_line(line_, line_start_);
                        columns_exact_ = false;
                    }
                }
                offset_ = s.end;
                return Token{TokenText(text.substr(p, s.end - p)), loc, s.end, true, TokenKind::String};
            }
            if (s.status == ScanStatus::TooDeep) {
                return fail(new_diagnostic_owned(
                    kSyntax, fmt::format("String literal nesting exceeds {}", kMaxStringNesting), file_,
                    general_loc(s.end)));
            }
            // Not a literal after all: a prefix letter starts a name, a quote is unexpected.
            if (kTokenStarts[b] == TokenStart::Prefix)
                return word(p);
            return unexpected(p);
        }
        case TokenStart::Letter:
            return word(p);
        case TokenStart::Dot:
            if (p + 1 >= n || kTokenStarts[static_cast<unsigned char>(text[p + 1])] != TokenStart::Digit)
                return token(p, p + 1, TokenKind::Dot);
            [[fallthrough]];
        case TokenStart::Digit: {
            std::size_t e = p;
            while (e < n && (is_digit(static_cast<unsigned char>(text[e])) || text[e] == '.'))
                ++e;
            if (e < n && (text[e] == 'e' || text[e] == 'E')) {
                ++e;
                if (e < n && (text[e] == '+' || text[e] == '-'))
                    ++e;
                while (e < n && is_digit(static_cast<unsigned char>(text[e])))
                    ++e;
            }
            return token(p, e, TokenKind::Number);
        }
        case TokenStart::Compare:
            if (p + 1 < n && text[p + 1] == '=') {
                const TokenKind kind = b == '<'   ? TokenKind::LessEqual
                                       : b == '=' ? TokenKind::Equal
                                       : b == '>' ? TokenKind::GreaterEqual
                                                  : TokenKind::NotEqual;
                return token(p, p + 2, kind);
            }
            if (b == '!')
                return unexpected(p);
            return token(p, p + 1, kSymbolKinds[b]);
        case TokenStart::Symbol:
            return token(p, p + 1, kSymbolKinds[b]);
        case TokenStart::Other:
            return unexpected(p);
        }
    }
    offset_ = n;
    return Token{TokenText(), general_loc(n), n, false, TokenKind::End};
}

Token Lexer::style_block(std::size_t p, std::size_t w) {
    const std::string_view text = text_;
    const std::size_t n = text.size();
    const Loc style_loc = general_loc(p);
    const std::size_t s = w + 1;
    std::size_t c = s;
    std::size_t depth = 1;
    KnownScans known_scans; // shared by the scans of the block, which may start at every byte
    while (c < n && depth >= 1) {
        // Most bytes of a block start neither a literal nor a comment nor change the depth: a run of them is
        // passed with one look at each.
        auto here = static_cast<unsigned char>(text[c]);
        if (!kStyleStops[here]) {
            do {
                ++c;
            } while (c < n && !kStyleStops[static_cast<unsigned char>(text[c])]);
            if (c == n)
                break;
            here = static_cast<unsigned char>(text[c]);
        }
        const bool may_quote =
            here == '\'' || here == '"' || (is_prefix_letter(here) && prefix_then_quote(text, c));
        if (Scan literal = may_quote ? scan_literal(text, c, 1, known_scans) : Scan{};
            literal.status == ScanStatus::Ok) {
            c = literal.end;
        } else if (here == '/' && text.compare(c, 2, "/*") == 0) {
            const std::size_t close = text.find("*/", c + 2);
            c = close == std::string_view::npos ? n : close + 2;
        } else {
            if (text[c] == '{')
                ++depth;
            if (text[c] == '}')
                --depth;
            ++c;
        }
    }
    if (depth != 0)
        return fail(new_diagnostic(kSyntax, "Unclosed style block", file_, style_loc));
    offset_ = c;
    const Loc inner_loc = general_loc(s);
    columns_exact_ = false;
    return Token{TokenText(text.substr(s, c - 1 - s), true), inner_loc, c, false, TokenKind::StyleBlock};
}

Token Lexer::unexpected(std::size_t p) {
    std::size_t next = p;
    const char32_t cp = util::decode_utf8(text_, next);
    std::string ch;
    util::append_utf8(ch, cp);
    std::string message = fmt::format("Unexpected character {}", ch);
    // Characters that other languages use as operators.
    if (ch == "%")
        message += "; % is not an operator of the language (there is no remainder operator)";
    else if (ch == "^")
        message += "; ^ is not an operator of the language (there is no power operator: write x * x)";
    return fail(new_diagnostic_owned(kSyntax, std::move(message), file_, general_loc(p)));
}

void Lexer::finish() {
    while (!next().is_end()) {
    }
}

void Lexer::read_rest_ahead() {
    // Every token takes at least one byte, so a rest no longer than the budget left cannot pass it.
    if (rest_read_ || error_ || text_.size() - offset_ <= max_tokens_ - std::min(count_, max_tokens_))
        return;
    rest_read_ = true;
    Lexer rest = *this;
    rest.finish();
    if (rest.error_)
        fail(std::move(*rest.error_));
}

Result<std::vector<Token>> tokenize(std::string_view text, std::string_view file) {
    Lexer lexer(text, file);
    std::vector<Token> tokens;
    // Documents have about one token per 2.5 to 4 bytes. The capacity past the tokens is never written, so a
    // generous estimate costs address space only, while a regrowth would copy every token.
    tokens.reserve(text.size() / 2 + 2);
    do {
        tokens.push_back(lexer.next());
    } while (!tokens.back().is_end());
    if (const Diagnostic* error = lexer.error())
        return *error;
    return tokens;
}

bool TokenText::equals_style_text(std::string_view text) const {
    return text.starts_with(kStylePrefix) && text.substr(kStylePrefix.size()) == source();
}

std::string TokenText::str() const {
    std::string out;
    out.reserve(size());
    out += *this;
    return out;
}

std::ostream& operator<<(std::ostream& out, const TokenText& t) {
    if (t.is_style_block())
        out << TokenText::kStylePrefix;
    return out << t.source();
}

Parser::Parser(std::vector<Token> tokens, std::string_view file) : file(file) {
    for (Token& token : tokens) {
        next_slot() = token;
        ++size_;
    }
}

Parser::Parser(Lexer& lexer, std::string_view file) : file(file), lexer_(&lexer) {}

namespace {

// Chunks that parsers left behind, for the next parser on the same thread: many parsers read a few tokens
// each (the document index parses every loop header on its own), and a chunk made for each cost more than
// its parse.
constexpr std::size_t kKeptChunks = 4;

std::vector<std::unique_ptr<Token[]>>& kept_chunks() {
    thread_local std::vector<std::unique_ptr<Token[]>> kept;
    return kept;
}

} // namespace

Parser::~Parser() {
    auto& kept = kept_chunks();
    for (auto* list : {&chunks_, &spare_})
        for (auto& chunk : *list)
            if (kept.size() < kKeptChunks)
                kept.push_back(std::move(chunk));
}

void Parser::add_chunk() const {
    if (spare_.empty()) {
        auto& kept = kept_chunks();
        if (kept.empty()) {
            chunks_.push_back(std::make_unique<Token[]>(kChunkSize));
        } else {
            chunks_.push_back(std::move(kept.back()));
            kept.pop_back();
        }
    } else {
        chunks_.push_back(std::move(spare_.back()));
        spare_.pop_back();
    }
}

const Token& Parser::read_up_to(std::size_t i) const {
    QV_ASSERT(lexer_ != nullptr || size_ > 0, "a token list ends with the end token");
    // Some tokens past the one asked for are read at once: the parser asks for them next.
    const std::size_t wanted = i + 32;
    while (lexer_ != nullptr && !ended_ && size_ <= wanted) {
        // Straight into the chunk, up to its end or the token wanted.
        Token* const chunk = &next_slot();
        const std::size_t room = kChunkSize - ((first_ + size_) & (kChunkSize - 1));
        const std::size_t count = std::min(room, wanted + 1 - size_);
        for (std::size_t k = 0; k < count; ++k) {
            if (size_ == held_tokens_before_read_ahead) [[unlikely]]
                lexer_->read_rest_ahead();
            lexer_->next_into(chunk[k]);
            ++size_;
            if (chunk[k].is_end()) {
                ended_ = true;
                break;
            }
        }
    }
    return i < size_ ? slot(i) : slot(size_ - 1);
}

void Parser::release_consumed() {
    if (lexer_ == nullptr || pos == 0)
        return;
    first_ += pos;
    size_ -= pos;
    pos = 0;
    // Whole chunks before the first kept token go to the spares.
    const std::size_t released = first_ >> kChunkBits;
    if (released > 0) {
        for (std::size_t c = 0; c < released; ++c)
            spare_.push_back(std::move(chunks_[c]));
        chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(released));
        first_ &= kChunkSize - 1;
    }
}

std::size_t Parser::line_count() const {
    if (lexer_ != nullptr) {
        const std::string_view text = lexer_->text();
        std::size_t lines = 1;
        if (text.empty())
            return lines;
        const char* const end = text.data() + text.size();
        for (const char* at = text.data();
             (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))); ++at)
            ++lines;
        return lines;
    }
    return size_ == 0 ? 1 : slot(size_ - 1).loc.line;
}

Status Parser::expect_token(std::string_view expected) {
    const Token& t = current();
    if (token_is(t, expected)) {
        take_token();
        return ok_status();
    }
    if (t.is_end())
        return error_at(t, fmt::format("Expected {}, found end of file", expected));
    return error_at(t, fmt::format("Expected {}, found {}", expected, t.text.str()));
}

Result<std::string> Parser::expect_identifier() {
    const Token& t = current();
    if (!is_word(t.kind))
        return error_at(t, "Expected identifier");
    return std::string(take_token().text.source());
}

Diagnostic Parser::error_at(const Token& token, std::string_view message) const {
    error_at_end = token.is_end();
    return new_diagnostic(kSyntax, message, file, token.loc);
}

Diagnostic Parser::error_at(const Token& token, std::string&& message) const {
    error_at_end = token.is_end();
    return new_diagnostic_owned(kSyntax, std::move(message), file, token.loc);
}

bool unit_word_may_end(std::size_t line, const Token& token) {
    if (token.is_end() || token.loc.line > line)
        return true;
    switch (token.kind) {
    case TokenKind::Equal:
    case TokenKind::NotEqual:
    case TokenKind::LessEqual:
    case TokenKind::GreaterEqual:
    case TokenKind::RightParen:
    case TokenKind::Star:
    case TokenKind::Plus:
    case TokenKind::Comma:
    case TokenKind::Minus:
    case TokenKind::Slash:
    case TokenKind::Less:
    case TokenKind::Greater:
    case TokenKind::RightBracket:
    case TokenKind::RightBrace:
        return true;
    default:
        return false;
    }
}

} // namespace quivane::core
