#pragma once
// Image files turned into the `ImageAsset` JSON object {data (Base64), height, mime, width}: raster files
// (PNG, JPEG, TIFF) decoded and written again as PNG in sRGB, SVG files reduced to a sanitised canonical
// text. And the crop of a raster asset to a pixel rectangle.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/assets/resource_store.hpp"
#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"
#include "core/model/shared_image.hpp"

namespace quivane::core {

// Decodes the bytes of an image file; the ASCII-lower-cased extension of `path` chooses the format (png,
// jpg, jpeg, tif, tiff, svg), the bytes are never sniffed. Failures carry `file` and `loc`.
Result<nlohmann::json> load_image_asset(std::string_view bytes, std::string_view path, std::string_view file,
                                        Loc loc);

// Whether `load_image_asset` would succeed, short of writing the PNG: the same checks and decoding with the
// same diagnostics, for a file that is only validated where it is named.
Status check_image_asset(std::string_view bytes, std::string_view path, std::string_view file, Loc loc);

// A rectangle in pixels of a stored image.
struct PixelRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The part of a raster asset's PNG (`data`, Base64) inside `rect`, rounded to whole pixels (halves away
// from zero, negative and NaN values as 0) and clipped to the image, as a new asset. A rectangle that keeps
// less than one pixel fails with "E_IMAGE" "裁剪区域小于一个像素".
Result<nlohmann::json> crop_image_data(std::string_view data, const PixelRect& rect, std::string_view file,
                                       Loc loc);

// What the text that node_image_data gives refers to while it is read.
struct ImageDataHold {
    std::string written;  // the PNG file written for a node's pixels
    SharedImageRef image; // the shared image of a handle
};

// The Base64 text of an image node's file: that of its "data" (image_data_text), or for a node that holds
// its pixels instead (node_pixels) the text of their PNG file, written into `hold`; "" when it has neither or
// the file cannot be written.
std::string_view node_image_data(const nlohmann::json& node, ImageDataHold& hold);

// The image assets of one load by resolved path, and their crops by path and rectangle: an image named in
// many calls or placed many times is read and decoded once. The files are taken not to change during a load.
// A kept asset's "data" is the handle of a shared image (core/model/shared_image.hpp), kept in `shared`, so
// that every node and paint made from it refers to the one copy of its file.
struct ImageAssetCache {
    std::map<std::string, std::shared_ptr<const nlohmann::json>, std::less<>> assets;
    std::vector<SharedImageRef> shared;
};
using SharedAsset = std::shared_ptr<const nlohmann::json>;

// The asset of the image file at `path` (already resolved): the kept one, or read from `store` and decoded
// by `load_image_asset`, then kept. Failures are those of `read_resource` and `load_image_asset`.
Result<SharedAsset> cached_image_asset(ImageAssetCache& cache, const ResourceStore& store,
                                       std::string_view path, std::string_view file, Loc loc);

// `crop_image_data` of the asset of `path` (its `data`, a text or a handle), kept under the path and the
// rectangle.
Result<SharedAsset> cached_image_crop(ImageAssetCache& cache, std::string_view path,
                                      const nlohmann::json& asset, const PixelRect& rect,
                                      std::string_view file, Loc loc);

} // namespace quivane::core
