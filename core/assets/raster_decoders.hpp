#pragma once
// The raster decoders behind the image import, one per file format. Each format has a probe, which reads
// only what comes before the pixels (size, orientation, colour profile), and a decoder of the whole image.
// Reasons are the decoders' own texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets/raster_image.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

// The reason a decoder or the encoder gives when an allocation of its own failed or would not fit under the
// memory ceiling (libjpeg's "insufficient memory" included): the import reports it as the ceiling.
inline constexpr std::string_view kOutOfMemory = "out of memory";

struct RasterProbe {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned orientation = 0;        // EXIF/TIFF orientation, 0 when unknown
    std::size_t bytes_per_pixel = 4; // of the decoded samples (channels times bytes per sample)
    std::optional<std::string> icc;
};

// Where a probe stopped: the decoder could not be opened, the embedded profile could not be read, or (TIFF)
// the colour layout or the number of pages is not one the import takes.
enum class ProbeStage { open, icc, layout, pages };
struct ProbeFailure {
    ProbeStage stage = ProbeStage::open;
    std::string reason;
};
using ProbeResult = Result<RasterProbe, ProbeFailure>;
using DecodeResult = Result<RasterImage, std::string>;

// PNG: palette and transparency become colour and alpha, samples under 8 bits become 8 bits, 16 bits stay.
ProbeResult probe_png(std::string_view bytes);
DecodeResult decode_png(std::string_view bytes);
// For a PNG whose decoded pixels are its stored ones (8 or 16 bits of grey, grey with alpha, RGB or RGBA,
// not interlaced, no transparent colour): the file reduced to its header, image data and end chunks, every
// other chunk (profiles, text, metadata) left out. Nothing for any other file. Only for a file that
// `decode_png` has read, which has checked the chunks that are kept.
std::optional<std::string> png_image_chunks(std::string_view bytes);
// Whether a PNG of those layouts is certainly sound: the signature, every chunk whole with its checksum, the
// header first, the image data chunks in one run, no other critical chunk and no transparent colour, the end
// chunk, and the image data inflating to exactly one row after another with valid filter types. Checked
// without unfiltering (far faster than decoding); false when unsure, and `decode_png` then decides.
bool png_data_is_sound(std::string_view bytes);

// JPEG: 8-bit grey or RGB; CMYK and YCCK files are turned into RGB without colour management.
ProbeResult probe_jpeg(std::string_view bytes);
DecodeResult decode_jpeg(std::string_view bytes);

// A JPEG's samples as stored, four per pixel, for files in CMYK or YCCK. The failure's text is the
// decoder's, except for a file in another colour space, which `not_four_channel` marks.
struct RawJpeg {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool ycck = false;
    std::vector<std::uint8_t> samples;
};
struct RawJpegFailure {
    bool not_four_channel = false;
    std::string reason;
};
Result<RawJpeg, RawJpegFailure> decode_raw_jpeg(std::string_view bytes);

// TIFF: the first page, 8-bit grey or 8-bit RGB without alpha.
ProbeResult probe_tiff(std::string_view bytes);
DecodeResult decode_tiff(std::string_view bytes);
// Whether the file's own header names exactly one image directory (a classic TIFF whose first directory
// has no successor).
bool tiff_has_single_page(std::string_view bytes);

} // namespace quivane::core
