// Chemistry in formulas: \ce{...} (formulae, equations) and \pu{...} (physical quantities), written as the
// TeX they stand for and then parsed like any other source.
//
// \ce reads a sequence of terms separated by spaces. In a term: a leading number is a stoichiometric
// coefficient; an uppercase letter with its lowercase letters is an element (upright); digits after an
// element or a closing bracket are its count (subscript); + and - after a formula are its charge, ^ and _
// give explicit super- and subscripts (charges such as ^2-, isotopes such as ^{14}C); (aq), (s), (l), (g)
// are states; - = # between atoms are bonds; * and . between formulae (a count ends before the full stop)
// are the dot of a hydrate. Standing
// alone: + is the plus of an equation, ^ and v are the gas and precipitate arrows, and the arrows
// ->, <-, <->, <-->, <=>, <=>>, <<=> take optional [text above] and [text below]. $...$ is math, {...}
// is text, and a command such as \alpha is kept.
//
// \pu reads a number (with an optional exponent, 1.2e3) followed by units: letters are upright, digits
// after a unit and ^... are its power, and / . * and spaces join the units.
#include <cctype>
#include <string>
#include <string_view>

#include "core/math/tex_nodes.hpp"

namespace quivane::core::math {

namespace {

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// Letters of the Roman numerals of oxidation states (Fe^{II}, Mn^{VII}).
bool is_roman_letter(char c) {
    return c == 'I' || c == 'V' || c == 'X';
}

// The text from `i` (an opening brace or dollar) to its match, without the delimiters; i moves past it.
std::string group(std::string_view s, std::size_t& i) {
    const char open = s[i];
    const char close = open == '{' ? '}' : open == '[' ? ']' : open;
    int depth = 0;
    const std::size_t start = ++i;
    for (; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            ++i;
            continue;
        }
        if (open != close && s[i] == open)
            ++depth;
        else if (s[i] == close) {
            if (depth == 0)
                break;
            --depth;
        }
    }
    std::string out(s.substr(start, i - start));
    if (i < s.size())
        ++i;
    return out;
}

// A command with its braced arguments, copied as it stands.
std::string command(std::string_view s, std::size_t& i) {
    std::size_t start = i++;
    if (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) {
        while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
            ++i;
    } else if (i < s.size()) {
        ++i;
    }
    while (i < s.size() && s[i] == '{') {
        std::size_t j = i;
        group(s, j);
        i = j;
    }
    return std::string(s.substr(start, i - start)) + " ";
}

// A script after ^ or _: a braced group, or a run of digits, signs and letters.
std::string script(std::string_view s, std::size_t& i) {
    if (i < s.size() && s[i] == '{')
        return group(s, i);
    std::string out;
    while (i < s.size() && (is_digit(s[i]) || s[i] == '+' || s[i] == '-' || is_lower(s[i]) || s[i] == '.' ||
                            is_roman_letter(s[i])))
        out += s[i++];
    return out;
}

struct Arrow {
    std::string_view text, command;
};
constexpr Arrow kArrows[] = {
    {"<=>>", "\\xrightequilibrium"}, {"<<=>", "\\xleftequilibrium"}, {"<-->", "\\xrightleftarrows"},
    {"<=>", "\\xrightleftharpoons"}, {"<->", "\\xleftrightarrow"},   {"->", "\\xrightarrow"},
    {"<-", "\\xleftarrow"},          {"=>", "\\xRightarrow"},
};

std::string ce(std::string_view s, int depth, std::string& error);

// Text inside an arrow's brackets: math between dollars, otherwise chemistry.
std::string arrow_text(std::string_view text, int depth, std::string& error) {
    if (text.size() >= 2 && text.front() == '$' && text.back() == '$' && text.find('$', 1) == text.size() - 1)
        return std::string(text.substr(1, text.size() - 2));
    return ce(text, depth + 1, error);
}

// The bonds of \bond{...}: single, double and triple lines, the tilde forms, dots and arrows. Stacked forms
// overprint their lines, each as wide as a minus sign, raised or lowered from the axis.
struct Bond {
    std::string_view name, tex;
};
constexpr Bond kBonds[] = {
    {"-", "{-}"},
    {"1", "{-}"},
    {"=", "{=}"},
    {"2", "{=}"},
    {"#", "{\\equiv}"},
    {"3", "{\\equiv}"},
    {"~", "{\\sim}"},
    {"~-", "{\\mathrlap{\\raisebox{0.12em}{$\\sim$}}\\raisebox{-0.12em}{$-$}}"},
    {"~=", "{\\mathrlap{\\raisebox{0.22em}{$\\sim$}}\\mathrlap{-}\\raisebox{-0.22em}{$-$}}"},
    {"~--", "{\\mathrlap{\\raisebox{0.22em}{$\\sim$}}\\mathrlap{-}\\raisebox{-0.22em}{$-$}}"},
    {"-~-", "{\\mathrlap{\\raisebox{0.22em}{$-$}}\\mathrlap{\\sim}\\raisebox{-0.22em}{$-$}}"},
    {"...", "{\\mathord{\\cdotp}\\mathord{\\cdotp}\\mathord{\\cdotp}}"},
    {"....", "{\\mathord{\\cdotp}\\mathord{\\cdotp}\\mathord{\\cdotp}\\mathord{\\cdotp}}"},
    {"->", "{\\rightarrow}"},
    {"<-", "{\\leftarrow}"},
};

// The inside of a script in \ce: letters upright (oxidation states such as II, states, labels), signs,
// digits and commands as written, $...$ as math.
std::string script_tex(std::string_view s, bool superscript) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        // In a charge, a full stop that is no decimal point is the dot of a radical (OCO^{.-}, NO^{(2.)-}).
        if (c == '.' && superscript &&
            !(i > 0 && is_digit(s[i - 1]) && i + 1 < s.size() && is_digit(s[i + 1]))) {
            out += "{\\cdot}";
            ++i;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            std::string word;
            while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
                word += s[i++];
            out += "\\mathrm{" + word + "}";
            continue;
        }
        if (c == '\\') {
            out += command(s, i);
            continue;
        }
        if (c == '$') {
            out += '{';
            out += group(s, i);
            out += '}';
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::string ce(std::string_view s, int depth, std::string& error) {
    if (depth > 8)
        return "\\mathrm{?}";
    std::string out;
    bool term_start = true; // after a space or at the start
    bool after_formula = false;
    std::size_t i = 0;
    // The scripts already on the current base (a second one of a kind, as the state in CO3^2-_{(aq)},
    // starts on an empty base after them).
    std::size_t scripts_end = std::string::npos;
    bool has_sub = false, has_sup = false;
    auto open_script = [&](char kind) {
        if (out.size() != scripts_end)
            has_sub = has_sup = false;
        bool& taken = kind == '_' ? has_sub : has_sup;
        if (taken) {
            out += "{}";
            has_sub = has_sup = false;
        }
        (kind == '_' ? has_sub : has_sup) = true;
    };
    auto alone = [&](std::size_t at) { // the character at `at` stands alone between spaces
        return term_start && (at + 1 >= s.size() || s[at + 1] == ' ');
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '~') {
            while (i < s.size() &&
                   (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '~'))
                ++i;
            out += ' ';
            term_start = true;
            after_formula = false;
            continue;
        }
        const Arrow* arrow = nullptr;
        for (const Arrow& a : kArrows)
            if (s.substr(i).starts_with(a.text)) {
                arrow = &a;
                break;
            }
        if (arrow != nullptr) {
            i += arrow->text.size();
            std::string above, below;
            if (i < s.size() && s[i] == '[') {
                above = arrow_text(group(s, i), depth, error);
                if (i < s.size() && s[i] == '[')
                    below = arrow_text(group(s, i), depth, error);
            }
            out += " \\mathrel{";
            out += arrow->command;
            if (!below.empty())
                out += "[" + below + "]";
            out += '{';
            out += above;
            out += "}} ";
            term_start = true;
            after_formula = false;
            continue;
        }
        if (c == '$') {
            out += '{';
            out += group(s, i);
            out += '}';
            term_start = false;
            after_formula = true;
            continue;
        }
        if (c == '{') {
            out += "\\text{" + group(s, i) + "}";
            term_start = false;
            after_formula = true;
            continue;
        }
        if (c == '\\' && s.substr(i).starts_with("\\bond{")) {
            i += 5;
            const std::string kind = group(s, i);
            const Bond* bond = nullptr;
            for (const Bond& b : kBonds)
                if (b.name == kind)
                    bond = &b;
            if (bond == nullptr) {
                if (error.empty())
                    error = "Unknown bond \\bond{" + kind + "}";
                return out;
            }
            out += bond->tex;
            term_start = false;
            after_formula = false;
            continue;
        }
        if (c == '\\') {
            out += command(s, i);
            term_start = false;
            after_formula = true;
            continue;
        }
        // The degree sign stays with its neighbours: a unit such as °C is one upright word, and an angle
        // such as 90° keeps the sign on its number.
        if (s.substr(i).starts_with("\u00b0")) {
            i += 2;
            std::string unit;
            while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
                unit += s[i++];
            if (out.size() >= 2 && out.back() == ' ' && is_digit(out[out.size() - 2])) {
                out.pop_back(); // a number and its unit, a thin space apart
                out += "\\,";
            }
            // The degree glyph's ring sits at the left of a wide advance (0.75 em, ink to 0.35 em): the
            // letters of the unit move back to it.
            out += "\\mathrm{\u00b0}";
            if (!unit.empty())
                out += "\\kern-0.32em\\mathrm{" + unit + "}";
            term_start = false;
            after_formula = true;
            continue;
        }
        if (term_start && (c == '+' || c == '-' || c == '=') && alone(i)) {
            out += c == '-' ? "-" : std::string(1, c);
            ++i;
            continue;
        }
        // The gas and precipitate arrows belong to the formula before them: ordinary symbols, so that a plus
        // after one is the binary plus of the equation with its spaces.
        if (c == '^' && alone(i)) {
            out += "\\mathord{\\uparrow} ";
            ++i;
            continue;
        }
        if (c == 'v' && alone(i)) {
            out += "\\mathord{\\downarrow} ";
            ++i;
            continue;
        }
        if (term_start && is_digit(c)) { // a stoichiometric coefficient
            std::string number;
            while (i < s.size() && (is_digit(s[i]) || s[i] == '.' || s[i] == '/'))
                number += s[i++];
            if (auto slash = number.find('/'); slash != std::string::npos)
                out += "\\frac{" + number.substr(0, slash) + "}{" + number.substr(slash + 1) + "}";
            else
                out += number;
            if (i < s.size() && s[i] != ' ')
                out += "\\,";
            term_start = false;
            continue;
        }
        if (term_start && (c == '^' || c == '_')) { // an isotope: ^{227}_{90}Th
            out += "{}";
        }
        term_start = false;
        if (is_upper(c)) {
            std::string element(1, c);
            ++i;
            while (i < s.size() && is_lower(s[i]) && !(s[i] == 'v' && i + 1 >= s.size()))
                element += s[i++];
            out += "\\mathrm{" + element + "}";
            after_formula = true;
            continue;
        }
        if (c == '(' && i + 1 < s.size() && is_lower(s[i + 1])) { // a state such as (aq)
            std::size_t j = i + 1;
            while (j < s.size() && is_lower(s[j]))
                ++j;
            if (j < s.size() && s[j] == ')') {
                out += "\\mathrm{" + std::string(s.substr(i, j + 1 - i)) + "}";
                i = j + 1;
                after_formula = true;
                continue;
            }
        }
        if (c == '(' || c == '[') {
            out += c;
            ++i;
            after_formula = false;
            continue;
        }
        if (c == ')' || c == ']') {
            out += c;
            ++i;
            after_formula = true;
            continue;
        }
        if (is_digit(c) && after_formula) { // a count; a full stop after it is the dot of a hydrate
            std::string count;
            while (i < s.size() && is_digit(s[i]))
                count += s[i++];
            open_script('_');
            out += "_{" + count + "}";
            scripts_end = out.size();
            continue;
        }
        if (c == '^' || c == '_') {
            ++i;
            open_script(c);
            out += c;
            out += '{';
            out += script_tex(script(s, i), c == '^');
            out += '}';
            scripts_end = out.size();
            continue;
        }
        if (c == '+' || (c == '-' && (i + 1 >= s.size() || s[i + 1] == ' ' || s[i + 1] == ')' ||
                                      s[i + 1] == '+' || s[i + 1] == '-' || s[i + 1] == '$'))) {
            std::string charge;
            while (i < s.size() && (s[i] == '+' || s[i] == '-'))
                charge += s[i++];
            open_script('^');
            out += "^{";
            out += charge;
            out += '}';
            scripts_end = out.size();
            continue;
        }
        if (c == '-' || c == '=' || c == '#') { // bonds
            out += c == '-' ? "{-}" : c == '=' ? "{=}" : "{\\equiv}";
            ++i;
            after_formula = false;
            continue;
        }
        if (c == '*' || c == '.') {
            out += "\\cdot ";
            ++i;
            term_start = true;
            continue;
        }
        if (is_lower(c)) {
            out += "\\mathrm{";
            out += c;
            out += "}";
            ++i;
            after_formula = true;
            continue;
        }
        if (c == '&' || c == '%' || c == '}') { // never a table cell, a comment or an unbalanced group
            out += "\\text{?}";
            ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::string pu(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    // The number.
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        out += s[i++];
    bool number = false;
    while (i < s.size() && (is_digit(s[i]) || s[i] == '.' || s[i] == ',')) {
        out += s[i] == ',' ? std::string("{,}") : std::string(1, s[i]);
        ++i;
        number = true;
    }
    if (number && i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E') &&
        (is_digit(s[i + 1]) || s[i + 1] == '-' || s[i + 1] == '+')) {
        ++i;
        std::string exponent;
        if (s[i] == '-' || s[i] == '+')
            exponent += s[i++];
        while (i < s.size() && is_digit(s[i]))
            exponent += s[i++];
        out += "\\cdot 10^{" + exponent + "}";
    }
    // 1.2x10^3: an x between the number and a power of ten is a times sign.
    if (number && i + 1 < s.size() && s[i] == 'x' && is_digit(s[i + 1])) {
        out += "\\times ";
        ++i;
        while (i < s.size() && is_digit(s[i]))
            out += s[i++];
        if (i < s.size() && s[i] == '^') {
            ++i;
            out += "^{" + script(s, i) + "}";
        }
    }
    bool spaced = false;
    while (i < s.size() && s[i] == ' ') {
        ++i;
        spaced = true;
    }
    if (number && i < s.size())
        out += "\\ ";
    (void)spaced;
    // The units.
    while (i < s.size()) {
        const char c = s[i];
        if (std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) {
            std::string unit;
            while (i < s.size() && (std::isalpha(static_cast<unsigned char>(s[i])) ||
                                    static_cast<unsigned char>(s[i]) >= 0x80))
                unit += s[i++];
            if (unit.starts_with("\u00b0") && unit.size() > 2) // °C: the letters close up to the ring
                out += "\\mathrm{\u00b0}\\kern-0.32em\\mathrm{" + unit.substr(2) + "}";
            else
                out += "\\mathrm{" + unit + "}";
            std::string power;
            while (i < s.size() && (is_digit(s[i]) || (power.empty() && s[i] == '-')))
                power += s[i++];
            if (!power.empty()) {
                out += "^{";
                out += power;
                out += '}';
            }
            continue;
        }
        if (c == '^' || c == '_') {
            ++i;
            out += c;
            out += '{';
            out += script(s, i);
            out += '}';
            continue;
        }
        if (c == '/') {
            out += "/";
            ++i;
            continue;
        }
        if (c == ' ' || c == '.' || c == '*') {
            while (i < s.size() && (s[i] == ' ' || s[i] == '.' || s[i] == '*'))
                ++i;
            out += c == ' ' ? "\\," : "\\cdot ";
            continue;
        }
        if (c == '\\') {
            out += command(s, i);
            continue;
        }
        if (c == '&' || c == '%' || c == '}' || c == '{') {
            out += "\\text{?}";
            ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace

std::string chemistry_to_tex(std::string_view source, bool units, std::string& error) {
    return units ? pu(source) : ce(source, 0, error);
}

} // namespace quivane::core::math
