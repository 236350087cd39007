// Fuzz target: raster image files through the image import. The first byte chooses the decoder (PNG, JPEG or
// TIFF, by the file name's extension, as documents choose it); the rest is the file. Every loaded asset is
// also cropped, which decodes its PNG again and must succeed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/assets/image_asset.hpp"
#include "core/assets/raster_decoders.hpp"
#include "tests/fuzz/fuzz_memory.hpp"

using namespace quivane::core;

namespace {

void run(std::string_view input) {
    if (input.empty())
        return;
    static constexpr std::string_view kPaths[] = {"/fuzz/a.png", "/fuzz/a.jpg", "/fuzz/a.tif"};
    const std::string_view path = kPaths[static_cast<unsigned char>(input[0]) % 3];
    // The quick check of a PNG never passes a file that the decoder refuses.
    if (path.ends_with(".png") && png_data_is_sound(input.substr(1)) && !decode_png(input.substr(1)).ok())
        std::abort();
    auto asset = load_image_asset(input.substr(1), path, "/fuzz/main.qui", Loc{});
    if (!asset.ok()) {
        // The documented refusals of an image file: a file the decoders refuse, a TIFF they do not take,
        // and one whose pixels would pass the memory ceiling.
        const std::string& code = asset.error().code;
        if (code != "E_ASSET" && code != "E_TIFF" && code != "E_LIMIT")
            std::abort();
        return;
    }
    const double w = (*asset)["width"].get<double>(), h = (*asset)["height"].get<double>();
    if (!(w >= 1 && h >= 1) || (*asset)["mime"] != "image/png")
        std::abort();
    (void)check_image_asset(input.substr(1), path, "/fuzz/main.qui", Loc{});
    // The written PNG always decodes again, so a window of it can always be cut.
    if (!crop_image_data((*asset)["data"].get<std::string>(), PixelRect{w / 4, h / 4, w / 2, h / 2},
                         "/fuzz/main.qui", Loc{})
             .ok())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return quivane::fuzz::run_within_ceiling(std::string_view(reinterpret_cast<const char*>(data), size),
                                             run);
}
