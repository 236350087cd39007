#pragma once
// Image files made at test time with the codec libraries, so that no binary fixture is checked in.

#include <cstdint>
#include <string>
#include <vector>

namespace quivane::testing {

struct PngSpec {
    std::uint32_t width = 1, height = 1;
    int colour_type = 2; // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bit_depth = 8;
    std::vector<std::uint8_t> rows{};    // packed samples, row after row, without filter bytes
    std::vector<std::uint8_t> palette{}; // RGB triples (colour type 3)
    std::vector<std::uint8_t> alphas{};  // tRNS: one alpha per palette entry
    std::string icc{};                   // iCCP profile
    std::string exif{};                  // eXIf block
    std::string text{};                  // a tEXt chunk with the keyword "Comment"
    bool compress_text = false;          // written as a zTXt chunk instead
};
std::string png_file(const PngSpec& spec);

// A PNG of `width` × `height` 8-bit RGB pixels (3 bytes each).
std::string rgb_png(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels);

// Only the signature, the header and an empty image data chunk: enough for the size, nothing to decode.
std::string png_header_only(std::uint32_t width, std::uint32_t height, int colour_type, int bit_depth);

enum class JpegStore { grey, rgb, cmyk, ycck };
struct JpegSpec {
    std::uint32_t width = 1, height = 1;
    JpegStore store = JpegStore::rgb;
    std::vector<std::uint8_t> pixels; // 1, 3 or 4 samples per pixel (CMYK as the file stores it)
    std::string icc;
    std::string exif; // APP1 payload after "Exif\0\0"
    int quality = 95;
    bool progressive = false;
};
std::string jpeg_file(const JpegSpec& spec);

// TIFF photometric interpretations.
inline constexpr int kPhotometricGrey = 1; // black is zero
inline constexpr int kPhotometricRgb = 2;

struct TiffPage {
    std::uint32_t width = 1, height = 1;
    int samples = 3;
    int bits = 8;
    int photometric = 2; // RGB
    bool alpha = false;
    int orientation = 0;
    std::string icc;
    std::vector<std::uint8_t> pixels; // samples of `bits` bits, packed
};
std::string tiff_file(const std::vector<TiffPage>& pages, bool big = false);

// An EXIF block (a TIFF structure) holding only an orientation tag.
std::string exif_orientation_block(int orientation, bool little_endian);

// Colour profiles: sRGB, a grey profile, a Lab profile, and a CMYK profile whose inks behave like a simple
// subtractive printer (cyan ink absorbs red, and so on).
std::string srgb_profile();
std::string grey_profile();
std::string lab_profile();
std::string cmyk_profile();

} // namespace quivane::testing
