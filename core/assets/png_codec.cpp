// PNG reading and writing through libpng. libpng reports errors by longjmp: every function below that
// calls into it sets the jump target itself and holds no object with a destructor, so a jump skips nothing.

#include "core/assets/png_codec.hpp"

#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>

#include "core/assets/counted_allocation.hpp"
#include "core/assets/raster_decoders.hpp"

namespace quivane::core {

namespace {

png_voidp png_counted_malloc(png_structp, png_alloc_size_t size) {
    return counted_malloc(size);
}

void png_counted_free(png_structp, png_voidp block) {
    counted_free(block);
}

struct PngMessage {
    char text[200] = "";
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngMessage*>(png_get_error_ptr(png));
    std::snprintf(sink->text, sizeof sink->text, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// ---------------------------------------------------------------------------------------------------------
// Reading.

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string_view bytes;
    std::size_t position = 0;
    PngMessage message;

    explicit PngReader(std::string_view data) : bytes(data) {
        png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &message, on_png_error, on_png_warning, nullptr,
                                       png_counted_malloc, png_counted_free);
        if (png != nullptr)
            info = png_create_info_struct(png);
    }
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    std::string reason() const { return message.text[0] ? message.text : "out of memory"; }
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    if (length > reader->bytes.size() - reader->position)
        png_error(png, "unexpected end of file");
    std::memcpy(out, reader->bytes.data() + reader->position, length);
    reader->position += length;
}

// Reads every chunk before the image data and sets up the expansions; false on a libpng error.
bool read_header(PngReader& r) {
    if (r.png == nullptr || r.info == nullptr)
        return false;
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_set_read_fn(r.png, &r, read_from_memory);
    // No limit on width or height: the pixel ceiling is checked by the import itself. Chunks may take up
    // to the decode limit (libpng's default would refuse a large colour profile).
    png_set_user_limits(r.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(r.png, kDecodeMemoryLimit);
    png_read_info(r.png, r.info);
    png_set_expand(r.png);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    return true;
}

bool read_rows(PngReader& r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_read_image(r.png, rows);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Writing.

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string* out = nullptr;
    PngMessage message;

    explicit PngWriter(std::string& output) : out(&output) {
        png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &message, on_png_error, on_png_warning,
                                        nullptr, png_counted_malloc, png_counted_free);
        if (png != nullptr)
            info = png_create_info_struct(png);
    }
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
};

void write_to_string(png_structp png, png_bytep data, png_size_t length) {
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    bool exhausted = false;
    try {
        writer->out->append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        exhausted = true;
    }
    if (exhausted)
        png_error(png, "out of memory");
}

void flush_nothing(png_structp) {}

int png_colour_type(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::grey:
        return PNG_COLOR_TYPE_GRAY;
    case PixelLayout::grey_alpha:
        return PNG_COLOR_TYPE_GRAY_ALPHA;
    case PixelLayout::rgb:
        return PNG_COLOR_TYPE_RGB;
    case PixelLayout::rgba:
        return PNG_COLOR_TYPE_RGB_ALPHA;
    }
    return PNG_COLOR_TYPE_RGB_ALPHA;
}

bool write_image(PngWriter& w, const RasterImage& image) {
    if (setjmp(png_jmpbuf(w.png)))
        return false;
    png_set_write_fn(w.png, &w, write_to_string, flush_nothing);
    png_set_IHDR(w.png, w.info, image.width, image.height, static_cast<int>(image.bit_depth),
                 png_colour_type(image.layout), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The fast preset: the quickest deflate level, each row with the filter that suits it best.
    png_set_compression_level(w.png, 1);
    png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_buffer_size(w.png, 1 << 20);
    png_write_info(w.png, w.info);
    const std::size_t stride = image.row_bytes();
    for (std::uint32_t y = 0; y < image.height; ++y)
        png_write_row(w.png, image.samples.data() + y * stride);
    png_write_end(w.png, w.info);
    return true;
}

} // namespace

ProbeResult probe_png(std::string_view bytes) {
    PngReader r(bytes);
    if (!read_header(r))
        return Failure<ProbeFailure>{{ProbeStage::open, r.reason()}};
    RasterProbe probe;
    probe.width = png_get_image_width(r.png, r.info);
    probe.height = png_get_image_height(r.png, r.info);
    png_uint_32 exif_size = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(r.png, r.info, &exif_size, &exif) != 0 && exif != nullptr)
        probe.orientation = exif_orientation(exif, exif_size);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_size = 0;
    if (png_get_iCCP(r.png, r.info, &name, &compression, &profile, &profile_size) != 0 && profile != nullptr)
        probe.icc.emplace(reinterpret_cast<const char*>(profile), profile_size);
    return probe;
}

DecodeResult decode_png(std::string_view bytes) {
    PngReader r(bytes);
    if (!read_header(r))
        return Err{r.reason()};
    RasterImage image;
    image.width = png_get_image_width(r.png, r.info);
    image.height = png_get_image_height(r.png, r.info);
    image.bit_depth = png_get_bit_depth(r.png, r.info) == 16 ? 16 : 8;
    const unsigned channels = png_get_channels(r.png, r.info);
    if (channels < 1 || channels > 4)
        return Err{"unsupported channel count"};
    image.layout = static_cast<PixelLayout>(channels);
    const std::size_t stride = png_get_rowbytes(r.png, r.info);
    if (stride != image.row_bytes())
        return Err{"unexpected row size"};
    const std::optional<std::size_t> size =
        pixel_buffer_bytes(image.width, image.height, image.bytes_per_pixel());
    if (!size)
        return Err{"image too large"};
    std::string refusal = pixel_buffer_refusal(*size + std::size_t{image.height} * sizeof(png_bytep));
    if (!refusal.empty())
        return Err{std::move(refusal)};
    image.samples.resize(*size);
    std::vector<png_bytep> rows(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        rows[y] = image.samples.data() + y * stride;
    if (!read_rows(r, rows.data()))
        return Err{r.reason()};
    return image;
}

Result<void, std::string> encode_png(const RasterImage& image, std::string& out) {
    const std::optional<std::size_t> size =
        pixel_buffer_bytes(image.width, image.height, image.bytes_per_pixel());
    if (image.width == 0 || image.height == 0 || (image.bit_depth != 8 && image.bit_depth != 16) || !size ||
        image.samples.size() != *size)
        return Err{"invalid image dimensions or pixel buffer"};
    const std::size_t original = out.size();
    PngWriter w(out);
    if (w.png == nullptr || w.info == nullptr)
        return Err{"out of memory"};
    if (!write_image(w, image)) {
        out.resize(original);
        return Err{w.message.text[0] ? w.message.text : "out of memory"};
    }
    return {};
}

} // namespace quivane::core
