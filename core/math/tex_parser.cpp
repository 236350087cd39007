// The TeX math parser: a lexer over the source, a macro expander over the built-in macro table (capped),
// and a recursive-descent parser into MathNode trees, with fonts and atom classes resolved from the symbol
// table as the symbols are read.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/math/tex_engine.hpp"
#include "core/math/tex_nodes.hpp"
#include "core/math/tex_tables.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core::math {

namespace {

constexpr int kMaxDepth = 100;

struct Token {
    std::string
        text; // a control sequence with its backslash, one character, " " for white space, or "" (end)
    std::size_t pos = 0;
};

struct Failure {
    std::string message;
};

[[noreturn]] void fail(std::string message) {
    throw Failure{std::move(message)};
}

class Lexer {
public:
    explicit Lexer(std::string_view source) : src_(source) {}

    Token next() {
        while (pos_ < src_.size() && src_[pos_] == '%') { // a comment runs to the end of its line
            while (pos_ < src_.size() && src_[pos_] != '\n')
                ++pos_;
        }
        Token t{"", pos_};
        if (pos_ >= src_.size())
            return t;
        char c = src_[pos_];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            while (pos_ < src_.size() &&
                   (src_[pos_] == ' ' || src_[pos_] == '\t' || src_[pos_] == '\n' || src_[pos_] == '\r'))
                ++pos_;
            t.text = " ";
            return t;
        }
        if (c == '\\') {
            std::size_t start = pos_++;
            if (pos_ >= src_.size())
                fail("Unexpected end of input after '\\'");
            if (std::isalpha(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '@') {
                while (pos_ < src_.size() &&
                       (std::isalpha(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '@'))
                    ++pos_;
                t.text = std::string(src_.substr(start, pos_ - start));
                while (pos_ < src_.size() &&
                       (src_[pos_] == ' ' || src_[pos_] == '\t' || src_[pos_] == '\n' || src_[pos_] == '\r'))
                    ++pos_;
                return t;
            }
            std::size_t p = pos_;
            util::decode_utf8(src_, p);
            t.text = std::string(src_.substr(start, p - start));
            pos_ = p;
            return t;
        }
        std::size_t p = pos_;
        util::decode_utf8(src_, p);
        t.text = std::string(src_.substr(pos_, p - pos_));
        pos_ = p;
        return t;
    }

private:
    std::string_view src_;
    std::size_t pos_ = 0;
};

const MacroEntry* find_macro(std::string_view name) {
    auto table = macro_table();
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const MacroEntry& e, std::string_view n) { return e.name < n; });
    return it != table.end() && it->name == name ? &*it : nullptr;
}

const SymbolEntry* find_symbol(bool text_mode, std::string_view name) {
    auto table = symbol_table();
    auto it = std::lower_bound(table.begin(), table.end(), std::pair{text_mode, name},
                               [](const SymbolEntry& e, const std::pair<bool, std::string_view>& k) {
                                   return std::pair{e.text_mode, e.name} < k;
                               });
    return it != table.end() && it->text_mode == text_mode && it->name == name ? &*it : nullptr;
}

// Our own meaning for some commands whose built-in definition needs machinery the engine leaves out.
const std::map<std::string, std::string, std::less<>>& own_macros() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"\\cdots", "\\@cdots"},
        {"\\dots", "\\ldots"},
        {"\\neq", "\\mathrel{\\not=}"},
        {"\\ne", "\\mathrel{\\not=}"},
        {"\\notin", "\\mathrel{\\not\\in}"},
        {"\\quad", "\\hskip1em"},
        {"\\qquad", "\\hskip2em"},
        {"\\dfrac", "\\genfrac{0}"},
        {"\\tfrac", "\\genfrac{2}"},
        {"\\dbinom", "\\genbinom{0}"},
        {"\\tbinom", "\\genbinom{2}"},
        {"\\bm", "\\boldsymbol"},
        {"\\iff", "\\;\\Longleftrightarrow\\;"},
        {"\\implies", "\\;\\Longrightarrow\\;"},
        {"\\impliedby", "\\;\\Longleftarrow\\;"},
    };
    return table;
}

// Commands the parser itself implements; a macro of the same name is not expanded.
bool is_function(std::string_view name);

struct ArgSpec {
    int count = 0;
};

// The token source: tokens pushed back first, then the lexer; expands macros on request.
class Gullet {
public:
    explicit Gullet(std::string_view source) : lexer_(source) {}

    Token next_raw() {
        if (!stack_.empty()) {
            Token t = std::move(stack_.back());
            stack_.pop_back();
            return t;
        }
        return lexer_.next();
    }
    void push(Token t) { stack_.push_back(std::move(t)); }
    void push_all(const std::vector<Token>& tokens) {
        for (auto it = tokens.rbegin(); it != tokens.rend(); ++it)
            stack_.push_back(*it);
    }

