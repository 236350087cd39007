#pragma once
// The drawing modules: librsvg, cairo, Pango and fontconfig live in shared modules of their own, opened on
// the first export: `libquivane_draw.so` draws PNG files, `libquivane_pdf.so` writes PDF files and alone
// needs qpdf (and the cryptography libraries it pulls in), so a PNG export does not load it. Linked into the
// program they would be loaded by every process, which costs each start-up (`validate`, `--version`) over
// ten milliseconds. A module takes plain data and returns the file's bytes or an error text; the program's
// own checks and diagnostics stay outside.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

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

// The large buffers of a PNG of `width` x `height` pixels besides what its content costs to draw: the
// pixels, mapped outside operator new for the whole drawing, and, once drawn, the compressor's pieces (each
// with room for its worst case) and its threads' scratch, taken through operator new.
struct PngBuffers {
    std::size_t pixels = 0;
    std::size_t compression = 0;
};
inline PngBuffers png_buffer_bytes(int width, int height) {
    const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
    const std::size_t h = height > 0 ? static_cast<std::size_t>(height) : 0;
    const std::size_t filtered = (4 * w + 1) * h;
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    return {4 * w * h, filtered + filtered / 32 + 5 * kMiB};
}

struct DrawInput {
    std::string svg;                          // the document's SVG without font-face rules
    NativeDocument split;                     // PNG: the same in runs around marker sets (svg unused)
    std::vector<DrawFace> faces;              // the faces its text uses, in the order of the used-face map
    std::string_view formula_font;            // KaTeX_Main-Regular.ttf: the PDF's formula text layer font
    std::vector<const nlohmann::json*> nodes; // top-level scene nodes (PDF formula layer)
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
