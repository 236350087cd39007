/*
 * Turns the source text of a string token, with its prefix letters and quotes, into the decoded
 * string and its raw and interpolated flags, or into a diagnostic for a bad escape. One template
 * decoder does the work for both uses, and its step callback decides what else is kept. Plain
 * decoding passes a callback that does nothing, while the place table records pairs of decoded
 * length and source offset. That table is then searched to lead an offset in the decoded text back
 * to the token.
 */
#include "core/parser/escapes.hpp"

#include <algorithm>
#include <type_traits>

#include "core/util/ascii.hpp"

#include <fmt/format.h>

#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

constexpr std::string_view kEscapeCode = "E_SYNTAX";

// Length in bytes of the UTF-8 character starting at `pos` (1 for a stray byte), never past the end.
std::size_t char_length(std::string_view text, std::size_t pos) {
    std::size_t next = pos;
    util::decode_utf8(text, next);
    return std::max<std::size_t>(1, std::min(next, text.size()) - pos);
}

// The step of a decoding that reports no places.
struct NoSteps {
    void operator()(std::size_t, std::size_t) const {}
};

// The decoder. `step(decoded, source)` is called before each step of the body with the length decoded so
// far and the offset in `token_text` of the source bytes that step reads, and once more at the end.
template <class Step>
Result<StringLiteral> decode_string_token(std::string_view token_text, std::string_view file, Loc loc,
                                          Step&& step) {
    StringLiteral out;
    const std::size_t quote = token_text.find_first_of("'\"");
    QV_ASSERT(quote != std::string_view::npos, "string token without a quote");
    for (char c : token_text.substr(0, quote)) {
        if (c == 'r' || c == 'R')
            out.raw = true;
        if (c == 'f' || c == 'F')
            out.interpolated = true;
    }
    const char q = token_text[quote];
    const std::size_t size = token_text.size();
    // Three quotes count as a delimiter only when three characters are there, so `""` is an empty
    // string with delimiter 1. For `r"ab"`, quote is 1 and size 5, so the body runs from 2 to 4.
    const std::size_t delim =
        (size - quote >= 3 && token_text[quote + 1] == q && token_text[quote + 2] == q) ? 3 : 1;
    const std::size_t body_start = std::min(size, quote + delim);
    // The clamp keeps the length below from wrapping when the token is too short to hold a closing
    // delimiter; the body is then empty.
    const std::size_t body_end = std::max(body_start, size >= delim ? size - delim : 0);
    const std::string_view body = token_text.substr(body_start, body_end - body_start);

    if (out.raw) {
        out.text = std::string(body);
        // Raw text maps byte for byte; the extra round at body.size() reports the end position.
        for (std::size_t k = 0; k <= body.size(); ++k)
            step(k, body_start + k);
        return out;
    }

    std::string& text = out.text;
    text.reserve(body.size());
    bool formula = false;
    std::size_t i = 0;
    while (i < body.size()) {
        step(text.size(), body_start + i);
        const char c = body[i];
        if (c == '$') {
            text += '$';
            ++i;
            // A double dollar toggles once, as a single sign does. Two toggles would cancel out,
            // and the text of `$$x$$` would be decoded as if outside a formula.
            if (i < body.size() && body[i] == '$') {
                text += '$';
                ++i;
            }
            formula = !formula;
            continue;
        }
        if (c != '\\') {
            // Without a step to report per byte, the plain bytes up to the next sign are copied at once.
            if constexpr (std::is_same_v<std::decay_t<Step>, NoSteps>) {
                std::size_t next = i + 1;
                while (next < body.size() && body[next] != '$' && body[next] != '\\')
                    ++next;
                text.append(body.substr(i, next - i));
                i = next;
                continue;
            }
            text += c;
            ++i;
            continue;
        }
        if (i + 1 >= body.size()) { // cannot come from the scanner; kept as written
            text += '\\';
            ++i;
            continue;
        }
        const char e = body[i + 1];
        // Inside a formula the backslash and the whole character after it are copied unchanged, so
        // `\$` does not close the formula and a multi-byte character is not split.
        if (formula) {
            const std::size_t len = char_length(body, i + 1);
            text.append(body.substr(i, 1 + len));
            i += 1 + len;
            continue;
        }
        switch (e) {
        case '"':
            text += '"';
            i += 2;
            continue;
        case '\'':
            text += '\'';
            i += 2;
            continue;
        case '\\':
            text += '\\';
            i += 2;
            continue;
        case 'n':
            text += '\n';
            i += 2;
            continue;
        case 'r':
            text += '\r';
            i += 2;
            continue;
        case 't':
            text += '\t';
            i += 2;
            continue;
        case '$':
            // The backslash stays in the decoded text, and skipping both characters here keeps the
            // dollar from opening a formula.
            text += "\\$";
            i += 2;
            continue;
        // An escaped line break adds nothing, so the next step reports the same decoded length
        // again.
        case '\n':
            i += 2;
            continue;
        case 'u': {
            // Up to four characters, read together as one hexadecimal number (a leading "+" allowed).
            std::size_t j = i + 2;
            std::size_t count = 0;
            std::size_t end = j;
            while (count < 4 && end < body.size()) {
                end += char_length(body, end);
                ++count;
            }
            std::string_view digits = body.substr(j, end - j);
            if (!digits.empty() && digits[0] == '+')
                digits.remove_prefix(1);
            bool valid = !digits.empty();
            std::uint32_t value = 0;
            for (char d : digits) {
                const int h = util::hex_digit_value(d);
                if (h < 0) {
                    valid = false;
                    break;
                }
                value = value * 16 + static_cast<std::uint32_t>(h);
            }
            // Surrogate halves have no UTF-8 form, so a pair written as two escapes is rejected at
            // its first half.
            if (!valid || (value >= 0xD800 && value <= 0xDFFF)) {
                return new_diagnostic(kEscapeCode, "Invalid Unicode escape", file, loc);
            }
            util::append_utf8(text, static_cast<char32_t>(value));
            i = end;
            continue;
        }
        default: {
            const std::size_t len = char_length(body, i + 1);
            return new_diagnostic_owned(
                kEscapeCode, fmt::format("Invalid escape \\{}; use a raw string", body.substr(i + 1, len)),
                file, loc);
        }
        }
    }
    step(text.size(), body_start + body.size());
    return out;
}

} // namespace