    // The next token after expanding macros at the front.
    Token next() {
        for (;;) {
            Token t = next_raw();
            if (t.text.size() < 2 || t.text[0] != '\\' || is_function(t.text)) {
                if (t.text.size() > 1 && t.text[0] != '\\' && !is_function(t.text)) {
                    // A character with a built-in macro (such as ≠).
                    if (const MacroEntry* m = find_macro(t.text);
                        m != nullptr && !find_symbol(false, t.text)) {
                        expand(t, m->body);
                        continue;
                    }
                }
                return t;
            }
            auto own = own_macros().find(t.text);
            if (own != own_macros().end()) {
                expand(t, own->second);
                continue;
            }
            if (find_symbol(false, t.text) || find_symbol(true, t.text))
                return t;
            if (const MacroEntry* m = find_macro(t.text)) {
                expand(t, m->body);
                continue;
            }
            return t;
        }
    }

    Token peek() {
        Token t = next();
        push(t);
        return t;
    }

    // One argument as tokens: a balanced group without its braces, or a single token.
    std::vector<Token> argument_tokens() {
        Token t = next_raw();
        while (t.text == " ")
            t = next_raw();
        if (t.text.empty())
            fail("Expected an argument at end of input");
        if (t.text != "{")
            return {t};
        std::vector<Token> out;
        int depth = 1;
        for (;;) {
            Token u = next_raw();
            if (u.text.empty())
                fail("Missing '}' at end of input");
            if (u.text == "{")
                ++depth;
            else if (u.text == "}" && --depth == 0)
                return out;
            out.push_back(std::move(u));
        }
    }

    int expansions = 0;

private:
    void expand(const Token& at, std::string_view body) {
        if (++expansions > kMaxExpansions)
            fail(fmt::format("Too many macro expansions (more than {})", kMaxExpansions));
        int params = 0;
        for (std::size_t i = 0; i + 1 < body.size(); ++i)
            if (body[i] == '#' && body[i + 1] >= '1' && body[i + 1] <= '9')
                params = std::max(params, body[i + 1] - '0');
        std::vector<std::vector<Token>> args;
        for (int i = 0; i < params; ++i)
            args.push_back(argument_tokens());
        std::vector<Token> out;
        Lexer lex(body);
        for (;;) {
            Token t = lex.next();
            if (t.text.empty())
                break;
            t.pos = at.pos;
            if (t.text == "#") {
                Token n = lex.next();
                if (n.text.size() == 1 && n.text[0] >= '1' && n.text[0] <= '9') {
                    const auto& arg = args[static_cast<std::size_t>(n.text[0] - '1')];
                    out.insert(out.end(), arg.begin(), arg.end());
                    continue;
                }
                if (n.text == "#") {
                    out.push_back(n);
                    continue;
                }
                out.push_back(t);
                if (!n.text.empty())
                    out.push_back(n);
                continue;
            }
            out.push_back(std::move(t));
        }
        if (out.size() > 20000 || stack_.size() > 200000)
            fail("Macro expansion too large");
        push_all(out);
    }

    Lexer lexer_;
    std::vector<Token> stack_;
};

const std::set<std::string, std::less<>>& function_names() {
    static const std::set<std::string, std::less<>> names = {"\\frac",
                                                             "\\genfrac",
                                                             "\\genbinom",
                                                             "\\binom",
                                                             "\\over",
                                                             "\\choose",
                                                             "\\atop",
                                                             "\\sqrt",
                                                             "\\left",
                                                             "\\right",
                                                             "\\middle",
                                                             "\\big",
                                                             "\\Big",
                                                             "\\bigg",
                                                             "\\Bigg",
                                                             "\\bigl",
                                                             "\\Bigl",
                                                             "\\biggl",
                                                             "\\Biggl",
                                                             "\\bigr",
                                                             "\\Bigr",
                                                             "\\biggr",
                                                             "\\Biggr",
                                                             "\\bigm",
                                                             "\\Bigm",
                                                             "\\biggm",
                                                             "\\Biggm",
                                                             "\\limits",
                                                             "\\nolimits",
                                                             "\\mathrm",
                                                             "\\mathbf",
                                                             "\\mathit",
                                                             "\\mathsf",
                                                             "\\mathtt",
                                                             "\\mathcal",
                                                             "\\mathbb",
                                                             "\\mathfrak",
                                                             "\\mathscr",
                                                             "\\mathnormal",
                                                             "\\boldsymbol",
                                                             "\\text",
                                                             "\\textrm",
                                                             "\\textbf",
                                                             "\\textit",
                                                             "\\textsf",
                                                             "\\texttt",
                                                             "\\textnormal",
                                                             "\\mbox",
                                                             "\\hbox",
                                                             "\\color",
                                                             "\\textcolor",
                                                             "\\displaystyle",
                                                             "\\textstyle",
                                                             "\\scriptstyle",
                                                             "\\scriptscriptstyle",
                                                             "\\hskip",
                                                             "\\kern",
                                                             "\\mkern",
                                                             "\\mskip",
                                                             "\\hspace",
                                                             "\\tmspace",
                                                             "\\operatorname",
                                                             "\\operatornamewithlimits",
                                                             "\\mathchoice",
                                                             "\\mathop",
                                                             "\\mathbin",
                                                             "\\mathrel",
                                                             "\\mathopen",
                                                             "\\mathclose",
                                                             "\\mathpunct",
                                                             "\\mathinner",
                                                             "\\mathord",
                                                             "\\relax",
                                                             "\\nobreak",
                                                             "\\allowbreak",
                                                             "\\DOTSB",
                                                             "\\DOTSI",
                                                             "\\DOTSX",
                                                             "\\html@mathml",
                                                             "\\TextOrMath",
                                                             "\\not",
                                                             "\\phantom",
                                                             "\\hphantom",
                                                             "\\vphantom",
                                                             "\\overline",
                                                             "\\underline",
                                                             "\\widehat",
                                                             "\\widetilde",
                                                             "\\sin",
                                                             "\\cos",
                                                             "\\tan",
                                                             "\\cot",
                                                             "\\sec",
                                                             "\\csc",
                                                             "\\arcsin",
                                                             "\\arccos",
                                                             "\\arctan",
                                                             "\\sinh",
                                                             "\\cosh",
                                                             "\\tanh",
                                                             "\\coth",
                                                             "\\log",
                                                             "\\ln",
                                                             "\\lg",
                                                             "\\exp",
                                                             "\\arg",
                                                             "\\deg",
                                                             "\\dim",
                                                             "\\hom",
                                                             "\\ker",
                                                             "\\lim",
                                                             "\\liminf",
                                                             "\\limsup",
                                                             "\\max",
                                                             "\\min",
                                                             "\\sup",
                                                             "\\inf",
                                                             "\\det",
                                                             "\\gcd",
                                                             "\\Pr",
                                                             "\\mod",
                                                             "\\bmod",
                                                             "\\pmod",
                                                             "\\@ifstar",
                                                             "\\cr",
                                                             "\\\\",
                                                             "\\nonumber",
                                                             "\\notag",
                                                             "\\mathstrut",
                                                             "\\rule"};
    return names;
}

