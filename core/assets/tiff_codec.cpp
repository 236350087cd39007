// TIFF reading through libtiff, from memory: the file is never opened by name.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <tiffio.h>

#include "core/assets/raster_decoders.hpp"
#include "core/util/shared_library.hpp"

namespace quivane::core {

namespace {

// Every libtiff function called in these sources goes through tiff_library(), so a newly used one
// has to be added to this list first. TIFFGetR, TIFFGetG and TIFFGetB are macros of tiffio.h and
// need no entry.
#define QV_TIFF_FUNCTIONS(X)                                                                                 \
    X(TIFFClientOpenExt)                                                                                     \
    X(TIFFClose)                                                                                             \
    X(TIFFGetField)                                                                                          \
    X(TIFFGetFieldDefaulted)                                                                                 \
    X(TIFFOpenOptionsAlloc)                                                                                  \
    X(TIFFOpenOptionsFree)                                                                                   \
    X(TIFFOpenOptionsSetErrorHandlerExtR)                                                                    \
    X(TIFFOpenOptionsSetMaxSingleMemAlloc)                                                                   \
    X(TIFFOpenOptionsSetWarningHandlerExtR)                                                                  \
    X(TIFFRGBAImageBegin)                                                                                    \
    X(TIFFRGBAImageEnd)                                                                                      \
    X(TIFFRGBAImageGet)                                                                                      \
    X(TIFFRGBAImageOK)
QV_SHARED_LIBRARY_TABLE(TiffLibrary, tiff_library, QUIVANE_SONAME_TIFF, QV_TIFF_FUNCTIONS)
#undef QV_TIFF_FUNCTIONS

struct MemoryFile {
    // A view of the caller's buffer, which has to stay alive as long as the TIFF is open.
    std::string_view bytes;
    // May lie beyond the end after a seek; read_proc then delivers nothing.
    toff_t position = 0;
    std::string message; // the first error libtiff reported
};

// Copies what is left, up to the requested size, and returns the count. With 10 bytes and position
// 8, a request for 4 copies 2 and moves to 10; the next request returns 0.
tmsize_t read_proc(thandle_t handle, void* out, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    // Tested before the subtraction below, which is unsigned and would wrap for a position past
    // the end.
    if (size < 0 || file->position >= file->bytes.size())
        return 0;
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(size), file->bytes.size() - file->position);
    std::memcpy(out, file->bytes.data() + file->position, n);
    file->position += n;
    return static_cast<tmsize_t>(n);
}

// The file is opened for reading only, but libtiff wants a write procedure when it opens a client
// file.
tmsize_t write_proc(thandle_t, void*, tmsize_t) {
    return 0;
}

// Any whence other than SEEK_CUR and SEEK_END counts from the start. A target that does not fit in
// 64 bits fails with -1 and leaves the position as it was.
toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->bytes.size() : 0;
    if (offset > UINT64_MAX - base)
        return static_cast<toff_t>(-1);
    file->position = base + offset;
    return file->position;
}

// Nothing to release: the bytes belong to the caller and the MemoryFile to its TiffFile.
int close_proc(thandle_t) {
    return 0;
}

toff_t size_proc(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->bytes.size();
}

// Hands out the caller's buffer itself. The cast only satisfies the signature; the bytes must not
// be written to.
int map_proc(thandle_t handle, void** base, toff_t* size) {
    auto* file = static_cast<MemoryFile*>(handle);
    *base = const_cast<char*>(file->bytes.data());
    *size = file->bytes.size();
    return 1;
}

void unmap_proc(thandle_t, void*, toff_t) {}

// Keeps the first message, since later ones tend to be consequences of it. The non-zero result
// tells libtiff that the error is handled, so its global handler is not called.
int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* file = static_cast<MemoryFile*>(user);
    if (file->message.empty()) {
        char text[300];
        // Cuts a longer message to 299 characters and always terminates it.
        std::vsnprintf(text, sizeof text, format, args);
        file->message = module != nullptr && *module ? std::string(module) + ": " + text : text;
    }
    return 1;
}

// Non-zero here too, or libtiff would pass the warning on to its global handler, which prints to
// stderr by default.
int on_warning(TIFF*, void*, const char*, const char*, va_list) {
    return 1; // warnings are not reported
}

// Owns an open TIFF together with the state its callbacks use. After construction either tif is
// set or file.message says why not. The destructor closes tif while file still exists, because
// closing may call back into it.
struct TiffFile {
    MemoryFile file;
    TIFF* tif = nullptr;

