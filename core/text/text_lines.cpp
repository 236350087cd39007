#include "core/text/text_lines.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include "core/fonts/font_context.hpp"
#include "core/fonts/shaping.hpp"
#include "core/fonts/text_items.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;

constexpr double kFillTolerance = 1e-6;
constexpr double kShapedTolerance = 0.05;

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
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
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
    UText* empty = utext_openUTF8(nullptr, kEmpty, 0, &status);
    ubrk_setUText(slot.get(), empty, &status);
    utext_close(ut);
    utext_close(empty);
}

bool is_single_space(const std::string& text) {
    return text.size() == 1 && text[0] == ' ';
}

struct Line {
    std::size_t first = 0, last = 0; // clusters [first, last)
    bool hard = false;
};

struct Run {
    std::size_t first = 0, last = 0; // clusters of the line text [first, last)
    std::uint8_t level = 0;
    double width = 0;
    bool space = false; // exactly one cluster, exactly one U+0020
};

// Embedding levels of the clusters [first, last), each the level of its first byte in the line text, with
// paragraphs taking their direction from their first strong character.
std::vector<std::uint8_t> cluster_levels(const std::vector<TextCluster>& clusters, std::size_t first,
                                         std::size_t last) {
    std::vector<std::uint8_t> levels(last - first, 0);
    std::u16string units;
    std::vector<int32_t> starts;
    bool plain = true; // only characters below U+0590: no right-to-left letter, no explicit embedding
    for (std::size_t i = first; i < last; ++i) {
        starts.push_back(static_cast<int32_t>(units.size()));
        const std::string& text = clusters[i].text;
        std::size_t pos = 0;
        while (pos < text.size()) {
            char32_t cp = util::decode_utf8(text, pos);
            if (cp >= 0x0590)
                plain = false;
            if (cp >= 0x10000) {
                cp -= 0x10000;
                units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
            } else {
                units.push_back(static_cast<char16_t>(cp));
            }
        }
    }
    // Left-to-right paragraphs without a right-to-left or explicit character resolve every level to 0.
    if (plain || units.empty())
        return levels;
    std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_open());
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(units.data()),
                  static_cast<int32_t>(units.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
    if (U_FAILURE(status))
        return levels;
    const UBiDiLevel* all = ubidi_getLevels(bidi.get(), &status);
    if (U_FAILURE(status) || all == nullptr)
        return levels;
    for (std::size_t k = 0; k < starts.size(); ++k)
        levels[k] = all[starts[k]];
    return levels;
}

// Rule L2 over the runs: from the highest level down to the lowest odd one, every maximal sequence of runs
// at that level or above is reversed.
void reorder_runs(std::vector<Run>& runs) {
    if (runs.empty())
        return;
    std::uint8_t highest = 0, lowest_odd = 255;
    for (const Run& run : runs) {
        highest = std::max(highest, run.level);
        if (run.level % 2 == 1)
            lowest_odd = std::min(lowest_odd, run.level);
    }
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        for (std::size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < runs.size() && runs[j].level >= level)
                ++j;
            std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i),
                         runs.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
}

Diagnostic layout_error(std::string_view message, std::string_view file, Loc loc) {
    return new_diagnostic("E_LAYOUT", message, file, loc);
}

} // namespace

bool is_all_white_space(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!util::is_unicode_white_space(util::decode_utf8(text, pos)))
            return false;
    }
    return true;
}

std::vector<std::size_t> line_break_offsets(std::string_view text) {
    std::vector<std::size_t> out;
    for_each_boundary(UBRK_LINE, text, [&](std::size_t b) { out.push_back(b); });
    return out;
}

std::vector<std::size_t> grapheme_ends(std::string_view text) {
    std::vector<std::size_t> out;
    for_each_boundary(UBRK_CHARACTER, text, [&](std::size_t b) { out.push_back(b); });
    return out;
}