bool is_function(std::string_view name) {
    return function_names().contains(name);
}

const std::map<std::string, std::string, std::less<>>& math_fonts() {
    static const std::map<std::string, std::string, std::less<>> fonts = {
        {"\\mathrm", "Main-Regular"},
        {"\\mathbf", "Main-Bold"},
        {"\\mathit", "Main-Italic"},
        {"\\mathsf", "SansSerif-Regular"},
        {"\\mathtt", "Typewriter-Regular"},
        {"\\mathcal", "Caligraphic-Regular"},
        {"\\mathbb", "AMS-Regular"},
        {"\\mathfrak", "Fraktur-Regular"},
        {"\\mathscr", "Script-Regular"},
        {"\\mathnormal", "Math-Italic"},
        {"\\boldsymbol", "boldsymbol"},
        {"\\textrm", "Main-Regular"},
        {"\\textbf", "Main-Bold"},
        {"\\textit", "Main-Italic"},
        {"\\textsf", "SansSerif-Regular"},
        {"\\texttt", "Typewriter-Regular"},
        {"\\text", ""},
        {"\\textnormal", ""},
        {"\\mbox", ""},
        {"\\hbox", ""},
    };
    return fonts;
}

} // namespace

bool font_has_char(std::string_view font, char32_t cp);

namespace {

struct Mode {
    bool text = false;
    std::string font; // empty: the default font of each symbol
};

class Parser {
public:
    explicit Parser(std::string_view source) : g_(source) {}

    NodeList parse_all() {
        NodeList out = parse_expression("", 0);
        Token t = g_.next();
        if (!t.text.empty())
            fail(fmt::format("Unexpected '{}' at position {}", t.text, t.pos + 1));
        return out;
    }

private:
    // Parses until `end` ("}" or "" for the end of input), or a \right / \middle when inside \left.
    NodeList parse_expression(std::string_view end, int depth) {
        if (depth > kMaxDepth)
            fail("Formula nested too deeply");
        NodeList list;
        for (;;) {
            Token t = g_.next();
            if (t.text == " ") {
                if (mode_.text)
                    list.push_back(text_space());
                continue;
            }
            if (t.text.empty() || t.text == "}" || t.text == "\\right" || t.text == "\\middle" ||
                t.text == "&" || t.text == "\\\\" || t.text == "\\cr") {
                g_.push(t);
                break;
            }
            if (t.text == "\\over" || t.text == "\\choose" || t.text == "\\atop") {
                NodeList rest = parse_expression(end, depth + 1);
                auto frac = std::make_shared<MathNode>();
                frac->kind = MathNode::Kind::Frac;
                frac->a = group_of(std::move(list));
                frac->b = group_of(std::move(rest));
                frac->bar = t.text != "\\choose" && t.text != "\\atop";
                if (t.text == "\\choose") {
                    frac->left = "(";
                    frac->right = ")";
                }
                return {frac};
            }
            if (t.text == "\\color") {
                auto color = std::make_shared<MathNode>();
                color->kind = MathNode::Kind::Color;
                color->color = read_color();
                color->body = parse_expression(end, depth + 1);
                list.push_back(color);
                break;
            }
            if (t.text == "\\displaystyle" || t.text == "\\textstyle" || t.text == "\\scriptstyle" ||
                t.text == "\\scriptscriptstyle") {
                auto style = std::make_shared<MathNode>();
                style->kind = MathNode::Kind::Style;
                style->style = t.text == "\\displaystyle"  ? 0
                               : t.text == "\\textstyle"   ? 2
                               : t.text == "\\scriptstyle" ? 4
                                                           : 6;
                style->body = parse_expression(end, depth + 1);
                list.push_back(style);
                break;
            }
            g_.push(t);
            NodePtr atom = parse_atom(depth + 1);
            if (atom)
                list.push_back(atom);
        }
        return list;
    }

