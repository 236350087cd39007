/*
 * Turns text and a face's font-unit advances into millimetres through one factor, size over units
 * per em. For a whole text, the code first looks for characters that need bidirectional ordering;
 * without them it measures one run, otherwise ICU splits a UTF-16 copy into paragraphs and visual
 * runs, and each run is mapped back to its UTF-8 bytes for the face to measure. The two single-run
 * functions skip that analysis and take the direction from the caller.
 */
#include "core/fonts/shaping.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <unicode/ubidi.h>

#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

struct BidiHandleCloser {
    void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};
using BidiPtr = std::unique_ptr<UBiDi, BidiHandleCloser>;

} // namespace

ShapedRun shape_text_run(const FontRecord& record, std::string_view text, double size_mm) {
    const LoadedFace* face = record.face.get();
    if (!face || !face->parsed())
        return {size_mm, 0.8 * size_mm, 0.2 * size_mm};
    const FaceMetrics& metrics = face->metrics();
    const double scale = size_mm / metrics.units_per_em;
    ShapedRun run;
    run.ascent = scale * metrics.ascender;
    // A descender of -200 at 1000 units per em and size 10 gives a descent of 2.
    run.descent = scale * -double(metrics.descender);
    if (text.empty())
        return run;

    // Text below U+0590 without a paragraph separator is one left-to-right paragraph and one run: no
    // right-to-left letter, no explicit direction control, nothing for the bidirectional algorithm to do.
    bool plain = true;
    for (std::size_t pos = 0; plain && pos < text.size();) {
        const char32_t cp = util::decode_utf8(text, pos);
        // The excluded controls are the paragraph separators below U+0590; U+2029 already fails
        // the first test.
        plain = cp < 0x0590 && cp != 0x0A && cp != 0x0D && (cp < 0x1C || cp > 0x1E) && cp != 0x85;
    }
    if (plain) {
        run.width = std::abs(face->advance(text, false)) * scale;
        return run;
    }

    // UTF-16 for the bidirectional algorithm, with the byte offset of every code unit (and of the end).
    std::vector<UChar> units;
    std::vector<std::size_t> offsets;
    units.reserve(text.size());
    offsets.reserve(text.size() + 1);
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        char32_t cp = util::decode_utf8(text, pos);
        if (cp >= 0x10000) {
            // U+1F600 becomes D83D DE00. Both halves record the character's first byte, so "a"
            // followed by it gives offsets 0, 1, 1 and, with the end, 5.
            units.push_back(UChar(0xD800 + ((cp - 0x10000) >> 10)));
            offsets.push_back(start);
            units.push_back(UChar(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(UChar(cp));
        }
        offsets.push_back(start);
    }
    offsets.push_back(text.size());

    UErrorCode status = U_ZERO_ERROR;
    // ICU keeps pointers rather than copies: `line` refers to `bidi`, and `bidi` to `units`. The
    // declaration order destroys them in the reverse, safe order.
    BidiPtr bidi(ubidi_openSized(static_cast<int32_t>(units.size()), 0, &status));
    BidiPtr line(ubidi_open());
    if (U_SUCCESS(status))
        ubidi_setPara(bidi.get(), units.data(), static_cast<int32_t>(units.size()), UBIDI_DEFAULT_LTR,
                      nullptr, &status);
    if (U_FAILURE(status) || !line) {
        // Without the bidirectional algorithm the text is measured as one left-to-right run.
        run.width = std::abs(face->advance(text, false)) * scale;
        return run;
    }
    double width = 0;
    const int32_t paragraphs = ubidi_countParagraphs(bidi.get());
    for (int32_t p = 0; p < paragraphs; ++p) {
        int32_t start = 0, limit = 0;
        status = U_ZERO_ERROR;
        ubidi_getParagraphByIndex(bidi.get(), p, &start, &limit, nullptr, &status);
        ubidi_setLine(bidi.get(), start, limit, line.get(), &status);
        const int32_t runs = U_SUCCESS(status) ? ubidi_countRuns(line.get(), &status) : 0;
        for (int32_t r = 0; U_SUCCESS(status) && r < runs; ++r) {
            int32_t run_start = 0, run_length = 0;
            UBiDiDirection direction = ubidi_getVisualRun(line.get(), r, &run_start, &run_length);
            // Run positions count from the paragraph's start, hence the added `start`. For U+05D0,
            // a line feed and "ab", the second paragraph starts at unit 2, and its run covers
            // bytes 3 to 5.
            const std::size_t from = offsets[start + run_start];
            const std::size_t to = offsets[start + run_start + run_length];
            width += std::abs(face->advance(text.substr(from, to - from), direction == UBIDI_RTL));
        }
    }
    run.width = width * scale;
    return run;
}

double shape_run_glyphs(const FontRecord& record, std::string_view text, bool rtl, double size_mm,
                        std::vector<ShapedGlyph>& out) {
    const LoadedFace* face = record.face.get();
    if (!face || !face->parsed())
        return size_mm;
    // `out` may already hold earlier runs' glyphs; only those appended from here on count towards
    // this advance.
    const std::size_t first = out.size();
    face->shape(text, rtl, out);
    double advance = 0;
    for (std::size_t i = first; i < out.size(); ++i)
        advance += out[i].advance;
    return std::abs(advance) * (size_mm / face->metrics().units_per_em);
}

double shape_run_width(const FontRecord& record, std::string_view text, bool rtl, double size_mm) {
    const LoadedFace* face = record.face.get();
    if (!face || !face->parsed())
        return size_mm;
    // Fallback, absolute value and scale must stay the same as in shape_run_glyphs, or layout and
    // drawing would disagree.
    return std::abs(face->advance(text, rtl)) * (size_mm / face->metrics().units_per_em);
}

} // namespace quivane::core
