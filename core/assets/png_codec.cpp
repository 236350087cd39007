// PNG reading through libpng, writing through libdeflate. libpng reports errors by longjmp: every function
// below that calls into it sets the jump target itself and holds no object with a destructor, so a jump skips
// nothing.

#include "core/assets/png_codec.hpp"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include <libdeflate.h>
#include <png.h>

#include "core/assets/counted_allocation.hpp"
#include "core/assets/raster_decoders.hpp"
#include "core/util/memory_budget.hpp"
#include "core/util/shared_library.hpp"

namespace quivane::core {

namespace {

#define QV_PNG_FUNCTIONS(X)                                                                                  \
    X(png_create_info_struct)                                                                                \
    X(png_create_read_struct_2)                                                                              \
    X(png_destroy_read_struct)                                                                               \
    X(png_error)                                                                                             \
    X(png_get_bit_depth)                                                                                     \
    X(png_get_channels)                                                                                      \
    X(png_get_color_type)                                                                                    \
    X(png_get_eXIf_1)                                                                                        \
    X(png_get_error_ptr)                                                                                     \
    X(png_get_iCCP)                                                                                          \
    X(png_get_image_height)                                                                                  \
    X(png_get_image_width)                                                                                   \
    X(png_get_io_ptr)                                                                                        \
    X(png_get_rowbytes)                                                                                      \
    X(png_get_valid)                                                                                         \
    X(png_longjmp)                                                                                           \
    X(png_read_end)                                                                                          \
    X(png_read_image)                                                                                        \
    X(png_read_info)                                                                                         \
    X(png_read_update_info)                                                                                  \
    X(png_set_chunk_malloc_max)                                                                              \
    X(png_set_expand)                                                                                        \
    X(png_set_interlace_handling)                                                                            \
    X(png_set_keep_unknown_chunks)                                                                           \
    X(png_set_read_fn)                                                                                       \
    X(png_set_user_limits)                                                                                   \
    X(png_set_longjmp_fn)                                                                                    \
    X(png_set_option)
QV_SHARED_LIBRARY_TABLE(PngLibrary, png_library, QUIVANE_SONAME_PNG, QV_PNG_FUNCTIONS)
#undef QV_PNG_FUNCTIONS

#define QV_DEFLATE_FUNCTIONS(X)                                                                              \
    X(libdeflate_alloc_compressor)                                                                           \
    X(libdeflate_alloc_decompressor)                                                                         \
    X(libdeflate_crc32)                                                                                      \
    X(libdeflate_free_compressor)                                                                            \
    X(libdeflate_free_decompressor)                                                                          \
    X(libdeflate_zlib_compress)                                                                              \
    X(libdeflate_zlib_compress_bound)                                                                        \
    X(libdeflate_zlib_decompress_ex)
QV_SHARED_LIBRARY_TABLE(DeflateLibrary, deflate_library, QUIVANE_SONAME_DEFLATE, QV_DEFLATE_FUNCTIONS)
#undef QV_DEFLATE_FUNCTIONS

// libpng's jump target for errors (what its png_jmpbuf macro computes, through the table).
std::jmp_buf& jump_target(png_structp png) {
    return *png_library().png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf));
}

png_voidp png_counted_malloc(png_structp, png_alloc_size_t size) {
    return counted_malloc(size);
}

void png_counted_free(png_structp, png_voidp block) {
    counted_free(block);
}

struct PngMessage {
    char text[200] = "";
    char icc[200] = ""; // the first warning about the colour profile chunk
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngMessage*>(png_library().png_get_error_ptr(png));
    std::snprintf(sink->text, sizeof sink->text, "%s", message);
    png_library().png_longjmp(png, 1);
    std::abort(); // png_longjmp does not return
}