    static NodePtr group_of(NodeList list) {
        auto node = std::make_shared<MathNode>();
        node->kind = MathNode::Kind::List;
        node->body = std::move(list);
        return node;
    }

    NodePtr text_space() {
        auto sym = std::make_shared<MathNode>();
        sym->kind = MathNode::Kind::Symbol;
        sym->chars = U" ";
        sym->font = mode_.font.empty() ? "Main-Regular" : mode_.font;
        sym->text_mode = true;
        sym->cls = AtomClass::Ord;
        return sym;
    }

    // A base with its scripts and limit controls.
    NodePtr parse_atom(int depth) {
        NodePtr base = parse_group(depth, false);
        if (mode_.text)
            return base;
        NodePtr sup, sub;
        for (;;) {
            Token t = g_.next();
            if (t.text == " ")
                continue;
            if (t.text == "\\limits" || t.text == "\\nolimits") {
                if (!base || base->kind != MathNode::Kind::Op)
                    fail("Limit controls must follow a math operator");
                base->limits = t.text == "\\limits" ? 1 : 0;
            } else if (t.text == "^") {
                if (sup)
                    fail("Double superscript");
                sup = script_group(t, depth);
            } else if (t.text == "_") {
                if (sub)
                    fail("Double subscript");
                sub = script_group(t, depth);
            } else if (t.text == "'") {
                if (sup)
                    fail("Double superscript");
                NodeList primes;
                primes.push_back(symbol_node("\\prime", false));
                for (;;) {
                    Token u = g_.next();
                    if (u.text == "'") {
                        primes.push_back(symbol_node("\\prime", false));
                        continue;
                    }
                    if (u.text == "^") {
                        primes.push_back(script_group(u, depth));
                        break;
                    }
                    g_.push(u);
                    break;
                }
                sup = group_of(std::move(primes));
            } else {
                g_.push(t);
                break;
            }
        }
        if (!sup && !sub)
            return base;
        auto node = std::make_shared<MathNode>();
        node->kind = MathNode::Kind::SupSub;
        node->a = base;
        node->b = sup;
        node->c = sub;
        return node;
    }

    NodePtr script_group(const Token& op, int depth) {
        NodePtr g = parse_group(depth + 1, true);
        if (!g)
            fail(fmt::format("Expected group after '{}' at position {}", op.text, op.pos + 1));
        return g;
    }

    // A braced group, a function with its arguments, or a symbol; null at the end of a group.
    NodePtr parse_group(int depth, bool as_argument) {
        if (depth > kMaxDepth)
            fail("Formula nested too deeply");
        Token t = g_.next();
        while (t.text == " " && !mode_.text)
            t = g_.next();
        if (t.text.empty() || t.text == "}" || t.text == "\\right" || t.text == "\\middle" || t.text == "&" ||
            t.text == "\\\\" || t.text == "\\cr") {
            g_.push(t);
            return nullptr;
        }
        if (t.text == "{") {
            NodeList body = parse_expression("}", depth + 1);
            expect("}");
            return group_of(std::move(body));
        }
        if (t.text == "^" || t.text == "_") {
            if (as_argument)
                return nullptr;
            if (mode_.text)
                fail(fmt::format("'{}' is only allowed in math mode", t.text));
            g_.push(t); // a script on an empty base
            return group_of({});
        }
        if (t.text.size() > 1 && t.text[0] == '\\' && is_function(t.text))
            return parse_function(t, depth);
        if (const SymbolEntry* s = find_symbol(mode_.text, t.text);
            s != nullptr && s->group == SymbolGroup::Accent && t.text.size() > 1 && t.text[0] == '\\') {
            if (mode_.text)
                fail(fmt::format("Accent {} is not supported in text", t.text));
            auto node = std::make_shared<MathNode>();
            node->kind = MathNode::Kind::Accent;
            node->text = std::string(s->replace);
            node->a = argument(depth);
            return node;
        }
        return parse_symbol(t);
    }

    void expect(std::string_view text) {
        Token t = g_.next();
        if (t.text != text) {
            if (t.text.empty())
                fail(fmt::format("Expected '{}' at end of input", text));
            fail(fmt::format("Expected '{}', got '{}' at position {}", text, t.text, t.pos + 1));
        }
    }

    // A required argument in the current mode.
    NodePtr argument(int depth) {
        NodePtr g = parse_group(depth + 1, true);
        if (!g)
            fail("Expected an argument");
        return g;
    }

    NodePtr argument_in(int depth, Mode mode) {
        Mode saved = mode_;
        mode_ = mode;
        NodePtr g = argument(depth);
        mode_ = saved;
        return g;
    }

    std::string raw_argument() {
        std::string out;
        for (const Token& t : g_.argument_tokens())
            out += t.text;
        return out;
    }

