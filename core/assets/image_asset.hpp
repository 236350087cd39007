#pragma once
// Image files turned into the `ImageAsset` JSON object {mime, data (Base64), width, height}.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

// Decodes the bytes of an image file; the extension of `path` chooses SVG or raster decoding. Failures
// carry `file` and `loc`. Image decoding is not available in this build yet: every call fails with
// "E_ASSET".
Result<nlohmann::json> load_image_asset(std::string_view bytes, std::string_view path, std::string_view file,
                                        Loc loc);

} // namespace quivane::core
