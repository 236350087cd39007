#pragma once
// Embedded colour profiles: pixels converted from a file's own profile to sRGB, and CMYK JPEG files decoded
// through theirs.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets/raster_image.hpp"
#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

enum class IccColourSpace { rgb, grey, cmyk, other };

// A parsed profile, released with its engine state when the object goes.
class IccProfile {
public:
    // The engine's reason when it refuses the bytes.
    static Result<IccProfile, std::string> parse(std::string_view bytes);

    IccColourSpace colour_space() const;

    IccProfile(IccProfile&&) noexcept;
    IccProfile& operator=(IccProfile&&) noexcept;
    ~IccProfile();

    struct State;
    State& state() const { return *state_; }

private:
    IccProfile() = default;
    std::unique_ptr<State> state_;
};

// Pixel layouts handed to the colour engine, all with 8-bit samples.
enum class IccLayout { rgba, grey_alpha, cmyk, rgb };

// The image brought to 8-bit RGBA (RGB profiles) or grey with alpha (grey profiles) and converted to 8-bit
// RGBA in sRGB; the alpha channel passes unchanged. Profiles of other colour spaces are refused.
Result<RasterImage> convert_pixels_with_icc(const RasterImage& image, const IccProfile& profile,
                                            std::string_view file, Loc loc);

// Pixels of layout `from` converted through `profile` to sRGB pixels of layout `to` (RGBA or RGB).
Result<std::vector<std::uint8_t>> convert_icc_to_srgb(const std::vector<std::uint8_t>& pixels, IccLayout from,
                                                      IccLayout to, const IccProfile& profile,
                                                      std::string_view file, Loc loc);

// A CMYK or YCCK JPEG decoded as stored, brought to ink values and converted through `profile` to 8-bit
// RGB in sRGB.
Result<RasterImage> decode_cmyk_jpeg(std::string_view bytes, const IccProfile& profile, std::string_view file,
                                     Loc loc);

// The ink values of one YCCK pixel (Y, Cb, Cr, K), in place.
void ycck_to_ink(std::uint8_t* pixel);

} // namespace quivane::core