    std::optional<std::string> optional_raw_argument() {
        Token t = g_.next_raw();
        while (t.text == " ")
            t = g_.next_raw();
        if (t.text != "[") {
            g_.push(t);
            return std::nullopt;
        }
        std::string out;
        int depth = 0;
        for (;;) {
            Token u = g_.next_raw();
            if (u.text.empty())
                fail("Missing ']' at end of input");
            if (u.text == "{")
                ++depth;
            if (u.text == "}")
                --depth;
            if (u.text == "]" && depth == 0)
                return out;
            out += u.text;
        }
    }

    Rgba read_color() {
        std::string text = raw_argument();
        std::string trimmed;
        for (char c : text)
            if (c != ' ')
                trimmed += c;
        if (auto c = parse_tex_color(trimmed))
            return *c;
        if (trimmed.size() == 6 && std::all_of(trimmed.begin(), trimmed.end(), ::isxdigit))
            if (auto c = parse_tex_color("#" + trimmed))
                return *c;
        fail(fmt::format("Invalid color: '{}'", text));
    }

    // A length such as "1em", "-3mu", ".1667em", "2pt": (amount, in mu).
    static std::pair<double, bool> parse_length(std::string_view text) {
        std::string t;
        for (char c : text)
            if (c != ' ')
                t += c;
        std::size_t i = 0;
        double sign = 1;
        while (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            if (t[i] == '-')
                sign = -sign;
            ++i;
        }
        std::size_t start = i;
        while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.'))
            ++i;
        if (i == start)
            fail(fmt::format("Invalid size: '{}'", text));
        double value = std::strtod(t.substr(start, i - start).c_str(), nullptr) * sign;
        std::string unit = t.substr(i);
        if (!std::isfinite(value) || std::fabs(value) > 1000)
            fail(fmt::format("Invalid size: '{}'", text));
        if (unit == "em")
            return {value, false};
        if (unit == "mu")
            return {value, true};
        if (unit == "ex")
            return {value * 0.431, false};
        if (unit == "pt")
            return {value / 10, false};
        if (unit == "mm")
            return {value * 72.27 / 25.4 / 10, false};
        if (unit == "cm")
            return {value * 72.27 / 2.54 / 10, false};
        if (unit == "in")
            return {value * 72.27 / 10, false};
        if (unit == "bp")
            return {value * 72.27 / 72 / 10, false};
        if (unit == "pc")
            return {value * 12 / 10, false};
        fail(fmt::format("Invalid unit: '{}'", unit));
    }

    // A length in em; mu are taken at the text size (1/18 em).
    static double size_in_em(std::string_view text) {
        auto [amount, mu] = parse_length(text);
        return mu ? amount / 18 : amount;
    }

    // A length given as the tokens up to the first that cannot belong to it ("\kern1em", "\hskip 2pt").
    std::string inline_length() {
        std::string out;
        for (;;) {
            Token t = g_.next_raw();
            if (t.text == "{" && out.empty()) {
                g_.push(t);
                return raw_argument();
            }
            if (t.text.size() == 1 &&
                (std::isalnum(static_cast<unsigned char>(t.text[0])) || t.text[0] == '.' ||
                 t.text[0] == '-' || t.text[0] == '+' || (t.text[0] == ' ' && out.empty()))) {
                out += t.text;
                std::size_t letters = 0;
                for (auto it = out.rbegin();
                     it != out.rend() && std::isalpha(static_cast<unsigned char>(*it)); ++it)
                    ++letters;
                if (letters == 2)
                    return out;
                continue;
            }
            g_.push(t);
            return out;
        }
    }

    NodePtr space(double amount, bool mu) {
        auto node = std::make_shared<MathNode>();
        node->kind = MathNode::Kind::Space;
        node->amount = amount;
        node->mu = mu;
        node->cls = AtomClass::None;
        return node;
    }

    NodePtr delimiter_node(std::string_view where) {
        Token t = g_.next();
        while (t.text == " ")
            t = g_.next();
        if (t.text == "." || t.text == "(" || t.text == ")" || t.text == "[" || t.text == "]" ||
            t.text == "|" || t.text == "/" || t.text == "<" || t.text == ">" || t.text == "\\{" ||
            t.text == "\\}" || t.text == "\\|") {
            auto node = std::make_shared<MathNode>();
            node->text = t.text;
            return node;
        }
        if (const SymbolEntry* s = find_symbol(false, t.text);
            s != nullptr &&
            (s->group == SymbolGroup::Open || s->group == SymbolGroup::Close || t.text == "\\vert" ||
             t.text == "\\Vert" || t.text == "\\backslash" || t.text == "\\uparrow" ||
             t.text == "\\downarrow" || t.text == "\\updownarrow" || t.text == "\\Uparrow" ||
             t.text == "\\Downarrow" || t.text == "\\Updownarrow" || t.text == "\\mid")) {
            auto node = std::make_shared<MathNode>();
            node->text = t.text;
            return node;
        }
        fail(fmt::format("Invalid delimiter '{}' after '{}'", t.text, where));
    }

