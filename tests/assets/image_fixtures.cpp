/*
 * Produces PNG, JPEG and TIFF files, an EXIF block and ICC profiles, each returned as a
 * std::string of raw bytes. The results combine: profile bytes go into the icc field of a spec or
 * page, and an EXIF block into an exif field, for the matching writer to embed. Pixel buffers
 * reach the codecs as they are, so a caller must supply stride times height bytes. The profile
 * functions all end in saved(), which serialises the handle and closes it.
 */
#include "image_fixtures.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

namespace quivane::testing {

namespace {

void append_png(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// A string needs no flushing, but with a null callback libpng would use its own flush, which takes
// the I/O pointer for a FILE.
void no_flush(png_structp) {}

// Samples per pixel, for the stride in png_file. Palette rows hold one index per pixel; RGBA and
// any unlisted type fall to the default.
int png_channels(int colour_type) {
    switch (colour_type) {
    case 0:
        return 1;
    case 2:
        return 3;
    case 3:
        return 1;
    case 4:
        return 2;
    default:
        return 4;
    }
}

// Takes ownership of the profile: the handle is closed here and must not be used afterwards. The
// first save, without a buffer, only reports the size; the second fills the string.
std::string saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string out(size, '\0');
    cmsSaveProfileToMem(profile, out.data(), &size);
    cmsCloseProfile(profile);
    return out;
}

} // namespace

std::string png_file(const PngSpec& spec) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error in the calls below jumps back here and becomes a test failure with an empty
    // result.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the fixture";
        return {};
    }
    png_set_write_fn(png, &out, append_png, no_flush);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Only whole RGB triples count: 7 bytes give two entries. Adding to i, not subtracting from
    // size(), avoids unsigned wrap-around on an empty palette.
    for (std::size_t i = 0; i + 2 < spec.palette.size(); i += 3)
        palette.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!spec.alphas.empty())
        png_set_tRNS(png, info, spec.alphas.data(), static_cast<int>(spec.alphas.size()), nullptr);
    if (!spec.icc.empty())
        png_set_iCCP(png, info, "icc", 0, reinterpret_cast<png_const_bytep>(spec.icc.data()),
                     static_cast<png_uint_32>(spec.icc.size()));
    if (!spec.exif.empty())
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(spec.exif.size()),
                       reinterpret_cast<png_bytep>(const_cast<char*>(spec.exif.data())));
    png_text comment{};
    if (!spec.text.empty()) {
        comment.compression = spec.compress_text ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
        comment.key = const_cast<char*>("Comment");
        comment.text = const_cast<char*>(spec.text.c_str());
        comment.text_length = spec.text.size();
        png_set_text(png, info, &comment, 1);
    }
    png_write_info(png, info);
    // Rows are padded to whole bytes: 3 palette pixels at 4 bits make 12 bits, and (12 + 7) / 8
    // gives 2 bytes. Widening first avoids 32-bit overflow.
    const std::size_t stride =
        (std::size_t{spec.width} * png_channels(spec.colour_type) * spec.bit_depth + 7) / 8;
    for (std::uint32_t y = 0; y < spec.height; ++y)
        png_write_row(png, const_cast<png_bytep>(spec.rows.data() + y * stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string rgb_png(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.rows = std::move(pixels);
    return png_file(spec);
}

// Assembles the chunks by hand, so a size can be declared without supplying any pixels; the
// arguments are written unchecked.
std::string png_header_only(std::uint32_t width, std::uint32_t height, int colour_type, int bit_depth) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    // The length counts the data alone, while the CRC covers type and data. The empty IDAT
    // therefore has length 0 and takes 12 bytes.
    auto chunk = [&](const char* type, const std::string& data) {
        std::string body = std::string(type, 4) + data;
        auto u32 = [&](std::uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8)
                out += static_cast<char>(v >> shift & 0xff);
        };
        u32(static_cast<std::uint32_t>(data.size()));
        out += body;
        u32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    };
    std::string header;
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header += static_cast<char>(v >> shift & 0xff);
    header += static_cast<char>(bit_depth);
    header += static_cast<char>(colour_type);
    header += std::string(3, '\0');
    chunk("IHDR", header);
    chunk("IDAT", "");
    chunk("IEND", "");
    return out;
}