Result<AssembledLines> assemble_lines(const std::vector<TextCluster>& clusters, const std::string& combined,
                                      std::optional<double> wrap_width, double line_height,
                                      const json& align_value, FontContext& fonts, std::string_view file,
                                      Loc loc) {
    const std::size_t n = clusters.size();
    std::vector<bool> breaks;
    if (wrap_width) {
        breaks.assign(combined.size() + 1, false);
        for (std::size_t b : line_break_offsets(combined))
            if (b < breaks.size())
                breaks[b] = true;
    }
    auto is_line_feed = [&](std::size_t i) {
        return clusters[i].text.size() == 1 && clusters[i].text[0] == '\n';
    };

    // Greedy filling.
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < n) {
        Line line{start, start, false};
        double running = 0;
        std::optional<std::size_t> last_break;
        std::size_t next = n;
        bool by_width = false;
        std::size_t i = start;
        for (; i < n; ++i) {
            if (is_line_feed(i)) {
                line.last = i;
                line.hard = true;
                next = i + 1;
                break;
            }
            if (wrap_width) {
                running += clusters[i].width;
                if (running > *wrap_width + kFillTolerance) {
                    if (i == start)
                        return layout_error("文字或行内公式宽于排版宽度", file, loc);
                    line.last = last_break ? *last_break + 1 : i;
                    next = line.last;
                    by_width = true;
                    break;
                }
                if (breaks[clusters[i].end])
                    last_break = i;
            }
        }
        if (i == n) {
            line.last = n;
            next = n;
        }
        while (line.last > line.first && is_all_white_space(clusters[line.last - 1].text))
            --line.last;
        lines.push_back(line);
        if (by_width) {
            while (next < n && !is_line_feed(next) && is_all_white_space(clusters[next].text))
                ++next;
        }
        start = next;
    }
    if (lines.empty() || (!combined.empty() && combined.back() == '\n'))
        lines.push_back(Line{n, n, false});

    std::string_view align = align_value.is_string()
                                 ? std::string_view(align_value.get_ref<const std::string&>())
                                 : std::string_view("left");
    if (align != "left" && align != "center" && align != "right" && align != "justify")
        return layout_error("align 须为 left、center、right 或 justify", file, loc);
    const bool justify = align == "justify";

    AssembledLines out;
    const double lh = line_height;
    double top = 0;
    double widest = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const Line& line = lines[k];
        double ascent = 0.8 * lh, descent = 0.2 * lh;
        for (std::size_t i = line.first; i < line.last; ++i) {
            ascent = std::max(ascent, clusters[i].ascent);
            descent = std::max(descent, clusters[i].descent);
        }
        if (k == 0)
            out.ascent = ascent;
        const double baseline = top + ascent;

        std::vector<std::uint8_t> levels = cluster_levels(clusters, line.first, line.last);
        std::vector<Run> runs;
        for (std::size_t i = line.first; i < line.last; ++i) {
            const TextCluster& c = clusters[i];
            const std::uint8_t level = levels[i - line.first];
            if (!runs.empty()) {
                Run& run = runs.back();
                const TextCluster& p = clusters[i - 1];
                const bool joins =
                    !c.formula && !p.formula && c.face && p.face && *c.face == *p.face &&
                    c.font_size == p.font_size && c.color == p.color && c.weight == p.weight &&
                    c.italic == p.italic && level == run.level &&
                    (!justify || (!is_single_space(c.text) && !is_single_space(clusters[run.first].text)));
                if (joins) {
                    run.last = i + 1;
                    continue;
                }
            }
            runs.push_back(Run{i, i + 1, level, 0, false});
        }
        std::vector<std::string> run_texts(runs.size());
        double line_width = 0;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            Run& run = runs[r];
            const TextCluster& first = clusters[run.first];
            run.space = run.last - run.first == 1 && is_single_space(first.text);
            for (std::size_t i = run.first; i < run.last; ++i)
                run_texts[r] += clusters[i].text;
            if (first.face) {
                auto record = fonts.fonts.find(*first.face);
                QV_ASSERT(record != fonts.fonts.end(), "a face key without its font record");
                run.width = shape_text_run(record->second, run_texts[r], first.font_size).width;
            } else {
                run.width = first.width;
            }
            line_width += run.width;
        }
        if (wrap_width && line_width > *wrap_width + kShapedTolerance)
            return layout_error("排版后文字超出指定宽度", file, loc);
        widest = std::max(widest, line_width);

        // Visual order, carrying each run's text along.
        std::vector<std::size_t> order(runs.size());
        for (std::size_t r = 0; r < runs.size(); ++r)
            order[r] = r;
        {
            std::vector<Run> tagged = runs;
            for (std::size_t r = 0; r < tagged.size(); ++r)
                tagged[r].first = r; // index into runs
            reorder_runs(tagged);
            for (std::size_t r = 0; r < tagged.size(); ++r)
                order[r] = tagged[r].first;
        }

        double pen = 0, extra = 0;
        if (wrap_width) {
            const double w = *wrap_width;
            if (align == "center") {
                pen = (w - line_width) * 0.5;
            } else if (align == "right") {
                pen = w - line_width;
            } else if (justify && k + 1 < lines.size() && !line.hard) {
                std::size_t spaces = 0;
                for (const Run& run : runs)
                    spaces += run.space ? 1 : 0;
                if (spaces > 0)
                    extra = (w - line_width) / static_cast<double>(spaces);
            }
        }
        for (std::size_t r : order) {
            const Run& run = runs[r];
            const TextCluster& first = clusters[run.first];
            if (first.formula) {
                json formula = *first.formula;
                formula["x"] = pen;
                formula["y"] = baseline - first.ascent;
                out.items.push_back(std::move(formula));
            } else if (first.face) {
                GlyphRun glyphs;
                glyphs.content = std::move(run_texts[r]);
                glyphs.x = pen;
                glyphs.baseline = baseline;
                glyphs.font_size = first.font_size;
                glyphs.color = first.color;
                glyphs.width = run.width;
                glyphs.requested_weight = first.weight;
                glyphs.requested_italic = first.italic;
                out.items.push_back(make_glyph_item(fonts, *first.face, glyphs));
            } else if (!is_all_white_space(first.text)) {
                out.items.push_back(
                    make_box_item(first.color, pen, baseline - first.ascent, first.font_size));
            }
            pen += run.width + (run.space ? extra : 0);
        }
        const double advance = ascent + descent;
        top += std::isnan(advance) ? lh : std::max(lh, advance);
    }
    out.height = top;
    out.width = wrap_width ? *wrap_width : std::max(0.0, widest);
    return out;
}

} // namespace quivane::core
