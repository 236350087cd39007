#include <algorithm>
#include <bit>
#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/mman.h>
#include <thread>
#include <vector>

#include "render/draw/draw_module.hpp"
#include "render/draw/render_tree.hpp"
#include "render/draw/zlib_stream.hpp"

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

namespace {

// Straight values of premultiplied channels for alpha values 1..254, each row filled by
// `unpremultiply_rgba` itself the first time a pixel of that alpha is met.
class StraightTable {
public:
    const unsigned char* row(unsigned alpha) {
        if (!ready_[alpha]) {
            unsigned char* values = table_[alpha];
            for (unsigned c = 0; c < 256; ++c) {
                unsigned char pixel[4] = {static_cast<unsigned char>(c), 0, 0,
                                          static_cast<unsigned char>(alpha)};
                unpremultiply_rgba(pixel, 1);
                values[c] = pixel[0];
            }
            ready_[alpha] = true;
        }
        return table_[alpha];
    }

private:
    unsigned char table_[256][256];
    bool ready_[256] = {};
};
static_assert(sizeof(StraightTable) <= kStraightTableBytes, "the reserved size of a table");

// One row of premultiplied native-endian ARGB words as straight RGBA bytes. Opaque pixels only move their
// bytes, in a loop that the compiler turns into vector code; the few others are corrected afterwards.
void straight_row(const std::uint32_t* words, int width, unsigned char* out, StraightTable& table) {
    constexpr bool little_endian = std::endian::native == std::endian::little;
    if constexpr (little_endian) {
        std::uint32_t all = 0xffffffffu;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = words[x];
            all &= v;
            // Bytes R, G, B, A in memory order.
            const std::uint32_t rgba = (v & 0xff00ff00u) | (v >> 16 & 0xffu) | (v & 0xffu) << 16;
            std::memcpy(out + 4 * static_cast<std::size_t>(x), &rgba, 4);
        }
        if (all >> 24 == 0xff)
            return;
    }
    for (int x = 0; x < width; ++x) {
        const std::uint32_t v = words[x];
        const unsigned a = v >> 24;
        if (little_endian && a == 255)
            continue; // moved above
        unsigned char* px = out + 4 * static_cast<std::size_t>(x);
        unsigned char r = static_cast<unsigned char>(v >> 16), g = static_cast<unsigned char>(v >> 8),
                      b = static_cast<unsigned char>(v);
        if (a == 0) {
            r = g = b = 0; // 0 / 0 is not a number: the channel becomes 0
        } else if (a != 255) {
            const unsigned char* straight = table.row(a);
            r = straight[r];
            g = straight[g];
            b = straight[b];
        }
        px[0] = r;
        px[1] = g;
        px[2] = b;
        px[3] = static_cast<unsigned char>(a);
    }
}

// Zeroed pages straight from the kernel, in large pages where it has them: a 300 DPI figure takes
// thousands of small pages, each a page fault when first drawn on.
class PixelBuffer {
public:
    explicit PixelBuffer(std::size_t bytes) : size_(bytes) {
        void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        data_ = static_cast<unsigned char*>(p);
        ::madvise(p, size_, MADV_HUGEPAGE);
    }
    ~PixelBuffer() { reset(); }
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    unsigned char* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }
    void reset() {
        if (data_)
            ::munmap(data_, size_);
        data_ = nullptr;
    }

private:
    std::size_t size_;
    unsigned char* data_ = nullptr;
};

