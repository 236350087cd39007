#pragma once
// Marker sets in a PDF, written by the writer itself: each placeholder image that the drawing painted for a
// set (see MarkerPlaceholders in render_tree.hpp) becomes a form that places the set's marker, defined once
// as a form of its own at radius 1, at every point: "q r 0 0 r x y cm /F Do Q", some forty bytes a marker,
// with the fill colour, the opacity and the stroke width set between them only where they change. The
// markers keep their order, fills, sizes, opacities and strokes: each is painted as the reader paints its
// element (filled, then stroked; a translucent marker with both as one group).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "render/draw/render_tree.hpp"

class QPDF;
class QPDFObjectHandle;

namespace quivane::render {

// A number in plain decimal form with at most `decimals` places, trailing zeros dropped, never "-0"; a
// space after it.
void put_pdf_number(std::string& out, double v, int decimals);

// An opacity as the key of a graphics state: thousandths, far finer than the 8 bits of any device.
int opacity_key(double a);

// The index that a placeholder image painted with `mark` and `nonce` (see MarkerPlaceholders in
// render_tree.hpp) carries; none for any other object, or one that qpdf cannot decode.
std::optional<std::size_t> placeholder_index(QPDFObjectHandle object, std::uint32_t mark,
                                             std::uint32_t nonce);

// Replaces every placeholder of `placeholders` in `pdf` by its markers; the number replaced. The placing
// forms' content is held in `kept`, which must outlive the writing of `pdf`.
std::size_t place_pdf_markers(QPDF& pdf, const MarkerPlaceholders& placeholders,
                              std::deque<std::string>& kept);

} // namespace quivane::render
