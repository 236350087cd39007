#include "core/parser/lexer.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

constexpr std::string_view kSyntax = "E_SYNTAX";

bool is_space(unsigned char b) {
    return b == 9 || b == 10 || b == 12 || b == 13 || b == 32;
}
bool is_letter(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}
bool is_digit(unsigned char b) {
    return b >= '0' && b <= '9';
}
bool is_ident_start(unsigned char b) {
    return is_letter(b) || b == '_';
}
bool is_ident_char(unsigned char b) {
    return is_ident_start(b) || is_digit(b);
}
bool is_prefix_letter(unsigned char b) {
    return b == 'f' || b == 'F' || b == 'r' || b == 'R';
}
bool is_symbol(unsigned char b) {
    return b != 0 && std::strchr("=<>+-*/.,:(){}[]", b) != nullptr;
}

enum class ScanStatus { None, Ok, TooDeep };

struct Scan {
    ScanStatus status = ScanStatus::None;
    std::size_t end = 0; // end of the literal (Ok) or start of the literal nested too deeply (TooDeep)
};

// The literal scanner. `nesting` counts the literals around this one (1 for a literal in plain code); a
// literal that would be the (kMaxStringNesting + 1)-th level stops the scan instead of recursing further.
Scan scan_literal(std::string_view text, std::size_t offset, std::size_t nesting) {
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
    const std::size_t delim = (n - c >= 3 && text[c + 1] == q && text[c + 2] == q) ? 3 : 1;
    c += delim;
    std::size_t depth = 0;
    while (c < n) {
        const char b = text[c];
        if (depth == 0) {
            if (b == '\\') {
                if (c + 2 >= n)
                    return {}; // the backslash or the byte it escapes is the last byte
                c += 2;
                continue;
            }
            if (b == q && n - c >= delim && (delim == 1 || (text[c + 1] == q && text[c + 2] == q))) {
                return {ScanStatus::Ok, c + delim};
            }
            if (b == '\n' && delim == 1)
                return {};
            if (interpolated && b == '{') {
                if (c + 1 < n && text[c + 1] == '{') {
                    c += 2;
                    continue;
                }
                if (c + 1 >= n)
                    return {};
                depth = 1;
            }
            ++c;
            continue;
        }
        if (b == '\\') {
            c += 2;
            continue;
        }
        Scan inner = scan_literal(text, c, nesting + 1);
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
    return {};
}

} // namespace

std::optional<std::size_t> scan_string_literal(std::string_view text, std::size_t offset) {
    Scan s = scan_literal(text, offset, 1);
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
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    for (std::size_t i = offset_; i < offset; ++i) {
        const unsigned char b = bytes[i];
        if (b == '\n') {
            ++line_;
            line_start_ = i + 1;
            column_ = 1;
        } else if ((b & 0xC0) != 0x80) {
            // One UTF-16 unit per character, two for a four-byte sequence (above U+FFFF).
            column_ += b >= 0xF0 ? 2 : 1;
        }
    }
    offset_ = offset;
    return Loc{line_, column_, offset};
}

Loc offset_to_loc(std::string_view text, std::size_t offset) {
    return LocCursor(text).at(offset);
}