// Writes every page of a fresh zeroed buffer once (zero over zero), so that the kernel maps and clears them.
void fault_in(unsigned char* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    if (::madvise(data, size, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    for (std::size_t at = 0; at < size; at += 4096)
        reinterpret_cast<volatile unsigned char*>(data)[at] = 0;
}

} // namespace

bool draw_png(const DrawInput& input, int w, int h, double dpi, std::string& out) {
    auto fail = [&](std::string message) {
        out = std::move(message);
        return false;
    };
    // The pixels live in a buffer of our own, zeroed (transparent) pages from the kernel rather than a
    // surface that is cleared. The image surface holds at most 32767 pixels a side.
    const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    const bool drawable = stride == static_cast<int>(row_bytes) && w <= 32767 && h <= 32767;
    const std::size_t rows = static_cast<std::size_t>(h);
    const std::size_t filtered_size = (row_bytes + 1) * rows;
    std::optional<PixelBuffer> pixels;
    if (drawable)
        pixels.emplace(row_bytes * rows);
    // The kernel clears each fresh page when it is first written, milliseconds for a 300 DPI figure: a
    // second thread takes those faults while this one builds the render tree.
    std::jthread faulting;
    if (pixels && *pixels) {
        try {
            faulting =
                std::jthread([data = pixels->get(), size = row_bytes * rows] { fault_in(data, size); });
        } catch (...) {
            // no thread: the pages are faulted in by the drawing
        }
    }
    std::optional<RenderTree> tree = build_render_tree(input, out);
    if (faulting.joinable())
        faulting.join();
    if (!tree)
        return false;
    if (!drawable || !*pixels)
        return fail("无法分配 PNG 像素缓冲区");
    {
        std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
            cairo_image_surface_create_for_data(pixels->get(), CAIRO_FORMAT_ARGB32, w, h, stride));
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
        cairo_surface_finish(surface.get());
    }

    // Rows with their filter byte, made on the compressing threads piece by piece: premultiplied ARGB words
    // become straight RGBA bytes, and each row is stored as the difference to the row above (filter "up"),
    // which suits flat drawings. Each thread keeps the last row it converted, so a piece converts each of its
    // rows once (and the row above its first).
    const std::size_t filtered_row = row_bytes + 1;
    struct RowState {
        std::unique_ptr<StraightTable> table = std::make_unique<StraightTable>();
        std::vector<unsigned char> current, above, filtered;
        std::size_t current_row = SIZE_MAX; // the row whose straight bytes `current` holds
    };
    // The compression's buffers were reserved with the pixels before anything was drawn (see
    // png_buffer_bytes); from here operator new counts them.
    const PngBuffers reserved = png_buffer_bytes(w, h);
    input.reserved.release(reserved.compression);
    const std::size_t pieces =
        std::max<std::size_t>(1, (filtered_size + kPngPieceBytes - 1) / kPngPieceBytes);
    std::vector<RowState> states(std::min(pieces, kMaxCompressionThreads));
    for (RowState& state : states) {
        state.current.resize(row_bytes);
        state.above.resize(row_bytes);
        state.filtered.resize(filtered_row);
    }
    const unsigned char* data = pixels->get();
    auto pixel_row = [&](std::size_t y) {
        return reinterpret_cast<const std::uint32_t*>(data + y * row_bytes);
    };
    auto source = [&](std::size_t worker, std::size_t at, std::size_t length,
                      unsigned char* scratch) -> const unsigned char* {
        RowState& state = states[worker];
        const std::size_t bytes = row_bytes; // a local copy: the loop below must not reload it
        std::size_t y = at / filtered_row, offset = at % filtered_row, written = 0;
        while (written < length) {
            if (state.current_row + 1 == y) {
                state.current.swap(state.above);
            } else if (y > 0) {
                straight_row(pixel_row(y - 1), w, state.above.data(), *state.table);
            }
            if (y == 0)
                std::fill(state.above.begin(), state.above.end(), 0);
            straight_row(pixel_row(y), w, state.current.data(), *state.table);
            state.current_row = y;
            // Plain pointers: a byte store may alias anything, vector members included, which would keep
            // the compiler from turning the loop into vector code.
            unsigned char* __restrict filtered = state.filtered.data();
            const unsigned char* __restrict current = state.current.data();
            const unsigned char* __restrict above = state.above.data();
            filtered[0] = 2;
            for (std::size_t i = 0; i < bytes; ++i)
                filtered[1 + i] = static_cast<unsigned char>(current[i] - above[i]);
            const std::size_t n = std::min(filtered_row - offset, length - written);
            std::memcpy(scratch + written, filtered + offset, n);
            written += n;
            offset = 0;
            ++y;
        }
        return scratch;
    };

    // Compressed in pieces of 1 MiB on a few threads: a 300 DPI figure's rows take libdeflate as long as
    // all the drawing. A figure under 1 MiB is one piece, the plain zlib stream.
    // A row equal to the row above filters to its filter byte and zeros: runs of such rows are compressed
    // once.
    std::string blank_row(filtered_row, '\0');
    blank_row[0] = 2;
    std::string compressed;
    if (!zlib_compress_pieces_from(filtered_size, 5, kPngPieceBytes, source, compressed, blank_row))
        return fail("PNG 压缩失败");
    pixels.reset();
    input.reserved.release(reserved.pixels);
    const std::size_t length = compressed.size();

    constexpr std::size_t kIdatSize = 1 << 20;
    std::string png;
    png.reserve(8 + 25 + 21 + 13 + length + 12 * (length / kIdatSize + 1) + 12);
    png.append("\x89PNG\r\n\x1a\n", 8);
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
    for (std::size_t at = 0; at < length; at += kIdatSize)
        put_chunk(png, "IDAT", std::string_view(compressed).substr(at, kIdatSize));
    put_chunk(png, "IEND", {});
    out = std::move(png);
    return true;
}

} // namespace quivane::render
