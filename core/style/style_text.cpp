#include "core/style/style_text.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/model/result.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

bool is_style_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

namespace {

// The code point that ends just before `end`, and its start offset.
char32_t decode_before(std::string_view text, std::size_t end, std::size_t& start) {
    std::size_t s = end - 1;
    // Step back over at most three continuation bytes to the lead byte.
    for (int i = 0; i < 3 && s > 0 && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80; ++i)
        --s;
    std::size_t pos = s;
    char32_t cp = util::decode_utf8(text, pos);
    if (pos != end) {
        // Not one well-formed sequence: treat the last byte alone.
        start = end - 1;
        pos = start;
        return util::decode_utf8(text, pos);
    }
    start = s;
    return cp;
}

} // namespace

std::size_t skip_style_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        std::size_t next = pos;
        char32_t cp = util::decode_utf8(text, next);
        if (!is_style_space(cp))
            break;
        pos = next;
    }
    return pos;
}

std::string_view trim_style_space(std::string_view text) {
    std::size_t begin = skip_style_space(text, 0);
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = 0;
        char32_t cp = decode_before(text, end, start);
        if (!is_style_space(cp))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_style_space(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (true) {
        pos = skip_style_space(text, pos);
        if (pos >= text.size())
            break;
        std::size_t start = pos;
        while (pos < text.size()) {
            std::size_t next = pos;
            if (is_style_space(util::decode_utf8(text, next)))
                break;
            pos = next;
        }
        out.push_back(text.substr(start, pos - start));
    }
    return out;
}

namespace {

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeDeleter>;

CodePtr compile(const char* pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                     PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
    QV_ASSERT(code != nullptr, "a built-in stylesheet pattern does not compile");
    return CodePtr(code);
}

const pcre2_code* pattern_code(StylePattern pattern) {
    // Compiled once, on first use, and never changed afterwards.
    // Word characters in the Unicode sense: alphabetic, marks, decimal digits, connector punctuation and
    // the joiners.
#define QV_WORD "\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}"
    static const std::array<CodePtr, 4> codes = {
        compile("^[" QV_WORD "-]+(?:\\([" QV_WORD "-]+\\))?$"),
        compile("^(?:[" QV_WORD "-]+|\\*)?(?:\\.[" QV_WORD "-]+)*$"),
        compile("^[\\p{Alphabetic}\\p{N}_]"),
        compile("^([+-]?(?:\\d*\\.)?\\d+)(mm|cm|in|inch|pt|px)?$"),
    };
#undef QV_WORD
    return codes[static_cast<std::size_t>(pattern)].get();
}

// Runs a pattern; on a match fills `groups` (pairs of offsets, unset groups as PCRE2_UNSET).
bool run_pattern(StylePattern pattern, std::string_view text, std::array<PCRE2_SIZE, 6>* groups) {
    if (!util::is_valid_utf8(text))
        return false;
    const pcre2_code* code = pattern_code(pattern);
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(code, nullptr));
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, PCRE2_NO_UTF_CHECK,
                         data.get(), nullptr);
    if (rc < 0)
        return false;
    if (groups != nullptr) {
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
        std::uint32_t count = pcre2_get_ovector_count(data.get());
        groups->fill(PCRE2_UNSET);
        for (std::uint32_t i = 0; i < count && i < 3; ++i) {
            (*groups)[2 * i] = ov[2 * i];
            (*groups)[2 * i + 1] = ov[2 * i + 1];
        }
        for (int i = rc; i < 3; ++i) {
            (*groups)[2 * i] = PCRE2_UNSET;
            (*groups)[2 * i + 1] = PCRE2_UNSET;
        }
    }
    return true;
}

// The word characters among ASCII: letters, digits and "_" (no ASCII character is a mark or a joiner).
bool ascii_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The end of the run of word characters and hyphens from `pos`.
std::size_t word_run_end(std::string_view text, std::size_t pos) {
    while (pos < text.size() && (ascii_word_char(text[pos]) || text[pos] == '-'))
        ++pos;
    return pos;
}

// The patterns other than LengthToken read by hand for an ASCII text, with the same answers: a stylesheet
// of many rules checks each selector against them, and a regular expression run per selector cost more
// than everything else of reading the stylesheet.
bool ascii_pattern_matches(StylePattern pattern, std::string_view text) {
    switch (pattern) {
    case StylePattern::PartText: {
        std::size_t name_end = word_run_end(text, 0);
        if (name_end == 0)
            return false;
        if (name_end == text.size())
            return true;
        if (text[name_end] != '(')
            return false;
        std::size_t argument_end = word_run_end(text, name_end + 1);
        return argument_end > name_end + 1 && argument_end + 1 == text.size() && text[argument_end] == ')';
    }
    case StylePattern::Compound: {
        std::size_t pos = text.starts_with('*') ? 1 : word_run_end(text, 0);
        while (pos < text.size()) {
            if (text[pos] != '.')
                return false;
            std::size_t end = word_run_end(text, pos + 1);
            if (end == pos + 1)
                return false;
            pos = end;
        }
        return true;
    }
    case StylePattern::LeadingWord:
        return !text.empty() && ascii_word_char(text[0]);
    case StylePattern::LengthToken:
        break;
    }
    return run_pattern(pattern, text, nullptr);
}

} // namespace

bool style_pattern_matches_by_expression(StylePattern pattern, std::string_view text) {
    return run_pattern(pattern, text, nullptr);
}

bool style_pattern_matches(StylePattern pattern, std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return ascii_pattern_matches(pattern, text);
    return run_pattern(pattern, text, nullptr);
}

bool style_length_token(std::string_view token, std::string_view& number, std::string_view& unit) {
    std::array<PCRE2_SIZE, 6> groups{};
    if (!run_pattern(StylePattern::LengthToken, token, &groups))
        return false;
    number = token.substr(groups[2], groups[3] - groups[2]);
    if (groups[4] == PCRE2_UNSET) {
        unit = {};
    } else {
        unit = token.substr(groups[4], groups[5] - groups[4]);
    }
    return true;
}

} // namespace quivane::core
