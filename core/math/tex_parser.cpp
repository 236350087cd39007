// The TeX math parser: a lexer over the source, a macro expander over the built-in macro table (capped),
// and a recursive-descent parser into MathNode trees, with fonts and atom classes resolved from the symbol
// table as the symbols are read.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/math/tex_engine.hpp"
#include "core/math/tex_nodes.hpp"
#include "core/math/tex_tables.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core::math {

namespace {

// Limit on the `depth` that the parse functions pass down, which bounds the recursion and so the
// use of the call stack. A brace pair costs two levels (parse_expression to parse_atom,
// parse_group back to parse_expression), so a letter inside 49 nested pairs is read at depth 99
// and parses, while inside 50 pairs it would be read at depth 101 and fails.
constexpr int kMaxDepth = 100;
// \pmb puts the same body into the tree three times, so the layout work grows as a power of three:
// four nested levels already mean 3 * 3 * 3 * 3 = 81 layouts of the innermost body.
constexpr int kMaxPmbNesting = 4;

// A token has no category code: its kind is read off `text` alone. A backslash and at least one
// more character make a control sequence, so the escaped brace "\\{" differs from the grouping
// brace "{", and the brace counters below need no special case for it.
struct Token {
    std::string
        text; // a control sequence with its backslash, one character, " " for white space, or "" (end)
    // Byte offset in the source, used in error messages, which print it plus one. Tokens made from
    // a macro body or from generated TeX get the offset of the command that produced them, so a
    // message still points into the text the user wrote.
    std::size_t pos = 0;
    bool noexpand = false; // marked by \noexpand: not expanded; an expandable one acts as \relax
};

// Thrown by fail() and caught in parse_tex. Since it abandons the whole parse together with its
// Parser, the code that changes mode_, row_ or the nesting counters restores them on the normal
// path alone.
struct Failure {
    std::string message;
};

// Marked [[noreturn]] so that functions returning a value can end in a call to it without a return
// statement after it.
[[noreturn]] void fail(std::string message) {
    throw Failure{std::move(message)};
}

// Splits TeX source into tokens on demand. It holds a view, not a copy, so the text passed in must
// outlive the lexer; that goes for the formula source as well as for macro bodies and generated
// TeX.
class Lexer {
public:
    explicit Lexer(std::string_view source) : src_(source) {}

