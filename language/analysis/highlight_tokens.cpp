#include "language/analysis/highlight_tokens.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/parser/lexer.hpp"
#include "core/util/utf8.hpp"

namespace quivane::language {

namespace {

bool ascii_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool ascii_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool is_prefix_letter(unsigned char c) {
    return c == 'f' || c == 'F' || c == 'r' || c == 'R';
}

// Bytes that failed scans of interpolated literals may walk, beyond 4 per byte of text.
constexpr std::size_t kFailedInterpolationAllowance = 4096;

bool hex_digit(unsigned char c) {
    return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool word_byte(unsigned char c) {
    return ascii_letter(c) || ascii_digit(c) || c == '_' || c == '-';
}

// The length of the (possibly broken) UTF-8 sequence at `pos`, never past the end of the text: a stray
// continuation byte or a truncated sequence counts as one byte.
std::size_t character_length(std::string_view text, std::size_t pos) {
    auto c = static_cast<unsigned char>(text[pos]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (pos + n > text.size())
        return 1;
    for (std::size_t i = 1; i < n; ++i) {
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80)
            return 1;
    }
    return n;
}

} // namespace

std::string_view highlight_kind_name(HighlightKind kind) {
    switch (kind) {
    case HighlightKind::Comment:
        return "comment";
    case HighlightKind::String:
        return "string";
    case HighlightKind::Number:
        return "number";
    case HighlightKind::Name:
        return "name";
    case HighlightKind::Punctuation:
        break;
    }
    return "punctuation";
}

std::vector<HighlightToken> scan_highlight_tokens(std::string_view text) {
    std::vector<TokenSpan> spans = scan_token_spans(text);
    std::vector<HighlightToken> tokens;
    tokens.reserve(spans.size());
    for (const TokenSpan& t : spans)
        tokens.push_back(
            HighlightToken{std::string(text.substr(t.start, t.end - t.start)), t.kind, t.start, t.end});
    return tokens;
}

namespace {

// What the scan carries from one token to the next besides the position.
struct ScanState {
    // Braces open inside the style block being read (0 outside any): the block that "style" and "{" open
    // ends with the "}" that brings this back to 0, as the document lexer closes it.
    std::size_t style_depth = 0;
    bool after_style = false; // the last token is the name "style"

