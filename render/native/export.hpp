#pragma once
// PNG and PDF output: both draw the document's own SVG, through the drawing module (render/draw).

#include <string>

#include "core/geometry/recipe_path.hpp"
#include "core/model/result.hpp"
#include "core/model/scene_document.hpp"

namespace quivane::render {

// One-page PDF of the canvas size, text embedded in the document's fonts, with every formula's TeX source
// laid over it as invisible, selectable text.
core::Result<std::string> export_pdf(const core::SceneDocument& doc,
                                     const core::RecipeBuilders& recipes = {});

// PNG at `dpi` pixels per inch; a DPI that is not finite or outside (0, 25400] fails.
core::Result<std::string> export_png(const core::SceneDocument& doc, double dpi,
                                     const core::RecipeBuilders& recipes = {});

// Opens the drawing module that `export_png` (or, with `pdf`, `export_pdf`) needs, once per process. Opening
// it takes about as long as evaluating a small document, so a caller that knows the format before evaluating
// can call this on a second thread meanwhile; the export then waits for that opening instead of repeating it.
void open_export_module(bool pdf);

// Pixel size of the canvas at `dpi`: each side rounded, at least 1.
struct PixelSize {
    double width = 1, height = 1;
};
PixelSize png_pixel_size(double width_mm, double height_mm, double dpi);

} // namespace quivane::render
