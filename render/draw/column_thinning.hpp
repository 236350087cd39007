#pragma once
// A long polyline reduced to what the pixels of a raster can show. A line through 100,000 noisy points
// crosses each pixel column hundreds of times, and the rasteriser's cost grows with every crossing (tens of
// seconds for one stroke), while the column shows only the span the line sweeps over. Each narrow device
// column of consecutive vertices keeps its first and last vertex and the two whose stroke reaches highest and
// lowest, with their neighbours where their joins show (so that those are the same joins), and every vertex
// whose mitred tip sticks out, with its neighbours (a join between new neighbours that would stick out brings
// its old ones back). Columns are at most a third of the stroke's width (and of a pixel), so the sweeps that
// stay still cover each column as the whole line did: what changes lies within anti-aliasing. A pen thinner
// than kThinnestThinnedPen covers too little of a column for that: every vertex of its line stays. Where a
// noisy line's segments run sideways or aslant (a noisy curve around the centre of a polar plot), its
// blocks of consecutive vertices take columns across the direction their segments mostly run instead.

#include <optional>

#include "render/lib/native_items.hpp"

namespace quivane::render {

struct ThinnedStroke {
    double width = 0;       // in device pixels
    bool mitred = false;    // mitred joins, whose tips reach past half the width
    double miter_limit = 4; // of mitred joins
};

// Pens narrower than this (device pixels) are not thinned: a hairline leaves most of each column's pixels
// partly covered, and the coverage of each pixel depends on every segment through it.
constexpr double kThinnestThinnedPen = 0.4;

// The width on the device of a pen `width` units wide: at its narrowest, where the transform stretches least
// (its smaller singular value). In a group squeezed 10x in x a pen one pixel wide draws vertical strokes a
// tenth of a pixel wide, and it is those that the columns must resolve.
double pen_width_on_device(double width, const NativeMatrix& device);

// Columns per device pixel for a stroke `width` pixels wide: three or more across the stroke's width, between
// 2 and 8 per pixel.
int thinning_columns_per_pixel(double width);

// The path with the vertices of its runs of straight segments thinned per device column (`device` maps the
// path's units to pixels); nothing when no vertex is left out. Each run starts at a move; its first two and
// last two vertices stay (the caps follow the end segments' directions). Curves, closes and the segments
// after them are kept as they are. For solid strokes without a fill; nothing for a pen under
// kThinnestThinnedPen.
std::optional<NativePath> thin_dense_columns(const NativePath& path, const NativeMatrix& device,
                                             const ThinnedStroke& stroke);

} // namespace quivane::render
