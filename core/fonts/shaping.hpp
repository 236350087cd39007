#pragma once
// Measuring a run of text set in one face at one size: its advance width after bidirectional ordering
// and OpenType shaping (HarfBuzz, default features), and how far the face reaches above and below the
// baseline.

#include <string_view>
#include <vector>

#include "core/fonts/font_context.hpp"
#include "core/fonts/loaded_face.hpp"

namespace quivane::core {

struct ShapedRun {
    double width = 0;   // total advance, millimetres
    double ascent = 0;  // above the baseline
    double descent = 0; // below the baseline, positive downward
};

// Splits `text` into paragraphs (each taking its direction from its first strong character), shapes each
// paragraph's visual runs left-to-right or right-to-left by their embedding level, and adds the absolute
// advances. A face that does not parse measures any text as one em wide, 0.8 em up and 0.2 em down. The
// empty text has width 0. The record's parsed face is used as it is; nothing is cached here.
ShapedRun shape_text_run(const FontRecord& record, std::string_view text, double size_mm);

// `text` shaped as one run in one direction, as it is drawn: its glyphs (font units) appended to `out`, and
// its advance in millimetres, their advances added. For text without right-to-left characters that is the
// width shape_text_run measures. A face that does not parse gives no glyphs and one em.
double shape_run_glyphs(const FontRecord& record, std::string_view text, bool rtl, double size_mm,
                        std::vector<ShapedGlyph>& out);

// The advance shape_run_glyphs gives the same text, without keeping its glyphs: for layout whose runs are
// not drawn from their glyphs (SVG output, inspection), which must measure them exactly as when they are.
double shape_run_width(const FontRecord& record, std::string_view text, bool rtl, double size_mm);

} // namespace quivane::core
