#include "language/analysis/receiver_text.hpp"

#include <algorithm>
#include <vector>

#include "core/util/utf8.hpp"

namespace quivane::language {

namespace {

// One of the characters of `set` as a token of its own.
bool single(std::string_view text, const TokenSpan& t, std::string_view set) {
    return t.end == t.start + 1 && t.kind == HighlightKind::Punctuation &&
           set.find(text[t.start]) != std::string_view::npos;
}

} // namespace

std::optional<std::string> receiver_text_before_dot(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    // The code tokens of the text before the offset, read through the facts of the whole text: the walk
    // goes back from the offset only as far as the receiver reaches.
    const CodePrefix tokens(text, offset);
    if (tokens.size() < 2 || !single(text, tokens.back(), "."))
        return std::nullopt;
    const std::size_t dot = tokens.size() - 1;
    std::size_t start = tokens[dot].start;
    std::size_t right_start = tokens[dot].start; // the token taken just before, to the right
    bool taken = false;
    std::size_t depth = 0;
    for (std::size_t i = dot; i-- > 0;) {
        const TokenSpan& t = tokens[i];
        bool open = single(text, t, "([{");
        bool line_checked = depth == 0 || (open && depth == 1);
        if (line_checked && i + 1 != dot &&
            text.substr(t.end, right_start - t.end).find('\n') != std::string_view::npos)
            break;
        if (single(text, t, ")]}")) {
            ++depth;
        } else if (open) {
            if (depth == 0)
                break;
            --depth;
        } else if (depth == 0 && !single(text, t, ".") && t.kind != HighlightKind::Name) {
            break;
        }
        start = t.start;
        right_start = t.start;
        taken = true;
    }
    if (!taken)
        return std::nullopt;
    return std::string(util::trim_unicode_white_space(text.substr(start, tokens[dot].start - start)));
}

std::optional<HighlightToken> string_token_at(std::span<const HighlightToken> tokens, std::size_t offset) {
    for (const HighlightToken& t : tokens) {
        if (t.kind == HighlightKind::String && t.start < offset && offset <= t.end)
            return t;
    }
    return std::nullopt;
}

} // namespace quivane::language
