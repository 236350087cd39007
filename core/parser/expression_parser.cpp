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
#include "core/util/number_text.hpp"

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
    if (s.empty() || (s[0] != '.' && !is_digit(s[0]) && s.size() != 3 && s.size() != 8))
        return std::nullopt; // a name: only "inf", "nan" and "infinity" read as numbers
    static constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    {
        // The common number: at most 15 digits with at most one ".", no exponent. The digits then form an
        // integer below 2^53 and the power of ten is exact, so one division rounds correctly.
        std::uint64_t mantissa = 0;
        std::size_t digits = 0, after_point = 0;
        bool point = false, plain = true;
        for (const char c : s) {
            const auto d = static_cast<unsigned>(c - '0');
            if (d < 10) {
                mantissa = mantissa * 10 + d;
                ++digits;
                after_point += point;
            } else if (c == '.' && !point) {
                point = true;
            } else {
                plain = false;
                break;
            }
        }
        if (plain && digits > 0 && digits <= 15)
            return static_cast<double>(mantissa) / kExactPowers[after_point];
    }
    if (std::optional<double> value = util::exact_short_decimal(s)) // longer plain numbers
        return value;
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

// The binding level of the current token as an infix operator, 0 when it is none.
int infix_level(const Parser& p) {
    switch (p.current().kind) {
    case TokenKind::Or:
        return 1;
    case TokenKind::And:
        return 2;
    case TokenKind::Equal:
    case TokenKind::NotEqual:
    case TokenKind::Less:
    case TokenKind::Greater:
    case TokenKind::LessEqual:
    case TokenKind::GreaterEqual:
    case TokenKind::In:
        return 3;
    case TokenKind::Not:
        return p.peek_is(TokenKind::In) ? 3 : 0;
    case TokenKind::Plus:
    case TokenKind::Minus:
        return 4;
    case TokenKind::Star:
    case TokenKind::Slash:
        return 5;
    default:
        return 0;
    }
}

bool is_unit_word(const Parser& p, const Token& number) {
    const Token& u = p.current();
    if (!is_word(u.kind) || u.loc.line != number.loc.line)
        return false;
    switch (u.kind) {
    case TokenKind::Or:
    case TokenKind::And:
    case TokenKind::Not:
    case TokenKind::Else:
    case TokenKind::Break:
    case TokenKind::Return:
    case TokenKind::Continue:
        return false;
    default:
        break;
    }
    const std::string_view word = u.text.source();
    if (!std::all_of(word.begin(), word.end(), is_ascii_letter))
        return false;
    if (u.kind == TokenKind::In && number.end_offset != u.loc.offset &&
        !unit_word_may_end(number.loc.line, p.peek())) {
        return false;
    }
    return !p.peek_is(TokenKind::Assign);
}

// The interned words of the operators, made once, so that a node takes its operator without a table lookup.
Name operator_name(TokenKind op) {
    static const Name words[] = {
        "or", "and", "==", "!=", "<", ">", "<=", ">=", "in", "not in", "+", "-", "*", "/", "not"};
    enum { Or, And, Eq, Ne, Lt, Gt, Le, Ge, In, NotIn, Plus, Minus, Times, Divide, Not };
    switch (op) {
    case TokenKind::Or:
        return words[Or];
    case TokenKind::And:
        return words[And];
    case TokenKind::Equal:
        return words[Eq];
    case TokenKind::NotEqual:
        return words[Ne];
    case TokenKind::Less:
        return words[Lt];
    case TokenKind::Greater:
        return words[Gt];
    case TokenKind::LessEqual:
        return words[Le];
    case TokenKind::GreaterEqual:
        return words[Ge];
    case TokenKind::In:
        return words[In];
    case TokenKind::Plus:
        return words[Plus];
    case TokenKind::Minus:
        return words[Minus];
    case TokenKind::Star:
        return words[Times];
    case TokenKind::Slash:
        return words[Divide];
    case TokenKind::Not: // prefix "not"; the infix "not in" is asked for by the reader
        return words[Not];
    default:
        QV_ASSERT(false, "an operator token");
        return Name();
    }
}
Name not_in_name() {
    static const Name word = "not in";
    return word;
}

// The reader builds each node in the place where it ends up (the caller's node, a box, a list slot) and
// reports success as a bool with the failure kept aside, so that no node is moved through layers of results.
class ExpressionReader {
public:
    explicit ExpressionReader(Parser& p) : p_(p) {}

    // The failure of the last call that returned false.
    Diagnostic& error() { return error_; }

