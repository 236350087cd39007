#pragma once
// PNG and PDF output: both draw the document's own SVG through the drawing module (render/draw), which draws
// its shapes, lines, markers and text itself.

#include <cstddef>
#include <string>

#include "core/geometry/recipe_path.hpp"
#include "core/model/result.hpp"
#include "core/model/scene_document.hpp"

namespace quivane::render {

// One-page PDF of the canvas size, text embedded in the document's fonts, with every formula's TeX source
// laid over it as invisible, selectable text.
core::Result<std::string> export_pdf(const core::SceneDocument& doc, const core::RecipeBuilders& recipes = {},
                                     std::size_t native_min_markers = 1,
                                     std::size_t native_min_path_bytes = 1);

// Marker sets of at least this many markers and paths of at least this much path data are drawn by the
// drawing module itself rather than through their SVG markup (see render/lib/native_items.hpp): every plain
// shape, line and marker set, whose markup the reader would parse, cascade and draw element by element, and
// the text and formulas, whose every run the reader would hand to Pango.
inline constexpr std::size_t kNativeMinMarkers = 1;
inline constexpr std::size_t kNativeMinPathBytes = 1;

// PNG at `dpi` pixels per inch; a DPI that is not finite or outside (0, 25400] fails. The thresholds above
// can be given (SIZE_MAX: all markup, text included; tests compare both roads).
core::Result<std::string> export_png(const core::SceneDocument& doc, double dpi,
                                     const core::RecipeBuilders& recipes = {},
                                     std::size_t native_min_markers = kNativeMinMarkers,
                                     std::size_t native_min_path_bytes = kNativeMinPathBytes);

// Opens the drawing module that `export_png` (or, with `pdf`, `export_pdf`) needs, once per process. Opening
// it takes about as long as evaluating a small document, so a caller that knows the format before evaluating
// can call this on a second thread meanwhile; the export then waits for that opening instead of repeating it.
void open_export_module(bool pdf);

// The painting that a PNG of the document at `dpi` costs the drawing library, weighed before anything is
// drawn: each drawn node's own box on the page (a path's, a bar's; cut to the page), in device pixels, times
// what a pixel of its paint costs beside an opaque plain colour's (render/native/export.cpp). Past
// kMaxPngPaintedPixels the export refuses the page with E_LIMIT.
double png_painted_pixels(const core::SceneDocument& doc, double dpi);
// Weighted pixels that one PNG may paint: at some 0.4 ns each (an opaque plain colour's), about a minute of
// drawing. Ordinary figures paint from one to a few hundred times their page (an A4 page at 600 dpi is
// 34,800,000 pixels).
inline constexpr double kMaxPngPaintedPixels = 150e9;

// Pixel size of the canvas at `dpi`: each side rounded, at least 1.
struct PixelSize {
    double width = 1, height = 1;
};
PixelSize png_pixel_size(double width_mm, double height_mm, double dpi);

} // namespace quivane::render
