#include "core/text/text_lines.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/fonts/font_context.hpp"
#include "core/fonts/shaping.hpp"
#include "core/fonts/text_items.hpp"
#include "core/fonts/unicode_text.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;

constexpr double kFillTolerance = 1e-6;
constexpr double kShapedTolerance = 0.05;
// The space above and below a display formula, in units of its font size (between TeX's least and natural
// display skips).
constexpr double kDisplaySkip = 0.5;

bool is_single_space(const std::string& text) {
    return text.size() == 1 && text[0] == ' ';
}

struct Run {
    std::size_t first = 0, last = 0; // clusters of the line text [first, last)
    std::uint8_t level = 0;
    double width = 0;
    bool space = false; // exactly one cluster, exactly one U+0020
};

// A line's runs in logical order with their texts, glyphs and shaped widths; the line width is their sum.
struct ShapedLine {
    std::vector<Run> runs;
    std::vector<std::string> texts;
    std::vector<std::vector<ShapedGlyph>> glyphs; // none for a run without a face
    double width = 0;
};

struct Line {
    std::size_t first = 0, last = 0; // clusters [first, last)
    bool hard = false;
    std::optional<ShapedLine> shaped; // kept from filling, which measured the line as it is set
};

// The embedding level of every cluster, each the level of its first byte, and the base level of the
// paragraph holding it. The levels are resolved over whole paragraphs (the text between line feeds, or
// other paragraph separators), so every line of a paragraph shares its direction, which its first strong
// character sets, and neutrals at a line's ends resolve by the text around them as in the paragraph.
PieceLevels cluster_levels(const std::vector<TextCluster>& clusters) {
    std::vector<std::string_view> pieces;
    pieces.reserve(clusters.size());
    for (const TextCluster& cluster : clusters)
        pieces.emplace_back(cluster.text);
    return bidi_paragraph_levels(pieces);
}

Diagnostic layout_error(std::string_view message, std::string_view file, Loc loc) {
    return new_diagnostic("E_LAYOUT", message, file, loc);
}