std::string jpeg_file(const JpegSpec& spec) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = spec.width;
    cinfo.image_height = spec.height;
    const bool four = spec.store == JpegStore::cmyk || spec.store == JpegStore::ycck;
    cinfo.input_components = spec.store == JpegStore::grey ? 1 : four ? 4 : 3;
    cinfo.in_color_space = spec.store == JpegStore::grey ? JCS_GRAYSCALE : four ? JCS_CMYK : JCS_RGB;
    // Derives its defaults from in_color_space, so it must come after that and before the
    // overrides below. RGB input ends up stored as YCbCr.
    jpeg_set_defaults(&cinfo);
    if (spec.store == JpegStore::cmyk)
        jpeg_set_colorspace(&cinfo, JCS_CMYK);
    if (spec.store == JpegStore::ycck)
        jpeg_set_colorspace(&cinfo, JCS_YCCK);
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    if (spec.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // Markers must be written after jpeg_start_compress and before the first scanline. Prefix and
    // block share one marker of at most 65533 bytes, leaving 65527 for the block.
    if (!spec.exif.empty()) {
        std::string app1 = std::string("Exif\0\0", 6) + spec.exif;
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.data()),
                          static_cast<unsigned>(app1.size()));
    }
    if (!spec.icc.empty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(spec.icc.data()),
                               static_cast<unsigned>(spec.icc.size()));
    const std::size_t stride = std::size_t{spec.width} * cinfo.input_components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(spec.pixels.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Finishing the compression has set buffer and size. libjpeg allocated the memory with malloc,
    // and it outlives the destroy call, so it is freed here.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

std::string tiff_file(const std::vector<TiffPage>& pages, bool big) {
    // The process id keeps parallel test processes apart; calls within one process reuse the name,
    // each deleting the file after reading it back.
    std::string path = ::testing::TempDir() + "/fixture-" + std::to_string(::getpid()) + ".tif";
    TIFF* tif = TIFFOpen(path.c_str(), big ? "w8" : "w");
    for (const TiffPage& page : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.samples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bits);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.height);
        if (page.alpha) {
            std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        if (page.orientation != 0)
            TIFFSetField(tif, TIFFTAG_ORIENTATION, page.orientation);
        if (!page.icc.empty())
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(page.icc.size()),
                         page.icc.data());
        const std::size_t stride = (std::size_t{page.width} * page.samples * page.bits + 7) / 8;
        for (std::uint32_t y = 0; y < page.height; ++y)
            TIFFWriteScanline(tif, const_cast<std::uint8_t*>(page.pixels.data() + y * stride), y, 0);
        // Ends this page and starts an empty directory, which is why every page sets all its tags
        // again.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    std::ifstream in(path, std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return out;
}

// Gives 26 bytes: an 8-byte header whose offset 8 points just past itself, a count of 1, one
// 12-byte entry and a zero offset that ends the directory chain.
std::string exif_orientation_block(int orientation, bool little_endian) {
    auto u16 = [&](std::uint16_t v) {
        return little_endian ? std::string{char(v & 0xff), char(v >> 8)}
                             : std::string{char(v >> 8), char(v & 0xff)};
    };
    auto u32 = [&](std::uint32_t v) {
        return little_endian ? u16(v & 0xffff) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xffff);
    };
    std::string out = little_endian ? "II" : "MM";
    out += u16(42) + u32(8) + u16(1);
    // The value field has four bytes and a 16-bit value fills the first two in either byte order,
    // hence the zero padding after it.
    out += u16(0x0112) + u16(3) + u32(1) + u16(static_cast<std::uint16_t>(orientation)) + u16(0);
    out += u32(0);
    return out;
}

std::string srgb_profile() {
    return saved(cmsCreate_sRGBProfile());
}

std::string grey_profile() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return saved(profile);
}

std::string lab_profile() {
    return saved(cmsCreateLab4Profile(nullptr));
}

namespace {

// CMYK inks (0..65535) to Lab through a naive subtractive model in sRGB.
int sample_cmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    auto transform = static_cast<cmsHTRANSFORM>(cargo);
    const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    // Black scales all three channels. Full cyan alone gives (0, 1, 1): no red, full green and
    // blue.
    const double rgb[3] = {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
    cmsCIELab lab;
    cmsDoTransform(transform, rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    // Zero would stop the sampling before the table is full.
    return 1;
}

} // namespace

std::string cmyk_profile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* a_to_b = cmsPipelineAlloc(nullptr, 4, 3);
    // Nine grid points for each of four inks make 9^4 = 6561 nodes, each holding three Lab values;
    // sample_cmyk fills them while to_lab is still open.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(clut, sample_cmyk, to_lab, 0);
    // The table as a lookup with identity curves on either side, the shape the profile format stores.
    cmsPipelineInsertStage(a_to_b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    // The pipeline owns its stages once they are inserted, so clut is released by cmsPipelineFree
    // and not separately.
    cmsPipelineInsertStage(a_to_b, cmsAT_END, clut);
    cmsPipelineInsertStage(a_to_b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    // Only the device-to-Lab direction is written, so the profile can serve as the source of a
    // conversion but not as its destination.
    cmsWriteTag(profile, cmsSigAToB0Tag, a_to_b);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(a_to_b);
    cmsDeleteTransform(to_lab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return saved(profile);
}

} // namespace quivane::testing