// libpng drops an ancillary chunk it cannot read (or keeps one whose check sum fails) with a warning that
// starts with the chunk's name. A damaged colour profile would draw the image in the wrong colours, so its
// warning is kept: the import refuses such a profile as it does in the other formats.
void on_png_warning(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngMessage*>(png_library().png_get_error_ptr(png));
    if (sink->icc[0] == '\0' && std::strncmp(message, "iCCP", 4) == 0)
        std::snprintf(sink->icc, sizeof sink->icc, "%s", message);
}

// ---------------------------------------------------------------------------------------------------------
// Reading.

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string_view bytes;
    std::size_t position = 0;
    PngMessage message;

    explicit PngReader(std::string_view data) : bytes(data) {
        png = png_library().png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &message, on_png_error,
                                                     on_png_warning, nullptr, png_counted_malloc,
                                                     png_counted_free);
        if (png != nullptr) {
            info = png_library().png_create_info_struct(png);
            // libpng's own comparison with the sRGB profiles it knows warns about profiles that many files
            // carry and that read well; the profile is checked by the import itself.
            png_library().png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
        }
    }
    ~PngReader() { png_library().png_destroy_read_struct(&png, &info, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    std::string reason() const { return message.text[0] ? message.text : "out of memory"; }
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<PngReader*>(png_library().png_get_io_ptr(png));
    if (length > reader->bytes.size() - reader->position)
        png_library().png_error(png, "unexpected end of file");
    std::memcpy(out, reader->bytes.data() + reader->position, length);
    reader->position += length;
}

// Reads every chunk before the image data; false on a libpng error. Nothing of the image's size is
// allocated yet: that waits for `expand`, which the decoder calls once the size has been checked.
bool read_header(PngReader& r) {
    if (r.png == nullptr || r.info == nullptr)
        return false;
    if (setjmp(jump_target(r.png)))
        return false;
    png_library().png_set_read_fn(r.png, &r, read_from_memory);
    // No limit on width or height: the pixel ceiling is checked by the import itself. Chunks may take up
    // to the decode limit (libpng's default would refuse a large colour profile).
    png_library().png_set_user_limits(r.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_library().png_set_chunk_malloc_max(r.png, kDecodeMemoryLimit);
    // Text chunks are never shown, and a compressed one may inflate to hundreds of megabytes from a few
    // hundred kilobytes: they are passed over unread (their check sums still checked).
    static constexpr png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
    png_library().png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
    png_library().png_read_info(r.png, r.info);
    return true;
}

// Sets up the expansions of palette, transparency and small samples; libpng allocates its row buffers
// (two rows of the expanded width) here. False on a libpng error.
bool expand(PngReader& r) {
    if (setjmp(jump_target(r.png)))
        return false;
    png_library().png_set_expand(r.png);
    png_library().png_set_interlace_handling(r.png);
    png_library().png_read_update_info(r.png, r.info);
    return true;
}

// The bytes of one decoded pixel, from the header read by `read_header`: palette and transparency expand
// to colour and alpha, samples under 8 bits to 8, 16 bits stay.
std::size_t expanded_pixel_bytes(const PngReader& r) {
    const png_byte colour = png_library().png_get_color_type(r.png, r.info);
    const bool transparency = png_library().png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    std::size_t channels = colour == PNG_COLOR_TYPE_GRAY         ? 1
                           : colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                           : colour == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                 : 3; // RGB, palette
    if (transparency && (channels == 1 || channels == 3))
        ++channels;
    return channels * (png_library().png_get_bit_depth(r.png, r.info) == 16 ? 2 : 1);
}

// Reads the rows and then the rest of the file up to its end chunk, so that the whole image data stream has
// been checked (its end and checksum too) when this succeeds.
bool read_rows(PngReader& r, png_bytepp rows) {
    if (setjmp(jump_target(r.png)))
        return false;
    png_library().png_read_image(r.png, rows);
    png_library().png_read_end(r.png, nullptr);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Writing. libpng's writer spends most of a photograph's time in zlib; the rows are filtered here and the
// stream compressed by libdeflate, which is several times faster at its quickest level.

// Largest IDAT chunk written; a longer stream continues in the next one.
constexpr std::size_t kIdatChunk = std::size_t{1} << 30;

constexpr std::uint8_t kColourType[] = {0, 0, 4, 2, 6}; // by channel count

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(v >> shift & 0xff);
}

void put_chunk(std::string& out, const char* type, const std::uint8_t* data, std::size_t size) {
    put_u32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), size);
    put_u32(out,
            static_cast<std::uint32_t>(deflate_library().libdeflate_crc32(0, out.data() + start, size + 4)));
}

