/*
 * Appends outline segments to one growing SVG path string as absolute commands, their points
 * passing through one shared scale-and-shift mapping; calls must therefore come in drawing order.
 */
#include "core/formula/glyph_path_builder.hpp"

#include "core/util/number_text.hpp"

namespace quivane::core {

void GlyphPathBuilder::point(float x, float y) {
    util::append_number(d_, static_cast<double>(x) * scale_ + dx_);
    d_ += ' ';
    // Subtracting turns y over: with a y scale of 0.5 and dy 10, y 4 lands at 8.
    util::append_number(d_, dy_ - static_cast<double>(y) * y_scale_);
}

void GlyphPathBuilder::move_to(float x, float y) {
    d_ += 'M';
    point(x, y);
}

void GlyphPathBuilder::line_to(float x, float y) {
    d_ += 'L';
    point(x, y);
}

void GlyphPathBuilder::quad_to(float cx, float cy, float x, float y) {
    d_ += 'Q';
    point(cx, cy);
    d_ += ' ';
    point(x, y);
}

void GlyphPathBuilder::curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    d_ += 'C';
    point(c1x, c1y);
    d_ += ' ';
    point(c2x, c2y);
    d_ += ' ';
    point(x, y);
}

void GlyphPathBuilder::close() {
    d_ += 'Z';
}

} // namespace quivane::core