// Groups the clusters [first, last) of one line into runs and shapes each run as a whole. Clusters join
// the previous cluster's run when both have the same face (one key, one string of the font table, so
// compared by address), size, colour, requested weight and italic and
// embedding level; neither is an inline formula; and, under justification, neither the cluster nor the
// run's first cluster is a single space.
ShapedLine shape_line(const std::vector<TextCluster>& clusters, const std::vector<std::uint8_t>& levels,
                      std::size_t first, std::size_t last, bool justify, FontContext& fonts,
                      ShapedRunMemo* memo) {
    ShapedLine line;
    std::vector<Run>& runs = line.runs;
    runs.reserve(last - first); // at most a run a cluster
    for (std::size_t i = first; i < last; ++i) {
        const TextCluster& c = clusters[i];
        const std::uint8_t level = levels[i];
        if (!runs.empty()) {
            Run& run = runs.back();
            const TextCluster& p = clusters[i - 1];
            const bool joins =
                !c.formula && !p.formula && c.face && p.face && c.face == p.face &&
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
    line.texts.resize(runs.size());
    line.glyphs.resize(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
        Run& run = runs[r];
        const TextCluster& head = clusters[run.first];
        run.space = run.last - run.first == 1 && is_single_space(head.text);
        line.texts[r].reserve(clusters[run.last - 1].end - head.end + head.text.size());
        for (std::size_t i = run.first; i < run.last; ++i)
            line.texts[r] += clusters[i].text;
        if (head.face) {
            // Shaped in the direction it is drawn in; the glyphs go to the drawing as they are, when it
            // draws them.
            const bool rtl = run.level % 2 == 1;
            if (memo != nullptr) {
                run.width =
                    memo->shape(fonts, *head.face, line.texts[r], rtl, head.font_size, line.glyphs[r]);
            } else {
                auto record = fonts.fonts.find(*head.face);
                QV_ASSERT(record != fonts.fonts.end(), "a face key without its font record");
                run.width =
                    fonts.glyph_runs
                        ? shape_run_glyphs(record->second, line.texts[r], rtl, head.font_size, line.glyphs[r])
                        : shape_run_width(record->second, line.texts[r], rtl, head.font_size);
            }
        } else {
            run.width = head.width;
        }
        line.width += run.width;
    }
    return line;
}

// What the memo of shaped runs keeps: runs that come a second time, of at most kKeptRunText bytes of text (a
// label, a word, a short line; the longer runs of wrapped paragraphs are each shaped once and rarely come
// back), at most kShapedRuns of them and kKeptRunBytes of texts and glyphs, past which it starts again.
constexpr std::size_t kKeptRunText = 256;
constexpr std::size_t kShapedRuns = 16384;
constexpr std::size_t kKeptRunBytes = std::size_t{8} << 20;
// The runs shaped once are remembered by their hashes, at most kSeenRuns of them, past which it starts
// again.
constexpr std::size_t kSeenRuns = 4 * kShapedRuns;

} // namespace

double ShapedRunMemo::shape(const FontContext& fonts, const std::string& face_key, std::string_view text,
                            bool rtl, double size_mm, std::vector<ShapedGlyph>& glyphs) {
    const bool keep_glyphs = fonts.glyph_runs;
    // The face is looked up only for a run shaped here, not for one the memo holds.
    auto shaped_now = [&](std::vector<ShapedGlyph>& out) {
        auto record = fonts.fonts.find(face_key);
        QV_ASSERT(record != fonts.fonts.end(), "a face key without its font record");
        return keep_glyphs ? shape_run_glyphs(record->second, text, rtl, size_mm, out)
                           : shape_run_width(record->second, text, rtl, size_mm);
    };
    if (text.size() > kKeptRunText)
        return shaped_now(glyphs);
    const auto flags = static_cast<std::uint8_t>((rtl ? 1 : 0) | (keep_glyphs ? 2 : 0));
    const KeyView key{&face_key, size_mm, flags, text, hash_of(&face_key, size_mm, flags, text)};
    if (auto hit = runs_.find(key); hit != runs_.end()) {
        glyphs.insert(glyphs.end(), hit->second.glyphs.begin(), hit->second.glyphs.end());
        return hit->second.width;
    }
    if (!seen_.contains(key.hash)) {
        if (seen_.size() >= kSeenRuns)
            seen_.clear();
        seen_.insert(key.hash);
        return shaped_now(glyphs);
    }
    Shaped shaped;
    shaped.width = shaped_now(shaped.glyphs);
    glyphs.insert(glyphs.end(), shaped.glyphs.begin(), shaped.glyphs.end());
    // Counted as the key written out would take: the size's bits, the flags, the face key, a separator and
    // the text.
    const std::size_t key_bytes = sizeof size_mm + 1 + face_key.size() + 1 + text.size();
    const std::size_t bytes = key_bytes + shaped.glyphs.size() * sizeof(ShapedGlyph);
    if (runs_.size() >= kShapedRuns || bytes_ + bytes > kKeptRunBytes) {
        runs_.clear();
        bytes_ = 0;
    }
    bytes_ += bytes;
    return runs_.emplace(Key{key.face, key.size, key.flags, std::string(text), key.hash}, std::move(shaped))
        .first->second.width;
}

std::size_t ShapedRunMemo::hash_of(const std::string* face, double size, std::uint8_t flags,
                                   std::string_view text) {
    // Sizes are positive; zero's sign is dropped all the same, as equal sizes must hash alike.
    std::uint64_t h = std::hash<std::string_view>()(text);
    h ^= (reinterpret_cast<std::uintptr_t>(face) + 0x9e3779b97f4a7c15ull) * 0xbf58476d1ce4e5b9ull;
    h ^= (std::bit_cast<std::uint64_t>(size + 0.0) + 0x632be59bd9b4e019ull) * 0x94d049bb133111ebull;
    h ^= flags;
    return static_cast<std::size_t>(h ^ (h >> 31));
}

bool is_all_white_space(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!util::is_unicode_white_space(util::decode_utf8(text, pos)))
            return false;
    }
    return true;
}

