#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <optional>
#include <vector>

#include "render/draw/draw_module.hpp"
#include "render/draw/render_tree.hpp"

namespace quivane::render {

namespace {

void put_u32(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void put_chunk(std::string& out, const char* type, std::string_view data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    std::size_t start = out.size();
    out.append(type, 4);
    out.append(data);
    put_u32(out, static_cast<std::uint32_t>(libdeflate_crc32(0, out.data() + start, out.size() - start)));
}

std::uint32_t clamp_u32(double v) {
    if (!(v > 0))
        return 0;
    if (v >= 4294967295.0)
        return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

} // namespace

void unpremultiply_rgba(unsigned char* p, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        unsigned a = p[3];
        if (a == 255)
            continue;
        if (a == 0) { // 0 / 0 is not a number: the channel becomes 0
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        double k = a / 255.0;
        for (int c = 0; c < 3; ++c) {
            double v = p[c] / k + 0.5;
            p[c] = std::isnan(v) ? 0 : v >= 255 ? 255 : v <= 0 ? 0 : static_cast<unsigned char>(v);
        }
    }
}

bool draw_png(const DrawInput& input, int w, int h, double dpi, std::string& out) {
    auto fail = [&](std::string message) {
        out = std::move(message);
        return false;
    };
    std::optional<RenderTree> tree = build_render_tree(input, out);
    if (!tree)
        return false;
    // The image surface holds at most 32767 pixels a side.
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return fail("无法分配 PNG 像素缓冲区");
    {
        std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
        float sx = static_cast<float>(w) / static_cast<float>(tree->width());
        float sy = static_cast<float>(h) / static_cast<float>(tree->height());
        cairo_scale(cr.get(), sx, sy);
        if (auto error = tree->draw(cr.get()))
            return fail(*error);
    }
    cairo_surface_flush(surface.get());

    // Rows with their filter byte: premultiplied native-endian ARGB words become straight RGBA bytes, and
    // each row is stored as the difference to the row above (filter "up"), which suits flat drawings.
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
    std::vector<unsigned char> raw((row_bytes + 1) * static_cast<std::size_t>(h));
    std::vector<unsigned char> previous(row_bytes, 0), current(row_bytes);
    for (int y = 0; y < h; ++y) {
        const auto* words =
            reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = words[x];
            unsigned char* px = &current[static_cast<std::size_t>(x) * 4];
            px[0] = static_cast<unsigned char>(v >> 16);
            px[1] = static_cast<unsigned char>(v >> 8);
            px[2] = static_cast<unsigned char>(v);
            px[3] = static_cast<unsigned char>(v >> 24);
        }
        unpremultiply_rgba(current.data(), static_cast<std::size_t>(w));
        unsigned char* out = &raw[(row_bytes + 1) * static_cast<std::size_t>(y)];
        out[0] = 2;
        for (std::size_t i = 0; i < row_bytes; ++i)
            out[1 + i] = static_cast<unsigned char>(current[i] - previous[i]);
        previous.swap(current);
    }
    surface.reset();

    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(5));
    if (!compressor)
        return fail("PNG 压缩器创建失败");
    std::string compressed(libdeflate_zlib_compress_bound(compressor.get(), raw.size()), '\0');
    std::size_t length = libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), compressed.data(),
                                                  compressed.size());
    if (length == 0)
        return fail("PNG 压缩失败");
    compressed.resize(length);
    raw = {};

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put_u32(ihdr, static_cast<std::uint32_t>(w));
    put_u32(ihdr, static_cast<std::uint32_t>(h));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    put_chunk(png, "IHDR", ihdr);
    std::string phys;
    std::uint32_t per_metre = clamp_u32(std::round(dpi / 0.0254));
    put_u32(phys, per_metre);
    put_u32(phys, per_metre);
    phys += '\x01';
    put_chunk(png, "pHYs", phys);
    put_chunk(png, "sRGB", std::string(1, '\0'));
    constexpr std::size_t kIdatSize = 1 << 20;
    for (std::size_t at = 0; at < compressed.size(); at += kIdatSize)
        put_chunk(png, "IDAT", std::string_view(compressed).substr(at, kIdatSize));
    put_chunk(png, "IEND", {});
    out = std::move(png);
    return true;
}

} // namespace quivane::render
