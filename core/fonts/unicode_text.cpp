#include "core/fonts/unicode_text.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
using BreakIteratorPtr = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

struct BidiCloser {
    void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

// Boundaries of `text` by an ICU iterator of `type`, read over the UTF-8 bytes themselves (UText), so the
// boundaries are byte offsets. The iterators are opened once per thread and reused: opening one loads its
// rules, which costs more than a short text's segmentation.
template <class Visit> void for_each_boundary(UBreakIteratorType type, std::string_view text, Visit&& visit) {
    if (text.empty())
        return;
    thread_local BreakIteratorPtr characters, lines;
    BreakIteratorPtr& slot = type == UBRK_CHARACTER ? characters : lines;
    UErrorCode status = U_ZERO_ERROR;
    if (!slot) {
        slot.reset(ubrk_open(type, "", nullptr, 0, &status));
        if (U_FAILURE(status) || !slot) {
            slot.reset();
            visit(text.size()); // no segmentation data: the text as one piece
            return;
        }
    }
    status = U_ZERO_ERROR;
    // The texts' UText records live on the stack: a layout segments every span of every text.
    UText text_record = UTEXT_INITIALIZER;
    UText* ut = utext_openUTF8(&text_record, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        visit(text.size());
        return;
    }
    ubrk_setUText(slot.get(), ut, &status);
    if (U_FAILURE(status)) {
        utext_close(ut);
        visit(text.size());
        return;
    }
    ubrk_first(slot.get());
    for (int32_t b = ubrk_next(slot.get()); b != UBRK_DONE; b = ubrk_next(slot.get()))
        visit(static_cast<std::size_t>(b));
    // Leave no pointer to the text behind in the kept iterator.
    static const char kEmpty[] = "";
    UText empty_record = UTEXT_INITIALIZER;
    UText* empty = utext_openUTF8(&empty_record, kEmpty, 0, &status);
    ubrk_setUText(slot.get(), empty, &status);
    utext_close(ut);
    utext_close(empty);
}

// Whether a character leaves every level of a left-to-right paragraph at 0: all but the right-to-left
// letters, the Arabic numbers (which go up two levels there) and the explicit embeddings, overrides and
// isolates. Without those the paragraph is left to right (no strong right-to-left character sets it),
// European numbers take the left-to-right direction before them, and neutrals and marks resolve to it.
bool keeps_left_to_right(char32_t cp) {
    switch (u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_BIDI_CLASS)) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_ARABIC_NUMBER:
    case U_LEFT_TO_RIGHT_EMBEDDING:
    case U_LEFT_TO_RIGHT_OVERRIDE:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_POP_DIRECTIONAL_FORMAT:
    case U_LEFT_TO_RIGHT_ISOLATE:
    case U_RIGHT_TO_LEFT_ISOLATE:
    case U_FIRST_STRONG_ISOLATE:
    case U_POP_DIRECTIONAL_ISOLATE:
        return false;
    default:
        return true;
    }
}

// The memo of segmented stretches keeps those of at most kKeptStretchBytes bytes (each boundary offset
// then fits in a byte, 255 being the largest), at most kKeptStretches of them, past which it starts again.
constexpr std::size_t kKeptStretchBytes = 255;
constexpr std::size_t kKeptStretches = 1024;
// Stretches looked up where they stand, without a key copied out.
struct StretchHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

} // namespace

std::vector<std::size_t> line_break_offsets(std::string_view text) {
    std::vector<std::size_t> out;
    for_each_boundary(UBRK_LINE, text, [&](std::size_t b) { out.push_back(b); });
    return out;
}

std::vector<std::size_t> grapheme_ends(std::string_view text) {
    std::vector<std::size_t> out;
    // At most one cluster a character: one block rather than one for each doubling.
    std::size_t characters = 0;
    for (char c : text)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    out.reserve(characters);
    // Two ASCII characters are two clusters, but for CR LF: every character that joins the one before or
    // after it (extending and spacing marks, joiners, prepended marks, Hangul jamo, regional indicators,
    // pictographs) lies above ASCII, and no rule looks back or ahead across such a boundary. So the
    // segmenter reads only the stretch between the last such boundary before the first character above
    // ASCII and the first one after the last, and the ASCII text around it is cut character by character.
    const std::size_t n = text.size();
    auto is_ascii = [&](std::size_t i) { return static_cast<unsigned char>(text[i]) < 0x80; };
    auto inside_cr_lf = [&](std::size_t p) { return text[p - 1] == '\r' && text[p] == '\n'; };
    auto ascii_boundary = [&](std::size_t p) { // 0 < p < n
        return is_ascii(p - 1) && is_ascii(p) && !inside_cr_lf(p);
    };
    std::size_t first_high = 0;
    while (first_high < n && is_ascii(first_high))
        ++first_high;
    std::size_t begin = first_high, end = n;
    if (first_high < n) {
        while (begin > 0 && !ascii_boundary(begin))
            --begin;
        std::size_t last_high = n - 1;
        while (is_ascii(last_high))
            --last_high;
        end = last_high + 1;
        while (end < n && !ascii_boundary(end))
            ++end;
    }
    for (std::size_t p = 1; p <= begin; ++p)
        if (p == n || !inside_cr_lf(p))
            out.push_back(p);
    if (begin < end) {
        const std::string_view stretch = text.substr(begin, end - begin);
        if (stretch.size() <= kKeptStretchBytes) {
            // The same words come back in many texts (labels that differ only in an ASCII number, a
            // script's part of a mixed label): their boundaries are read from the memo, not segmented
            // again. A boundary offset fits in a byte of the kept value.
            thread_local std::unordered_map<std::string, std::string, StretchHash, std::equal_to<>> kept;
            auto found = kept.find(stretch);
            if (found == kept.end()) {
                std::string boundaries;
                for_each_boundary(UBRK_CHARACTER, stretch,
                                  [&](std::size_t b) { boundaries += static_cast<char>(b); });
                if (kept.size() >= kKeptStretches)
                    kept.clear();
                found = kept.emplace(std::string(stretch), std::move(boundaries)).first;
            }
            for (char b : found->second)
                out.push_back(begin + static_cast<unsigned char>(b));
        } else {
            for_each_boundary(UBRK_CHARACTER, stretch, [&](std::size_t b) { out.push_back(begin + b); });
        }
    }
    for (std::size_t p = std::max(end, begin) + 1; p <= n; ++p)
        if (p == n || !inside_cr_lf(p))
            out.push_back(p);
    return out;
}