    void pass(std::string_view text, const TokenSpan& token) {
        if (token.kind == HighlightKind::Punctuation && token.end == token.start + 1) {
            if (text[token.start] == '{' && (style_depth > 0 || after_style))
                ++style_depth;
            else if (text[token.start] == '}' && style_depth > 0)
                --style_depth;
        }
        after_style =
            token.kind == HighlightKind::Name && text.substr(token.start, token.end - token.start) == "style";
    }
};

// Appends the tokens of text[p, end of text) to `tokens`, starting in `state`.
void scan_spans_from(std::string_view text, std::size_t p, ScanState state, std::vector<TokenSpan>& tokens) {
    const std::size_t n = text.size();
    std::size_t failed_interpolation_cost = 0;
    const std::size_t failed_interpolation_budget = 4 * n + kFailedInterpolationAllowance;
    auto push = [&](HighlightKind kind, std::size_t start, std::size_t end) {
        tokens.push_back(TokenSpan{kind, start, end});
        state.pass(text, tokens.back());
        p = end;
    };
    while (p < n) {
        auto c = static_cast<unsigned char>(text[p]);
        std::size_t length = character_length(text, p);
        if (c < 0x80 ? c == ' ' || (c >= '\t' && c <= '\r') : length > 1) {
            std::size_t next = p;
            if (c < 0x80 || util::is_unicode_white_space(util::decode_utf8(text, next))) {
                p += length;
                continue;
            }
        }
        if (c == '#' && state.style_depth > 0 && p + 1 < n &&
            hex_digit(static_cast<unsigned char>(text[p + 1]))) {
            // A hexadecimal colour of a stylesheet, not a comment: a comment here would hide the rest of
            // its line, the braces that close the rule and the block among it.
            std::size_t end = p + 1;
            while (end < n && (ascii_letter(static_cast<unsigned char>(text[end])) ||
                               ascii_digit(static_cast<unsigned char>(text[end]))))
                ++end;
            push(HighlightKind::Number, p, end);
            continue;
        }
        if (c == '#') {
            std::size_t feed = text.find('\n', p);
            push(HighlightKind::Comment, p, feed == std::string_view::npos ? n : feed);
            continue;
        }
        if (c == '/' && p + 1 < n && text[p + 1] == '*') {
            std::size_t close = text.find("*/", p + 2);
            push(HighlightKind::Comment, p, close == std::string_view::npos ? n : close + 2);
            continue;
        }
        if (c == '"' || c == '\'') {
            if (auto end = core::scan_string_literal(text, p)) {
                push(HighlightKind::String, p, std::min(*end, n));
                continue;
            }
        } else if (ascii_letter(c)) {
            // Prefix letters, then a quote: only then can a literal start here.
            std::size_t q = p;
            bool interpolated = false;
            while (q < n && q - p < 2 && is_prefix_letter(static_cast<unsigned char>(text[q]))) {
                interpolated = interpolated || text[q] == 'f' || text[q] == 'F';
                ++q;
            }
            if (q > p && q < n && (text[q] == '"' || text[q] == '\'')) {
                // An interpolated literal whose braces never close is scanned to the end of the text before
                // it fails, and the quote after its prefix may then start a literal that closes: each such
                // failure costs the rest of the text. Their total is bounded, beyond which an interpolated
                // prefix is taken as a name, as a failed scan would take it.
                if (!interpolated || failed_interpolation_cost <= failed_interpolation_budget) {
                    if (auto end = core::scan_string_literal(text, p)) {
                        push(HighlightKind::String, p, std::min(*end, n));
                        continue;
                    }
                    if (interpolated)
                        failed_interpolation_cost += n - p;
                }
            }
        }
        if (c == '"' || c == '\'') {
            push(HighlightKind::String, p, n);
            continue;
        }
        if (ascii_letter(c) || c == '_') {
            std::size_t end = p + 1;
            while (end < n && (ascii_letter(static_cast<unsigned char>(text[end])) ||
                               ascii_digit(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                ++end;
            push(HighlightKind::Name, p, end);
            continue;
        }
        if (ascii_digit(c)) {
            std::size_t end = p + 1;
            while (end < n && (ascii_digit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
                ++end;
            push(HighlightKind::Number, p, end);
            continue;
        }
        push(HighlightKind::Punctuation, p, p + length);
    }
}

// The facts of the last few texts, by content: one request looks at its document's tokens several times,
// and every request on an unchanged document looks at the same ones again. A server holds one document
// being edited and the files it refers to; a few entries keep the edited one from being evicted by them.
// The facts of a text take about seventeen times its size; older entries give way when the kept texts
// together pass kMaxTextBytes (the newest stays whatever its size).
class FactsMemo {
public:
    static constexpr std::size_t kEntries = 4;
    static constexpr std::size_t kMaxTextBytes = std::size_t{12} << 20;

    // The entry of the text, or null.
    std::shared_ptr<const TextFacts> kept(std::string_view text) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if ((*it)->text == text) {
                std::rotate(entries_.begin(), it, std::next(it));
                return entries_.front();
            }
        }
        return nullptr;
    }

    std::shared_ptr<const TextFacts> of(std::string_view text) {
        if (auto found = kept(text))
            return found;
        // Made outside the lock: a server's background thread may make the facts of a new text meanwhile
        // (the same text asked for twice at once is made twice, and the copies are equal).
        auto facts = std::make_shared<const TextFacts>(text);
        std::lock_guard lock(mutex_);
        entries_.insert(entries_.begin(), facts);
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            bytes += entries_[i]->text.size();
            if (i > 0 && (i == kEntries || bytes > kMaxTextBytes)) {
                entries_.resize(i);
                break;
            }
        }
        return facts;
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<const TextFacts>> entries_;
};

bool single_punctuation(std::string_view text, const TokenSpan& t, char c) {
    return t.kind == HighlightKind::Punctuation && t.end == t.start + 1 && text[t.start] == c;
}

} // namespace

std::vector<TokenSpan> scan_token_spans(std::string_view text) {
    std::vector<TokenSpan> tokens;
    scan_spans_from(text, 0, ScanState{}, tokens);
    return tokens;
}

TextFacts::TextFacts(std::string_view source) : text(source), tokens(scan_token_spans(text)), lines(text) {
    std::string_view t = text;
    code.reserve(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].kind != HighlightKind::Comment)
            code.push_back(i);

    open_after.assign(code.size(), kNone);
    std::vector<std::size_t> open; // positions in `code`
    for (std::size_t k = 0; k < code.size(); ++k) {
        const TokenSpan& token = tokens[code[k]];
        if (token.end == token.start + 1) {
            char c = t[token.start];
            if (c == '(' || c == '[' || c == '{') {
                open.push_back(k);
            } else if (c == ')' || c == ']' || c == '}') {
                char opener = c == ')' ? '(' : c == ']' ? '[' : '{';
                for (std::size_t j = open.size(); j-- > 0;) {
                    if (t[tokens[code[open[j]]].start] == opener) {
                        open.resize(j);
                        break;
                    }
                }
            }
        }
        open_after[k] = open.empty() ? kNone : open.back();
    }

    // One walk with a stack of the open braces: a style block's matching brace is the one that pops its
    // opening brace (braces inside strings and comments are longer tokens and never count). Style blocks
    // nest or lie apart, so those that no other contains come out of the walk sorted once the nested ones
    // are dropped.
    struct Open {
        bool style;
        std::size_t inner;
    };
    std::vector<Open> braces;
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (single_punctuation(t, tokens[k], '{')) {
            bool style = k > 0 && tokens[k - 1].kind == HighlightKind::Name &&
                         t.substr(tokens[k - 1].start, tokens[k - 1].end - tokens[k - 1].start) == "style";
            braces.push_back({style, tokens[k].end});
        } else if (single_punctuation(t, tokens[k], '}') && !braces.empty()) {
            if (braces.back().style)
                blocks.emplace_back(braces.back().inner, tokens[k].start);
            braces.pop_back();
        }
    }
    for (const Open& o : braces) // unclosed: to the end of the text
        if (o.style)
            blocks.emplace_back(o.inner, t.size());
    std::sort(blocks.begin(), blocks.end());
    for (const auto& block : blocks)
        if (style_blocks.empty() || block.first > style_blocks.back().second)
            style_blocks.push_back(block);
}

std::size_t TextFacts::code_before(std::size_t offset) const {
    auto past = std::upper_bound(code.begin(), code.end(), offset,
                                 [&](std::size_t at, std::size_t i) { return at < tokens[i].end; });
    return static_cast<std::size_t>(past - code.begin());
}

std::size_t TextFacts::token_at(std::size_t offset) const {
    auto past = std::upper_bound(tokens.begin(), tokens.end(), offset,
                                 [](std::size_t at, const TokenSpan& t) { return at < t.end; });
    if (past == tokens.end() || past->start > offset)
        return kNone;
    return static_cast<std::size_t>(past - tokens.begin());
}

namespace {

FactsMemo& facts_memo() {
    static FactsMemo memo;
    return memo;
}

} // namespace

std::shared_ptr<const TextFacts> text_facts(std::string_view text) {
    return facts_memo().of(text);
}

std::shared_ptr<const TextFacts> kept_text_facts(std::string_view text) {
    return facts_memo().kept(text);
}

std::shared_ptr<const std::vector<TokenSpan>> shared_token_spans(std::string_view text) {
    std::shared_ptr<const TextFacts> facts = text_facts(text);
    return std::shared_ptr<const std::vector<TokenSpan>>(facts, &facts->tokens);
}

std::vector<TokenSpan> prefix_token_spans(std::string_view text, std::size_t end) {
    end = std::min(end, text.size());
    std::shared_ptr<const std::vector<TokenSpan>> all = shared_token_spans(text);
    // Tokens are scanned from left to right and each looks no further than its own end, so the tokens
    // that end by `end` are those of the prefix too; one that runs past it is scanned again in the prefix.
    auto past = std::upper_bound(all->begin(), all->end(), end,
                                 [](std::size_t at, const TokenSpan& t) { return at < t.end; });
    std::vector<TokenSpan> tokens(all->begin(), past);
    if (past != all->end() && past->start < end) {
        ScanState state;
        for (const TokenSpan& t : tokens)
            state.pass(text, t);
        scan_spans_from(text.substr(0, end), past->start, state, tokens);
    }
    return tokens;
}

CodePrefix::CodePrefix(std::string_view text, std::size_t end) : facts_(text_facts(text)) {
    const TextFacts& facts = *facts_;
    end = std::min(end, text.size());
    whole_ = facts.code_before(end);
    // The token cut by the end, scanned again in the prefix from the state the scan had at its start: the
    // token before it says whether "style" came just before, and the style blocks whether a "#" there may
    // start a colour.
    std::size_t cut = facts.token_at(end);
    if (cut == TextFacts::kNone || facts.tokens[cut].start >= end)
        return;
    const TokenSpan& token = facts.tokens[cut];
    ScanState state;
    if (cut > 0) {
        const TokenSpan& before = facts.tokens[cut - 1];
        state.after_style = before.kind == HighlightKind::Name &&
                            text.substr(before.start, before.end - before.start) == "style";
    }
    auto block = std::upper_bound(facts.style_blocks.begin(), facts.style_blocks.end(),
                                  std::make_pair(token.start, TextFacts::kNone));
    if (block != facts.style_blocks.begin() && token.start <= std::prev(block)->second)
        state.style_depth = 1;
    scan_spans_from(text.substr(0, end), token.start, state, tail_);
    std::erase_if(tail_, [](const TokenSpan& t) { return t.kind == HighlightKind::Comment; });
}

std::size_t CodePrefix::innermost_open() const {
    return whole_ == 0 ? TextFacts::kNone : facts_->open_after[whole_ - 1];
}

std::size_t CodePrefix::enclosing_open(std::size_t position) const {
    return position == 0 || position == TextFacts::kNone ? TextFacts::kNone
                                                         : facts_->open_after[position - 1];
}

std::optional<std::size_t> style_block_start_at(std::string_view text, std::size_t offset) {
    // Blocks that contain the offset nest, so the first in text order is the outermost one, among the
    // blocks that no other contains.
    std::shared_ptr<const TextFacts> facts = text_facts(text);
    const auto& blocks = facts->style_blocks;
    auto after = std::upper_bound(blocks.begin(), blocks.end(), std::make_pair(offset, TextFacts::kNone));
    if (after == blocks.begin())
        return std::nullopt;
    const auto& block = *std::prev(after);
    if (block.first <= offset && offset <= block.second)
        return block.first;
    return std::nullopt;
}

WordSpan word_at_offset(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t start = offset;
    while (start > 0 && word_byte(static_cast<unsigned char>(text[start - 1])))
        --start;
    std::size_t end = offset;
    while (end < text.size() && word_byte(static_cast<unsigned char>(text[end])))
        ++end;
    return WordSpan{start, end, std::string(text.substr(start, end - start))};
}

} // namespace quivane::language