Result<AssembledLines> assemble_lines(std::vector<TextCluster> clusters, const std::string& combined,
                                      std::optional<double> wrap_width, double line_height,
                                      const json& align_value, FontContext& fonts, std::string_view file,
                                      Loc loc, ShapedRunMemo* runs) {
    const std::size_t n = clusters.size();
    std::vector<bool> breaks;
    // For every cluster index i, the first line end at or after i that a break opportunity allows (past
    // the last cluster when none does), so that finding the next candidate end costs nothing however far
    // it lies: a word of many thousands of letters is searched once, not once per line it fills.
    std::vector<std::size_t> next_break;
    if (wrap_width) {
        breaks.assign(combined.size() + 1, false);
        for (std::size_t b : line_break_offsets(combined))
            if (b < breaks.size())
                breaks[b] = true;
        next_break.assign(n + 2, n + 1);
        for (std::size_t c = n; c >= 1; --c)
            next_break[c] = breaks[clusters[c - 1].end] ? c : next_break[c + 1];
        next_break[0] = next_break[1];
    }
    auto is_line_feed = [&](std::size_t i) {
        return clusters[i].text.size() == 1 && clusters[i].text[0] == '\n';
    };

    std::string_view align = align_value.is_string()
                                 ? std::string_view(align_value.get_ref<const std::string&>())
                                 : std::string_view("left");
    const bool justify = align == "justify";
    // Without an alignment given, a line is set flush to its paragraph's start side: the right for a
    // right-to-left paragraph. So are the lines of a justified text that are not spread.
    const bool start_aligned = !align_value.is_string();
    const PieceLevels bidi = cluster_levels(clusters);
    auto trimmed = [&](std::size_t first, std::size_t last) {
        while (last > first && is_all_white_space(clusters[last - 1].text))
            --last;
        return last;
    };

    // Greedy filling. The clusters' own widths give a first estimate of where a line ends; the line is
    // then measured as it will be set (its runs shaped as wholes, trailing white space removed, as the
    // width check below measures it), and the end moves to the last break opportunity whose line fits.
    // Shaping joins and kerns across clusters, so a line may hold more or less than its clusters' sum.
    std::vector<Line> lines;
    std::size_t start = 0;
    std::size_t feed = 0; // the first line feed at or after `start` (n when none), found once per paragraph
    while (start < n) {
        Line line{start, start, false, std::nullopt};
        if (feed < start)
            feed = start;
        while (feed < n && !is_line_feed(feed))
            ++feed;
        const std::size_t hard_end = feed; // the line feed (or the end) that ends the paragraph
        std::size_t next = n;
        if (hard_end < n) {
            line.hard = true;
            next = hard_end + 1;
        }
        bool by_width = false;
        line.last = hard_end;
        if (wrap_width) {
            const double limit = *wrap_width + kFillTolerance;
            // The estimate: where the clusters' widths overflow.
            double running = 0;
            std::optional<std::size_t> last_break;
            std::size_t estimate = hard_end;
            std::size_t overflow = hard_end; // the cluster whose width overflows the line
            bool at_break = true; // the estimate ends at a break opportunity or at the paragraph's end
            for (std::size_t i = start; i < hard_end; ++i) {
                running += clusters[i].width;
                if (running > limit) {
                    if (i == start)
                        return layout_error("文字或行内公式宽于排版宽度", file, loc);
                    overflow = i;
                    estimate = last_break ? *last_break + 1 : i;
                    at_break = last_break.has_value();
                    break;
                }
                if (breaks[clusters[i].end])
                    last_break = i;
            }
            auto fits = [&](std::size_t end) {
                ShapedLine shaped =
                    shape_line(clusters, bidi.levels, start, trimmed(start, end), justify, fonts, runs);
                if (shaped.width > limit)
                    return false;
                line.shaped = std::move(shaped);
                return true;
            };
            // Line ends at break opportunities, and the paragraph's end.
            auto is_candidate = [&](std::size_t end) {
                return end == hard_end || breaks[clusters[end - 1].end];
            };
            // The first candidate end at or after `from` (past the paragraph's end when none is left).
            auto next_candidate = [&](std::size_t from) {
                return from > hard_end ? hard_end + 1 : std::min(next_break[from], hard_end);
            };
            // A line of more than twice the clusters that overflow the width by their own widths, and 64
            // more, is not shaped to find out whether it fits: kerning and joining never take back that
            // much. Without this bound every line of a long word would shape the whole rest of the word.
            const std::size_t reach = start + 2 * (overflow - start) + 64;
            auto fits_within_reach = [&](std::size_t end) { return end <= reach && fits(end); };
            const std::size_t first_try = at_break ? estimate : next_candidate(estimate + 1);
            std::optional<std::size_t> end;
            if (fits_within_reach(first_try)) {
                end = first_try;
                for (std::size_t c = next_candidate(first_try + 1); c <= hard_end;
                     c = next_candidate(c + 1)) {
                    if (!fits_within_reach(c))
                        break;
                    end = c;
                }
            } else if (at_break) {
                for (std::size_t c = estimate - 1; c > start && !end; --c)
                    if (is_candidate(c) && fits(c))
                        end = c;
            }
            if (!end) {
                // No opportunity leaves a line that fits: the line ends between the clusters before the
                // first opportunity, after as many of them as fit.
                const std::size_t bound = next_candidate(start + 1);
                std::size_t c = std::clamp(at_break ? bound - 1 : estimate, start + 1, bound);
                if (c < bound && fits(c)) {
                    end = c;
                    while (*end + 1 < bound && fits(*end + 1))
                        ++*end;
                } else {
                    while (c > start + 1 && !fits(c - 1))
                        --c;
                    end = c > start + 1 ? c - 1 : start + 1;
                }
            }
            if (*end < hard_end) {
                line.last = *end;
                next = *end;
                by_width = true;
            }
        }
        line.last = trimmed(line.first, line.last);
        lines.push_back(std::move(line));
        if (by_width) {
            while (next < n && !is_line_feed(next) && is_all_white_space(clusters[next].text))
                ++next;
        }
        start = next;
    }
    if (lines.empty() || (!combined.empty() && combined.back() == '\n'))
        lines.push_back(Line{n, n, false, std::nullopt});

    if (align != "left" && align != "center" && align != "right" && align != "justify")
        return layout_error("align 须为 left、center、right 或 justify", file, loc);

    AssembledLines out;
    const double lh = line_height;
    double top = 0;
    double widest = 0;
    // Without a wrap width, lines are aligned against the widest one (centred, flush right, or flush
    // right as right-to-left lines set to their start side): the items, width and share of the free room
    // of each such line, moved once the widest line is known.
    struct LaterShift {
        std::size_t first_item = 0, end_item = 0;
        double width = 0;
        double share = 0; // 0.5 centred, 1 flush right
    };
    std::vector<LaterShift> later_shifts;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        Line& line = lines[k];
        // A line that holds a display formula alone (besides its line feed) is centred, with space above
        // and below it.
        const TextCluster* display = nullptr;
        for (std::size_t i = line.first; i < line.last; ++i) {
            if (clusters[i].text == "\n")
                continue;
            display = !display && clusters[i].display ? &clusters[i] : nullptr;
            if (!display)
                break;
        }
        const double display_skip = display ? kDisplaySkip * display->font_size : 0;
        if (k > 0)
            top += display_skip;
        double ascent = 0.8 * lh, descent = 0.2 * lh;
        for (std::size_t i = line.first; i < line.last; ++i) {
            ascent = std::max(ascent, clusters[i].ascent);
            descent = std::max(descent, clusters[i].descent);
        }
        if (k == 0)
            out.ascent = ascent;
        const double baseline = top + ascent;

        ShapedLine shaped =
            line.shaped ? std::move(*line.shaped)
                        : shape_line(clusters, bidi.levels, line.first, line.last, justify, fonts, runs);
        const std::vector<Run>& runs = shaped.runs;
        std::vector<std::string>& run_texts = shaped.texts;
        const double line_width = shaped.width;
        if (wrap_width && line_width > *wrap_width + kShapedTolerance)
            return layout_error("排版后文字超出指定宽度", file, loc);
        widest = std::max(widest, line_width);

        std::vector<std::uint8_t> run_levels(runs.size());
        for (std::size_t r = 0; r < runs.size(); ++r)
            run_levels[r] = runs[r].level;
        const std::vector<std::size_t> order = visual_run_order(run_levels);

        const bool right_to_left = line.first < line.last && bidi.paragraph_levels[line.first] == 1;
        double pen = 0, extra = 0;
        bool spread = false;
        if (wrap_width) {
            const double w = *wrap_width;
            if (justify && k + 1 < lines.size() && !line.hard) {
                std::size_t spaces = 0;
                for (const Run& run : runs)
                    spaces += run.space ? 1 : 0;
                if (spaces > 0) {
                    extra = (w - line_width) / static_cast<double>(spaces);
                    spread = true;
                }
            }
            if (align == "center" || display)
                pen = (w - line_width) * 0.5;
            else if (align == "right" || (right_to_left && !spread && (start_aligned || justify)))
                pen = w - line_width;
        }
        double later_share = 0;
        if (!wrap_width) {
            if (align == "center" || display)
                later_share = 0.5;
            else if (align == "right" || (right_to_left && (start_aligned || justify)))
                later_share = 1;
        }
        const std::size_t first_item = out.items.size();
        // At most an item a run: a text of one line gets its items' block at once (and many lines still
        // grow it by doubling).
        if (auto& items = out.items.get_ref<json::array_t&>(); items.capacity() < first_item + order.size())
            items.reserve(std::max(first_item + order.size(), 2 * items.capacity()));
        for (std::size_t r : order) {
            const Run& run = runs[r];
            TextCluster& first = clusters[run.first];
            if (first.formula) {
                // Each cluster is set once: its formula moves into the line rather than being copied.
                json formula = std::move(*first.formula);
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
                glyphs.right_to_left = run.level % 2 == 1;
                glyphs.glyphs = std::move(shaped.glyphs[r]);
                out.items.push_back(make_packed_glyph_item_in_context(fonts, *first.face, glyphs));
            } else if (!is_all_white_space(first.text)) {
                out.items.push_back(
                    make_box_item(first.color, pen, baseline - first.ascent, first.font_size));
            }
            pen += run.width + (run.space ? extra : 0);
        }
        if (later_share > 0)
            later_shifts.push_back(LaterShift{first_item, out.items.size(), line_width, later_share});
        const double advance = ascent + descent;
        top += std::isnan(advance) ? lh : std::max(lh, advance);
        if (k + 1 < lines.size())
            top += display_skip;
    }
    for (const LaterShift& line : later_shifts) {
        const double shift = (widest - line.width) * line.share;
        for (std::size_t i = line.first_item; i < line.end_item && shift > 0; ++i)
            move_text_item(out.items[i], shift);
    }
    out.height = top;
    out.width = wrap_width ? *wrap_width : std::max(0.0, widest);
    return out;
}

} // namespace quivane::core