    explicit TiffFile(std::string_view bytes) {
        // Has to precede the open call, which already reads the header and first directory through
        // the callbacks.
        file.bytes = bytes;
        TIFFOpenOptions* options = tiff_library().TIFFOpenOptionsAlloc();
        if (options == nullptr) {
            file.message = "out of memory";
            return;
        }
        // Caps each single allocation, not their sum, so that a damaged tag cannot ask for an
        // absurd buffer.
        tiff_library().TIFFOpenOptionsSetMaxSingleMemAlloc(options,
                                                           static_cast<tmsize_t>(kDecodeMemoryLimit));
        // Handlers set through the options belong to this one TIFF, so errors of files open at the
        // same time do not mix.
        tiff_library().TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &file);
        tiff_library().TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &file);
        // The "m" in the mode turns off libtiff's memory mapping, so data arrives through
        // read_proc and seek_proc. The name only appears in messages.
        tif = tiff_library().TIFFClientOpenExt("image.tif", "rm", &file, read_proc, write_proc, seek_proc,
                                               close_proc, size_proc, map_proc, unmap_proc, options);
        // libtiff has taken over the settings by now, whether or not the open succeeded.
        tiff_library().TIFFOpenOptionsFree(options);
        if (tif == nullptr && file.message.empty())
            file.message = "cannot open TIFF";
    }
    ~TiffFile() {
        if (tif != nullptr)
            tiff_library().TIFFClose(tif);
    }
    // libtiff holds the address of file, and a copy would close the same TIFF a second time.
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    std::string reason(std::string_view fallback) const {
        return file.message.empty() ? std::string(fallback) : file.message;
    }
};

// The layout the first page decodes to: grey or RGB, or nothing for any other.
std::optional<PixelLayout> page_layout(TIFF* tif) {
    std::uint16_t bits = 1, samples = 1, photometric = 0, format = SAMPLEFORMAT_UINT, extra_count = 0;
    std::uint16_t* extra = nullptr;
    // The defaulted getter fills in the standard's value for an absent tag. A file without
    // BitsPerSample therefore counts as 1 bit and is refused below.
    tiff_library().TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    tiff_library().TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    tiff_library().TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    tiff_library().TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    // libtiff has no default for this tag, so its absence is seen here and the sample count
    // decides: 3 or more means RGB, fewer means grey with black at zero.
    if (!tiff_library().TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    // Extra samples, such as the alpha of a four-sample RGBA page, are refused rather than
    // dropped.
    if (bits != 8 || format != SAMPLEFORMAT_UINT || extra_count != 0)
        return std::nullopt;
    if (samples == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE))
        return PixelLayout::grey;
    // Palette and YCbCr pages count as RGB because the RGBA reader in decode_tiff converts them.
    if ((samples == 3 && (photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_YCBCR)) ||
        (samples == 1 && photometric == PHOTOMETRIC_PALETTE))
        return PixelLayout::rgb;
    return std::nullopt;
}

} // namespace