PieceLevels bidi_paragraph_levels(const std::vector<std::string_view>& pieces) {
    PieceLevels out;
    out.levels.assign(pieces.size(), 0);
    out.paragraph_levels.assign(pieces.size(), 0);
    // Left-to-right paragraphs without a right-to-left or explicit character resolve every level to 0:
    // text whose bytes are all below 0xD6 (the lead byte of U+0580) has none.
    bool low = true;
    for (std::string_view text : pieces)
        for (char c : text)
            low = low && static_cast<unsigned char>(c) < 0xD6;
    if (low)
        return out;
    // No right-to-left letter, Arabic number or explicit embedding (none lies below U+0590): a text in
    // other scripts (CJK, Indic, Thai, ...) needs no resolution either, nor its conversion for it.
    bool plain = true;
    for (std::size_t k = 0; k < pieces.size() && plain; ++k) {
        const std::string_view text = pieces[k];
        std::size_t pos = 0;
        while (pos < text.size() && plain) {
            const char32_t cp = util::decode_utf8(text, pos);
            plain = cp < 0x0590 || keeps_left_to_right(cp);
        }
    }
    if (plain)
        return out;
    std::u16string units;
    std::size_t bytes = 0;
    for (std::string_view text : pieces)
        bytes += text.size();
    units.reserve(bytes); // at most a unit a byte
    std::vector<int32_t> starts;
    starts.reserve(pieces.size());
    for (std::string_view text : pieces) {
        starts.push_back(static_cast<int32_t>(units.size()));
        std::size_t pos = 0;
        while (pos < text.size()) {
            char32_t cp = util::decode_utf8(text, pos);
            if (cp >= 0x10000) {
                cp -= 0x10000;
                units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
            } else {
                units.push_back(static_cast<char16_t>(cp));
            }
        }
    }
    if (units.empty())
        return out;
    std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_open());
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(units.data()),
                  static_cast<int32_t>(units.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
    if (U_FAILURE(status))
        return out;
    const UBiDiLevel* all = ubidi_getLevels(bidi.get(), &status);
    if (U_FAILURE(status) || all == nullptr)
        return out;
    const int32_t count = static_cast<int32_t>(units.size());
    for (std::size_t k = 0; k < starts.size(); ++k)
        if (starts[k] < count)
            out.levels[k] = all[starts[k]];
    // The pieces start in increasing order, so the paragraphs are walked once beside them.
    const int32_t paragraphs = ubidi_countParagraphs(bidi.get());
    std::size_t k = 0;
    for (int32_t p = 0; p < paragraphs && k < starts.size(); ++p) {
        int32_t first = 0, limit = 0;
        UBiDiLevel level = 0;
        ubidi_getParagraphByIndex(bidi.get(), p, &first, &limit, &level, &status);
        if (U_FAILURE(status))
            break;
        for (; k < starts.size() && (starts[k] < limit || p + 1 == paragraphs); ++k)
            out.paragraph_levels[k] = level & 1;
    }
    return out;
}

std::vector<std::uint8_t> bidi_piece_levels(const std::vector<std::string_view>& pieces) {
    return bidi_paragraph_levels(pieces).levels;
}

std::vector<std::size_t> visual_run_order(const std::vector<std::uint8_t>& levels) {
    std::vector<std::size_t> order(levels.size());
    for (std::size_t r = 0; r < order.size(); ++r)
        order[r] = r;
    std::uint8_t highest = 0, lowest_odd = 255;
    for (std::uint8_t level : levels) {
        highest = std::max(highest, level);
        if (level % 2 == 1)
            lowest_odd = std::min(lowest_odd, level);
    }
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        for (std::size_t i = 0; i < order.size();) {
            if (levels[order[i]] < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < order.size() && levels[order[j]] >= level)
                ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                         order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    return order;
}

} // namespace quivane::core
