// Expressions: precedence climbing over a recursive-descent primary parser, with the unit-word rule for
// numbers and the nesting limits that keep the parser, the evaluator and the tree's destructor within the
// stack.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "core/parser/parser.hpp"
#include "core/util/ascii.hpp"

namespace quivane::core {

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal floating-point reader: digits with at most one ".", at least one digit, an optional exponent
// with at least one digit; or inf, infinity, nan in any letter case.
std::optional<double> read_float(std::string_view s) {
    if (util::equals_ignoring_ascii_case(s, "inf") || util::equals_ignoring_ascii_case(s, "infinity")) {
        return std::numeric_limits<double>::infinity();
    }
    if (util::equals_ignoring_ascii_case(s, "nan")) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Shape check, noting the decimal exponent of the first significant digit so that a value out of the
    // double range can be told apart as an overflow (infinity) or an underflow (zero).
    std::size_t i = 0;
    std::size_t digits = 0;
    bool point = false;
    bool significant = false;
    long long magnitude = 0; // decimal exponent of the first non-zero digit
    long long integer_digits_from_first = 0;
    long long fraction_position = 0;
    std::uint64_t mantissa = 0;      // the significant digits as an integer, while they fit
    std::size_t mantissa_digits = 0; // digits from the first non-zero one on
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!is_digit(c)) {
            break;
        }
        ++digits;
        if (point) {
            ++fraction_position;
        }
        if (!significant && c != '0') {
            significant = true;
            magnitude = point ? -fraction_position : 0;
        }
        if (significant && !point) {
            magnitude = integer_digits_from_first++;
        }
        if (significant && ++mantissa_digits <= 19) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
        }
    }
    if (digits == 0) {
        return std::nullopt;
    }
    long long exponent = 0;
    if (i < s.size()) {
        if (s[i] != 'e' && s[i] != 'E') {
            return std::nullopt;
        }
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negative = s[i++] == '-';
        }
        if (i >= s.size()) {
            return std::nullopt;
        }
        for (; i < s.size(); ++i) {
            if (!is_digit(s[i])) {
                return std::nullopt;
            }
            if (exponent < 1'000'000'000) {
                exponent = exponent * 10 + (s[i] - '0');
            }
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    // Most numbers of a document have few digits and a small exponent: the digits then form an integer below
    // 2^53 and the power of ten is exact too, so one division or multiplication rounds the exact value
    // correctly, as from_chars would.
    static constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (mantissa_digits <= 15) {
        const long long power = exponent - fraction_position;
        if (power >= -22 && power <= 22) {
            const auto m = static_cast<double>(mantissa);
            return power >= 0 ? m * kExactPowers[power] : m / kExactPowers[-power];
        }
    }
    // from_chars does not take a leading "."; prefix a zero in that case.
    std::string padded;
    std::string_view text = s;
    if (s.front() == '.') {
        padded = "0";
        padded.append(s);
        text = padded;
    }
    double value = 0.0;
    auto [ptr, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        return significant && magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

int infix_level(const Parser& p) {
    const Token& t = p.current();
    if (t.is_string || t.is_style_block())
        return 0;
    const std::string_view s = t.text.source();
    if (s.empty() || s.size() > 3)
        return 0;
    if (s.size() == 1) {
        switch (s[0]) {
        case '<':
        case '>':
            return 3;
        case '+':
        case '-':
            return 4;
        case '*':
        case '/':
            return 5;
        default:
            return 0;
        }
    }
    if (s.size() == 2) {
        if (s[1] == '=')
            return (s[0] == '=' || s[0] == '!' || s[0] == '<' || s[0] == '>') ? 3 : 0;
        if (token_is(t, "or"))
            return 1;
        if (token_is(t, "in"))
            return 3;
        return 0;
    }
    if (token_is(t, "and"))
        return 2;
    if (token_is(t, "not") && token_is(p.peek(), "in"))
        return 3;
    return 0;
}

bool is_unit_word(const Parser& p, const Token& number) {
    const Token& u = p.current();
    if (u.is_string || u.is_style_block() || u.is_end() || u.loc.line != number.loc.line)
        return false;
    const std::string_view word = u.text.source();
    if (!std::all_of(word.begin(), word.end(), is_ascii_letter))
        return false;
    static constexpr std::string_view excluded[] = {"or",    "and",    "not",     "else",
                                                    "break", "return", "continue"};
    if (std::find(std::begin(excluded), std::end(excluded), word) != std::end(excluded))
        return false;
    if (token_is(u, "in") && number.end_offset != u.loc.offset &&
        !unit_word_may_end(number.loc.line, p.peek())) {
        return false;
    }
    return !token_is(p.peek(), "=");
}

class ExpressionReader {
public:
    explicit ExpressionReader(Parser& p) : p_(p) {}

    // Reads an expression; `height` receives the number of operations on the longest path of its tree (0
    // for a literal or a name).
    Result<Expr> expression(int min_level, std::size_t& height) {
        if (++p_.depth > kMaxExpressionNesting) {
            return p_.error_at(p_.current(),
                               fmt::format("Expression nesting exceeds {}", kMaxExpressionNesting));
        }
        const Token& first = p_.take_token();
        QV_TRY_ASSIGN(Expr current, primary(first, height));
        const Loc start = current.loc;
        // Postfix chain: indexes, members and method calls, all positioned at the primary.
        for (;;) {
            const Token& t = p_.current();
            if (token_is(t, "[")) {
                p_.take_token();
                std::size_t index_height = 0;
                QV_TRY_ASSIGN(Expr index, expression(0, index_height));
                QV_TRY(p_.expect_token("]"));
                if (!grow(height, index_height))
                    return chain_error(t);
                current = Expr{expr::Index{std::move(current), std::move(index)}, start};
            } else if (token_is(t, ".")) {
                p_.take_token();
                QV_TRY_ASSIGN(std::string name, p_.expect_identifier());
                if (token_is(p_.current(), "(")) {
                    const Loc open = p_.take_token().loc;
                    std::size_t args_height = 0;
                    QV_TRY_ASSIGN(auto args, call_arguments(args_height, open));
                    if (!grow(height, args_height))
                        return chain_error(t);
                    current = Expr{expr::Method{std::move(current), std::move(name), std::move(args)}, start};
                } else {
                    if (!grow(height, 0))
                        return chain_error(t);
                    current = Expr{expr::Member{std::move(current), std::move(name)}, start};
                }
            } else {
                break;
            }
        }
        // Infix operators, left-associative.
        for (;;) {
            const int level = infix_level(p_);
            if (level == 0 || level < min_level)
                break;
            const Token& op_token = p_.take_token();
            std::string op;
            if (token_is(op_token, "not")) {
                QV_TRY(p_.expect_token("in"));
                op = "not in";
            } else {
                op = op_token.text.source(); // infix_level excludes strings and style blocks
            }
            std::size_t right_height = 0;
            QV_TRY_ASSIGN(Expr right, expression(level + 1, right_height));
            if (!grow(height, right_height))
                return chain_error(op_token);
            current = Expr{expr::Binary{std::move(op), std::move(current), std::move(right)}, op_token.loc};
        }
        --p_.depth;
        return current;
    }

    // Advances past the `closer` of the bracket `opener` written at `open`. A missing closer is reported
    // where the parse stopped, unless that is the end of the text or a line that starts like a new
    // statement (its first token no further right than the statement's own): the bracket was then most
    // likely left open at the end of its line, so the report points at the bracket.
    Status expect_closer(std::string_view closer, std::string_view opener, Loc open) {
        const Token& found = p_.current();
        if (token_is(found, closer)) {
            p_.take_token();
            return ok_status();
        }
        const Token* before = p_.previous();
        const bool starts_statement_line = before != nullptr && before->loc.line < found.loc.line &&
                                           found.loc.line > open.line &&
                                           found.loc.column <= p_.statement_column;
        if (!found.is_end() && !starts_statement_line)
            return p_.expect_token(closer);
        Diagnostic error = p_.expect_token(closer).error();
        error.message += fmt::format("; the {} here is not closed", opener);
        error.loc = open;
        return error;
    }

    Result<std::vector<CallArg>> call_arguments(std::size_t& height, Loc open) {
        std::vector<CallArg> args;
        height = 0;
        if (token_is(p_.current(), ")")) {
            p_.take_token();
            return args;
        }
        for (;;) {
            std::optional<std::string> name;
            if (token_is(p_.peek(), "=")) {
                QV_TRY_ASSIGN(name, p_.expect_identifier());
                p_.take_token();
            }
            std::size_t h = 0;
            QV_TRY_ASSIGN(Expr value, expression(0, h));
            height = std::max(height, h);
            args.push_back(CallArg{std::move(name), std::move(value)});
            if (!token_is(p_.current(), ","))
                break;
            p_.take_token();
            if (token_is(p_.current(), ")"))
                break;
        }
        QV_TRY(expect_closer(")", "(", open));
        return args;
    }

private:
    // The height of a node over a child of height `child`, bounded so that long operator chains (which add
    // no nesting depth while parsing) stay within the memory and work the step limit allows.
    // False when the height passes kMaxExpressionHeight; chain_error() then tells. (Not a Status: building
    // the success value of one costs more than this check on the path of every operator.)
    static bool grow(std::size_t& height, std::size_t child) {
        height = std::max(height, child) + 1;
        return height <= kMaxExpressionHeight;
    }
    Diagnostic chain_error(const Token& at) const {
        return p_.error_at(at, fmt::format("Expression chain exceeds {} operations", kMaxExpressionHeight));
    }

    Result<Expr> primary(const Token& t, std::size_t& height) {
        height = 0;
        if (t.is_string) {
            QV_TRY_ASSIGN(StringLiteral lit, unescape_string_token(t.text.source(), p_.file, t.loc));
            return Expr{expr::String{std::move(lit.text), lit.raw, lit.interpolated}, t.loc};
        }
        if (t.is_style_block())
            return p_.error_at(t, fmt::format("Expected expression, found {}", t.text.str()));
        const std::string_view s = t.text.source();
        if (token_is(t, "(") || token_is(t, "[")) {
            const std::string_view closer = token_is(t, "(") ? ")" : "]";
            std::vector<Expr> items;
            bool comma = false;
            std::size_t h = 0;
            if (!token_is(p_.current(), closer)) {
                QV_TRY_ASSIGN(Expr first, expression(0, h));
                height = std::max(height, h + 1);
                items.push_back(std::move(first));
                while (token_is(p_.current(), ",")) {
                    comma = true;
                    p_.take_token();
                    if (token_is(p_.current(), closer))
                        break;
                    QV_TRY_ASSIGN(Expr item, expression(0, h));
                    height = std::max(height, h + 1);
                    items.push_back(std::move(item));
                }
            }
            QV_TRY(expect_closer(closer, token_is(t, "(") ? "(" : "[", t.loc));
            if (token_is(t, "(") && items.size() == 1 && !comma) {
                // A parenthesised expression keeps its kind but takes the position of the "(".
                Expr inner = std::move(items.front());
                inner.loc = t.loc;
                height -= 1;
                return inner;
            }
            return Expr{expr::List{std::move(items)}, t.loc};
        }
        if (token_is(t, "-") || token_is(t, "not")) {
            std::size_t h = 0;
            QV_TRY_ASSIGN(Expr operand, expression(kPrefixOperandLevel, h));
            if (!grow(height, h))
                return chain_error(t);
            return Expr{expr::Unary{std::string(s), std::move(operand)}, t.loc};
        }
        if (token_is(t, "{")) {
            std::vector<DictEntry> entries;
            if (!token_is(p_.current(), "}")) {
                for (;;) {
                    std::size_t hk = 0, hv = 0;
                    QV_TRY_ASSIGN(Expr key, expression(0, hk));
                    QV_TRY(p_.expect_token(":"));
                    QV_TRY_ASSIGN(Expr value, expression(0, hv));
                    height = std::max({height, hk + 1, hv + 1});
                    entries.push_back(DictEntry{std::move(key), std::move(value)});
                    if (!token_is(p_.current(), ","))
                        break;
                    p_.take_token();
                    if (token_is(p_.current(), "}"))
                        break;
                }
            }
            QV_TRY(p_.expect_token("}"));
            return Expr{expr::Dict{std::move(entries)}, t.loc};
        }
        if (token_is(t, "true") || token_is(t, "false"))
            return Expr{expr::Bool{token_is(t, "true")}, t.loc};
        if (!s.empty()) {
            if (auto value = read_float(s)) {
                std::string unit;
                if (is_unit_word(p_, t))
                    unit = p_.take_token().text.source();
                return Expr{expr::Number{*value, std::move(unit)}, t.loc};
            }
        }
        if (!s.empty() && (is_ascii_letter(s[0]) || s[0] == '_')) {
            std::vector<std::string> path;
            path.emplace_back(s);
            while (token_is(p_.current(), ".")) {
                p_.take_token();
                QV_TRY_ASSIGN(std::string name, p_.expect_identifier());
                path.push_back(std::move(name));
            }
            if (token_is(p_.current(), "(")) {
                const Loc open = p_.take_token().loc;
                std::size_t h = 0;
                QV_TRY_ASSIGN(auto args, call_arguments(h, open));
                height = std::max(height, h + 1);
                return Expr{expr::Call{std::move(path), std::move(args)}, t.loc};
            }
            return Expr{expr::Ref{std::move(path)}, t.loc};
        }
        return p_.error_at(t, fmt::format("Expected expression, found {}", s));
    }

    Parser& p_;
};

} // namespace

Result<Expr> parse_expression(Parser& parser, int min_level) {
    std::size_t height = 0;
    return ExpressionReader(parser).expression(min_level, height);
}

Result<Expr> parse_expression_text(std::string_view text, std::string_view file) {
    Lexer lexer(text, file);
    Parser parser(lexer, file);
    auto e = parse_expression(parser, 0);
    if (e.ok() && !parser.current().is_end())
        e = parser.error_at(parser.current(), "Unexpected trailing expression");
    // A text that fails to split into tokens reports that failure whatever the parse found before it.
    if (!e.ok())
        lexer.finish();
    if (const Diagnostic* error = lexer.error())
        return *error;
    return e;
}

} // namespace quivane::core
