/*
 * Sizes pixel buffers, decides whether one may be allocated, and reads and applies image
 * orientation. The byte count from the overflow-checked multiplication is what the refusal check
 * expects, so sizing comes first. The EXIF reader returns the tag's value without a range check,
 * and the orientation step ignores values that call for no change. No state is kept between calls.
 */
#include "core/assets/raster_image.hpp"

#include <cstring>

#include <fmt/format.h>

#include "core/util/memory_budget.hpp"

namespace quivane::core {

std::optional<std::size_t> pixel_buffer_bytes(std::uint64_t width, std::uint64_t height,
                                              std::size_t bytes_per_pixel) {
    std::uint64_t pixels = 0, bytes = 0;
    // The last test matters only where size_t is narrower than 64 bits; there it keeps the cast
    // below from truncating.
    if (__builtin_mul_overflow(width, height, &pixels) ||
        __builtin_mul_overflow(pixels, bytes_per_pixel, &bytes) || bytes > SIZE_MAX)
        return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

std::string pixel_buffer_refusal(std::size_t bytes) {
    // A buffer of exactly the limit passes. 100,000,000 pixels of 4 bytes pass this test, while
    // the same number at 8 bytes (800,000,000) exceeds 536,870,912 and is refused.
    if (bytes > kDecodeMemoryLimit)
        return fmt::format("像素缓冲区需要 {} 字节，超过解码上限 {}", bytes,
                           util::memory_limit_text(kDecodeMemoryLimit));
    if (!util::memory_fits(bytes))
        return util::memory_limit_message();
    return {};
}

namespace {

// Copies pixel (x, y) of `from` to pixel (tx, ty) of an image `to_width` pixels wide.
void orient_into(const RasterImage& from, std::vector<std::uint8_t>& to, std::uint32_t to_width,
                 unsigned orientation) {
    const std::size_t bpp = from.bytes_per_pixel();
    const std::uint32_t w = from.width, h = from.height;
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = from.samples.data() + std::size_t{y} * from.row_bytes();
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t tx = x, ty = y;
            // Orientation 6 on a 3×2 image: (0, 0) goes to (1, 0), the top right of the 2×3
            // result, and (2, 1) goes to (0, 2), its bottom left.
            switch (orientation) {
            case 2:
                tx = w - 1 - x;
                break;
            case 3:
                tx = w - 1 - x, ty = h - 1 - y;
                break;
            case 4:
                ty = h - 1 - y;
                break;
            case 5:
                tx = y, ty = x;
                break;
            case 6:
                tx = h - 1 - y, ty = x;
                break;
            case 7:
                tx = h - 1 - y, ty = w - 1 - x;
                break;
            case 8:
                tx = y, ty = w - 1 - x;
                break;
            default:
                break;
            }
            // The offsets are computed in size_t, since 32-bit products could wrap on large
            // images. Whole pixels are copied, so 16-bit samples keep their byte order.
            std::memcpy(to.data() + (std::size_t{ty} * to_width + tx) * bpp, row + std::size_t{x} * bpp, bpp);
        }
    }
}

} // namespace

void apply_orientation(RasterImage& image, unsigned orientation) {
    if (orientation < 2 || orientation > 8 || image.width == 0 || image.height == 0)
        return;
    const bool turned = orientation >= 5;
    const std::uint32_t to_width = turned ? image.height : image.width;
    // A second buffer is needed because writing in place would overwrite pixels not yet read.
    std::vector<std::uint8_t> to(image.samples.size());
    orient_into(image, to, to_width, orientation);
    if (turned)
        std::swap(image.width, image.height);
    image.samples = std::move(to);
}

unsigned exif_orientation(const std::uint8_t* data, std::size_t size) {
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0)
        data += 6, size -= 6;
    if (size < 8)
        return 0;
    const bool little = data[0] == 'I' && data[1] == 'I';
    if (!little && !(data[0] == 'M' && data[1] == 'M'))
        return 0;
    auto u16 = [&](std::size_t at) -> unsigned {
        return little ? data[at] | data[at + 1] << 8 : data[at] << 8 | data[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16
                      : std::uint32_t(u16(at)) << 16 | std::uint32_t(u16(at + 2));
    };
    if (u16(2) != 42)
        return 0;
    const std::uint32_t ifd = u32(4);
    // The size is at least 8 here, so the subtraction cannot wrap, and the two-byte entry count is
    // certain to fit.
    if (ifd > size - 2)
        return 0;
    const unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow the two-byte count: with the directory at 8, entry 1 starts
        // at 22.
        const std::size_t entry = std::size_t{ifd} + 2 + std::size_t{i} * 12;
        if (entry + 12 > size)
            return 0;
        // The orientation tag: one SHORT, stored in the entry itself.
        if (u16(entry) == 0x0112)
            return u16(entry + 2) == 3 && u32(entry + 4) == 1 ? u16(entry + 8) : 0;
    }
    return 0;
}

} // namespace quivane::core
