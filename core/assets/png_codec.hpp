#pragma once
// PNG files written from decoded raster images.

#include <string>

#include "core/assets/raster_image.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

// Appends a complete PNG file of `image` (8 or 16 bits, grey, grey with alpha, RGB or RGBA) to `out`:
// the fast compression preset with an adaptive choice of row filter, no colour profile, no metadata.
// On failure `out` is left as it was and the encoder's error text is returned.
Result<void, std::string> encode_png(const RasterImage& image, std::string& out);

} // namespace quivane::core