    NodePtr parse_function(const Token& t, int depth) {
        const std::string& name = t.text;
        auto node = std::make_shared<MathNode>();
        if (name == "\\relax" || name == "\\nobreak" || name == "\\allowbreak" || name == "\\DOTSB" ||
            name == "\\DOTSI" || name == "\\DOTSX" || name == "\\nonumber" || name == "\\notag")
            return nullptr;
        if (name == "\\cr" || name == "\\\\")
            fail(fmt::format("'{}' needs an environment, which is not supported", name));
        if (mode_.text && (name == "\\frac" || name == "\\sqrt" || name == "\\left" ||
                           name.starts_with("\\math") || name == "\\limits" || name == "\\nolimits"))
            fail(fmt::format("Can't use function '{}' in text mode", name));
        if (name == "\\html@mathml" || name == "\\TextOrMath") {
            auto first = g_.argument_tokens();
            (void)g_.argument_tokens();
            if (name == "\\TextOrMath" && !mode_.text) {
                // the second branch is the math one
            }
            g_.push(Token{"}", t.pos});
            g_.push_all(first);
            g_.push(Token{"{", t.pos});
            return parse_group(depth + 1, true);
        }
        if (name == "\\@ifstar") {
            auto yes = g_.argument_tokens();
            auto no = g_.argument_tokens();
            Token n = g_.next_raw();
            if (n.text == "*")
                g_.push_all(yes);
            else {
                g_.push(n);
                g_.push_all(no);
            }
            return nullptr;
        }
        if (name == "\\frac" || name == "\\binom" || name == "\\genfrac" || name == "\\genbinom") {
            node->kind = MathNode::Kind::Frac;
            if (name == "\\genfrac" || name == "\\genbinom")
                node->style = raw_argument() == "0" ? 0 : 2;
            node->a = argument(depth);
            node->b = argument(depth);
            if (name == "\\binom" || name == "\\genbinom") {
                node->bar = false;
                node->left = "(";
                node->right = ")";
            }
            return node;
        }
        if (name == "\\sqrt") {
            node->kind = MathNode::Kind::Sqrt;
            if (auto index = optional_raw_argument()) {
                Parser sub(*index);
                sub.g_.expansions = g_.expansions;
                node->b = group_of(sub.parse_all());
                g_.expansions = sub.g_.expansions;
            }
            node->a = argument(depth);
            return node;
        }
        if (name == "\\left") {
            node->kind = MathNode::Kind::LeftRight;
            node->left = delimiter_node("\\left")->text;
            for (;;) {
                NodeList part = parse_expression("", depth + 1);
                node->body.insert(node->body.end(), part.begin(), part.end());
                Token u = g_.next();
                if (u.text == "\\right")
                    break;
                if (u.text == "\\middle") {
                    auto middle = delimiter_node("\\middle");
                    middle->kind = MathNode::Kind::Middle;
                    node->body.push_back(middle);
                    continue;
                }
                fail(u.text.empty()
                         ? "Missing \\right at end of input"
                         : fmt::format("Expected '\\right', got '{}' at position {}", u.text, u.pos + 1));
            }
            node->right = delimiter_node("\\right")->text;
            return node;
        }
        if (name == "\\right" || name == "\\middle")
            fail(fmt::format("'{}' without \\left", name));
        if (name.starts_with("\\big") || name.starts_with("\\Big")) {
            node = delimiter_node(name);
            node->kind = MathNode::Kind::SizedDelim;
            std::string_view n = name;
            n.remove_prefix(1);
            node->size = n.starts_with("Bigg") ? 4 : n.starts_with("bigg") ? 3 : n.starts_with("Big") ? 2 : 1;
            char last = name.back();
            node->cls = last == 'l'   ? AtomClass::Open
                        : last == 'r' ? AtomClass::Close
                        : last == 'm' ? AtomClass::Rel
                                      : AtomClass::Ord;
            return node;
        }
        if (name == "\\limits" || name == "\\nolimits")
            fail("Limit controls must follow a math operator");
        if (auto font = math_fonts().find(name); font != math_fonts().end()) {
            Mode mode = mode_;
            const bool text = name.starts_with("\\text") || name == "\\mbox" || name == "\\hbox";
            if (text) {
                mode.text = true;
                mode.font = font->second.empty() ? "Main-Regular" : font->second;
            } else {
                mode.font = font->second;
            }
            NodePtr body = argument_in(depth, mode);
            if (text) {
                node->kind = MathNode::Kind::Class;
                node->cls = AtomClass::Ord;
                node->body = {body};
                return node;
            }
            return body;
        }
        if (name == "\\textcolor") {
            node->kind = MathNode::Kind::Color;
            node->color = read_color();
            node->body = {argument(depth)};
            return node;
        }
        if (name == "\\hskip" || name == "\\kern" || name == "\\mkern" || name == "\\mskip" ||
            name == "\\hspace") {
            std::string text = name == "\\hspace" ? raw_argument() : inline_length();
            if (name == "\\hspace" && !text.empty() && text[0] == '*')
                text.erase(0, 1);
            auto [amount, mu] = parse_length(text);
            return space(amount, mu);
        }
        if (name == "\\tmspace") {
            Token sign = g_.next_raw();
            std::string mu = raw_argument();
            (void)raw_argument();
            auto [amount, is_mu] = parse_length(mu);
            return space(sign.text == "-" ? -amount : amount, is_mu);
        }
        if (name == "\\operatorname" || name == "\\operatornamewithlimits") {
            bool limits = name == "\\operatornamewithlimits";
            Token star = g_.next_raw();
            if (star.text == "*")
                limits = true;
            else
                g_.push(star);
            Mode mode = mode_;
            mode.font = "Main-Regular";
            NodePtr body = argument_in(depth, mode);
            node->kind = MathNode::Kind::Op;
            node->body = {body};
            node->limits_by_default = limits;
            return node;
        }
        if (name == "\\mathchoice") {
            node->kind = MathNode::Kind::Choice;
            for (int i = 0; i < 4; ++i)
                node->choices.push_back({argument(depth)});
            return node;
        }
        if (name == "\\mathop" || name == "\\mathbin" || name == "\\mathrel" || name == "\\mathopen" ||
            name == "\\mathclose" || name == "\\mathpunct" || name == "\\mathinner" || name == "\\mathord") {
            NodePtr body = argument(depth);
            if (name == "\\mathop") {
                node->kind = MathNode::Kind::Op;
                node->body = {body};
                return node;
            }
            node->kind = MathNode::Kind::Class;
            node->cls = name == "\\mathbin"     ? AtomClass::Bin
                        : name == "\\mathrel"   ? AtomClass::Rel
                        : name == "\\mathopen"  ? AtomClass::Open
                        : name == "\\mathclose" ? AtomClass::Close
                        : name == "\\mathpunct" ? AtomClass::Punct
                        : name == "\\mathinner" ? AtomClass::Inner
                                                : AtomClass::Ord;
            node->body = {body};
            return node;
        }
        if (name == "\\not") {
            node->kind = MathNode::Kind::Not;
            node->a = argument(depth);
            node->cls = AtomClass::Rel;
            return node;
        }
        if (name == "\\phantom" || name == "\\hphantom" || name == "\\vphantom") {
            node->kind = MathNode::Kind::Phantom;
            node->phantom = name == "\\phantom" ? 1 : name == "\\hphantom" ? 2 : 3;
            node->a = argument(depth);
            return node;
        }
        if (name == "\\rule") {
            double raise = 0;
            if (auto shift = optional_raw_argument())
                raise = size_in_em(*shift);
            node->kind = MathNode::Kind::Rule;
            node->amount = size_in_em(raw_argument());
            node->size_em = size_in_em(raw_argument());
            node->raise = raise;
            return node;
        }
        if (name == "\\mathstrut") {
            node->kind = MathNode::Kind::Phantom;
            node->phantom = 3;
            node->a = symbol_node("(", false);
            return node;
        }
        if (name == "\\overline" || name == "\\underline") {
            node->kind = MathNode::Kind::Accent;
            node->overline = name == "\\overline";
            node->underline = !node->overline;
            node->a = argument(depth);
            return node;
        }
        if (name == "\\widehat" || name == "\\widetilde") {
            node->kind = MathNode::Kind::Accent;
            node->text = name == "\\widehat" ? "^" : "~";
            node->a = argument(depth);
            return node;
        }
        if (name == "\\mod" || name == "\\bmod" || name == "\\pmod") {
            NodeList parts;
            auto word = [&](std::string_view w) {
                for (char c : w)
                    parts.push_back(symbol_in_font(std::u32string(1, static_cast<char32_t>(c)),
                                                   "Main-Regular", AtomClass::Ord));
            };
            if (name == "\\bmod") {
                node->kind = MathNode::Kind::Class;
                node->cls = AtomClass::Bin;
                word("mod");
                node->body = {group_of(std::move(parts))};
                return node;
            }
            node->kind = MathNode::Kind::List;
            node->body.push_back(space(name == "\\pmod" ? 18 : 18, true));
            if (name == "\\pmod")
                parts.push_back(symbol_node("(", false));
            word("mod");
            parts.push_back(space(6, true));
            if (name == "\\pmod") {
                parts.push_back(argument(depth));
                parts.push_back(symbol_node(")", false));
            }
            node->body.insert(node->body.end(), parts.begin(), parts.end());
            return node;
        }
        // Named operators: \sin, \lim, ...
        std::string word = name.substr(1);
        static const std::set<std::string, std::less<>> with_limits = {
            "lim", "liminf", "limsup", "max", "min", "sup", "inf", "det", "gcd", "Pr"};
        node->kind = MathNode::Kind::Op;
        node->limits_by_default = with_limits.contains(word);
        NodeList letters;
        if (word == "liminf" || word == "limsup") {
            for (char c : std::string("lim"))
                letters.push_back(
                    symbol_in_font(std::u32string(1, char32_t(c)), "Main-Regular", AtomClass::Ord));
            letters.push_back(space(1.0 / 6, false));
            word = word.substr(3);
        }
        for (char c : word)
            letters.push_back(symbol_in_font(std::u32string(1, char32_t(c)), "Main-Regular", AtomClass::Ord));
        node->body = {group_of(std::move(letters))};
        return node;
    }

