#pragma once
// Marker sets in a PDF, written by the writer itself: each placeholder image that the drawing painted for a
// set (see MarkerPlaceholders in render_tree.hpp) becomes a form that places the set's marker, defined once
// as a form of its own at radius 1, at every point: "q r 0 0 r x y cm /F Do Q", some forty bytes a marker,
// with the fill colour, the opacity and the stroke width set between them only where they change. The
// markers keep their order, fills, sizes, opacities and strokes: each is painted as the reader paints its
// element (filled, then stroked; a translucent marker with both as one group).

#include <cstddef>
#include <deque>
#include <string>

#include "render/draw/render_tree.hpp"

class QPDF;

namespace quivane::render {

// Replaces every placeholder of `placeholders` in `pdf` by its markers; the number replaced. The placing
// forms' content is held in `kept`, which must outlive the writing of `pdf`.
std::size_t place_pdf_markers(QPDF& pdf, const MarkerPlaceholders& placeholders,
                              std::deque<std::string>& kept);

} // namespace quivane::render