// The five filters of a row as separate loops without branches, which the compiler turns into vector code.
void filter_none(const std::uint8_t* cur, const std::uint8_t*, std::size_t n, std::size_t, std::uint8_t* f) {
    std::memcpy(f, cur, n);
}

void filter_sub(const std::uint8_t* cur, const std::uint8_t*, std::size_t n, std::size_t bpp,
                std::uint8_t* f) {
    for (std::size_t i = 0; i < bpp; ++i)
        f[i] = cur[i];
    for (std::size_t i = bpp; i < n; ++i)
        f[i] = static_cast<std::uint8_t>(cur[i] - cur[i - bpp]);
}

void filter_up(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t,
               std::uint8_t* f) {
    for (std::size_t i = 0; i < n; ++i)
        f[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
}

void filter_average(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                    std::uint8_t* f) {
    for (std::size_t i = 0; i < bpp; ++i)
        f[i] = static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1));
    for (std::size_t i = bpp; i < n; ++i)
        f[i] = static_cast<std::uint8_t>(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
}

void filter_paeth(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                  std::uint8_t* f) {
    for (std::size_t i = 0; i < bpp; ++i)
        f[i] = static_cast<std::uint8_t>(cur[i] - prev[i]); // a and c are 0: the predictor is b
    for (std::size_t i = bpp; i < n; ++i) {
        const int a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int second = pb <= pc ? b : c;
        const int predictor = ((pa <= pb) & (pa <= pc)) ? a : second;
        f[i] = static_cast<std::uint8_t>(cur[i] - predictor);
    }
}

// The sum of the filtered bytes read as signed values: the usual measure of how well a row will compress.
std::uint64_t filtered_cost(const std::uint8_t* f, std::size_t n) {
    std::uint64_t cost = 0;
    for (std::size_t i = 0; i < n; ++i)
        cost += static_cast<unsigned>(std::abs(static_cast<int>(static_cast<std::int8_t>(f[i]))));
    return cost;
}

// Row `cur` (with `prev`, the row above, or zeros) under the filter of least cost, written to `out` after its
// type byte; `scratch` holds one row.
void filter_row(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                std::uint8_t* scratch, std::uint8_t* out) {
    using Filter =
        void (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::size_t, std::uint8_t*);
    static constexpr Filter kFilters[] = {filter_none, filter_sub, filter_up, filter_average, filter_paeth};
    std::uint8_t* best_row = out + 1;
    // A row equal to the one above (a magnified image repeats each row several times) filters to zeros under
    // Up, which no filter can beat: the choice below, made without trying the five. A row of zeros is one
    // that None already leaves as zeros, and None comes first.
    if (std::memcmp(cur, prev, n) == 0) {
        const bool zeros = n == 0 || (cur[0] == 0 && std::memcmp(cur, cur + 1, n - 1) == 0);
        out[0] = zeros ? 0 : 2;
        std::memset(best_row, 0, n);
        return;
    }
    std::uint8_t* trial = scratch;
    std::uint64_t best_cost = UINT64_MAX;
    for (int type = 0; type < 5; ++type) {
        kFilters[type](cur, prev, n, bpp, trial);
        const std::uint64_t cost = filtered_cost(trial, n);
        if (cost < best_cost) {
            best_cost = cost;
            out[0] = static_cast<std::uint8_t>(type);
            std::memcpy(best_row, trial, n);
        }
    }
}