    NodePtr symbol_in_font(std::u32string chars, std::string font, AtomClass cls) {
        auto sym = std::make_shared<MathNode>();
        sym->kind = MathNode::Kind::Symbol;
        sym->chars = std::move(chars);
        sym->font = std::move(font);
        sym->cls = cls;
        sym->text_mode = mode_.text;
        return sym;
    }

    static AtomClass class_of(SymbolGroup group) {
        switch (group) {
        case SymbolGroup::Bin:
            return AtomClass::Bin;
        case SymbolGroup::Rel:
            return AtomClass::Rel;
        case SymbolGroup::Open:
            return AtomClass::Open;
        case SymbolGroup::Close:
            return AtomClass::Close;
        case SymbolGroup::Punct:
            return AtomClass::Punct;
        case SymbolGroup::Inner:
            return AtomClass::Inner;
        case SymbolGroup::Op:
            return AtomClass::Op;
        case SymbolGroup::Spacing:
            return AtomClass::None;
        default:
            return AtomClass::Ord;
        }
    }

    // The symbol named `name` (a command or a character) in the current mode, or null when unknown.
    NodePtr symbol_node(std::string_view name, bool allow_unknown) {
        const SymbolEntry* s = find_symbol(mode_.text, name);
        std::string drawn = s != nullptr && !s->replace.empty() ? std::string(s->replace) : std::string(name);
        std::size_t p = 0;
        if (s == nullptr && (name.empty() || name[0] == '\\'))
            return nullptr;
        if (s == nullptr && !allow_unknown)
            return nullptr;
        std::u32string chars;
        while (p < drawn.size())
            chars += util::decode_utf8(drawn, p);
        auto sym = std::make_shared<MathNode>();
        sym->kind = MathNode::Kind::Symbol;
        sym->chars = chars;
        sym->text_mode = mode_.text;
        const SymbolGroup group = s != nullptr ? s->group : SymbolGroup::TextOrd;
        sym->cls = mode_.text ? AtomClass::Ord : class_of(group);
        if (s != nullptr && s->group == SymbolGroup::Accent && !mode_.text)
            sym->cls = AtomClass::Ord;
        std::string font;
        if (s != nullptr && s->ams)
            font = "AMS-Regular";
        else if (mode_.text)
            font = "Main-Regular";
        else if (group == SymbolGroup::MathOrd)
            font = "Math-Italic";
        else
            font = "Main-Regular";
        const bool letterlike = group == SymbolGroup::MathOrd || group == SymbolGroup::TextOrd;
        if (!mode_.font.empty() && (letterlike || mode_.text)) {
            std::string wanted = mode_.font;
            if (wanted == "boldsymbol")
                wanted = group == SymbolGroup::MathOrd ? "Math-BoldItalic" : "Main-Bold";
            if (chars.size() == 1 && font_has_char(wanted, chars[0]))
                font = wanted;
        }
        if (font == "Math-Italic" && chars.size() == 1 && !font_has_char(font, chars[0]))
            font = "Main-Regular";
        sym->font = font;
        sym->italic_correction = !mode_.text && mode_.font != "Main-Italic";
        return sym;
    }