    // Reads an expression into `out`; `height` receives the number of operations on the longest path of its
    // tree (0 for a literal or a name).
    bool expression(int min_level, std::size_t& height, Expr& out) {
        if (++p_.depth > kMaxExpressionNesting) {
            return fail(p_.error_at(p_.current(),
                                    fmt::format("Expression nesting exceeds {}", kMaxExpressionNesting)));
        }
        const Token& first = p_.take_token();
        if (!primary(first, height, out))
            return false;
        const Loc start = out.loc;
        // Postfix chain: indexes, members and method calls, all positioned at the primary.
        for (;;) {
            const Token& t = p_.current();
            if (t.kind == TokenKind::LeftBracket) {
                p_.take_token();
                std::size_t index_height = 0;
                auto index = make_node<Expr>();
                if (!expression(0, index_height, *index) || !expect("]"))
                    return false;
                if (!grow(height, index_height))
                    return fail(chain_error(t));
                Box<Expr> base = take_base(out);
                set(out, expr::Index{std::move(base), Box<Expr>(std::move(index))}, start);
            } else if (t.kind == TokenKind::Dot) {
                p_.take_token();
                auto name = p_.expect_identifier();
                if (!name.ok())
                    return fail(std::move(name).error());
                if (p_.current_is(TokenKind::LeftParen)) {
                    const Loc open = p_.take_token().loc;
                    std::size_t args_height = 0;
                    std::vector<CallArg> args;
                    if (!call_arguments(args_height, open, args))
                        return false;
                    if (!grow(height, args_height))
                        return fail(chain_error(t));
                    Box<Expr> base = take_base(out);
                    set(out, expr::Method{std::move(base), std::move(name).value(), std::move(args)}, start);
                } else {
                    if (!grow(height, 0))
                        return fail(chain_error(t));
                    Box<Expr> base = take_base(out);
                    set(out, expr::Member{std::move(base), std::move(name).value()}, start);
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
            Name op;
            if (op_token.kind == TokenKind::Not) {
                if (!expect("in"))
                    return false;
                op = not_in_name();
            } else {
                op = operator_name(op_token.kind);
            }
            std::size_t right_height = 0;
            auto right = make_node<Expr>();
            if (op_token.kind == TokenKind::Star && p_.current_is(TokenKind::Star)) {
                Diagnostic error = p_.error_at(p_.current(), "Expected expression, found *");
                error.message +=
                    "; ** is not an operator of the language (there is no power operator: write x * x)";
                return fail(std::move(error));
            }
            if (op_token.kind == TokenKind::Slash && p_.current_is(TokenKind::Slash)) {
                Diagnostic error = p_.error_at(p_.current(), "Expected expression, found /");
                error.message += "; // is not an operator of the language (there is no integer division: / "
                                 "divides, and a comment starts with #)";
                return fail(std::move(error));
            }
            if (!expression(level + 1, right_height, *right))
                return false;
            if (!grow(height, right_height))
                return fail(chain_error(op_token));
            Box<Expr> left = take_base(out);
            set(out, expr::Binary{op, std::move(left), Box<Expr>(std::move(right))}, op_token.loc);
        }
        --p_.depth;
        return true;
    }

    // Whether a token begins an operand: where a closing bracket was expected, such a token on the same line
    // as the item before it most likely follows a comma that was left out.
    static bool begins_operand(const Token& t) {
        switch (t.kind) {
        case TokenKind::Number:
        case TokenKind::String:
        case TokenKind::LeftParen:
        case TokenKind::LeftBracket:
        case TokenKind::True:
        case TokenKind::False:
            return true;
        default:
            return t.kind == TokenKind::Name;
        }
    }

    // Advances past the `closer` of the bracket `opener` written at `open`. A missing closer is reported
    // where the parse stopped, unless that is the end of the text or a line that starts like a new
    // statement (its first token no further right than the statement's own): the bracket was then most
    // likely left open at the end of its line, so the report points at the bracket. Between the items of a
    // `comma_separated` bracket (arguments, a list, a tuple), an operand on the line of the item before it
    // is reported as the missing comma it most likely is.
    bool expect_closer(TokenKind closer, std::string_view opener, Loc open, bool comma_separated) {
        const Token& found = p_.current();
        if (found.kind == closer) {
            p_.take_token();
            return true;
        }
        const Token* before = p_.previous();
        const bool starts_statement_line = before != nullptr && before->loc.line < found.loc.line &&
                                           found.loc.line > open.line &&
                                           found.loc.column <= p_.statement_column;
        const std::string_view closer_text = closer == TokenKind::RightParen ? ")" : "]";
        // After a bare name the likelier slip is a missing "=" (`size 2mm`), which this does not guess.
        if (comma_separated && before != nullptr && before->loc.line == found.loc.line &&
            before->kind != TokenKind::Name && begins_operand(found)) {
            Diagnostic error = p_.expect_token(closer_text).error();
            error.message += fmt::format("; a comma is missing before {}", found.text.source());
            return fail(std::move(error));
        }
        if (!found.is_end() && !starts_statement_line)
            return expect(closer_text);
        Diagnostic error = p_.expect_token(closer_text).error();
        error.message += fmt::format("; the {} here is not closed", opener);
        error.loc = open;
        return fail(std::move(error));
    }

    static constexpr std::size_t kExactArguments = 6;

    bool call_arguments(std::size_t& height, Loc open, std::vector<CallArg>& args) {
        height = 0;
        if (p_.current_is(TokenKind::RightParen)) {
            p_.take_token();
            return true;
        }
        // Most calls and lists have two items or more: room for two from the start spares a regrowth. Past
        // that, a short call grows by one argument at a time, so that its list holds no unused places (a
        // document holds millions of calls of three or five arguments), and a long one by doubling.
        args.reserve(2);
        for (;;) {
            if (args.size() == args.capacity() && args.size() < kExactArguments)
                args.reserve(args.size() + 1);
            CallArg& arg = args.emplace_back();
            if (p_.peek_is(TokenKind::Assign)) {
                if (!is_word(p_.current().kind))
                    return fail(p_.expect_identifier().error());
                arg.name.emplace(p_.take_token().text.source());
                p_.take_token();
            }
            std::size_t h = 0;
            if (!expression(0, h, arg.value))
                return false;
            height = std::max(height, h);
            if (!p_.current_is(TokenKind::Comma))
                break;
            p_.take_token();
            if (p_.current_is(TokenKind::RightParen))
                break;
        }
        return expect_closer(TokenKind::RightParen, "(", open, true);
    }

private:
    bool fail(Diagnostic error) {
        error_ = std::move(error);
        return false;
    }
    // Advances past a token with exactly this text, or fails as Parser::expect_token does.
    bool expect(std::string_view text) {
        if (token_is(p_.current(), text)) {
            p_.take_token();
            return true;
        }
        return fail(p_.expect_token(text).error());
    }
    // Makes `out` a node of `kind` at `loc`.
    template <class Kind> static void set(Expr& out, Kind&& kind, Loc loc) {
        out.kind.template emplace<StoredKind<std::decay_t<Kind>>>(std::forward<Kind>(kind));
        out.loc = loc;
    }
    // Moves the node built so far into a box, to become the chain operand of the node that replaces it.
    static Box<Expr> take_base(Expr& out) { return Box<Expr>(make_node<Expr>(std::move(out))); }

    // The height of a node over a child of height `child`, bounded so that long operator chains (which add
    // no nesting depth while parsing) stay within the memory and work the step limit allows.
    // False when the height passes kMaxExpressionHeight; chain_error() then tells.
    static bool grow(std::size_t& height, std::size_t child) {
        height = std::max(height, child) + 1;
        return height <= kMaxExpressionHeight;
    }
    Diagnostic chain_error(const Token& at) const {
        return p_.error_at(at, fmt::format("Expression chain exceeds {} operations", kMaxExpressionHeight));
    }

    bool primary(const Token& t, std::size_t& height, Expr& out) {
        height = 0;
        switch (t.kind) {
        case TokenKind::String: {
            auto lit = unescape_string_token(t.text.source(), p_.file, t.loc);
            if (!lit.ok())
                return fail(std::move(lit).error());
            set(out, expr::String{std::move(lit->text), lit->raw, lit->interpolated}, t.loc);
            return true;
        }
        case TokenKind::StyleBlock:
            return fail(p_.error_at(t, fmt::format("Expected expression, found {}", t.text.str())));
        case TokenKind::LeftParen:
        case TokenKind::LeftBracket:
            return items(t, height, out);
        case TokenKind::Minus:
        case TokenKind::Not: {
            std::size_t h = 0;
            auto operand = make_node<Expr>();
            if (!expression(kPrefixOperandLevel, h, *operand))
                return false;
            if (!grow(height, h))
                return fail(chain_error(t));
            set(out, expr::Unary{operator_name(t.kind), Box<Expr>(std::move(operand))}, t.loc);
            return true;
        }
        case TokenKind::LeftBrace:
            return dict(t, height, out);
        case TokenKind::True:
        case TokenKind::False:
            set(out, expr::Bool{t.kind == TokenKind::True}, t.loc);
            return true;
        case TokenKind::Number:
            if (auto value = read_float(t.text.source())) {
                number(t, *value, out);
                return true;
            }
            break;
        default:
            if (!is_word(t.kind))
                break;
            // "inf", "nan" and "infinity" in any letter case are numbers, not names.
            if (const std::size_t size = t.text.source().size(); size == 3 || size == 8) {
                if (auto value = read_float(t.text.source())) {
                    number(t, *value, out);
                    return true;
                }
            }
            return name_or_call(t, height, out);
        }
        return fail(p_.error_at(t, fmt::format("Expected expression, found {}", t.text.source())));
    }

    void number(const Token& t, double value, Expr& out) {
        Name unit;
        if (is_unit_word(p_, t))
            unit = Name(p_.take_token().text.source());
        set(out, expr::Number{value, unit}, t.loc);
    }

    // A parenthesised expression, a tuple or a list, after its "(" or "[".
    bool items(const Token& t, std::size_t& height, Expr& out) {
        const bool paren = t.kind == TokenKind::LeftParen;
        const TokenKind closer = paren ? TokenKind::RightParen : TokenKind::RightBracket;
        std::vector<Expr> items;
        bool comma = false;
        std::size_t h = 0;
        if (!p_.current_is(closer)) {
            items.reserve(2);
            if (!expression(0, h, items.emplace_back()))
                return false;
            height = std::max(height, h + 1);
            while (p_.current_is(TokenKind::Comma)) {
                comma = true;
                p_.take_token();
                if (p_.current_is(closer))
                    break;
                if (!expression(0, h, items.emplace_back()))
                    return false;
                height = std::max(height, h + 1);
            }
        }
        // A parenthesised expression is one item; lists and tuples separate theirs with commas.
        if (!expect_closer(closer, paren ? "(" : "[", t.loc, !paren || comma))
            return false;
        if (paren && items.size() == 1 && !comma) {
            // A parenthesised expression keeps its kind but takes the position of the "(".
            out = std::move(items.front());
            out.loc = t.loc;
            height -= 1;
            return true;
        }
        if (std::optional<expr::NumberList> numbers = expr::NumberList::from_items(items, t.loc))
            set(out, std::move(*numbers), t.loc);
        else
            set(out, expr::List{std::move(items)}, t.loc);
        return true;
    }

    // A dictionary after its "{".
    bool dict(const Token& t, std::size_t& height, Expr& out) {
        std::vector<DictEntry> entries;
        if (!p_.current_is(TokenKind::RightBrace)) {
            for (;;) {
                std::size_t hk = 0, hv = 0;
                DictEntry& entry = entries.emplace_back();
                if (!expression(0, hk, entry.key) || !expect(":") || !expression(0, hv, entry.value))
                    return false;
                height = std::max({height, hk + 1, hv + 1});
                if (!p_.current_is(TokenKind::Comma))
                    break;
                p_.take_token();
                if (p_.current_is(TokenKind::RightBrace))
                    break;
            }
        }
        if (!expect("}"))
            return false;
        set(out, expr::Dict{std::move(entries)}, t.loc);
        return true;
    }

    // A name or dotted chain of names, called when "(" follows.
    bool name_or_call(const Token& t, std::size_t& height, Expr& out) {
        NamePath path;
        path.reserve(p_.current_is(TokenKind::Dot) ? 2 : 1);
        path.emplace_back(t.text.source());
        while (p_.current_is(TokenKind::Dot)) {
            p_.take_token();
            if (!is_word(p_.current().kind))
                return fail(p_.expect_identifier().error());
            path.emplace_back(p_.take_token().text.source());
        }
        if (p_.current_is(TokenKind::LeftParen)) {
            const Loc open = p_.take_token().loc;
            std::size_t h = 0;
            std::vector<CallArg> args;
            if (!call_arguments(h, open, args))
                return false;
            height = std::max(height, h + 1);
            set(out, expr::Call{std::move(path), std::move(args)}, t.loc);
            return true;
        }
        set(out, expr::Ref{std::move(path)}, t.loc);
        return true;
    }

    Parser& p_;
    Diagnostic error_;
};

} // namespace

Result<Expr> parse_expression(Parser& parser, int min_level) {
    std::size_t height = 0;
    ExpressionReader reader(parser);
    Expr out;
    if (!reader.expression(min_level, height, out))
        return std::move(reader.error());
    return out;
}

Status parse_expression_into(Parser& parser, Expr& out) {
    std::size_t height = 0;
    ExpressionReader reader(parser);
    if (!reader.expression(0, height, out))
        return std::move(reader.error());
    return ok_status();
}

Result<Expr> parse_expression_text(std::string_view text, std::string_view file) {
    Lexer lexer(text, file);
    Parser parser(lexer, file);
    auto e = parse_expression(parser, 0);
    if (e.ok() && !parser.current().is_end())
        e = parser.error_at(parser.current(), "Unexpected trailing expression");
    // The first mistake of the text is the one reported, as for a whole file: a parse error about a token
    // read cleanly lies before any failure of the tokens, so it stands; a parse error about the end of the
    // tokens, or a text that parsed, gives way to the failure of the tokens, if there is one.
    if (const Diagnostic* error = lexer.error()) {
        if (e.ok() || parser.error_at_end)
            return *error;
    }
    return e;
}

} // namespace quivane::core
