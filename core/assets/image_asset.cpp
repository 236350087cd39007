#include "core/assets/image_asset.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/assets/icc_convert.hpp"
#include "core/assets/png_codec.hpp"
#include "core/assets/raster_decoders.hpp"
#include "core/assets/svg_sanitize.hpp"
#include "core/model/scene_node.hpp"
#include "core/util/ascii.hpp"
#include "core/util/base64.hpp"
#include "core/util/memory_budget.hpp"
#include "core/util/numeric.hpp"

namespace quivane::core {

namespace {

enum class RasterFormat { png, jpeg, tiff };

Diagnostic asset_error(std::string message, std::string_view file, Loc loc) {
    return new_diagnostic_owned("E_ASSET", std::move(message), file, loc);
}

Diagnostic tiff_error(std::string message, std::string_view file, Loc loc) {
    return new_diagnostic_owned("E_TIFF", std::move(message), file, loc);
}

// The asset of an encoded PNG; the PNG's bytes are released once written as Base64.
nlohmann::json png_asset(std::string png, std::uint32_t width, std::uint32_t height) {
    std::string data = util::base64_encode(png);
    png = std::string();
    nlohmann::json asset = nlohmann::json::object();
    asset["data"] = std::move(data);
    asset["height"] = height;
    asset["mime"] = "image/png";
    asset["width"] = width;
    return asset;
}

Diagnostic memory_limit_error(std::string_view file, Loc loc) {
    return new_diagnostic_owned("E_LIMIT", util::memory_limit_message(), file, loc);
}

// Whether a decoder's or the encoder's failure is the memory ceiling's rather than the file's: an
// allocation failed or was refused as past the ceiling (`refused_before` is the count of refusals when the
// step began), or the step refused the size it needed before allocating.
bool failed_at_ceiling(std::string_view reason, std::size_t refused_before) {
    return util::refused_allocations() != refused_before || util::ascii_lower(reason) == kOutOfMemory ||
           reason == util::memory_limit_message();
}

Result<nlohmann::json> encode_asset(RasterImage image, std::string_view file, Loc loc) {
    std::string png;
    const std::size_t refused = util::refused_allocations();
    if (auto encoded = encode_png(image, png); !encoded.ok())
        return failed_at_ceiling(encoded.error(), refused) ? memory_limit_error(file, loc)
                                                           : asset_error(encoded.error(), file, loc);
    const std::uint32_t width = image.width, height = image.height;
    image = RasterImage();
    return png_asset(std::move(png), width, height);
}

// The asset, or with `check_only` an empty JSON value once everything that can fail short of the encoder
// has passed.
Result<nlohmann::json> load_raster(RasterFormat format, std::string_view bytes, std::string_view path,
                                   std::string_view file, Loc loc, bool check_only) {
    auto undecodable = [&](std::string_view reason) {
        return asset_error(fmt::format("图片无法解码：{}: {}", path, reason), file, loc);
    };
    // Steps 1 to 3: open the decoder, read the orientation and the embedded profile.
    ProbeResult probed = format == RasterFormat::png    ? probe_png(bytes)
                         : format == RasterFormat::jpeg ? probe_jpeg(bytes)
                                                        : probe_tiff(bytes);
    if (!probed.ok()) {
        const ProbeFailure& failure = probed.error();
        switch (failure.stage) {
        case ProbeStage::open:
            if (format == RasterFormat::tiff)
                return tiff_error("TIFF 无法读取：" + failure.reason, file, loc);
            return undecodable(failure.reason);
        case ProbeStage::icc:
            return asset_error("ICC 无法读取：" + failure.reason, file, loc);
        case ProbeStage::layout:
            return tiff_error("首版只支持 8 位灰度或 RGB TIFF", file, loc);
        case ProbeStage::pages:
            return tiff_error("首版只支持单页 TIFF", file, loc);
        }
    }
    const RasterProbe& probe = probed.value();
    std::optional<IccProfile> profile;
    if (probe.icc) {
        auto parsed = IccProfile::parse(*probe.icc);
        if (!parsed.ok())
            return asset_error("ICC 无效：" + parsed.error(), file, loc);
        profile.emplace(std::move(parsed).value());
    }
    // Step 4: the pixel ceiling, from the header alone.
    if (std::uint64_t{probe.width} * probe.height > kMaxImagePixels)
        return asset_error("图片像素数超过上限", file, loc);
    // The decoded pixels count against the process's memory ceiling before any is decoded: a file of a few
    // hundred kilobytes may hold a hundred million pixels of one colour.
    if (const std::optional<std::size_t> decoded =
            pixel_buffer_bytes(probe.width, probe.height, probe.bytes_per_pixel);
        !decoded || !util::memory_fits(*decoded))
        return memory_limit_error(file, loc);
    // Step 5: TIFF's decode limits, which its decoder takes only now.
    if (format == RasterFormat::tiff) {
        const std::optional<std::size_t> size = pixel_buffer_bytes(probe.width, probe.height, 4);
        std::string refusal = size ? pixel_buffer_refusal(*size) : std::string("image too large");
        if (!refusal.empty())
            return asset_error("图片解码限制：" + refusal, file, loc);
    }
    // A PNG that needs no change keeps its own compressed image data: written again it would hold the same
    // pixels, at the cost of compressing them once more. Checking its data stands in for decoding it.
    const bool turned = probe.orientation >= 2 && probe.orientation <= 8;
    if (format == RasterFormat::png && !profile && !turned && png_data_is_sound(bytes)) {
        if (check_only)
            return nlohmann::json();
        if (std::optional<std::string> same = png_image_chunks(bytes))
            return png_asset(std::move(*same), probe.width, probe.height);
    }
    // Step 6: decode, through the profile when there is one.
    RasterImage image;
    if (format == RasterFormat::jpeg && profile && profile->colour_space() == IccColourSpace::cmyk) {
        QV_TRY_ASSIGN(image, decode_cmyk_jpeg(bytes, *profile, file, loc));
    } else {
        const std::size_t refused = util::refused_allocations();
        DecodeResult decoded = format == RasterFormat::png    ? decode_png(bytes)
                               : format == RasterFormat::jpeg ? decode_jpeg(bytes)
                                                              : decode_tiff(bytes);
        if (!decoded.ok())
            return failed_at_ceiling(decoded.error(), refused) ? memory_limit_error(file, loc)
                                                               : undecodable(decoded.error());
        image = std::move(decoded).value();
        if (profile) {
            QV_TRY_ASSIGN(RasterImage converted, convert_pixels_with_icc(image, *profile, file, loc));
            image = std::move(converted);
        }
    }
    profile.reset();
    if (check_only)
        return nlohmann::json();
    // A PNG of the same layouts whose data the quick check doubted but the decoder read.
    if (format == RasterFormat::png && !probe.icc && !turned) {
        if (std::optional<std::string> same = png_image_chunks(bytes)) {
            image = RasterImage();
            return png_asset(std::move(*same), probe.width, probe.height);
        }
    }
    // Steps 7 to 9.
    apply_orientation(image, probe.orientation);
    return encode_asset(std::move(image), file, loc);
}

Result<nlohmann::json> load_image(std::string_view bytes, std::string_view path, std::string_view file,
                                  Loc loc, bool check_only) {
    const std::size_t dot = path.rfind('.');
    const std::string extension =
        util::ascii_lower(dot == std::string_view::npos ? path : path.substr(dot + 1));
    if (extension == "svg")
        return load_svg_asset(bytes, path, file, loc);
    if (extension == "png")
        return load_raster(RasterFormat::png, bytes, path, file, loc, check_only);
    if (extension == "jpg" || extension == "jpeg")
        return load_raster(RasterFormat::jpeg, bytes, path, file, loc, check_only);
    if (extension == "tif" || extension == "tiff")
        return load_raster(RasterFormat::tiff, bytes, path, file, loc, check_only);
    return asset_error("图片格式不受支持：" + extension, file, loc);
}

} // namespace

Result<nlohmann::json> load_image_asset(std::string_view bytes, std::string_view path, std::string_view file,
                                        Loc loc) {
    return load_image(bytes, path, file, loc, false);
}

Status check_image_asset(std::string_view bytes, std::string_view path, std::string_view file, Loc loc) {
    QV_TRY(load_image(bytes, path, file, loc, true));
    return ok_status();
}

Result<nlohmann::json> crop_image_data(std::string_view data, const PixelRect& rect, std::string_view file,
                                       Loc loc) {
    std::optional<std::string> bytes = util::base64_decode(data);
    if (!bytes)
        return asset_error("无效图片数据", file, loc);
    DecodeResult decoded = decode_png(*bytes);
    bytes.reset();
    if (!decoded.ok())
        return asset_error(decoded.error(), file, loc);
    const RasterImage& image = decoded.value();
    auto pixels = [](double v) { return util::saturating_cast<std::uint32_t>(std::round(v)); };
    const std::uint32_t x0 = pixels(rect.x), y0 = pixels(rect.y), w0 = pixels(rect.width),
                        h0 = pixels(rect.height);
    const std::uint32_t width = x0 >= image.width ? 0 : std::min(w0, image.width - x0);
    const std::uint32_t height = y0 >= image.height ? 0 : std::min(h0, image.height - y0);
    if (width == 0 || height == 0)
        return new_diagnostic("E_IMAGE", "裁剪区域小于一个像素", file, loc);
    RasterImage cut;
    cut.width = width;
    cut.height = height;
    cut.layout = image.layout;
    cut.bit_depth = image.bit_depth;
    const std::size_t bpp = image.bytes_per_pixel();
    cut.samples.resize(std::size_t{width} * height * bpp);
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(cut.samples.data() + std::size_t{y} * cut.row_bytes(),
                    image.samples.data() + std::size_t{y0 + y} * image.row_bytes() + std::size_t{x0} * bpp,
                    cut.row_bytes());
    decoded = DecodeResult(RasterImage());
    return encode_asset(std::move(cut), file, loc);
}

namespace {

// Keeps `asset` in the cache with its "data" text replaced by the handle of its shared image.
SharedAsset keep_shared(ImageAssetCache& cache, std::string key, nlohmann::json asset) {
    if (auto data = asset.find("data"); data != asset.end() && data->is_string()) {
        SharedImageRef image = share_image_data(std::move(data->get_ref<std::string&>()));
        *data = image->handle;
        if (std::find(cache.shared.begin(), cache.shared.end(), image) == cache.shared.end())
            cache.shared.push_back(std::move(image));
    }
    auto shared = std::make_shared<const nlohmann::json>(std::move(asset));
    cache.assets.emplace(std::move(key), shared);
    return shared;
}

} // namespace

Result<SharedAsset> cached_image_asset(ImageAssetCache& cache, const ResourceStore& store,
                                       std::string_view path, std::string_view file, Loc loc) {
    if (auto it = cache.assets.find(path); it != cache.assets.end())
        return it->second;
    QV_TRY_ASSIGN(std::string bytes, read_resource(store, path, file, loc));
    QV_TRY_ASSIGN(nlohmann::json asset, load_image_asset(bytes, path, file, loc));
    bytes = std::string();
    return keep_shared(cache, std::string(path), std::move(asset));
}

Result<SharedAsset> cached_image_crop(ImageAssetCache& cache, std::string_view path,
                                      const nlohmann::json& asset, const PixelRect& rect,
                                      std::string_view file, Loc loc) {
    // A key no file name can be: the path, a NUL, then the rectangle's exact numbers.
    std::string key = fmt::format("{}{}{} {} {} {}", path, '\0', rect.x, rect.y, rect.width, rect.height);
    if (auto it = cache.assets.find(key); it != cache.assets.end())
        return it->second;
    const std::string* data = json_text_field(asset, "data");
    SharedImageRef hold;
    QV_TRY_ASSIGN(nlohmann::json cropped,
                  crop_image_data(data != nullptr ? image_data_text(*data, hold) : std::string_view(), rect,
                                  file, loc));
    hold.reset();
    return keep_shared(cache, std::move(key), std::move(cropped));
}

std::string_view node_image_data(const nlohmann::json& node, ImageDataHold& hold) {
    if (const std::string* data = json_text_field(node, node_key::kData))
        return image_data_text(*data, hold.image);
    const std::optional<NodePixels> pixels = node_pixels(node);
    if (!pixels)
        return "";
    RasterImage image;
    image.width = pixels->width();
    image.height = pixels->height();
    image.layout = PixelLayout::rgba;
    image.bit_depth = 8;
    image.samples.assign(pixels->rgba(), pixels->rgba() + pixels->size());
    std::string png;
    if (!encode_png(image, png).ok())
        return "";
    image.samples = {};
    hold.written = util::base64_encode(png);
    return hold.written;
}

} // namespace quivane::core
