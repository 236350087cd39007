#pragma once
// A decoded raster image: samples in rows, top row first, channels interleaved. 16-bit samples are stored
// big-endian, as PNG files hold them, so an image goes to the encoder without conversion.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quivane::core {

enum class PixelLayout : std::uint8_t { grey = 1, grey_alpha = 2, rgb = 3, rgba = 4 };

constexpr unsigned channel_count(PixelLayout layout) {
    return static_cast<unsigned>(layout);
}

struct RasterImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::rgba;
    unsigned bit_depth = 8; // 8 or 16
    std::vector<std::uint8_t> samples;

    std::size_t bytes_per_pixel() const { return channel_count(layout) * (bit_depth / 8); }
    std::size_t row_bytes() const { return std::size_t{width} * bytes_per_pixel(); }
};

// Largest number of pixels a raster image may have; checked from the header, before any pixel is decoded.
inline constexpr std::uint64_t kMaxImagePixels = 100'000'000;

// Memory a decoder may use, the decoded pixel buffer included: 512 MiB.
inline constexpr std::size_t kDecodeMemoryLimit = std::size_t{512} << 20;

// Bytes of `width` × `height` pixels of `bytes_per_pixel` each, or nothing when the product overflows.
std::optional<std::size_t> pixel_buffer_bytes(std::uint64_t width, std::uint64_t height,
                                              std::size_t bytes_per_pixel);

// Why a pixel buffer of `bytes` cannot be allocated (above the decode limit or the process's memory
// ceiling), or the empty text when it can.
std::string pixel_buffer_refusal(std::size_t bytes);

// The EXIF and TIFF orientations: 1 as stored, 2 mirrored left-right, 3 turned half, 4 mirrored top-bottom,
// 5 transposed, 6 turned a quarter clockwise, 7 transversed, 8 turned a quarter anticlockwise.
// Any other value leaves the image as it is.
void apply_orientation(RasterImage& image, unsigned orientation);

// The orientation tag of an EXIF block (a TIFF structure, optionally after "Exif\0\0"), or 0 when there is
// none or the block cannot be read.
unsigned exif_orientation(const std::uint8_t* data, std::size_t size);

} // namespace quivane::core