    NodePtr parse_symbol(const Token& t) {
        if (t.text == "{" || t.text == "}" || t.text == "#" || t.text == "&" || t.text == "^" ||
            t.text == "_")
            fail(fmt::format("Unexpected '{}' at position {}", t.text, t.pos + 1));
        if (t.text == "~") {
            auto node = space(mode_.text ? 0.25 : 0.25, false);
            return node;
        }
        if (t.text.size() > 1 && t.text[0] == '\\') {
            if (NodePtr sym = symbol_node(t.text, false)) {
                if (sym->cls == AtomClass::Op) {
                    auto op = std::make_shared<MathNode>();
                    op->kind = MathNode::Kind::Op;
                    op->a = sym;
                    std::u32string c = sym->chars;
                    // Integrals keep their scripts beside them; the others take limits in display style.
                    op->limits_by_default = !(c == U"\u222b" || c == U"\u222c" || c == U"\u222d" ||
                                              c == U"\u222e" || c == U"\u222f" || c == U"\u2230");
                    return op;
                }
                if (sym->chars == U" " || (mode_.text == false && sym->cls == AtomClass::None)) {
                    // A spacing symbol such as "\ " or "\space".
                    return space(0.25, false);
                }
                return sym;
            }
            if (t.text == "\\ ")
                return space(0.25, false);
            fail(fmt::format("Undefined control sequence: {} at position {}", t.text, t.pos + 1));
        }
        if (NodePtr sym = symbol_node(t.text, true))
            return sym;
        fail(fmt::format("Unexpected '{}' at position {}", t.text, t.pos + 1));
    }

    Gullet g_;
    Mode mode_;
};

} // namespace

std::variant<ParseTree, ParseError> parse_tex(std::string_view source) {
    if (!util::is_valid_utf8(source))
        return ParseError{"Source is not valid UTF-8"};
    try {
        Parser parser(source);
        auto root = std::make_shared<MathNode>();
        root->kind = MathNode::Kind::List;
        root->body = parser.parse_all();
        return ParseTree{root};
    } catch (const Failure& failure) {
        return ParseError{failure.message};
    }
}

} // namespace quivane::core::math