Result<std::vector<Token>> tokenize(std::string_view text, std::string_view file) {
    std::vector<Token> tokens;
    tokens.reserve(text.size() / 3 + 1); // documents have about one token per 3 to 4 bytes
    LocCursor locs(text);
    const std::size_t n = text.size();
    std::size_t p = 0;
    auto emit = [&](std::size_t start, std::size_t end, bool is_string) {
        tokens.push_back(Token{std::string(text.substr(start, end - start)), locs.at(start), end, is_string});
    };
    while (p < n) {
        const auto b = static_cast<unsigned char>(text[p]);
        if (is_space(b)) {
            ++p;
            continue;
        }
        if (b == '#') {
            const std::size_t lf = text.find('\n', p);
            p = lf == std::string_view::npos ? n : lf;
            continue;
        }
        if (is_prefix_letter(b) || b == '\'' || b == '"') {
            Scan s = scan_literal(text, p, 1);
            if (s.status == ScanStatus::Ok) {
                emit(p, s.end, true);
                p = s.end;
                continue;
            }
            if (s.status == ScanStatus::TooDeep) {
                return new_diagnostic_owned(
                    kSyntax, fmt::format("String literal nesting exceeds {}", kMaxStringNesting), file,
                    locs.at(s.end));
            }
        }
        if (is_ident_start(b)) {
            std::size_t e = p + 1;
            while (e < n && is_ident_char(static_cast<unsigned char>(text[e])))
                ++e;
            if (e - p == 5 && text.compare(p, 5, "style") == 0 && e < n) {
                std::size_t w = e;
                while (w < n && is_space(static_cast<unsigned char>(text[w])))
                    ++w;
                if (w < n && text[w] == '{') {
                    const Loc style_loc = locs.at(p);
                    const std::size_t s = w + 1;
                    std::size_t c = s;
                    std::size_t depth = 1;
                    while (c < n && depth >= 1) {
                        if (auto end = scan_string_literal(text, c)) {
                            c = *end;
                        } else if (text.compare(c, 2, "/*") == 0) {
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
                        return new_diagnostic(kSyntax, "Unclosed style block", file, style_loc);
                    std::string inner = "@style";
                    inner.append(text.substr(s, c - 1 - s));
                    tokens.push_back(Token{std::move(inner), locs.at(s), c, false});
                    p = c;
                    continue;
                }
            }
            emit(p, e, false);
            p = e;
            continue;
        }
        if (is_digit(b) || (b == '.' && p + 1 < n && is_digit(static_cast<unsigned char>(text[p + 1])))) {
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
            emit(p, e, false);
            p = e;
            continue;
        }
        if ((b == '<' || b == '=' || b == '>' || b == '!') && p + 1 < n && text[p + 1] == '=') {
            emit(p, p + 2, false);
            p += 2;
            continue;
        }
        if (is_symbol(b)) {
            emit(p, p + 1, false);
            ++p;
            continue;
        }
        std::size_t next = p;
        const char32_t cp = util::decode_utf8(text, next);
        std::string ch;
        util::append_utf8(ch, cp);
        return new_diagnostic_owned(kSyntax, fmt::format("Unexpected character {}", ch), file, locs.at(p));
    }
    tokens.push_back(Token{std::string(), locs.at(n), n, false});
    return tokens;
}

const Token& Parser::peek(std::size_t ahead) const {
    return tokens[std::min(pos + ahead, tokens.size() - 1)];
}

const Token& Parser::take_token() {
    const Token& t = tokens[pos];
    if (pos + 1 < tokens.size())
        ++pos;
    return t;
}

Status Parser::expect_token(std::string_view expected) {
    const Token& t = current();
    if (!t.is_string && t.text == expected) {
        take_token();
        return ok_status();
    }
    return error_at(t, fmt::format("Expected {}, found {}", expected, t.text));
}

Result<std::string> Parser::expect_identifier() {
    const Token& t = current();
    if (t.is_string || t.text.empty() || !is_ident_start(static_cast<unsigned char>(t.text[0]))) {
        return error_at(t, "Expected identifier");
    }
    return std::string(take_token().text);
}

Diagnostic Parser::error_at(const Token& token, std::string_view message) const {
    return new_diagnostic(kSyntax, message, file, token.loc);
}

Diagnostic Parser::error_at(const Token& token, std::string&& message) const {
    return new_diagnostic_owned(kSyntax, std::move(message), file, token.loc);
}

bool unit_word_may_end(std::size_t line, const Token& token) {
    if (token.is_end() || token.loc.line > line)
        return true;
    if (token.is_string)
        return false;
    static constexpr std::string_view enders[] = {"==", "!=", "<=", ">=", ")", "*", "+",
                                                  ",",  "-",  "/",  "<",  ">", "]", "}"};
    return std::find(std::begin(enders), std::end(enders), token.text) != std::end(enders);
}

} // namespace quivane::core