// Reads the classic TIFF structure directly: the header's offset leads to the first directory,
// whose 12-byte entries are followed by the offset of the next one, zero for none. A directory at
// 8 with 10 entries has that field at 8 + 2 + 120 = 130, so at least 134 bytes are needed.
// Anything that does not fit yields false.
bool tiff_has_single_page(std::string_view bytes) {
    if (bytes.size() < 8)
        return false;
    const bool little = bytes[0] == 'I' && bytes[1] == 'I';
    auto byte = [&](std::size_t at) {
        // Through unsigned char, so that bytes from 0x80 up are not sign-extended.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]));
    };
    auto u16 = [&](std::size_t at) {
        return little ? byte(at) | byte(at + 1) << 8 : byte(at) << 8 | byte(at + 1);
    };
    auto u32 = [&](std::size_t at) {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    // BigTIFF carries 43 here and has wider offsets, so it is not taken for a single page.
    if (u16(2) != 42)
        return false;
    // Held in 64 bits so that the sums below cannot wrap for offsets near 4 GiB.
    const std::uint64_t offset = u32(4);
    if (offset == 0 || offset + 2 > bytes.size())
        return false;
    const std::uint64_t entries = u16(offset);
    const std::uint64_t next_at = offset + 2 + 12 * entries;
    if (next_at + 4 > bytes.size())
        return false;
    return u32(next_at) == 0;
}

// Reports the first obstacle in the order open, layout, pages, and reads only tags, no pixels.
ProbeResult probe_tiff(std::string_view bytes) {
    TiffFile t(bytes);
    if (t.tif == nullptr)
        return Failure<ProbeFailure>{{ProbeStage::open, t.reason("cannot open TIFF")}};
    if (!page_layout(t.tif))
        return Failure<ProbeFailure>{{ProbeStage::layout, {}}};
    if (!tiff_has_single_page(bytes))
        return Failure<ProbeFailure>{{ProbeStage::pages, {}}};
    RasterProbe probe;
    std::uint32_t width = 0, height = 0;
    tiff_library().TIFFGetField(t.tif, TIFFTAG_IMAGEWIDTH, &width);
    tiff_library().TIFFGetField(t.tif, TIFFTAG_IMAGELENGTH, &height);
    probe.width = width;
    probe.height = height;
    std::uint16_t orientation = 0;
    if (tiff_library().TIFFGetField(t.tif, TIFFTAG_ORIENTATION, &orientation))
        probe.orientation = orientation;
    std::uint32_t profile_size = 0;
    void* profile = nullptr;
    // The profile lies in memory that libtiff owns and frees on close, so the pointer is good only
    // while t lives.
    if (tiff_library().TIFFGetField(t.tif, TIFFTAG_ICCPROFILE, &profile_size, &profile) && profile != nullptr)
        probe.icc.emplace(static_cast<const char*>(profile), profile_size);
    return probe;
}

// Lets libtiff convert the first page to 32-bit RGBA, then packs it to one or three bytes per
// pixel. Limits are checked before each large allocation.
DecodeResult decode_tiff(std::string_view bytes) {
    TiffFile t(bytes);
    if (t.tif == nullptr)
        return Err{t.reason("cannot open TIFF")};
    const std::optional<PixelLayout> layout = page_layout(t.tif);
    if (!layout)
        return Err{"unsupported colour layout"};
    // The size from the directory, before the reader sets up for it.
    std::uint32_t claimed_width = 0, claimed_height = 0;
    tiff_library().TIFFGetField(t.tif, TIFFTAG_IMAGEWIDTH, &claimed_width);
    tiff_library().TIFFGetField(t.tif, TIFFTAG_IMAGELENGTH, &claimed_height);
    // The product is taken in 64 bits: 70000 by 70000 is 4.9 billion and would wrap in 32.
    if (std::uint64_t{claimed_width} * claimed_height > kMaxImagePixels)
        return Err{"too many pixels"};
    // libtiff expects room for 1024 characters here.
    char message[1024] = "";
    if (!tiff_library().TIFFRGBAImageOK(t.tif, message))
        return Err{t.reason(message)};
    TIFFRGBAImage reader;
    // The 1 makes the reader stop at the first read error. From here on every way out has to call
    // TIFFRGBAImageEnd.
    if (!tiff_library().TIFFRGBAImageBegin(&reader, t.tif, 1, message))
        return Err{t.reason(message)};
    // The pixels as stored: the import applies the orientation itself.
    reader.req_orientation = reader.orientation;
    RasterImage image;
    image.width = reader.width;
    image.height = reader.height;
    image.layout = *layout;
    // The RGBA raster and the packed samples exist at the same time, so their sum is tested: a
    // 1000 by 1000 RGB page needs 4 + 3 million bytes.
    const std::optional<std::size_t> packed = pixel_buffer_bytes(image.width, image.height, 4);
    const std::optional<std::size_t> size =
        pixel_buffer_bytes(image.width, image.height, image.bytes_per_pixel());
    std::string refusal =
        !packed || !size ? std::string("image too large") : pixel_buffer_refusal(*packed + *size);
    if (!refusal.empty()) {
        tiff_library().TIFFRGBAImageEnd(&reader);
        return Err{std::move(refusal)};
    }
    std::vector<std::uint32_t> raster(std::size_t{image.width} * image.height);
    const int got = tiff_library().TIFFRGBAImageGet(&reader, raster.data(), image.width, image.height);
    // Before the result is tested, so a failed decode releases the reader as well.
    tiff_library().TIFFRGBAImageEnd(&reader);
    if (!got)
        return Err{t.reason("cannot decode TIFF")};
    image.samples.resize(*size);
    std::uint8_t* out = image.samples.data();
    // For a grey page the three colours are equal, so red alone is the sample.
    for (std::uint32_t pixel : raster) {
        *out++ = static_cast<std::uint8_t>(TIFFGetR(pixel));
        if (image.layout == PixelLayout::rgb) {
            *out++ = static_cast<std::uint8_t>(TIFFGetG(pixel));
            *out++ = static_cast<std::uint8_t>(TIFFGetB(pixel));
        }
    }
    return image;
}

} // namespace quivane::core