Result<StringLiteral> unescape_string_token(std::string_view token_text, std::string_view file, Loc loc) {
    return decode_string_token(token_text, file, loc, NoSteps{});
}

std::optional<StringTokenPlaces> string_token_places(std::string_view token_text) {
    StringTokenPlaces out;
    // File and position are left blank because a diagnostic from this run is dropped; the caller
    // only sees an empty result.
    auto decoded = decode_string_token(token_text, "", Loc{}, [&](std::size_t done, std::size_t source) {
        out.steps.emplace_back(done, source);
    });
    if (!decoded || decoded->interpolated)
        return std::nullopt;
    out.text = std::move(decoded->text);
    return out;
}

// Finds the first step at or after the offset. The token `"a\nb"` records (0,1), (1,2), (2,4),
// (3,5), so decoded offset 2 leads to source offset 4. An offset inside a multi-byte result leads
// to the following step, and among equal lengths the earliest step wins.
std::optional<std::size_t> StringTokenPlaces::source_offset(std::size_t decoded_offset) const {
    // The decoded lengths of the steps never decrease.
    auto it = std::lower_bound(steps.begin(), steps.end(), decoded_offset,
                               [](const std::pair<std::size_t, std::size_t>& step, std::size_t offset) {
                                   return step.first < offset;
                               });
    // Only an offset beyond the decoded length gets here, since the last step covers the end
    // itself.
    if (it == steps.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::size_t> string_token_source_offset(std::string_view token_text,
                                                      std::size_t decoded_offset) {
    // Decodes the whole token on each call; for several lookups in one token, keep the table and
    // query it instead.
    std::optional<StringTokenPlaces> places = string_token_places(token_text);
    if (!places)
        return std::nullopt;
    return places->source_offset(decoded_offset);
}

} // namespace quivane::core
