// JPEG reading through libjpeg(-turbo). libjpeg reports errors through its error manager, which jumps back
// with longjmp: every function below that calls into it sets the jump target itself and holds no object
// with a destructor, so a jump skips nothing.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "core/assets/raster_decoders.hpp"
#include "core/util/shared_library.hpp"

namespace quivane::core {

namespace {

#define QV_JPEG_FUNCTIONS(X)                                                                                 \
    X(jpeg_CreateDecompress)                                                                                 \
    X(jpeg_destroy_decompress)                                                                               \
    X(jpeg_mem_src)                                                                                          \
    X(jpeg_read_header)                                                                                      \
    X(jpeg_read_scanlines)                                                                                   \
    X(jpeg_save_markers)                                                                                     \
    X(jpeg_start_decompress)                                                                                 \
    X(jpeg_std_error)
QV_SHARED_LIBRARY_TABLE(JpegLibrary, jpeg_library, QUIVANE_SONAME_JPEG, QV_JPEG_FUNCTIONS)
#undef QV_JPEG_FUNCTIONS

// Progressive files may hold any number of scans, each a pass over the whole image; real files have a few
// dozen at most.
constexpr int kMaxScans = 1000;

struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

[[noreturn]] void fail_with(j_common_ptr cinfo, const char* text) {
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    // An allocation that failed is the memory ceiling's (the data segment is capped), not the file's.
    if (text == nullptr && cinfo->err->msg_code == JERR_OUT_OF_MEMORY)
        text = kOutOfMemory.data();
    if (text != nullptr)
        std::snprintf(error->message, sizeof error->message, "%s", text);
    else
        (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
    fail_with(cinfo, nullptr);
}

// Warnings are ignored, except the end of the data before the end of the image: libjpeg would fill the rest
// with grey, a truncated file is refused instead.
void on_jpeg_message(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        fail_with(cinfo, nullptr);
}

void on_jpeg_output(j_common_ptr) {}

void on_progress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        fail_with(cinfo, "too many scans");
}

struct JpegReader {
    jpeg_decompress_struct cinfo{};
    JpegError error;
    jpeg_progress_mgr progress{};
    bool created = false;