// Signature, header, image data and end of a PNG whose zlib stream is `stream`.
void write_chunks(std::string& out, const RasterImage& image, const std::uint8_t* stream,
                  std::size_t stream_size) {
    out.reserve(out.size() + 8 + 25 + stream_size + 12 * (stream_size / kIdatChunk + 1) + 12);
    out.append("\x89PNG\r\n\x1a\n", 8);
    std::uint8_t header[13];
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<std::uint8_t>(image.width >> (24 - 8 * i));
        header[4 + i] = static_cast<std::uint8_t>(image.height >> (24 - 8 * i));
    }
    header[8] = static_cast<std::uint8_t>(image.bit_depth);
    header[9] = kColourType[channel_count(image.layout)];
    header[10] = header[11] = header[12] = 0; // deflate, adaptive filtering, no interlace
    put_chunk(out, "IHDR", header, sizeof header);
    for (std::size_t at = 0; at < stream_size; at += kIdatChunk)
        put_chunk(out, "IDAT", stream + at, std::min(kIdatChunk, stream_size - at));
    put_chunk(out, "IEND", nullptr, 0);
}

struct Compressor {
    libdeflate_compressor* handle = deflate_library().libdeflate_alloc_compressor(1);
    ~Compressor() {
        if (handle != nullptr)
            deflate_library().libdeflate_free_compressor(handle);
    }
};

} // namespace

ProbeResult probe_png(std::string_view bytes) {
    PngReader r(bytes);
    if (!read_header(r))
        return Failure<ProbeFailure>{{ProbeStage::open, r.reason()}};
    RasterProbe probe;
    probe.width = png_library().png_get_image_width(r.png, r.info);
    probe.height = png_library().png_get_image_height(r.png, r.info);
    probe.bytes_per_pixel = expanded_pixel_bytes(r);
    png_uint_32 exif_size = 0;
    png_bytep exif = nullptr;
    if (png_library().png_get_eXIf_1(r.png, r.info, &exif_size, &exif) != 0 && exif != nullptr)
        probe.orientation = exif_orientation(exif, exif_size);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_size = 0;
    // libpng may also hand over a profile whose chunk failed its check sum: a warning about the chunk is
    // enough to refuse it.
    if (r.message.icc[0] != '\0')
        return Failure<ProbeFailure>{{ProbeStage::icc, r.message.icc}};
    if (png_library().png_get_iCCP(r.png, r.info, &name, &compression, &profile, &profile_size) != 0 &&
        profile != nullptr)
        probe.icc.emplace(reinterpret_cast<const char*>(profile), profile_size);
    return probe;
}