    // Once the source is used up, this returns a token with empty text, and does so again on every
    // later call, so callers can test for the end as often as they like. Such a token carries the
    // source length as its position.
    Token next() {
        // The newline that ends a comment is left in place, so it becomes a white space token like
        // any other. An escaped percent sign does not get here: the backslash branch below takes
        // both characters together.
        while (pos_ < src_.size() && src_[pos_] == '%') { // a comment runs to the end of its line
            while (pos_ < src_.size() && src_[pos_] != '\n')
                ++pos_;
        }
        Token t{"", pos_};
        if (pos_ >= src_.size())
            return t;
        char c = src_[pos_];
        // A run of blanks, tabs and line ends becomes one " " token. Whether it matters is decided
        // later: parse_expression drops it in math and turns it into a visible space in text.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            while (pos_ < src_.size() &&
                   (src_[pos_] == ' ' || src_[pos_] == '\t' || src_[pos_] == '\n' || src_[pos_] == '\r'))
                ++pos_;
            t.text = " ";
            return t;
        }
        if (c == '\\') {
            // `start` keeps the place of the backslash, so the token text includes it. A backslash
            // as the very last character names nothing and is an error.
            std::size_t start = pos_++;
            if (pos_ >= src_.size())
                fail("Unexpected end of input after '\\'");
            // '@' counts as a letter here, which lets internal names such as \@genfrac or \bra@ket
            // come out as one token, both in macro bodies and in the formula itself.
            if (std::isalpha(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '@') {
                while (pos_ < src_.size() &&
                       (std::isalpha(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '@'))
                    ++pos_;
                t.text = std::string(src_.substr(start, pos_ - start));
                // White space after a control word belongs to the word and is dropped: "\\alpha b"
                // gives "\\alpha" and "b". After a one-character control such as "\\," it stays,
                // and yields its own " " token. raw_argument() has to put a blank back for this
                // reason.
                while (pos_ < src_.size() &&
                       (src_[pos_] == ' ' || src_[pos_] == '\t' || src_[pos_] == '\n' || src_[pos_] == '\r'))
                    ++pos_;
                return t;
            }
            // A control symbol is the backslash and one whole character, which may take several
            // bytes in UTF-8. Cutting after one byte would split it and leave stray bytes for the
            // next token.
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

// Binary search, so macro_table() has to be sorted by name in plain byte order. An entry out of
// order would simply not be found. Returns null for an unknown name.
const MacroEntry* find_macro(std::string_view name) {
    auto table = macro_table();
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const MacroEntry& e, std::string_view n) { return e.name() < n; });
    return it != table.end() && it->name() == name ? &*it : nullptr;
}

// Binary search on the pair (text_mode, name): the table must hold the math entries first, sorted
// by name, and then the text entries, since false sorts before true. The same name can have one
// entry for each mode, with its own group and replacement.
const SymbolEntry* find_symbol(bool text_mode, std::string_view name) {
    auto table = symbol_table();
    auto it = std::lower_bound(table.begin(), table.end(), std::pair{text_mode, name},
                               [](const SymbolEntry& e, const std::pair<bool, std::string_view>& k) {
                                   return std::pair{e.text_mode, e.name()} < k;
                               });
    return it != table.end() && it->text_mode == text_mode && it->name() == name ? &*it : nullptr;
}

// Our own meaning for some commands whose built-in definition needs machinery the engine leaves out.
const std::map<std::string, std::string, std::less<>>& own_macros() {
    // Looked up before the symbol table and the built-in macros, so an entry here wins over both,
    // but a name that is_function() accepts does not reach it. A body may leave arguments in the
    // input: \dfrac{a}{b} becomes \@genfrac{0}{a}{b}, where \@genfrac picks up a and b itself.
    // \cfrac names #1 and #2 because it has to put a strut into the numerator.
    static const std::map<std::string, std::string, std::less<>> table = {
        {"\\cdots", "\\@cdots"},
        {"\\dots", "\\ldots"},
        {"\\neq", "\\mathrel{\\not=}"},
        {"\\ne", "\\mathrel{\\not=}"},
        {"\\notin", "\\mathrel{\\not\\in}"},
        {"\\quad", "\\hskip1em"},
        {"\\qquad", "\\hskip2em"},
        {"\\dfrac", "\\@genfrac{0}"},
        {"\\tfrac", "\\@genfrac{2}"},
        {"\\dbinom", "\\genbinom{0}"},
        {"\\tbinom", "\\genbinom{2}"},
        {"\\bm", "\\boldsymbol"},
        {"\\Bbb", "\\mathbb"},
        {"\\angl", "\\overline{#1}\\rule{0.04em}{0.75em}"},
        {"\\bold", "\\mathbf"},
        {"\\newline", "\\\\"},
        {"\\frak", "\\mathfrak"},
        {"\\textup", "\\textrm"},
        {"\\textmd", "\\textrm"},
        {"\\cfrac", "\\@genfrac{0}{\\mathstrut{#1}}{#2}"},
        {"\\dotsc", "\\ldots"},
        {"\\dotso", "\\ldots"},
        {"\\LaTeX", "\\text{L\\kern-.36em\\raisebox{0.21em}{\\scriptsize A}\\kern-.15em\\TeX}"},
        {"\\KaTeX", "\\text{K\\kern-.17em\\raisebox{0.21em}{\\scriptsize A}\\kern-.15em\\TeX}"},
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

    // Reads without expanding anything. Code that must see what was literally written (arguments,
    // optional brackets, stars, \verb) uses this one, and the parse functions that want executable
    // tokens use next().
    Token next_raw() {
        if (!stack_.empty()) {
            Token t = std::move(stack_.back());
            stack_.pop_back();
            return t;
        }
        return lexer_.next();
    }
    void push(Token t) { stack_.push_back(std::move(t)); }
    // Pushed in reverse because the stack gives back its last entry first: after pushing a, b, c
    // this way the next reads give a, b, c.
    void push_all(const std::vector<Token>& tokens) {
        for (auto it = tokens.rbegin(); it != tokens.rend(); ++it)
            stack_.push_back(*it);
    }

    // The next token after expanding macros at the front.
    Token next() {
        // Repeats until the front token cannot be expanded, since an expansion may begin with
        // another macro. A macro that expands to itself ends at the limit in count_expansion().
        for (;;) {
            Token t = next_raw();
            if (t.noexpand) {
                // TeX: a token that \noexpand kept from expanding means \relax when it is executed.
                if (expandable(t))
                    return Token{"\\relax", t.pos};
                // A marked token that could not be expanded anyway keeps its meaning; the mark is
                // cleared so that it behaves like a normal token when the parser pushes it back
                // and reads it again.
                t.noexpand = false;
                return t;
            }
            if (!expand_once(t))
                return t;
        }
    }

    // Expands `t` one level when it is expandable (its expansion goes in front of the tokens to come)
    // and tells whether it was.
    bool expand_once(const Token& t) {
        // The mark also protects the token from an \expandafter that reaches it. It survives
        // next_raw() and argument_tokens(), which copy the whole token, until next() deals with
        // it.
        if (t.noexpand)
            return false;
        if (t.text == "\\expandafter") {
            // Reads the next token, expands the one after it once, and puts the first back in front.
            Token first = next_raw();
            Token second = next_raw();
            if (first.text.empty() || second.text.empty())
                fail("\\expandafter needs two tokens");
            // Counted before the recursion below, so a long chain of \expandafter runs into the
            // expansion limit instead of recursing without bound.
            count_expansion();
            // The expansion of `second` goes onto the stack first and `first` on top of it, which
            // gives `first` and then the expanded text. When `second` cannot be expanded it goes
            // back as it was, so no token is lost.
            if (!expand_once(second))
                push(std::move(second));
            push(std::move(first));
            return true;
        }
        if (t.text == "\\noexpand") {
            Token kept = next_raw();
            if (kept.text.empty())
                fail("\\noexpand needs a token");
            count_expansion();
            kept.noexpand = true;
            push(std::move(kept));
            return true;
        }
        if (std::optional<std::string_view> body = macro_body(t)) {
            expand(t, *body);
            return true;
        }
        return false;
    }

    // Whether `t` is a macro (of the built-in table or the engine's own) or an expansion primitive.
    bool expandable(const Token& t) const {
        return t.text == "\\expandafter" || t.text == "\\noexpand" || macro_body(t).has_value();
    }

    Token peek() {
        Token t = next();
        push(t);
        return t;
    }

    // One argument as tokens: a balanced group without its braces, or a single token.
    std::vector<Token> argument_tokens() {
        // Tokens come back unexpanded: a macro in an argument is expanded when it is read again
        // after substitution, or stays as written when the caller wants text. Leading spaces are
        // skipped, so "\\frac 1 2" style input works for macros too. From "{a{b}c}" the result is
        // a, {, b, }, c: the outer braces go, inner ones stay.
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

    // Counts the expansions made over the life of this token source, so the limit applies to the
    // formula as a whole and not to one macro.
    int expansions = 0;

private:
    void count_expansion() {
        if (++expansions > kMaxExpansions)
            fail(fmt::format("Too many macro expansions (more than {})", kMaxExpansions));
    }

    // The body of the macro `t` names; none when `t` is no macro (a function the parser implements, a
    // symbol or a plain character keep their meaning).
    static std::optional<std::string_view> macro_body(const Token& t) {
        // Single-byte tokens (plain characters, white space) and the end token cannot be macros.
        // Names the parser implements are excluded first, so a built-in macro of the same name
        // does not replace the parser's own handling.
        if (t.text.size() < 2 || t.text[0] != '\\' || is_function(t.text)) {
            // A non-ASCII character has more than one byte and no backslash. It may have a macro
            // of its own, but a math symbol of the same character takes precedence.
            if (t.text.size() > 1 && t.text[0] != '\\' && !is_function(t.text)) {
                // A character with a built-in macro (such as ≠).
                if (const MacroEntry* m = find_macro(t.text); m != nullptr && !find_symbol(false, t.text))
                    return m->body();
            }
            return std::nullopt;
        }
        // The order of the lookups sets the precedence: the engine's own macros, then symbols,
        // then the built-in table. The own table comes before the symbols so that it can replace a
        // command that also exists as a symbol.
        if (auto own = own_macros().find(t.text); own != own_macros().end())
            return own->second;
        // Both modes are checked whatever the current one is, because the token source does not
        // know the parser's mode. A command that is a symbol in text alone is therefore not
        // expanded in math either.
        if (find_symbol(false, t.text) || find_symbol(true, t.text))
            return std::nullopt;
        if (const MacroEntry* m = find_macro(t.text))
            return m->body();
        return std::nullopt;
    }

    // Replaces a macro call: the arguments are taken from the input first, then the body is lexed
    // with the arguments put in, and the result goes back in front of the remaining input. The
    // arguments must be read before anything is pushed, or they would be taken from the body
    // itself.
    void expand(const Token& at, std::string_view body) {
        count_expansion();
        // The number of arguments is the highest parameter digit in the body: the body of \cfrac
        // holds #1 and #2, so two arguments are read. A body without parameters reads none and
        // leaves what follows alone.
        int params = 0;
        // Written as i + 1 < size so that an empty body does not underflow the unsigned size.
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
            // Tokens of the body take the position of the macro call. Tokens that come from an
            // argument keep the positions they had.
            t.pos = at.pos;
            if (t.text == "#") {
                // After '#' comes a parameter digit, which inserts the argument, or a second '#',
                // which stands for one literal '#'. With anything else both tokens are kept as
                // they are. Just one digit is read, so "#12" is argument 1 followed by the
                // character 2.
                Token n = lex.next();
                if (n.text.size() == 1 && n.text[0] >= '1' && n.text[0] <= '9') {
                    // The scan above has met this digit too, so `args` holds at least that many
                    // entries and the index is in range.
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
        // The expansion count alone does not bound the size, since a macro that repeats its
        // argument can double the text at each step. This caps one expansion at 20000 tokens and
        // refuses to go on once more than 200000 tokens wait on the stack.
        if (out.size() > 20000 || stack_.size() > 200000)
            fail("Macro expansion too large");
        push_all(out);
    }

    Lexer lexer_;
    // Tokens to be read before the lexer's; the next one is at the back.
    std::vector<Token> stack_;
};

const std::set<std::string, std::less<>>& function_names() {
    // Membership has two effects: macro_body() refuses to expand the name, and parse_group() hands
    // it to parse_function(). A name listed here without a branch there ends up in the last part
    // of that function and is set as an upright operator spelled like the command, which is how
    // \sin, \arctg and \cosec work. A new command of another kind needs an entry here and a branch
    // there.
    static const std::set<std::string, std::less<>> names = {"\\frac",         "\\arctg",
                                                             "\\arcctg",       "\\ch",
                                                             "\\cosec",        "\\cotg",
                                                             "\\ctg",          "\\cth",
                                                             "\\sh",           "\\tg",
                                                             "\\th",           "\\char",
                                                             "\\vcenter",      "\\pmb",
                                                             "\\dddot",        "\\ddddot",
                                                             "\\phase",        "\\@firstoftwo",
                                                             "\\@ifnextchar",  "\\verb",
                                                             "\\@secondoftwo", "\\bra@ket",
                                                             "\\bra@set",      "\\textcircled",
                                                             "\\genfrac",      "\\genbinom",
                                                             "\\binom",        "\\over",
                                                             "\\choose",       "\\atop",
                                                             "\\sqrt",         "\\left",
                                                             "\\right",        "\\middle",
                                                             "\\big",          "\\Big",
                                                             "\\bigg",         "\\Bigg",
                                                             "\\bigl",         "\\Bigl",
                                                             "\\biggl",        "\\Biggl",
                                                             "\\bigr",         "\\Bigr",
                                                             "\\biggr",        "\\Biggr",
                                                             "\\bigm",         "\\Bigm",
                                                             "\\biggm",        "\\Biggm",
                                                             "\\limits",       "\\nolimits",
                                                             "\\mathrm",       "\\mathbf",
                                                             "\\mathit",       "\\mathsf",
                                                             "\\mathtt",       "\\mathcal",
                                                             "\\mathbb",       "\\mathfrak",
                                                             "\\mathscr",      "\\mathnormal",
                                                             "\\boldsymbol",   "\\text",
                                                             "\\textrm",       "\\textbf",
                                                             "\\textit",       "\\textsf",
                                                             "\\texttt",       "\\textnormal",
                                                             "\\mbox",         "\\hbox",
                                                             "\\color",        "\\textcolor",
                                                             "\\displaystyle", "\\textstyle",
                                                             "\\scriptstyle",  "\\scriptscriptstyle",
                                                             "\\hskip",        "\\kern",
                                                             "\\mkern",        "\\mskip",
                                                             "\\hspace",       "\\tmspace",
                                                             "\\operatorname", "\\operatornamewithlimits",
                                                             "\\mathchoice",   "\\mathop",
                                                             "\\mathbin",      "\\mathrel",
                                                             "\\mathopen",     "\\mathclose",
                                                             "\\mathpunct",    "\\mathinner",
                                                             "\\mathord",      "\\relax",
                                                             "\\nobreak",      "\\allowbreak",
                                                             "\\DOTSB",        "\\DOTSI",
                                                             "\\DOTSX",        "\\html@mathml",
                                                             "\\TextOrMath",   "\\not",
                                                             "\\phantom",      "\\hphantom",
                                                             "\\vphantom",     "\\overline",
                                                             "\\underline",    "\\widehat",
                                                             "\\widetilde",    "\\sin",
                                                             "\\cos",          "\\tan",
                                                             "\\cot",          "\\sec",
                                                             "\\csc",          "\\arcsin",
                                                             "\\arccos",       "\\arctan",
                                                             "\\sinh",         "\\cosh",
                                                             "\\tanh",         "\\coth",
                                                             "\\log",          "\\ln",
                                                             "\\lg",           "\\exp",
                                                             "\\arg",          "\\deg",
                                                             "\\dim",          "\\hom",
                                                             "\\ker",          "\\lim",
                                                             "\\liminf",       "\\limsup",
                                                             "\\max",          "\\min",
                                                             "\\sup",          "\\inf",
                                                             "\\det",          "\\gcd",
                                                             "\\Pr",           "\\mod",
                                                             "\\bmod",         "\\pmod",
                                                             "\\@ifstar",      "\\cr",
                                                             "\\\\",           "\\nonumber",
                                                             "\\notag",        "\\mathstrut",
                                                             "\\rule",         "\\begin",
                                                             "\\end",          "\\hline",
                                                             "\\hdashline",    "\\tag",
                                                             "\\fbox",         "\\colorbox",
                                                             "\\fcolorbox",    "\\cancel",
                                                             "\\bcancel",      "\\xcancel",
                                                             "\\sout",         "\\smash",
                                                             "\\mathllap",     "\\mathrlap",
                                                             "\\mathclap",     "\\raisebox",
                                                             "\\stackrel",     "\\overset",
                                                             "\\underset",     "\\ce",
                                                             "\\pu",           "\\tiny",
                                                             "\\sixptsize",    "\\scriptsize",
                                                             "\\footnotesize", "\\small",
                                                             "\\normalsize",   "\\large",
                                                             "\\Large",        "\\LARGE",
                                                             "\\huge",         "\\Huge",
                                                             "\\widecheck",    "\\utilde",
                                                             "\\@genfrac"};
    return names;
}

// The extensible arrows with text over and under, and the stretchy accents over or under their argument:
// command name -> image name of the stretchy table (or widehat, widetilde, widecheck).
const std::map<std::string, std::string, std::less<>>& stretchy_commands() {
    static const std::map<std::string, std::string, std::less<>> table = [] {
        std::map<std::string, std::string, std::less<>> t;
        for (const char* name : {"xrightarrow",      "xleftarrow",         "xleftrightarrow",
                                 "xRightarrow",      "xLeftarrow",         "xLeftrightarrow",
                                 "xhookrightarrow",  "xhookleftarrow",     "xmapsto",
                                 "xrightharpoonup",  "xrightharpoondown",  "xleftharpoonup",
                                 "xleftharpoondown", "xrightleftharpoons", "xleftrightharpoons",
                                 "xlongequal",       "xtwoheadrightarrow", "xtwoheadleftarrow",
                                 "xtofrom",          "xrightleftarrows",   "xrightequilibrium",
                                 "xleftequilibrium", "overrightarrow",     "overleftarrow",
                                 "Overrightarrow",   "overleftrightarrow", "overleftharpoon",
                                 "overrightharpoon", "overgroup",          "overlinesegment",
                                 "underrightarrow",  "underleftarrow",     "underleftrightarrow",
                                 "undergroup",       "underlinesegment",   "overbrace",
                                 "underbrace"})
            t.emplace(std::string("\\") + name, name);
        return t;
    }();
    return table;
}

bool is_function(std::string_view name) {
    return function_names().contains(name) || stretchy_commands().contains(name);
}

const std::map<std::string, std::string, std::less<>>& math_fonts() {
    // Two values are not font names. "boldsymbol" is a marker that symbol_node() resolves for each
    // symbol, because letters and other symbols take different bold fonts. An empty string, used
    // by some of the text commands, means the default text font, which parse_function() replaces
    // with Main-Regular.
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

// Declared between the two unnamed namespaces because it has external linkage. Inside either of
// them the declaration would introduce a separate function local to this translation unit.
bool font_has_char(std::string_view font, char32_t cp);

namespace {

// The old font switches and their fonts in math and in text.
const std::map<std::string, std::pair<std::string, std::string>, std::less<>>& font_switches() {
    // The pair holds the math font first and the text font second. They differ for \cal, which
    // falls back to the regular font in text. parse_expression() applies a switch to the rest of
    // the current group.
    static const std::map<std::string, std::pair<std::string, std::string>, std::less<>> table = {
        {"\\rm", {"Main-Regular", "Main-Regular"}},
        {"\\bf", {"Main-Bold", "Main-Bold"}},
        {"\\it", {"Main-Italic", "Main-Italic"}},
        {"\\sf", {"SansSerif-Regular", "SansSerif-Regular"}},
        {"\\tt", {"Typewriter-Regular", "Typewriter-Regular"}},
        {"\\cal", {"Caligraphic-Regular", "Main-Regular"}},
    };
    return table;
}

// The state that decides how a character is read: which half of the symbol table is used and which
// font was asked for. It is small and copied by value, so a construct saves it, changes it and
// puts it back.
struct Mode {
    bool text = false;
    std::string font; // empty: the default font of each symbol
};

// One object parses one formula. parse_all() runs parse_expression() over a list; that calls
// parse_atom() for a base with scripts, which calls parse_group() for the base itself, which goes
// on to parse_function() or parse_symbol(). A function that meets a token closing an outer
// construct pushes it back, and the caller that opened the construct checks it.
class Parser {
public:
    explicit Parser(std::string_view source) : g_(source) {}

    // parse_expression() stops at any closing token, so what stopped it has to be looked at here.
    // At the top level a line break or the end is legal; for "a}" the leftover brace gives
    // "Unexpected '}' at position 2".
    NodeList parse_all() {
        NodeList out = parse_expression("", 0);
        Token t = g_.next();
        if (t.text == "\\\\" || t.text == "\\cr") {
            // Hard line breaks: the lines stacked flush left, each in the formula's own style.
            auto data = std::make_shared<ArrayData>();
            // One left-aligned column in the current style (-1) with no space at its sides, so
            // that the stacked lines look like the formula they are part of.
            data->cols = "l";
            data->style = -1;
            data->colsep = 0;
            data->outer_sep = false;
            data->rows.push_back({group_of(std::move(out))});
            while (t.text == "\\\\" || t.text == "\\cr") {
                double gap = 0;
                // A bracket right after the line break gives extra space below the line just
                // finished, as in "\\\\[2pt]". Without a bracket the gap is zero and reading goes
                // on with the next line.
                if (auto space = optional_raw_argument())
                    gap = size_in_em(*space);
                data->gaps.push_back(gap);
                data->hlines.emplace_back();
                data->rows.push_back({group_of(parse_expression("", 0))});
                if (data->rows.size() > 5000)
                    fail("Too many lines (more than 5000)");
                t = g_.next();
            }
            // Brings the lists to the sizes ArrayData asks for, one gap for each row and one rule
            // list more than there are rows. For "a\\\\b" the loop ran once: 2 rows, 1 gap, 1 rule
            // list; the additions here make it 2 gaps and 3 rule lists.
            data->gaps.push_back(0);
            data->hlines.emplace_back();
            data->hlines.emplace_back();
            auto lines = std::make_shared<MathNode>();
            lines->kind = MathNode::Kind::Array;
            lines->array = data;
            out = {lines};
        }
        if (!t.text.empty())
            fail(fmt::format("Unexpected '{}' at position {}", t.text, t.pos + 1));
        return out;
    }

private:
    // Parses until `end` ("}" or "" for the end of input), or a \right / \middle when inside \left.
    NodeList parse_expression(std::string_view end, int depth) {
        // The loop below stops at every closing token whatever `end` is, and pushes it back. The
        // caller therefore has to check that it got the one it wants, as parse_group() does with
        // expect("}") and \left does by reading the next token.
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
            // A dollar sign closes a list when a $...$ inside text is open and the current mode is
            // math. In \text{a $x$ b} the first one is met in text mode and opens math, the second
            // is met in math mode and closes it.
            if (t.text.empty() || t.text == "}" || t.text == "\\right" || t.text == "\\middle" ||
                t.text == "&" || t.text == "\\\\" || t.text == "\\cr" || t.text == "\\end" ||
                (t.text == "$" && dollars_ > 0 && !mode_.text)) {
                g_.push(t);
                break;
            }
            if (t.text == "$" && mode_.text) { // math inside text, as in \fbox{$x$}
                // The math starts from an empty Mode, so a text font around it does not carry
                // over: in \textbf{a $x$} the x gets its normal math font. The counter, not a
                // flag, allows math that holds text that holds math again.
                Mode saved = mode_;
                mode_ = Mode{};
                ++dollars_;
                NodeList math = parse_expression("", depth + 1);
                --dollars_;
                mode_ = saved;
                expect("$");
                list.push_back(group_of(std::move(math)));
                continue;
            }
            // A size, an old font switch, \color and a style command act up to the end of the
            // enclosing group. Each of these branches parses the remaining list with a recursive
            // call and then leaves the loop. The recursive call has pushed the closing token back,
            // so this function's caller still finds it.
            if (t.text == "\\tiny" || t.text == "\\sixptsize" || t.text == "\\scriptsize" ||
                t.text == "\\footnotesize" || t.text == "\\small" || t.text == "\\normalsize" ||
                t.text == "\\large" || t.text == "\\Large" || t.text == "\\LARGE" || t.text == "\\huge" ||
                t.text == "\\Huge") {
                static const char* sizes[] = {"\\tiny",  "\\sixptsize",  "\\scriptsize", "\\footnotesize",
                                              "\\small", "\\normalsize", "\\large",      "\\Large",
                                              "\\LARGE", "\\huge",       "\\Huge"};
                auto sizing = std::make_shared<MathNode>();
                sizing->kind = MathNode::Kind::Sizing;
                // The sizes count from 1 in the order of the array: \tiny is 1, \normalsize 6 and
                // \Huge 11. The order of the names is therefore part of the meaning.
                sizing->size =
                    static_cast<int>(std::find(std::begin(sizes), std::end(sizes), t.text) - sizes) + 1;
                sizing->body = parse_expression(end, depth + 1);
                list.push_back(sizing);
                break;
            }
            if (t.text == "\\over" || t.text == "\\choose" || t.text == "\\atop" || t.text == "\\brace" ||
                t.text == "\\brack" || t.text == "\\above") {
                // These commands stand between their operands. What was collected in `list` so far
                // becomes the numerator and the rest of the group the denominator: "{a+b\\over c}"
                // puts a+b in `a` and c in `b`. The fraction is returned as the whole content of
                // the group, since nothing remains beside it.
                auto frac = std::make_shared<MathNode>();
                if (t.text == "\\above") { // the bar's thickness follows
                    auto [amount, mu] = parse_length(raw_argument());
                    frac->size_em = std::max(0.0, mu ? amount / 18 : amount);
                    // For a Frac node `phantom` is a flag: the default 1 means a bar of the normal
                    // thickness, and 0 means that size_em holds the thickness.
                    frac->phantom = 0; // a bar of the given thickness
                }
                NodeList rest = parse_expression(end, depth + 1);
                frac->kind = MathNode::Kind::Frac;
                frac->a = group_of(std::move(list));
                frac->b = group_of(std::move(rest));
                frac->bar = t.text == "\\over" || t.text == "\\above";
                if (t.text == "\\choose" || t.text == "\\brace" || t.text == "\\brack") {
                    frac->left = t.text == "\\choose" ? "(" : t.text == "\\brace" ? "\\{" : "[";
                    frac->right = t.text == "\\choose" ? ")" : t.text == "\\brace" ? "\\}" : "]";
                }
                return {frac};
            }
            if (auto sw = font_switches().find(t.text); sw != font_switches().end()) {
                // An old-style font switch (\rm, \bf, ...): the rest of the group in that font.
                Mode saved = mode_;
                // The font is changed while the rest of the group is parsed and is put back before
                // the group is left. The symbols are appended directly to this list, without a
                // node around them, so they remain atoms of the same list as the ones before the
                // switch.
                mode_.font = mode_.text ? sw->second.second : sw->second.first;
                NodeList rest = parse_expression(end, depth + 1);
                mode_ = saved;
                list.insert(list.end(), rest.begin(), rest.end());
                break;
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
                // Style codes are even numbers: display 0, text 2, script 4, scriptscript 6.
                // \genfrac derives the same codes from its digits 0 to 3 by doubling.
                style->style = t.text == "\\displaystyle"  ? 0
                               : t.text == "\\textstyle"   ? 2
                               : t.text == "\\scriptstyle" ? 4
                                                           : 6;
                style->body = parse_expression(end, depth + 1);
                list.push_back(style);
                break;
            }
            // Not a special token, so it goes back and parse_atom() reads it again as the start of
            // an atom. The result is null for commands that add nothing here, such as \relax or
            // \tag, and for those that just put tokens back into the input; the loop then carries
            // on with the next token.
            g_.push(t);
            NodePtr atom = parse_atom(depth + 1);
            if (atom)
                list.push_back(atom);
        }
        return list;
    }

    // Wraps a list in a node that counts as one item of the list around it. An empty list is valid
    // and gives an empty sub-formula, which serves as the base of a leading script.
    static NodePtr group_of(NodeList list) {
        auto node = std::make_shared<MathNode>();
        node->kind = MathNode::Kind::List;
        node->body = std::move(list);
        return node;
    }

    // In text a blank is a character of the current font rather than glue, so its width comes from
    // that font. An empty mode font means Main-Regular, while text_font keeps the request as it
    // was made.
    NodePtr text_space() {
        auto sym = std::make_shared<MathNode>();
        sym->kind = MathNode::Kind::Symbol;
        sym->chars.assign(1, U' ');
        sym->font = mode_.font.empty() ? "Main-Regular" : mode_.font;
        sym->text_mode = true;
        sym->text_font = mode_.font;
        sym->cls = AtomClass::Ord;
        return sym;
    }

    // A base with its scripts and limit controls.
    NodePtr parse_atom(int depth) {
        // In text mode there are no scripts: an apostrophe stays a character, and a "^" or "_"
        // reaches parse_group(), which reports it as not allowed there.
        NodePtr base = parse_group(depth, false);
        if (mode_.text)
            return base;
        NodePtr sup, sub;
        // Superscript and subscript may come in either order, each once, with spaces between them.
        // The first token that is neither a script nor a limit control is pushed back for the
        // list.
        for (;;) {
            Token t = g_.next();
            if (t.text == " ")
                continue;
            if (t.text == "\\limits" || t.text == "\\nolimits") {
                // The operator node is changed in place, so with several controls in a row the
                // last one counts. Just nodes of kind Op have limits, which is why \mathop and
                // \operatorname build such nodes.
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
                // All primes in a row and a "^" right after them form a single superscript: x''^2
                // gets the group prime, prime, 2. In the other order, x^2', the superscript is
                // already taken and the prime is an error.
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
        // Without scripts the base goes up unwrapped, which may be null. With scripts, the node is
        // built even when the base is null.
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
        // Reads one group or one token, so in "x^2_3" the superscript takes just the 2 and leaves
        // "_3" for the loop in parse_atom(). A missing script is reported at the position of the
        // "^" or "_" that asked for it.
        NodePtr g = parse_group(depth + 1, true);
        if (!g)
            fail(fmt::format("Expected group after '{}' at position {}", op.text, op.pos + 1));
        return g;
    }

    // A braced group, a function with its arguments, or a symbol; null at the end of a group.
    NodePtr parse_group(int depth, bool as_argument) {
        // `as_argument` is true when the caller needs exactly one operand and turns null into an
        // error. It is false when a list asks for its next atom, where a script on nothing is
        // allowed.
        if (depth > kMaxDepth)
            fail("Formula nested too deeply");
        Token t = g_.next();
        while (t.text == " " && !mode_.text)
            t = g_.next();
        // The closing token is not consumed: null tells the caller that no operand is here, and
        // the token stays for the construct it closes.
        if (t.text.empty() || t.text == "}" || t.text == "\\right" || t.text == "\\middle" || t.text == "&" ||
            t.text == "\\\\" || t.text == "\\cr" || t.text == "\\end" || (t.text == "$" && dollars_ > 0)) {
            g_.push(t);
            return nullptr;
        }
        if (t.text == "{") {
            NodeList body = parse_expression("}", depth + 1);
            expect("}");
            return group_of(std::move(body));
        }
        if (t.text == "^" || t.text == "_") {
            // A script sign cannot start an operand, so "x^_2" yields null here and the error that
            // a group was expected after '^'.
            if (as_argument)
                return nullptr;
            if (mode_.text)
                fail(fmt::format("'{}' is only allowed in math mode", t.text));
            // In a list, "^2" at the start behaves like "{}^2": the sign goes back and the empty
            // group returned becomes the base that parse_atom() attaches the script to.
            g_.push(t); // a script on an empty base
            return group_of({});
        }
        if (t.text.size() > 1 && t.text[0] == '\\' && is_function(t.text))
            return parse_function(t, depth);
        if (t.text == "\\r" && !mode_.text) // the ring accent of text; in math the ring of \mathring
            t.text = "\\mathring";
        // The lookup uses the current mode, so math and text accents come from their own table
        // entries. Just a command can be an accent with an argument; an accent character on its
        // own goes on to parse_symbol().
        if (const SymbolEntry* s = find_symbol(mode_.text, t.text);
            s != nullptr && s->group == SymbolGroup::Accent && t.text.size() > 1 && t.text[0] == '\\') {
            auto node = std::make_shared<MathNode>();
            node->kind = MathNode::Kind::Accent;
            node->text = std::string(s->replace());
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

    // Runs argument() under another mode and puts the old one back. The new mode covers the braces
    // and everything inside them, and nested constructs may change it further for themselves.
    NodePtr argument_in(int depth, Mode mode) {
        Mode saved = mode_;
        mode_ = mode;
        NodePtr g = argument(depth);
        mode_ = saved;
        return g;
    }

    // The tokens of an optional argument in brackets, or none.
    std::optional<std::vector<Token>> optional_tokens() {
        // The bracket has to be written literally, since tokens are read without expansion. If
        // there is none, the token that was met goes back and the spaces before it are gone, which
        // makes no difference in math.
        Token t = g_.next_raw();
        while (t.text == " ")
            t = g_.next_raw();
        if (t.text != "[") {
            g_.push(t);
            return std::nullopt;
        }
        std::vector<Token> out;
        int braces = 0;
        for (;;) {
            Token u = g_.next_raw();
            if (u.text.empty())
                fail("Missing ']' at end of input");
            if (u.text == "{")
                ++braces;
            if (u.text == "}")
                --braces;
            // A bracket inside braces belongs to the content: in \sqrt[{]}]{x} the first "]" is
            // stored and the second ends the argument.
            if (u.text == "]" && braces == 0)
                return out;
            out.push_back(std::move(u));
        }
    }

    // Parses the given tokens as one braced group in `mode`.
    NodePtr tokens_as_group(const std::vector<Token>& tokens, int depth, Mode mode) {
        const std::size_t pos = tokens.empty() ? 0 : tokens.front().pos;
        // Pushed back to front: the closing brace first, then the tokens, then the opening brace,
        // so they are read as {tokens}. The braces make an empty token list a valid empty group
        // and keep the content from taking in what follows it.
        g_.push(Token{"}", pos});
        g_.push_all(tokens);
        g_.push(Token{"{", pos});
        return argument_in(depth, mode);
    }

    // Lets a relation or binary operator keep its spacing when something is set above or below it.
    // Groups with a single member are opened first, so the base of \overset{!}{=} is seen as the
    // relation inside its braces. Everything else, a null base included, counts as an ordinary
    // atom.
    static AtomClass class_of_base(const NodePtr& base) {
        const MathNode* n = base.get();
        while (n != nullptr && n->kind == MathNode::Kind::List && n->body.size() == 1)
            n = n->body[0].get();
        if (n != nullptr && (n->kind == MathNode::Kind::Symbol || n->kind == MathNode::Kind::Class) &&
            (n->cls == AtomClass::Rel || n->cls == AtomClass::Bin))
            return n->cls;
        return AtomClass::Ord;
    }

    // Reads \hline and \hdashline at the start of a row: one entry per rule, true for a dashed one.
    std::vector<bool> row_rules() {
        std::vector<bool> rules;
        // Spaces between the rules are skipped. The first other token belongs to the first cell of
        // the row, so it is pushed back before returning.
        for (;;) {
            Token t = g_.next();
            if (t.text == " ")
                continue;
            if (t.text == "\\hline" || t.text == "\\hdashline") {
                rules.push_back(t.text == "\\hdashline");
                if (rules.size() > 10)
                    fail("Too many rules in a row");
                continue;
            }
            g_.push(t);
            return rules;
        }
    }

    NodePtr parse_environment(int depth) {
        if (mode_.text)
            fail("Environments are only allowed in math mode");
        // Besides the depth, the number of environments open at the same time is capped at 20. The
        // counter goes up once the head of the environment has been read and comes down after its
        // last row.
        if (depth > kMaxDepth || environments_ >= 20)
            fail("Formula nested too deeply");
        const std::string env = raw_argument();
        // CD has its own arrow notation with "@", so it is rewritten into an array before any of
        // it is parsed.
        if (env == "CD")
            return commutative_diagram(depth);
        auto data = std::make_shared<ArrayData>();
        auto array = std::make_shared<MathNode>();
        array->kind = MathNode::Kind::Array;
        array->array = data;
        std::string left, right;
        bool explicit_cols = false;
        // The name without its star, for the tests in which both forms behave alike. Where the
        // star matters, the code below compares the full name.
        std::string base = env;
        if (base.ends_with("*"))
            base.pop_back();
        // Takes the alignment letters and the two separator signs and ignores blanks. Other column
        // types are an error instead of being dropped, because a dropped one would shift the
        // columns after it.
        auto col_spec = [&](std::string_view spec) {
            for (char c : spec) {
                if (c == 'l' || c == 'c' || c == 'r' || c == '|' || c == ':')
                    data->cols += c;
                else if (c != ' ')
                    fail(fmt::format("Unknown column alignment: {}", c));
                if (data->cols.size() > 1000)
                    fail("Too many columns");
            }
        };
        // The delimiters that go around each kind of matrix. An empty pair means that the array is
        // returned without a LeftRight node around it.
        static const std::map<std::string, std::pair<std::string, std::string>, std::less<>> matrices = {
            {"matrix", {"", ""}},        {"pmatrix", {"(", ")"}}, {"bmatrix", {"[", "]"}},
            {"Bmatrix", {"\\{", "\\}"}}, {"vmatrix", {"|", "|"}}, {"Vmatrix", {"\\|", "\\|"}},
            {"smallmatrix", {"", ""}}};
        if (env == "array" || env == "darray" || env == "subarray") {
            col_spec(raw_argument());
            explicit_cols = true;
            data->style = env == "darray" ? 0 : env == "subarray" ? 4 : 2;
            if (env == "subarray") {
                data->stretch = 0.5;
                data->colsep = 0;
                data->outer_sep = false;
            }
        } else if (auto m = matrices.find(base); m != matrices.end()) {
            left = m->second.first;
            right = m->second.second;
            data->outer_sep = false;
            if (base == "smallmatrix") {
                data->style = 4;
                data->stretch = 0.5;
                // 5 mu on each side, written in em: 18 mu make 1 em.
                data->colsep = 5.0 / 18;
            }
            if (env.ends_with("*")) {
                if (auto align = optional_raw_argument()) {
                    if (*align != "l" && *align != "c" && *align != "r")
                        fail(fmt::format("Unknown column alignment: {}", *align));
                    data->cols = *align; // widened to every column below
                }
            }
        } else if (env == "cases" || env == "dcases" || env == "rcases" || env == "drcases") {
            // Two left-aligned columns, value and condition, so a second "&" in a row is refused
            // below. The side without a brace gets ".", the invisible delimiter; since that is not
            // an empty string, the array is still wrapped in a LeftRight node.
            data->cols = "ll";
            explicit_cols = true;
            data->style = env[0] == 'd' ? 0 : 2;
            data->stretch = 1.2;
            data->colsep = 0.5; // a quad between the value and its condition
            data->outer_sep = false;
            (env.find("rcases") != std::string::npos ? right : left) =
                env.find("rcases") != std::string::npos ? "\\}" : "\\{";
            (env.find("rcases") != std::string::npos ? left : right) = ".";
        } else if (env == "aligned" || env == "split" || env == "align" || env == "align*" ||
                   env == "alignedat" || env == "alignat" || env == "alignat*") {
            // Display style, no space at the sides of the columns and extra space between rows.
            // The plain forms find their number of columns from the rows afterwards; the "at"
            // forms read a count n first and get 2n columns, so n = 2 gives "rlrl".
            data->style = 0;
            data->colsep = 0;
            data->outer_sep = false;
            data->aligned = !env.starts_with("alignat") && env != "alignedat";
            data->jot = true;
            if (env.starts_with("alignat") || env == "alignedat") {
                const std::string count = raw_argument();
                // A text that is not a number gives 0 and is rejected by the range check together
                // with counts that are too small or too large.
                const int n = std::atoi(count.c_str());
                if (n < 1 || n > 100)
                    fail(fmt::format("Invalid number of columns: {}", count));
                for (int i = 0; i < 2 * n; ++i)
                    data->cols += i % 2 == 0 ? 'r' : 'l';
                explicit_cols = true;
            }
        } else if (env == "gathered" || env == "gather" || env == "gather*" || env == "equation" ||
                   env == "equation*" || env == "multline" || env == "multline*") {
            // Single-column display environments. \multline shares this setup and differs in the
            // flag, which also moves its tag or number to the last row further down.
            data->multline = base == "multline";
            data->style = 0;
            data->cols = "c";
            explicit_cols = true;
            data->colsep = 0;
            data->outer_sep = false;
            data->jot = true;
        } else {
            fail(fmt::format("No such environment: {}", env));
        }
        const bool single_row = env.starts_with("equation");
        const bool pairs = data->aligned || env.starts_with("alignat") || env == "alignedat";
        // Equation environments give each row its own \tag and, without a star, its own number.
        const bool equations = base == "align" || base == "alignat" || base == "gather" ||
                               base == "equation" || base == "multline";
        const bool numbered = equations && !env.ends_with("*");
        // row_ points at the row that \tag and \notag act on, here a local variable. The outer
        // value is kept and put back after each row, so the pointer does not outlive this call. An
        // environment without rows of its own numbering, such as aligned, leaves the outer row in
        // force, so a \tag inside it belongs to the surrounding equation.
        EquationRow* const outer_row = row_;
        EquationRow row_state;
        ++environments_;
        std::size_t columns = 0;
        // Counts alignment letters and leaves out the separators: "l|c:r" has 3 columns. The
        // number is used to reject an extra "&".
        for (char c : data->cols)
            columns += c != '|' && c != ':';
        for (;;) {
            // Rules are read before the cells of a row, so entry i of hlines holds the rules above
            // row i. One more list, for the rules below the last row, is added after the loop.
            data->hlines.push_back(row_rules());
            std::vector<NodePtr> row;
            bool finished = false;
            row_state = EquationRow{};
            row_ = equations ? &row_state : outer_row;
            for (;;) {
                NodeList cell = parse_expression("", depth + 1);
                // row.size() is still the index of the cell just read, so odd means the second of
                // a pair. In "a&=b" that cell starts with the relation, which would have no atom
                // on its left; with the empty group in front it is spaced as in "{}=b".
                if (pairs && row.size() % 2 == 1) // the right side of a relation keeps its spacing
                    cell.insert(cell.begin(), group_of({}));
                // Each cell sets its own style, since the array's cell style need not be that of
                // the formula around it. The node is made even for an empty cell, and its empty
                // body is what marks an empty last row below.
                auto style = std::make_shared<MathNode>();
                style->kind = MathNode::Kind::Style;
                style->style = data->style;
                style->body = std::move(cell);
                row.push_back(style);
                // The counter belongs to the parser, so the limit covers the cells of all
                // environments in the formula together and nesting cannot multiply it.
                if (++cells_ > 5000)
                    fail("Too many cells (more than 5000)");
                Token t = g_.next();
                if (t.text == "&") {
                    if (single_row)
                        fail(fmt::format("Unexpected '&' in {}", env));
                    // The row already holds the cell before this "&". With 2 columns the first "&"
                    // is met with 1 cell and passes, and the second is met with 2 cells and fails.
                    if (explicit_cols && row.size() >= columns && !data->aligned)
                        fail("Too many tab characters: &");
                    continue;
                }
                if (t.text == "\\\\" || t.text == "\\cr") {
                    if (single_row)
                        fail(fmt::format("Unexpected '{}' in {}", t.text, env));
                    double gap = 0;
                    if (auto space = optional_raw_argument())
                        gap = size_in_em(*space);
                    data->gaps.push_back(gap);
                    break;
                }
                if (t.text == "\\end") {
                    const std::string closing = raw_argument();
                    // The names are compared in full, so a star that is missing on one side is a
                    // mismatch.
                    if (closing != env)
                        fail(fmt::format("Mismatched environment: \\begin{{{}}} ended by \\end{{{}}}", env,
                                         closing));
                    data->gaps.push_back(0);
                    finished = true;
                    break;
                }
                if (t.text.empty())
                    fail(fmt::format("Missing \\end{{{}}} at end of input", env));
                fail(fmt::format("Unexpected '{}' at position {} in {}", t.text, t.pos + 1, env));
            }
            data->rows.push_back(std::move(row));
            if (equations) {
                // One entry for each row in both lists, so they stay parallel to `rows`. Other
                // environments leave them empty, and the code below tests for that before touching
                // them.
                data->row_tags.push_back(row_state.tag);
                data->row_numbered.push_back(numbered && row_state.numbered);
            }
            row_ = outer_row;
            if (finished)
                break;
        }
        --environments_;
        // A last row left empty by a closing \\ is dropped; its rules stay below the array.
        if (data->rows.size() > 1 && data->rows.back().size() == 1 && data->rows.back()[0]->body.empty() &&
            (data->row_tags.empty() || data->row_tags.back() == nullptr)) {
            std::vector<bool> below = data->hlines.back();
            data->rows.pop_back();
            data->hlines.pop_back();
            data->gaps.pop_back();
            if (!data->row_tags.empty()) {
                data->row_tags.pop_back();
                data->row_numbered.pop_back();
            }
            data->hlines.push_back(below);
        } else {
            data->hlines.emplace_back();
        }
        if (data->multline && !data->row_tags.empty()) {
            // One equation: its tag or number goes on the last row.
            NodePtr tag;
            // If several rows have a \tag the last one is used, and a \notag on any row takes the
            // number from the whole equation. This runs after an empty last row has been dropped,
            // so the result lands on a row that is really shown.
            bool numbered = true;
            for (std::size_t r = 0; r < data->row_tags.size(); ++r) {
                if (data->row_tags[r])
                    tag = data->row_tags[r];
                numbered = numbered && data->row_numbered[r];
                data->row_tags[r] = nullptr;
                data->row_numbered[r] = false;
            }
            data->row_tags.back() = tag;
            data->row_numbered.back() = numbered;
        }
        // Rows may have different lengths, so the longest one decides how many columns are needed.
        // It is measured after the empty last row is gone.
        std::size_t widest = 0;
        for (const auto& row : data->rows)
            widest = std::max(widest, row.size());
        if (!explicit_cols) {
            // Matrices repeat one letter for all columns: 'c', or the one given to a starred form,
            // so pmatrix* with [r] and three columns gets "rrr". The align family alternates
            // instead, giving "rlrl" for four columns.
            const char fill = data->cols.empty() ? 'c' : data->cols[0];
            if (data->aligned) {
                data->cols.clear();
                for (std::size_t i = 0; i < widest; ++i)
                    data->cols += i % 2 == 0 ? 'r' : 'l';
            } else {
                data->cols.assign(widest, fill);
            }
        } else if (data->aligned) {
            while (data->cols.size() < widest)
                data->cols += data->cols.size() % 2 == 0 ? 'r' : 'l';
        }
        if (left.empty())
            return array;
        auto wrapped = std::make_shared<MathNode>();
        wrapped->kind = MathNode::Kind::LeftRight;
        wrapped->left = left;
        wrapped->right = right;
        wrapped->body = {array};
        return wrapped;
    }

    // Turns generated TeX into tokens that all carry one given source position, so errors in
    // generated code point at the construct that caused it.
    static std::vector<Token> lex(std::string_view text, std::size_t pos) {
        std::vector<Token> out;
        Lexer lexer(text);
        for (Token u = lexer.next(); !u.text.empty(); u = lexer.next()) {
            u.pos = pos;
            out.push_back(std::move(u));
        }
        return out;
    }

    // The CD environment (amscd): rows of objects joined by @>>>, @<<<, @= and @. and rows of vertical
    // arrows @VVV, @AAA, @| and @. under the objects, set as an array of centred columns, the horizontal
    // arrows stretched over their labels and the vertical ones with their labels at their sides.
    NodePtr commutative_diagram(int depth) {
        // Works on tokens and not on nodes: the diagram is split into rows, each row into cells
        // with the arrows rewritten as ordinary commands, and the result is parsed as an array
        // environment. Tokens are read unexpanded, so the "@" signs and labels are seen as they
        // were written.
        std::vector<std::vector<Token>> rows(1);
        for (int braces = 0;;) {
            Token t = g_.next_raw();
            if (t.text.empty())
                fail("Missing \\end{CD} at end of input");
            if (braces == 0 && t.text == "\\end") {
                if (raw_argument() != "CD")
                    fail("Mismatched environment: \\begin{CD} ended by another");
                break;
            }
            if (t.text == "{")
                ++braces;
            else if (t.text == "}")
                --braces;
            // Line breaks and \end count just outside braces, so an object in braces may contain
            // them, for example a nested matrix.
            if (braces == 0 && (t.text == "\\\\" || t.text == "\\cr")) {
                rows.emplace_back();
                continue;
            }
            rows.back().push_back(std::move(t));
            if (rows.size() > 1000 || rows.back().size() > 20000)
                fail("Diagram too large");
        }
        while (rows.size() > 1 && rows.back().empty())
            rows.pop_back();
        const std::size_t pos = rows.front().empty() ? 0 : rows.front().front().pos;
        std::vector<std::vector<std::vector<Token>>> cells; // rows of cells of tokens
        std::size_t columns = 1;
        for (const std::vector<Token>& row : rows) {
            std::vector<std::vector<Token>> out(1);
            bool vertical_row = false;
            for (std::size_t k = 0; k < row.size(); ++k) {
                if (row[k].text != "@") {
                    out.back().push_back(row[k]);
                    continue;
                }
                if (++k >= row.size())
                    fail("Missing arrow after @ in CD");
                const std::string kind = row[k].text;
                // Labels: up to two, each ended by the arrow's own character.
                std::vector<Token> labels[2];
                if (kind == ">" || kind == "<" || kind == "V" || kind == "A") {
                    // The token that names the arrow also separates its labels. In "@>f>g>" the
                    // first label collects f up to the second ">" and the other one collects g up
                    // to the third. "@>>>" gives two empty labels.
                    for (int label = 0; label < 2; ++label) {
                        for (++k; k < row.size() && row[k].text != kind; ++k)
                            labels[label].push_back(row[k]);
                        if (k >= row.size())
                            fail(fmt::format("Unfinished arrow @{} in CD", kind));
                    }
                } else if (kind != "=" && kind != "|" && kind != ".") {
                    fail(fmt::format("Unknown arrow @{} in CD", kind));
                }
                std::vector<Token> arrow;
                auto add = [&](std::string_view text) {
                    auto tokens = lex(text, row[k].pos);
                    arrow.insert(arrow.end(), tokens.begin(), tokens.end());
                };
                auto add_tokens = [&](const std::vector<Token>& tokens) {
                    arrow.insert(arrow.end(), tokens.begin(), tokens.end());
                };
                if (kind == ">" || kind == "<" || kind == "=") {
                    // The first label goes above the arrow and the second below it, so "@>f>g>"
                    // becomes \xrightarrow[g]{f}. An "@=" has no labels and gives \xlongequal with
                    // both arguments empty.
                    add(kind == ">" ? "\\xrightarrow[" : kind == "<" ? "\\xleftarrow[" : "\\xlongequal[");
                    add_tokens(labels[1]);
                    add("]{");
                    add_tokens(labels[0]);
                    add("}");
                } else if (kind == "V" || kind == "A" || kind == "|") {
                    vertical_row = true;
                    // The first label hangs to the left of the arrow and the second to the right.
                    // Both are set without width, so a long label does not push the arrow away
                    // from the centre of its column.
                    add("\\mathllap{\\scriptstyle ");
                    add_tokens(labels[0]);
                    add("\\,}\\Big");
                    add(kind == "V" ? "\\downarrow" : kind == "A" ? "\\uparrow" : "\\Vert");
                    add("\\mathrlap{\\scriptstyle\\,");
                    add_tokens(labels[1]);
                    add("}");
                } else if (kind == "." && !vertical_row) {
                    // An invisible arrow keeps the column between two objects as wide as an arrow
                    // with empty labels.
                    add("\\hphantom{\\xrightarrow{}}");
                }
                if (vertical_row) { // a vertical arrow stands under an object: one column apart from the next
                    if (!out.back().empty() || out.size() > 1)
                        out.emplace_back();
                    if (out.size() > 1)
                        out.emplace_back();
                    out.back() = arrow;
                } else {
                    // The arrow gets a cell of its own and an empty cell is opened for the object
                    // after it, so "A @>>> B" makes three cells with the objects in the first and
                    // third.
                    out.emplace_back(std::move(arrow));
                    out.emplace_back();
                }
            }
            columns = std::max(columns, out.size());
            cells.push_back(std::move(out));
        }
        if (columns > 200)
            fail("Diagram too large");
        // For three columns this begins with \begin{array}{ccc}. Every cell is wrapped in braces,
        // so that what an object contains stays inside its cell. The limits of parse_environment()
        // on cells and nesting apply to the generated array as well.
        std::vector<Token> tokens = lex("\\begin{array}{" + std::string(columns, 'c') + "}", pos);
        for (std::size_t r = 0; r < cells.size(); ++r) {
            if (r > 0) {
                auto sep = lex("\\\\", pos);
                tokens.insert(tokens.end(), sep.begin(), sep.end());
            }
            for (std::size_t c = 0; c < cells[r].size(); ++c) {
                if (c > 0)
                    tokens.push_back(Token{"&", pos});
                tokens.push_back(Token{"{", pos});
                tokens.insert(tokens.end(), cells[r][c].begin(), cells[r][c].end());
                tokens.push_back(Token{"}", pos});
            }
        }
        auto end = lex("\\end{array}", pos);
        tokens.insert(tokens.end(), end.begin(), end.end());
        return tokens_as_group(tokens, depth, mode_);
    }

    std::string raw_argument() {
        // Joins the tokens of an argument back into text, for names, lengths, colours and chemical
        // notation. Nothing is expanded, and braces inside the argument are kept.
        std::string out;
        for (const Token& t : g_.argument_tokens()) {
            // A control word ate the white space after it; keep it apart from a letter that follows.
            if (!t.text.empty() && std::isalpha(static_cast<unsigned char>(t.text[0])) && out.size() > 1) {
                // Walks back over the letters at the end of `out` to see whether they follow a
                // backslash. For "\\alpha" and then "b" it stops behind the backslash and adds a
                // blank, so the text is "\\alpha b"; without it a later lexer would read the
                // command \alphab. Plain letters have no backslash before them and are joined
                // directly.
                std::size_t k = out.size();
                while (k > 0 && std::isalpha(static_cast<unsigned char>(out[k - 1])))
                    --k;
                if (k > 0 && out[k - 1] == '\\' && k < out.size())
                    out += ' ';
            }
            out += t.text;
        }
        return out;
    }

    // None means that there were no brackets, while empty brackets give an empty string; callers
    // that have a default test for the first.
    std::optional<std::string> optional_raw_argument() {
        std::optional<std::vector<Token>> tokens = optional_tokens();
        if (!tokens)
            return std::nullopt;
        std::string out;
        for (const Token& u : *tokens)
            out += u.text;
        return out;
    }

    Rgba read_color() {
        std::string text = raw_argument();
        std::string trimmed;
        for (char c : text)
            if (c != ' ')
                trimmed += c;
        // The text is tried as it stands first, then six hexadecimal digits without a "#" are
        // accepted too, so "ff0000" is read as "#ff0000". The blanks are removed for the lookup,
        // but the message shows the text as it was given.
        if (auto c = parse_tex_color(trimmed))
            return *c;
        if (trimmed.size() == 6 && std::all_of(trimmed.begin(), trimmed.end(), ::isxdigit))
            if (auto c = parse_tex_color("#" + trimmed))
                return *c;
        fail(fmt::format("Invalid color: '{}'", text));
    }

    // A length such as "1em", "-3mu", ".1667em", "2pt": (amount, in mu).
    static std::pair<double, bool> parse_length(std::string_view text) {
        // Blanks are removed first, so "1 em" and "1em" are the same. Signs may repeat and
        // multiply: "--3mu" is 3 mu. The number needs at least one digit or point, and what
        // follows it has to be exactly one of the known units.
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
        // The limit of 1000 applies to the number as written, before the unit is converted. It
        // keeps huge values, and those that are not finite, out of the layout.
        if (!std::isfinite(value) || std::fabs(value) > 1000)
            fail(fmt::format("Invalid size: '{}'", text));
        if (unit == "em")
            return {value, false};
        if (unit == "mu")
            return {value, true};
        // The units below convert through points with 10 pt to the em, so 2pt is 0.2 em. An inch
        // has 72.27 pt, which makes 1in 7.227 em and 1cm 72.27 / 2.54 / 10, about 2.845 em. Just
        // mu are returned unconverted and marked by the flag.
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
        if (unit == "dd")
            return {value * 1238.0 / 1157 / 10, false};
        if (unit == "cc")
            return {value * 14856.0 / 1157 / 10, false};
        if (unit == "nd")
            return {value * 685.0 / 642 / 10, false};
        if (unit == "nc")
            return {value * 1370.0 / 107 / 10, false};
        if (unit == "sp")
            return {value / 65536 / 10, false};
        fail(fmt::format("Invalid unit: '{}'", unit));
    }

    // A length in em; mu are taken at the text size (1/18 em).
    static double size_in_em(std::string_view text) {
        // For example "9mu" gives 0.5 and "-3mu" about -0.167.
        auto [amount, mu] = parse_length(text);
        return mu ? amount / 18 : amount;
    }

    // A length given as the tokens up to the first that cannot belong to it ("\kern1em", "\hskip 2pt").
    std::string inline_length() {
        std::string out;
        for (;;) {
            Token t = g_.next_raw();
            // A braced length is also accepted. It is recognised just at the start, because a
            // brace after some digits begins the material that follows.
            if (t.text == "{" && out.empty()) {
                g_.push(t);
                return raw_argument();
            }
            if (t.text.size() == 1 &&
                (std::isalnum(static_cast<unsigned char>(t.text[0])) || t.text[0] == '.' ||
                 t.text[0] == '-' || t.text[0] == '+' || (t.text[0] == ' ' && out.empty()))) {
                out += t.text;
                // All units have two letters, so the length is complete once two letters stand at
                // its end. In "\\kern1emx" reading stops after "1em" and the x stays in the input
                // as a symbol.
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

    // The class None keeps the space out of the pairs of atoms between which TeX puts its own
    // spacing. The unit stays a flag on the node and is not converted here.
    NodePtr space(double amount, bool mu) {
        auto node = std::make_shared<MathNode>();
        node->kind = MathNode::Kind::Space;
        node->amount = amount;
        node->mu = mu;
        node->cls = AtomClass::None;
        return node;
    }

    static std::string without_spaces(std::string_view text) {
        std::string out;
        for (char c : text)
            if (c != ' ')
                out += c;
        return out;
    }

    // Whether `name` (a character or a command) can stand as a sized delimiter.
    static bool is_delimiter_name(std::string_view name) {
        // The characters in the first test are delimiters whatever the symbol table says about
        // them, and "." stands for no delimiter. Other names have to be opening or closing symbols
        // of the math table, or one of the bars and arrows listed below that can also grow.
        if (name == "." || name == "(" || name == ")" || name == "[" || name == "]" || name == "|" ||
            name == "/" || name == "<" || name == ">" || name == "\\{" || name == "\\}" || name == "\\|")
            return true;
        const SymbolEntry* s = find_symbol(false, name);
        return s != nullptr &&
               (s->group == SymbolGroup::Open || s->group == SymbolGroup::Close || name == "\\vert" ||
                name == "\\Vert" || name == "\\backslash" || name == "\\uparrow" || name == "\\downarrow" ||
                name == "\\updownarrow" || name == "\\Uparrow" || name == "\\Downarrow" ||
                name == "\\Updownarrow" || name == "\\mid");
    }

    // The double brackets and braces and the corners: macros for their text form, delimiters of their own
    // when written as commands or as their characters.
    static const std::map<std::string_view, std::string_view>& built_delimiters() {
        static const std::map<std::string_view, std::string_view> table = {
            {"\\lBrace", "\\lBrace"},       {"\\rBrace", "\\rBrace"},     {"\\llbracket", "\\llbracket"},
            {"\\rrbracket", "\\rrbracket"}, {"\\ulcorner", "\\ulcorner"}, {"\\urcorner", "\\urcorner"},
            {"\\llcorner", "\\llcorner"},   {"\\lrcorner", "\\lrcorner"}, {"\u2983", "\\lBrace"},
            {"\u2984", "\\rBrace"},         {"\u27e6", "\\llbracket"},    {"\u27e7", "\\rrbracket"},
            {"\u231c", "\\ulcorner"},       {"\u231d", "\\urcorner"},     {"\u231e", "\\llcorner"},
            {"\u231f", "\\lrcorner"}};
        return table;
    }

    // A delimiter given as a whole argument ("(" or "\\langle"); nothing for an empty one or ".".
    static std::string fraction_delimiter(std::string_view text, std::string_view where) {
        // A fraction marks a missing delimiter with an empty string, where \left and \right keep
        // the ".". That is why both "" and "." come back empty here. The text was not expanded, so
        // the special delimiters are looked up by name before the general test.
        const auto& kBuilt = built_delimiters();
        const std::string name = without_spaces(text);
        if (name.empty() || name == ".")
            return {};
        if (auto built = kBuilt.find(name); built != kBuilt.end())
            return std::string(built->second);
        if (!is_delimiter_name(name))
            fail(fmt::format("Invalid delimiter '{}' after '{}'", name, where));
        return name;
    }

    NodePtr delimiter_node(std::string_view where) {
        // The double brackets and braces and the corners are macros for their text form; as delimiters
        // they are read before expansion (written as commands or as their characters).
        Token raw = g_.next_raw();
        while (raw.text == " ")
            raw = g_.next_raw();
        const auto& kBuilt = built_delimiters();
        if (auto built = kBuilt.find(raw.text); built != kBuilt.end() && !raw.noexpand) {
            auto node = std::make_shared<MathNode>();
            node->text = std::string(built->second);
            return node;
        }
        // Any other token goes back and is read again with expansion, so a macro that stands for a
        // delimiter is accepted.
        g_.push(raw);
        Token t = g_.next();
        if (is_delimiter_name(t.text)) {
            auto node = std::make_shared<MathNode>();
            node->text = t.text;
            return node;
        }
        fail(fmt::format("Invalid delimiter '{}' after '{}'", t.text, where));
    }

    NodePtr parse_function(const Token& t, int depth) {
        // A reference into the caller's token, valid for the whole call. The branches are tried in
        // order and most return at once. Null means that the command adds no node here: it changed
        // some state, did nothing, or put tokens back for the list to read next. What passes all
        // branches is a named operator.
        const std::string& name = t.text;
        auto node = std::make_shared<MathNode>();
        if (name == "\\nonumber" || name == "\\notag") {
            // Outside the equation environments row_ is null and the command has no effect.
            if (row_ != nullptr)
                row_->numbered = false;
            return nullptr;
        }
        if (name == "\\relax" || name == "\\nobreak" || name == "\\allowbreak" || name == "\\DOTSB" ||
            name == "\\DOTSI" || name == "\\DOTSX")
            return nullptr;
        if (name == "\\cr" || name == "\\\\")
            fail(fmt::format("'{}' needs an environment, which is not supported", name));
        // These belong to math mode. Inside text they can still be used between dollar signs,
        // since parse_expression() switches to a fresh math mode there.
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
            // Both alternatives are read before the star is looked for, as the star comes after
            // them in the input. A star is consumed; any other token goes back first, so that it
            // follows the chosen alternative.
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
        if (name == "\\bra@ket" || name == "\\bra@set") {
            // The braket package: the bars of the body (outside braces) become \middle bars, every one in
            // \Braket, the first in \Set, between the outer delimiters. \| stays a double bar.
            const std::vector<Token> open = g_.argument_tokens();
            const std::vector<Token> bar = g_.argument_tokens();
            const std::vector<Token> double_bar = g_.argument_tokens();
            const std::vector<Token> close = g_.argument_tokens();
            const std::vector<Token> body = g_.argument_tokens();
            const bool every = name == "\\bra@ket";
            std::vector<Token> out;
            int braces = 0;
            bool replaced = false;
            for (const Token& u : body) {
                if (u.text == "{")
                    ++braces;
                else if (u.text == "}")
                    --braces;
                const bool is_bar = u.text == "|" || (u.text == "\\|" && !double_bar.empty());
                // Bars inside braces are kept, as they belong to an inner formula. Once one bar
                // has been replaced the others are kept too, unless the command replaces all of
                // them.
                if (braces != 0 || !is_bar || (replaced && !every)) {
                    out.push_back(u);
                    continue;
                }
                for (Token r : u.text == "|" ? bar : double_bar) {
                    if (u.text == "\\|" && every && r.text == "\\vert")
                        r.text = "\\Vert";
                    r.pos = u.pos;
                    out.push_back(std::move(r));
                }
                replaced = true;
            }
            // The stack returns the last push first, so the closing part goes in first and the
            // opening part last. The list then reads opening, body, closing.
            g_.push_all(close);
            g_.push_all(out);
            g_.push_all(open);
            return nullptr;
        }
        if (name == "\\verb") {
            // Verbatim text in the typewriter font up to the next delimiter; \verb* shows spaces.
            Token delimiter = g_.next_raw();
            const bool visible_spaces = delimiter.text == "*";
            if (visible_spaces)
                delimiter = g_.next_raw();
            if (delimiter.text.empty() || delimiter.text == " ")
                fail("\\verb needs a delimiter");
            Mode saved = mode_;
            // The mode is set so that the spaces and symbols made below come out as text in the
            // typewriter font. No parse function runs in between: characters that are special
            // elsewhere are just drawn.
            mode_.text = true;
            mode_.font = "Typewriter-Regular";
            node->kind = MathNode::Kind::Class;
            node->cls = AtomClass::Ord;
            NodeList chars;
            for (Token u = g_.next_raw(); u.text != delimiter.text; u = g_.next_raw()) {
                if (u.text.empty())
                    fail("\\verb ended by end of input");
                // One token can hold several characters, for example a control word with its
                // backslash, so it is taken apart and each character becomes a symbol of its own.
                for (std::size_t p = 0; p < u.text.size();) {
                    const char32_t c = util::decode_utf8(u.text, p);
                    if (c == U' ' && !visible_spaces)
                        chars.push_back(text_space());
                    else
                        chars.push_back(symbol_in_font(std::u32string(1, c == U' ' ? U'\u2423' : c),
                                                       "Typewriter-Regular", AtomClass::Ord));
                }
            }
            mode_ = saved;
            node->body = {group_of(std::move(chars))};
            return node;
        }
        if (name == "\\@ifnextchar") {
            // \@ifnextchar c{yes}{no}: looks at the next token without taking it.
            const std::vector<Token> wanted = g_.argument_tokens();
            const std::vector<Token> yes = g_.argument_tokens();
            const std::vector<Token> no = g_.argument_tokens();
            Token next = g_.next_raw();
            // The comparison is made on the unexpanded token. If the first argument is empty or
            // holds more than one token it cannot match, and the second alternative is taken. The
            // token looked at goes back before the chosen tokens, so it follows them.
            const bool match = wanted.size() == 1 && next.text == wanted[0].text;
            g_.push(next);
            g_.push_all(match ? yes : no);
            return nullptr;
        }
        if (name == "\\@firstoftwo" || name == "\\@secondoftwo") {
            std::vector<Token> first = g_.argument_tokens();
            std::vector<Token> second = g_.argument_tokens();
            g_.push_all(name == "\\@firstoftwo" ? first : second);
            return nullptr;
        }
        if (name == "\\char") {
            // A character by its number: decimal, "hex, 'octal or `c.
            Token first = g_.next_raw();
            // The digits are collected as text and converted once at the end in the chosen base:
            // "\\char\"41" reads 41 in base 16 and gives 65, the letter A. For the backquote form
            // the code of the character is written out in decimal, so it takes the same path.
            std::string digits;
            int base = 10;
            if (first.text == "\"" || first.text == "'") {
                base = first.text == "'" ? 8 : 16;
            } else if (first.text == "`") {
                Token c = g_.next_raw();
                std::string_view text = c.text;
                // An escaped character such as \% may follow the backquote; its backslash is
                // dropped and the character after it counts.
                if (text.size() == 2 && text[0] == '\\')
                    text.remove_prefix(1);
                std::size_t p = 0;
                digits =
                    std::to_string(text.empty() ? 0 : static_cast<std::uint32_t>(util::decode_utf8(text, p)));
            } else {
                g_.push(first);
            }
            if (first.text != "`") {
                for (;;) {
                    Token d = g_.next_raw();
                    const bool ok = d.text.size() == 1 &&
                                    std::isxdigit(static_cast<unsigned char>(d.text[0])) &&
                                    (base == 16 || std::isdigit(static_cast<unsigned char>(d.text[0])));
                    if (!ok || digits.size() > 8) {
                        g_.push(d);
                        break;
                    }
                    digits += d.text;
                }
            }
            // Without digits the value is one past the last Unicode code point, so the check below
            // reports it like any other invalid number. The surrogate range is refused because
            // those values are not characters and have no valid UTF-8 form.
            const unsigned long code = digits.empty() ? 0x110000 : std::stoul(digits, nullptr, base);
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                fail(fmt::format("Invalid character code after \\char at position {}", t.pos + 1));
            std::string utf8;
            util::append_utf8(utf8, static_cast<char32_t>(code));
            if (NodePtr sym = symbol_node(utf8, true))
                return sym;
            fail(fmt::format("Invalid character code after \\char at position {}", t.pos + 1));
        }
        if (name == "\\vcenter") {
            node->kind = MathNode::Kind::Raise;
            // The text sets this node apart from \raisebox, which uses the same kind but gives an
            // amount instead.
            node->text = "vcenter";
            node->a = argument(depth);
            return node;
        }
        if (name == "\\phase") {
            node->kind = MathNode::Kind::Enclose;
            node->text = "phase";
            node->a = argument(depth);
            return node;
        }
        if (name == "\\textcircled") {
            // A letter (or a few) at script size inside a large circle.
            node->kind = MathNode::Kind::Enclose;
            node->text = "textcircled";
            Mode mode;
            mode.text = true;
            mode.font = "Main-Regular";
            node->a = argument_in(depth, mode);
            return node;
        }
        if (name == "\\genfrac") {
            // \genfrac{left}{right}{thickness}{style}{numerator}{denominator}: empty delimiters (or ".")
            // leave the side open, an empty thickness draws the default bar and 0pt none, an empty style
            // keeps the current one and 0 to 3 set display, text, script or scriptscript style.
            node->kind = MathNode::Kind::Frac;
            node->left = fraction_delimiter(raw_argument(), name);
            node->right = fraction_delimiter(raw_argument(), name);
            if (const std::string thickness = without_spaces(raw_argument()); !thickness.empty()) {
                auto [amount, mu] = parse_length(thickness);
                // A negative thickness counts as zero, and zero means no bar. "0.4pt" gives 0.04
                // em, with `phantom` set to 0 to say that size_em is in use.
                node->size_em = std::max(0.0, mu ? amount / 18 : amount);
                node->phantom = 0; // a bar of the given thickness
                node->bar = node->size_em > 0;
            }
            if (const std::string style = without_spaces(raw_argument()); !style.empty()) {
                if (style.size() != 1 || style[0] < '0' || style[0] > '3')
                    fail(fmt::format("Invalid style '{}' for \\genfrac: use 0, 1, 2, 3 or nothing", style));
                // The digits 0 to 3 become the node's codes 0, 2, 4 and 6.
                node->style = (style[0] - '0') * 2;
            }
            node->a = argument(depth);
            node->b = argument(depth);
            return node;
        }
        if (name == "\\frac" || name == "\\binom" || name == "\\@genfrac" || name == "\\genbinom") {
            node->kind = MathNode::Kind::Frac;
            if (name == "\\@genfrac" || name == "\\genbinom")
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
        if (name == "\\begin")
            return parse_environment(depth);
        if (name == "\\end")
            fail("\\end without \\begin");
        if (name == "\\hline" || name == "\\hdashline")
            fail(fmt::format("{} is only allowed at the start of an array row", name));
        if (name == "\\tag") {
            // \tag* prints its text without the parentheses that the plain form adds.
            bool star = false;
            if (Token s = g_.next_raw(); s.text == "*")
                star = true;
            else
                g_.push(s);
            // Inside a row of an equation environment the tag belongs to that row, and elsewhere
            // to the formula as a whole. One tag is allowed in each place, so two rows of an align
            // can both have one. Null is returned because the tag is not part of the formula's own
            // line.
            if (row_ != nullptr ? row_->tag != nullptr : tag_ != nullptr)
                fail("Multiple \\tag");
            Mode mode;
            mode.text = true;
            mode.font = "Main-Regular";
            // The tag is read as text, so its blanks are kept and math in it needs dollar signs.
            NodePtr body = argument_in(depth, mode);
            auto tag = std::make_shared<MathNode>();
            tag->kind = MathNode::Kind::List;
            if (!star)
                tag->body.push_back(symbol_in_font(U"(", "Main-Regular", AtomClass::Ord));
            tag->body.push_back(body);
            if (!star)
                tag->body.push_back(symbol_in_font(U")", "Main-Regular", AtomClass::Ord));
            (row_ != nullptr ? row_->tag : tag_) = tag;
            return nullptr;
        }
        if (auto stretchy = stretchy_commands().find(name); stretchy != stretchy_commands().end()) {
            node->text = stretchy->second;
            // The "\\x" arrows take an optional label below and a required one above:
            // \xrightarrow[g]{f} puts g in `b` and f in `a`. They are spaced as relations. The
            // other names have a single argument, which they cover or underline.
            if (name.starts_with("\\x")) {
                node->kind = MathNode::Kind::XArrow;
                node->cls = AtomClass::Rel;
                Mode mode = mode_;
                if (auto below = optional_tokens())
                    node->b = tokens_as_group(*below, depth, mode);
                node->a = argument(depth);
                return node;
            }
            node->kind = MathNode::Kind::Stretchy;
            node->underline = name.starts_with("\\under");
            node->a = argument(depth);
            return node;
        }
        if (name == "\\widehat" || name == "\\widetilde" || name == "\\widecheck" || name == "\\utilde") {
            node->kind = MathNode::Kind::Stretchy;
            node->text = name == "\\utilde" ? "widetilde" : name.substr(1);
            node->underline = name == "\\utilde";
            node->a = argument(depth);
            return node;
        }
        if (name == "\\fbox" || name == "\\colorbox" || name == "\\fcolorbox") {
            node->kind = MathNode::Kind::Enclose;
            node->text = name.substr(1);
            if (name == "\\fcolorbox") {
                // The colours have to be read in the order of the arguments: \fcolorbox takes the
                // frame first and the background second, \colorbox just the background. The
                // content after them is text, so math in it needs dollar signs.
                node->border = read_color();
                node->has_border = true;
            }
            if (name != "\\fbox") {
                node->color = read_color();
                node->has_background = true;
            } else {
                node->has_border = true;
                node->border = Rgba{-1, -1, -1, -1}; // the current colour
            }
            Mode mode;
            mode.text = true;
            mode.font = "Main-Regular";
            node->a = argument_in(depth, mode);
            return node;
        }
        if (name == "\\cancel" || name == "\\bcancel" || name == "\\xcancel" || name == "\\sout") {
            node->kind = MathNode::Kind::Enclose;
            node->text = name.substr(1);
            node->a = argument(depth);
            return node;
        }
        if (name == "\\mathllap" || name == "\\mathrlap" || name == "\\mathclap") {
            node->kind = MathNode::Kind::Lap;
            node->phantom = name == "\\mathllap" ? 1 : name == "\\mathrlap" ? 2 : 3;
            node->a = argument(depth);
            return node;
        }
        if (name == "\\smash") {
            node->kind = MathNode::Kind::Smash;
            node->phantom = 1;
            if (auto which = optional_raw_argument()) {
                // The letters choose the side: "t" alone ignores the height (2) and "b" alone the
                // depth (3). Both letters, neither of them, or no brackets at all ignore both (1).
                const bool t = which->find('t') != std::string::npos;
                const bool b = which->find('b') != std::string::npos;
                node->phantom = t && !b ? 2 : b && !t ? 3 : 1;
            }
            node->a = argument(depth);
            return node;
        }
        if (name == "\\raisebox") {
            node->kind = MathNode::Kind::Raise;
            node->amount = size_in_em(raw_argument());
            Mode mode;
            mode.text = true;
            mode.font = "Main-Regular";
            node->a = argument_in(depth, mode);
            return node;
        }
        if (name == "\\stackrel" || name == "\\overset" || name == "\\underset") {
            // The script is the first argument and the base the second. The base is wrapped as an
            // operator with limits forced on, which places a superscript centred above it and a
            // subscript below. The outer Class node then gives the whole the spacing of its base,
            // so \overset{!}{=} is still a relation; \stackrel is a relation whatever its base is.
            NodePtr script = argument(depth);
            NodePtr base = argument(depth);
            auto op = std::make_shared<MathNode>();
            op->kind = MathNode::Kind::Op;
            op->body = {base};
            op->limits = 1;
            auto supsub = std::make_shared<MathNode>();
            supsub->kind = MathNode::Kind::SupSub;
            supsub->a = op;
            (name == "\\underset" ? supsub->c : supsub->b) = script;
            node->kind = MathNode::Kind::Class;
            node->cls = name == "\\stackrel" ? AtomClass::Rel : class_of_base(base);
            node->body = {supsub};
            return node;
        }
        if (name == "\\ce" || name == "\\pu") {
            if (mode_.text)
                fail(fmt::format("Can't use function '{}' in text mode", name));
            std::string error;
            // The argument is translated as text into TeX source, which is lexed and parsed like
            // the rest of the formula. Its tokens take the position of the command, and a message
            // from the translation is reported at the same place.
            std::string tex = chemistry_to_tex(raw_argument(), name == "\\pu", error);
            if (!error.empty())
                fail(fmt::format("{} at position {}", error, t.pos + 1));
            std::vector<Token> tokens;
            Lexer lexer(tex);
            for (Token u = lexer.next(); !u.text.empty(); u = lexer.next()) {
                u.pos = t.pos;
                tokens.push_back(std::move(u));
            }
            if (tokens.size() > 100000)
                fail("Chemical formula too long");
            return tokens_as_group(tokens, depth, mode_);
        }
        if (name == "\\pmb") {
            // Poor man's bold as TeX defines it: the body three times, 0.025 em to the left, 0.025 em to
            // the right and 0.0433 em up (the corners of an equilateral triangle), as wide as one copy.
            // The copies share the body, but each is laid out: nesting multiplies the work by three.
            if (pmb_depth_ >= kMaxPmbNesting)
                fail(fmt::format("\\pmb nested too deeply (more than {})", kMaxPmbNesting));
            // Raised just while the argument is read, so it counts \pmb commands inside one
            // another and not those standing side by side.
            ++pmb_depth_;
            NodePtr body = argument(depth);
            --pmb_depth_;
            // The two shifted copies have no width, so all three start at the same point and the
            // raised copy alone gives the result its width. The copies point to one shared body
            // node, so a change to that node would show in all three.
            auto lapped = [&](double dx) {
                auto lap = std::make_shared<MathNode>();
                lap->kind = MathNode::Kind::Lap;
                lap->phantom = 2;
                lap->a = group_of({space(dx, false), body});
                return lap;
            };
            auto raised = std::make_shared<MathNode>();
            raised->kind = MathNode::Kind::Raise;
            raised->amount = 0.0433;
            raised->a = body;
            return group_of({lapped(-0.025), lapped(0.025), raised});
        }
        if (name == "\\dddot" || name == "\\ddddot") {
            // Three or four dots over the base, set as one accent (see the layout of accents).
            node->kind = MathNode::Kind::Accent;
            // The number of dots is stored in `size` and `text` stays empty, which is how this
            // accent is told from those with an accent character.
            node->size = name == "\\dddot" ? 3 : 4;
            node->a = argument(depth);
            return node;
        }
        if (name == "\\sqrt") {
            node->kind = MathNode::Kind::Sqrt;
            if (auto index = optional_tokens())
                node->b = tokens_as_group(*index, depth, mode_);
            node->a = argument(depth);
            return node;
        }
        if (name == "\\left") {
            node->kind = MathNode::Kind::LeftRight;
            // The node of the delimiter is not kept, just its text.
            node->left = delimiter_node("\\left")->text;
            for (;;) {
                // The content is read in parts, each ending at \middle or \right. The parts share
                // one body with Middle nodes between them. A command that acts on the rest of its
                // group ends with its part: in "\\left( a \\over b \\middle| c \\right)" the
                // fraction holds a and b, and c stays outside.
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
            // The order of the tests matters, since "Bigg" also starts with "Big" and "bigg" with
            // "big". The longer names are tried first.
            node->size = n.starts_with("Bigg") ? 4 : n.starts_with("bigg") ? 3 : n.starts_with("Big") ? 2 : 1;
            char last = name.back();
            // The last letter of the command gives the class: \bigl opens, \bigr closes and \bigm
            // is a relation. \big and \Bigg end in "g" and are ordinary.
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
                // Text commands switch to text mode, where blanks count, and set a font. Math font
                // commands keep the mode and replace the font, so the innermost one decides: in
                // \mathbf{\mathit{x}} the x is italic.
                mode.font = font->second.empty() ? "Main-Regular" : font->second;
            } else {
                mode.font = font->second;
            }
            NodePtr body = argument_in(depth, mode);
            if (text) {
                // The whole text becomes one ordinary atom for the spacing around it. A math font
                // command returns its argument as it is, since the font is already stored in the
                // symbols.
                node->kind = MathNode::Kind::Class;
                node->cls = AtomClass::Ord;
                node->body = {body};
                return node;
            }
            return body;
        }
        if (name == "\\textcolor") {
            node->kind = MathNode::Kind::Color;
            // Unlike \color, which colours the rest of its group, this takes the coloured material
            // as an argument.
            node->color = read_color();
            node->body = {argument(depth)};
            return node;
        }
        if (name == "\\hskip" || name == "\\kern" || name == "\\mkern" || name == "\\mskip" ||
            name == "\\hspace") {
            if (name == "\\hspace") { // \hspace* is \hspace: no line ends inside a formula
                if (Token star = g_.next_raw(); star.text != "*")
                    g_.push(star);
            }
            // \hspace has its length in braces, while the others are followed by it directly, in
            // which case reading stops after the unit.
            std::string text = name == "\\hspace" ? raw_argument() : inline_length();
            auto [amount, mu] = parse_length(text);
            return space(amount, mu);
        }
        if (name == "\\tmspace") {
            // The arguments are a sign, a width and a third one that is read so that it does not
            // appear in the formula. The sign is a token of its own, so a "-" is applied to the
            // width here.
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
            // The name is set upright but stays in math mode, so blanks in it are dropped. With a
            // star, or in the long form of the command, the scripts go above and below in display
            // style by default.
            mode.font = "Main-Regular";
            NodePtr body = argument_in(depth, mode);
            node->kind = MathNode::Kind::Op;
            node->body = {body};
            node->limits_by_default = limits;
            return node;
        }
        if (name == "\\mathchoice") {
            node->kind = MathNode::Kind::Choice;
            // All four versions are parsed and kept, in TeX's order of display, text, script and
            // scriptscript style, because the style in force is not known while parsing.
            for (int i = 0; i < 4; ++i)
                node->choices.push_back({argument(depth)});
            return node;
        }
        if (name == "\\mathop" || name == "\\mathbin" || name == "\\mathrel" || name == "\\mathopen" ||
            name == "\\mathclose" || name == "\\mathpunct" || name == "\\mathinner" || name == "\\mathord") {
            NodePtr body = argument(depth);
            // \mathop gives a node of kind Op and not a Class, because \limits and \nolimits are
            // accepted just after that kind.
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
            // The optional first argument lifts the rectangle, then come width and height. The
            // three are stored in em, so mu are taken at text size.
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
            // An invisible parenthesis that counts for height and depth alone, so it gives a line
            // a standard height without taking up room.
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
                // \bmod is one atom of the binary class and gets the spacing of an operator such
                // as a plus sign. The other two begin with a space of 18 mu: \pmod{n} is that
                // space, "(", "mod", 6 mu, n and ")". \mod has no argument of its own, and what
                // follows it stays in the list.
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
        // Looked up with the full name, before "liminf" and "limsup" are shortened below. The
        // operators in the set take their scripts as limits by default; others, such as \sin, keep
        // them at the side.
        node->limits_by_default = with_limits.contains(word);
        NodeList letters;
        if (word == "liminf" || word == "limsup") {
            for (char c : std::string("lim"))
                letters.push_back(
                    symbol_in_font(std::u32string(1, char32_t(c)), "Main-Regular", AtomClass::Ord));
            // Sets "lim inf" and "lim sup" as two words with a sixth of an em between them. The
            // first three letters are already placed, so the loop below adds just the rest.
            letters.push_back(space(1.0 / 6, false));
            word = word.substr(3);
        }
        for (char c : word)
            letters.push_back(symbol_in_font(std::u32string(1, char32_t(c)), "Main-Regular", AtomClass::Ord));
        node->body = {group_of(std::move(letters))};
        return node;
    }

    // Makes a symbol with the given font and class, without asking the symbol table or checking
    // that the font has the character. It is used where the command fixes the look, for operator
    // names, tag parentheses and \verb.
    NodePtr symbol_in_font(std::u32string chars, std::string font, AtomClass cls) {
        auto sym = std::make_shared<MathNode>();
        sym->kind = MathNode::Kind::Symbol;
        sym->chars = std::move(chars);
        sym->font = std::move(font);
        sym->cls = cls;
        sym->text_mode = mode_.text;
        return sym;
    }

    // Groups without a spacing rule of their own, letters, digits and accents among them, count as
    // ordinary. Spacing symbols get None, which parse_symbol() uses to recognise them.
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
        std::string drawn =
            s != nullptr && !s->replace().empty() ? std::string(s->replace()) : std::string(name);
        std::size_t p = 0;
        // An unknown command is null in any case, so the caller can report it. An unknown
        // character is drawn as itself if the caller allows it, which lets scripts and signs
        // missing from the table still appear.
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
        if (mode_.text)
            sym->text_font = mode_.font;
        // An unknown character is treated like an upright ordinary symbol. In text mode every
        // symbol is ordinary, as the math spacing between atoms does not apply there.
        const SymbolGroup group = s != nullptr ? s->group : SymbolGroup::TextOrd;
        sym->cls = mode_.text ? AtomClass::Ord : class_of(group);
        if (s != nullptr && s->group == SymbolGroup::Accent && !mode_.text)
            sym->cls = AtomClass::Ord;
        std::string font;
        // The default font: symbols of the AMS font stay in it in both modes, text is upright, and
        // in math the MathOrd group is italic while the rest is upright.
        if (s != nullptr && s->ams)
            font = "AMS-Regular";
        else if (mode_.text)
            font = "Main-Regular";
        else if (group == SymbolGroup::MathOrd)
            font = "Math-Italic";
        else
            font = "Main-Regular";
        const bool letterlike = group == SymbolGroup::MathOrd || group == SymbolGroup::TextOrd;
        // A requested font applies to all of text, but in math just to letters and similar
        // symbols: in \mathbf{x+y} the letters turn bold and a plus of the binary group keeps its
        // own font.
        if (!mode_.font.empty() && (letterlike || mode_.text)) {
            std::string wanted = mode_.font;
            // The marker is resolved for each symbol: italic math letters become bold italic and
            // the others upright bold.
            if (wanted == "boldsymbol")
                wanted = group == SymbolGroup::MathOrd ? "Math-BoldItalic" : "Main-Bold";
            // The request is dropped for a symbol that the wanted font does not have, and its
            // default font stays, so the character is still drawn.
            if (chars.size() == 1 && font_has_char(wanted, chars[0]))
                font = wanted;
        }
        // The math italic font does not cover every letter that the table puts into its group;
        // those missing are taken from the upright font.
        if (font == "Math-Italic" && chars.size() == 1 && !font_has_char(font, chars[0]))
            font = "Main-Regular";
        sym->font = font;
        // Switched off in text and when Main-Italic was asked for, as with \mathit, where letters
        // are set as words and the extra width would open gaps between them.
        sym->italic_correction = !mode_.text && mode_.font != "Main-Italic";
        return sym;
    }

    NodePtr parse_symbol(const Token& t) {
        // These characters have a meaning of their own, so one that arrives here stands where it
        // has no use, such as a lone "#".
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
                    // A big operator gets a node of its own, so that \limits can follow it and the
                    // layout can place its scripts. In text mode this branch is not taken, since
                    // all symbols are ordinary there.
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
        // Characters missing from the table are accepted here, unlike unknown commands above, so
        // letters of other scripts can stand in a formula.
        if (NodePtr sym = symbol_node(t.text, true))
            return sym;
        fail(fmt::format("Unexpected '{}' at position {}", t.text, t.pos + 1));
    }

    Gullet g_;
    // Starts as math with no font asked for.
    Mode mode_;
    int dollars_ = 0;      // open $...$ inside text
    int environments_ = 0; // open environments
    int pmb_depth_ = 0;    // \pmb arguments being read
    // Counts up over the whole formula and is not reset between environments.
    std::size_t cells_ = 0;

public:
    // Filled while parsing and read by parse_tex() once parse_all() has returned; null when the
    // formula has no tag outside its equation rows.
    NodePtr tag_; // the formula's \tag

private:
    // The row of an equation environment being read: its \tag and whether \notag took its number.
    struct EquationRow {
        NodePtr tag;
        bool numbered = true;
    };
    // Null outside the equation environments. Otherwise it points at a local variable of the
    // running parse_environment() call, which has to put the previous value back before it
    // returns.
    EquationRow* row_ = nullptr;
};

} // namespace

std::variant<ParseTree, ParseError> parse_tex(std::string_view source) {
    // Checked first because the lexer cuts the source by whole characters and the symbol lookup
    // compares their bytes; both count on well-formed input.
    if (!util::is_valid_utf8(source))
        return ParseError{"Source is not valid UTF-8"};
    try {
        Parser parser(source);
        auto root = std::make_shared<MathNode>();
        root->kind = MathNode::Kind::List;
        root->body = parser.parse_all();
        // Taken after parse_all(), since the tag is found during the parse. The root keeps the
        // formula in `body` and the tag, or null, in `a`.
        root->a = parser.tag_;
        return ParseTree{root};
    } catch (const Failure& failure) {
        // Every error raised by fail() ends here and becomes a return value, so callers see a
        // message and no partial tree.
        return ParseError{failure.message};
    }
}

} // namespace quivane::core::math