    JpegReader() {
        cinfo.err = jpeg_library().jpeg_std_error(&error.pub);
        error.pub.error_exit = on_jpeg_error;
        error.pub.emit_message = on_jpeg_message;
        error.pub.output_message = on_jpeg_output;
        progress.progress_monitor = on_progress;
    }
    ~JpegReader() {
        if (created)
            jpeg_library().jpeg_destroy_decompress(&cinfo);
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    std::string reason() const { return error.message; }
};

bool read_header(JpegReader& r, std::string_view bytes, bool keep_markers) {
    if (setjmp(r.error.jump))
        return false;
    jpeg_library().jpeg_CreateDecompress(&r.cinfo, JPEG_LIB_VERSION, sizeof r.cinfo);
    r.created = true;
    r.cinfo.mem->max_memory_to_use = static_cast<long>(kDecodeMemoryLimit);
    r.cinfo.progress = &r.progress;
    jpeg_library().jpeg_mem_src(&r.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<unsigned long>(bytes.size()));
    if (keep_markers) {
        jpeg_library().jpeg_save_markers(&r.cinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_library().jpeg_save_markers(&r.cinfo, JPEG_APP0 + 2, 0xFFFF);
    }
    jpeg_library().jpeg_read_header(&r.cinfo, TRUE);
    // Huffman coding spends at least one bit on every block of the first scan that covers it, so a file
    // whose data after the header holds fewer bits than the image has block rows times block columns ends
    // long before the image it claims: refused now, before the decoder allocates for the claimed size and
    // fills in what the file does not hold. (Arithmetic coding can spend far less on a plain image.)
    // A claimed size past the pixel ceiling is refused from the header by the import, which needs the
    // probe's size for that.
    const bool too_many = std::uint64_t{r.cinfo.image_width} * r.cinfo.image_height > kMaxImagePixels;
    if (!r.cinfo.arith_code && !too_many) {
        const auto blocks = [](std::uint64_t pixels, int factor) {
            const std::uint64_t side = 8 * static_cast<std::uint64_t>(factor > 0 ? factor : 1);
            return (pixels + side - 1) / side;
        };
        const std::uint64_t units = blocks(r.cinfo.image_width, r.cinfo.max_h_samp_factor) *
                                    blocks(r.cinfo.image_height, r.cinfo.max_v_samp_factor);
        if (std::uint64_t{r.cinfo.src->bytes_in_buffer} * 8 < units) {
            std::snprintf(r.error.message, sizeof r.error.message,
                          "data ends before the image's claimed size (%u x %u)", r.cinfo.image_width,
                          r.cinfo.image_height);
            return false;
        }
    }
    return true;
}

bool start(JpegReader& r) {
    if (setjmp(r.error.jump))
        return false;
    jpeg_library().jpeg_start_decompress(&r.cinfo);
    return true;
}

// Reads every scanline into `out`, `stride` bytes apart.
bool read_lines(JpegReader& r, std::uint8_t* out, std::size_t stride) {
    if (setjmp(r.error.jump))
        return false;
    while (r.cinfo.output_scanline < r.cinfo.output_height) {
        JSAMPROW row = out + std::size_t{r.cinfo.output_scanline} * stride;
        jpeg_library().jpeg_read_scanlines(&r.cinfo, &row, 1);
    }
    return true;
}

// Reads every scanline as four-channel data, each line passed to `convert` (line, index).
template <class Convert> bool read_cmyk_lines(JpegReader& r, std::uint8_t* line, Convert&& convert) {
    if (setjmp(r.error.jump))
        return false;
    while (r.cinfo.output_scanline < r.cinfo.output_height) {
        JSAMPROW row = line;
        const JDIMENSION y = r.cinfo.output_scanline;
        jpeg_library().jpeg_read_scanlines(&r.cinfo, &row, 1);
        convert(line, y);
    }
    return true;
}

bool starts_with(const jpeg_saved_marker_ptr marker, const char* tag, std::size_t size) {
    return marker->data_length >= size && std::memcmp(marker->data, tag, size) == 0;
}

// The ICC profile of the APP2 segments, joined in the order of their sequence numbers.
Result<std::optional<std::string>, std::string> joined_profile(j_decompress_ptr cinfo) {
    constexpr std::size_t kTag = 12; // "ICC_PROFILE\0"
    std::map<unsigned, std::pair<const JOCTET*, std::size_t>> parts;
    unsigned count = 0;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
        if (m->marker != JPEG_APP0 + 2 || !starts_with(m, "ICC_PROFILE\0", kTag))
            continue;
        if (m->data_length < kTag + 2)
            return Err{"ICC segment too short"};
        const unsigned sequence = m->data[kTag], total = m->data[kTag + 1];
        if (total == 0 || sequence == 0 || sequence > total || (count != 0 && total != count))
            return Err{"inconsistent ICC segment numbering"};
        count = total;
        if (!parts.emplace(sequence, std::make_pair(m->data + kTag + 2, m->data_length - kTag - 2)).second)
            return Err{"duplicate ICC segment"};
    }
    if (parts.empty())
        return std::optional<std::string>();
    if (parts.size() != count)
        return Err{"missing ICC segment"};
    std::string profile;
    for (const auto& [sequence, part] : parts)
        profile.append(reinterpret_cast<const char*>(part.first), part.second);
    return std::optional<std::string>(std::move(profile));
}

} // namespace

ProbeResult probe_jpeg(std::string_view bytes) {
    JpegReader r;
    if (!read_header(r, bytes, true))
        return Failure<ProbeFailure>{{ProbeStage::open, r.reason()}};
    RasterProbe probe;
    probe.width = r.cinfo.image_width;
    probe.height = r.cinfo.image_height;
    probe.bytes_per_pixel = r.cinfo.jpeg_color_space == JCS_GRAYSCALE ? 1
                            : r.cinfo.num_components == 4             ? 4
                                                                      : 3;
    for (jpeg_saved_marker_ptr m = r.cinfo.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && starts_with(m, "Exif\0\0", 6)) {
            probe.orientation = exif_orientation(m->data, m->data_length);
            break;
        }
    }
    auto profile = joined_profile(&r.cinfo);
    if (!profile.ok())
        return Failure<ProbeFailure>{{ProbeStage::icc, profile.error()}};
    probe.icc = std::move(profile).value();
    return probe;
}

DecodeResult decode_jpeg(std::string_view bytes) {
    JpegReader r;
    if (!read_header(r, bytes, false))
        return Err{r.reason()};
    const J_COLOR_SPACE stored = r.cinfo.jpeg_color_space;
    const bool four_channel = stored == JCS_CMYK || stored == JCS_YCCK;
    RasterImage image;
    image.width = r.cinfo.image_width;
    image.height = r.cinfo.image_height;
    image.layout = stored == JCS_GRAYSCALE ? PixelLayout::grey : PixelLayout::rgb;
    if (std::uint64_t{image.width} * image.height > kMaxImagePixels)
        return Err{"too many pixels"};
    r.cinfo.out_color_space = stored == JCS_GRAYSCALE ? JCS_GRAYSCALE : four_channel ? JCS_CMYK : JCS_RGB;
    const std::optional<std::size_t> size =
        pixel_buffer_bytes(image.width, image.height, image.bytes_per_pixel());
    if (!size)
        return Err{"image too large"};
    std::string refusal = pixel_buffer_refusal(*size);
    if (!refusal.empty())
        return Err{std::move(refusal)};
    image.samples.resize(*size);
    if (!start(r))
        return Err{r.reason()};
    if (!four_channel) {
        if (r.cinfo.output_components != static_cast<int>(channel_count(image.layout)))
            return Err{"unexpected number of components"};
        if (!read_lines(r, image.samples.data(), image.row_bytes()))
            return Err{r.reason()};
        return image;
    }
    // CMYK without a profile: a plain conversion of the inks. Adobe's files store the inks inverted.
    std::vector<std::uint8_t> line(std::size_t{image.width} * 4);
    const bool inverted = r.cinfo.saw_Adobe_marker;
    const std::size_t stride = image.row_bytes();
    std::uint8_t* pixels = image.samples.data();
    auto convert = [&](const std::uint8_t* in, JDIMENSION y) {
        std::uint8_t* out = pixels + std::size_t{y} * stride;
        for (std::uint32_t x = 0; x < image.width; ++x, in += 4, out += 3) {
            const unsigned k = inverted ? in[3] : 255u - in[3];
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>((inverted ? in[c] : 255u - in[c]) * k / 255);
        }
    };
    if (!read_cmyk_lines(r, line.data(), convert))
        return Err{r.reason()};
    return image;
}

Result<RawJpeg, RawJpegFailure> decode_raw_jpeg(std::string_view bytes) {
    JpegReader r;
    if (!read_header(r, bytes, false))
        return Failure<RawJpegFailure>{{false, r.reason()}};
    const J_COLOR_SPACE stored = r.cinfo.jpeg_color_space;
    if (stored != JCS_CMYK && stored != JCS_YCCK)
        return Failure<RawJpegFailure>{{true, {}}};
    r.cinfo.out_color_space = stored; // no conversion: the samples as the file holds them
    RawJpeg raw;
    raw.width = r.cinfo.image_width;
    raw.height = r.cinfo.image_height;
    raw.ycck = stored == JCS_YCCK;
    if (std::uint64_t{raw.width} * raw.height > kMaxImagePixels)
        return Failure<RawJpegFailure>{{false, "too many pixels"}};
    const std::optional<std::size_t> size = pixel_buffer_bytes(raw.width, raw.height, 4);
    if (!size)
        return Failure<RawJpegFailure>{{false, "image too large"}};
    std::string refusal = pixel_buffer_refusal(*size);
    if (!refusal.empty())
        return Failure<RawJpegFailure>{{false, std::move(refusal)}};
    raw.samples.resize(*size);
    if (!start(r) ||
        (r.cinfo.output_components == 4 && !read_lines(r, raw.samples.data(), std::size_t{raw.width} * 4)))
        return Failure<RawJpegFailure>{{false, r.reason()}};
    if (r.cinfo.output_components != 4)
        return Failure<RawJpegFailure>{{false, "unexpected number of components"}};
    return raw;
}

} // namespace quivane::core