DecodeResult decode_png(std::string_view bytes) {
    PngReader r(bytes);
    if (!read_header(r))
        return Err{r.reason()};
    // The size from the header, before libpng allocates rows of it: a header of a few bytes may claim
    // rows of gigabytes.
    {
        const std::uint64_t width = png_library().png_get_image_width(r.png, r.info);
        const std::uint64_t height = png_library().png_get_image_height(r.png, r.info);
        if (width * height > kMaxImagePixels)
            return Err{"too many pixels"};
        const std::optional<std::size_t> size = pixel_buffer_bytes(width, height, expanded_pixel_bytes(r));
        if (!size)
            return Err{"image too large"};
        // The pixels, the row pointers and libpng's two rows.
        const std::size_t row = height > 0 ? *size / height : 0;
        std::string refusal = pixel_buffer_refusal(*size + height * sizeof(png_bytep) + 2 * row);
        if (!refusal.empty())
            return Err{std::move(refusal)};
    }
    if (!expand(r))
        return Err{r.reason()};
    RasterImage image;
    image.width = png_library().png_get_image_width(r.png, r.info);
    image.height = png_library().png_get_image_height(r.png, r.info);
    image.bit_depth = png_library().png_get_bit_depth(r.png, r.info) == 16 ? 16 : 8;
    const unsigned channels = png_library().png_get_channels(r.png, r.info);
    if (channels < 1 || channels > 4)
        return Err{"unsupported channel count"};
    image.layout = static_cast<PixelLayout>(channels);
    const std::size_t stride = png_library().png_get_rowbytes(r.png, r.info);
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

std::optional<std::string> png_image_chunks(std::string_view bytes) {
    constexpr std::size_t kSignature = 8;
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(static_cast<unsigned char>(bytes[at])) << 24 |
               std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 16 |
               std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 8 |
               std::uint32_t(static_cast<unsigned char>(bytes[at + 3]));
    };
    // The header chunk comes first: depth at 24, colour type at 25, interlace at 28.
    if (bytes.size() < kSignature + 25 || bytes.substr(12, 4) != "IHDR" || u32(kSignature) != 13)
        return std::nullopt;
    const unsigned depth = static_cast<unsigned char>(bytes[24]),
                   colour = static_cast<unsigned char>(bytes[25]);
    if ((depth != 8 && depth != 16) || (colour != 0 && colour != 2 && colour != 4 && colour != 6) ||
        bytes[28] != 0)
        return std::nullopt;
    std::string out(bytes.substr(0, kSignature + 25));
    std::size_t at = kSignature + 25;
    bool data_seen = false;
    while (at + 12 <= bytes.size()) {
        const std::size_t length = u32(at);
        if (length > bytes.size() - at - 12)
            return std::nullopt;
        const std::string_view type = bytes.substr(at + 4, 4);
        if (type == "tRNS")
            return std::nullopt; // a transparent colour becomes an alpha channel
        if (type == "IDAT") {
            out.append(bytes.substr(at, length + 12));
            data_seen = true;
        } else if (type == "IEND") {
            if (!data_seen)
                return std::nullopt;
            out.append(bytes.substr(at, 12));
            return out;
        }
        at += length + 12;
    }
    return std::nullopt;
}

bool png_data_is_sound(std::string_view bytes) {
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(static_cast<unsigned char>(bytes[at])) << 24 |
               std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 16 |
               std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 8 |
               std::uint32_t(static_cast<unsigned char>(bytes[at + 3]));
    };
    if (bytes.size() < 8 || bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8))
        return false;
    std::uint32_t width = 0, height = 0;
    unsigned depth = 0, colour = 0;
    std::vector<std::string_view> data; // the image data chunks, in order
    enum { header, before_data, in_data, after_data } stage = header;
    std::size_t at = 8;
    for (;;) {
        if (bytes.size() - at < 12)
            return false;
        const std::uint32_t length = u32(at);
        if (length > PNG_UINT_31_MAX || length > bytes.size() - at - 12)
            return false;
        const std::string_view type = bytes.substr(at + 4, 4), body = bytes.substr(at + 8, length);
        if (deflate_library().libdeflate_crc32(0, bytes.data() + at + 4, length + 4) != u32(at + 8 + length))
            return false;
        at += 12 + std::size_t{length};
        for (char c : type)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                return false;
        const bool critical = type[0] >= 'A' && type[0] <= 'Z';
        if (stage == header) {
            if (type != "IHDR" || length != 13)
                return false;
            width = u32(16);
            height = u32(20);
            depth = static_cast<unsigned char>(bytes[24]);
            colour = static_cast<unsigned char>(bytes[25]);
            if (width == 0 || height == 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX ||
                (depth != 8 && depth != 16) || (colour != 0 && colour != 2 && colour != 4 && colour != 6) ||
                bytes[26] != 0 || bytes[27] != 0 || bytes[28] != 0)
                return false;
            stage = before_data;
        } else if (type == "IDAT") {
            if (stage == after_data)
                return false;
            stage = in_data;
            data.push_back(body);
        } else if (type == "IEND") {
            if (stage == before_data || length != 0)
                return false;
            break;
        } else if (critical || type == "tRNS") {
            return false;
        } else if (stage == in_data) {
            stage = after_data;
        }
    }
    const unsigned channels = colour == 0 ? 1 : colour == 4 ? 2 : colour == 2 ? 3 : 4;
    const std::optional<std::size_t> pixels = pixel_buffer_bytes(width, height, channels * depth / 8);
    if (!pixels)
        return false;
    const std::size_t row = *pixels / height + 1, expected = *pixels + height;
    std::string joined;
    std::string_view stream = data.front();
    if (data.size() > 1) {
        std::size_t total = 0;
        for (std::string_view part : data)
            total += part.size();
        if (!pixel_buffer_refusal(total + expected).empty())
            return false;
        joined.reserve(total);
        for (std::string_view part : data)
            joined.append(part);
        stream = joined;
    } else if (!pixel_buffer_refusal(expected).empty()) {
        return false;
    }
    struct Decompressor {
        libdeflate_decompressor* handle = deflate_library().libdeflate_alloc_decompressor();
        ~Decompressor() {
            if (handle != nullptr)
                deflate_library().libdeflate_free_decompressor(handle);
        }
    } decompressor;
    if (decompressor.handle == nullptr)
        return false;
    std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[expected]);
    std::size_t consumed = 0;
    // Exactly the rows, and nothing after the stream.
    if (deflate_library().libdeflate_zlib_decompress_ex(decompressor.handle, stream.data(), stream.size(),
                                                        rows.get(), expected, &consumed,
                                                        nullptr) != LIBDEFLATE_SUCCESS ||
        consumed != stream.size())
        return false;
    for (std::size_t y = 0; y < height; ++y)
        if (rows[y * row] > 4)
            return false;
    return true;
}

