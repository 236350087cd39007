#pragma once
// The drawing modules: librsvg, cairo, Pango and fontconfig live in shared modules of their own, opened on
// the first export: `libquivane_draw.so` draws PNG files, `libquivane_pdf.so` writes PDF files and alone
// needs qpdf (and the cryptography libraries it pulls in), so a PNG export does not load it. Linked into the
// program they would be loaded by every process, which costs each start-up (`validate`, `--version`) over
// ten milliseconds. A module takes plain data and returns the file's bytes or an error text; the program's
// own checks and diagnostics stay outside.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "render/draw/zlib_stream.hpp"
#include "render/lib/native_items.hpp"

namespace quivane::render {

struct DrawFace {
    std::string family; // the synthetic family name the SVG uses
    std::string name;   // the face's own first family name (messages); may be empty
    std::string_view bytes;
    std::uint32_t index = 0;
};

// Memory reserved under the ceiling for a drawing before it starts (render/native/export.cpp). The module
// hands back the part that stood for a buffer when it frees that buffer (the mapped pixels) or is about to
// take it through operator new, which then counts it itself (the compressor's pieces).
struct ReservedMemory {
    void* reservation = nullptr;
    void (*give_back)(void* reservation, std::size_t bytes) = nullptr;
    void release(std::size_t bytes) const {
        if (give_back != nullptr)
            give_back(reservation, bytes);
    }
};

// Filtered PNG rows are compressed in pieces of this many bytes, each on whichever thread is free.
inline constexpr std::size_t kPngPieceBytes = std::size_t{1} << 20;
// The bytes of a compressing thread's table of straight channel values (png_writer.cpp).
inline constexpr std::size_t kStraightTableBytes = 256 * 256 + 256;

// The large buffers of a PNG of `width` x `height` pixels besides what its content costs to draw: the
// pixels, mapped outside operator new for the whole drawing, and, once drawn, what the compression takes
// through operator new before it writes its stream: each piece's room for its worst case, and for each
// compressing thread a piece of filtered rows, its own rows and its table of straight values. Sized from
// the image, so that a small figure asks for little; the compressed stream is counted as it grows.
struct PngBuffers {
    std::size_t pixels = 0;
    std::size_t compression = 0;
};
inline PngBuffers png_buffer_bytes(int width, int height) {
    const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
    const std::size_t h = height > 0 ? static_cast<std::size_t>(height) : 0;
    const std::size_t row = 4 * w + 1; // a filtered row: the filter byte and the pixels
    const std::size_t filtered = row * h;
    const std::size_t pieces = std::max<std::size_t>(1, (filtered + kPngPieceBytes - 1) / kPngPieceBytes);
    const std::size_t threads = std::min(pieces, kMaxCompressionThreads);
    // A block as the budget counts it: malloc's rounding, at most a page for a block of its own mapping.
    constexpr std::size_t kBlock = 4096;
    // A piece's room: libdeflate's bound (some bytes per deflate block of thousands) and the ends of the
    // streams the piece is cut into, well within a 32nd of the piece and a constant.
    const std::size_t rooms = filtered + filtered / 32 + pieces * (256 + kBlock);
    const std::size_t per_thread = std::min(kPngPieceBytes, std::max<std::size_t>(filtered, 1)) +
                                   kStraightTableBytes + 3 * row + 5 * kBlock;
    // The blank row, and with more than one piece the run of blank rows (at least 64 KiB) compressed once.
    const std::size_t blank = row + kBlock + (pieces > 1 ? 2 * (std::size_t{65536} + row + kBlock) : 0);
    return {4 * w * h, rooms + threads * per_thread + blank};
}

struct DrawInput {
    std::string svg;                          // the document's SVG without font-face rules
    NativeDocument split;                     // PNG: the same in runs around marker sets (svg unused)
    std::vector<DrawFace> faces;              // the faces its text uses, in the order of the used-face map
    std::string_view formula_font;            // KaTeX_Main-Regular.ttf: the PDF's formula text layer font
    std::vector<DrawFace> math_faces;         // PDF: the math faces formula glyphs are drawn in, by name
    std::vector<const nlohmann::json*> nodes; // top-level scene nodes (PDF formula layer)
    bool formulas = true;                     // false: no formula lies among `nodes`
    std::vector<std::string> nearest_images;  // PDF: PNG files of the images to be drawn without smoothing
    ReservedMemory reserved;                  // PNG: what png_buffer_bytes gives, reserved by the program
};

// Each returns true with the file's bytes in `out`, or false with the error message in `out`.
using DrawPngFunction = bool (*)(const DrawInput& input, int width, int height, double dpi, std::string& out);
using DrawPdfFunction = bool (*)(const DrawInput& input, float width_pt, float height_pt, std::string& out);

inline constexpr const char* kDrawPngModule = "libquivane_draw.so";
inline constexpr const char* kDrawPngSymbol = "quivane_draw_png";
inline constexpr const char* kDrawPdfModule = "libquivane_pdf.so";
inline constexpr const char* kDrawPdfSymbol = "quivane_draw_pdf";

bool draw_png(const DrawInput& input, int width, int height, double dpi, std::string& out);
bool draw_pdf(const DrawInput& input, float width_pt, float height_pt, std::string& out);

// Premultiplied RGBA to straight RGBA, in place.
void unpremultiply_rgba(unsigned char* pixels, std::size_t count);

} // namespace quivane::render