Result<void, std::string> encode_png(const RasterImage& image, std::string& out) {
    const std::optional<std::size_t> size =
        pixel_buffer_bytes(image.width, image.height, image.bytes_per_pixel());
    if (image.width == 0 || image.height == 0 || image.width > PNG_UINT_31_MAX ||
        image.height > PNG_UINT_31_MAX || (image.bit_depth != 8 && image.bit_depth != 16) || !size ||
        image.samples.size() != *size)
        return Err{"invalid image dimensions or pixel buffer"};
    const std::size_t n = image.row_bytes(), bpp = image.bytes_per_pixel();
    const std::size_t filtered_size = *size + image.height;
    if (!util::memory_fits(filtered_size + 6 * n))
        return Err{std::string(kOutOfMemory)};
    std::unique_ptr<std::uint8_t[]> filtered(new std::uint8_t[filtered_size]);
    {
        std::vector<std::uint8_t> scratch(n), zeros(n, 0);
        for (std::uint32_t y = 0; y < image.height; ++y) {
            const std::uint8_t* cur = image.samples.data() + y * n;
            filter_row(cur, y == 0 ? zeros.data() : cur - n, n, bpp, scratch.data(),
                       filtered.get() + y * (n + 1));
        }
    }
    Compressor compressor;
    if (compressor.handle == nullptr)
        return Err{std::string(kOutOfMemory)};
    const std::size_t bound =
        deflate_library().libdeflate_zlib_compress_bound(compressor.handle, filtered_size);
    if (!util::memory_fits(bound))
        return Err{std::string(kOutOfMemory)};
    std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[bound]);
    const std::size_t stream_size = deflate_library().libdeflate_zlib_compress(
        compressor.handle, filtered.get(), filtered_size, stream.get(), bound);
    filtered.reset();
    if (stream_size == 0)
        return Err{"compression failed"};

    // Written straight into `out`, which a failure to grow leaves as it was.
    const std::size_t original = out.size();
    try {
        write_chunks(out, image, stream.get(), stream_size);
    } catch (...) {
        out.resize(original);
        throw;
    }
    return {};
}

} // namespace quivane::core
