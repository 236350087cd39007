/*
 * Exercises image import from raw bytes to the finished asset, and the decoding, turning, cropping
 * and encoding steps beneath it. Most tests build a small file in memory, pass it through load(),
 * and then either decode the PNG in the resulting JSON with pixels_of() or flatten the error into
 * one string with failure(). The memory tests set a scoped limit a few megabytes above current use
 * and watch the counter of refused allocations, so a refusal worked out from the header can be
 * told from an allocation that failed. The last test damages valid files with a fixed random seed
 * and checks that the loader still answers in an orderly way.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assets/image_fixtures.hpp"
#include "core/assets/icc_convert.hpp"
#include "core/assets/image_asset.hpp"
#include "core/assets/png_codec.hpp"
#include "core/assets/raster_decoders.hpp"
#include "core/util/base64.hpp"
#include "core/util/memory_budget.hpp"

namespace quivane::core {
namespace {

using nlohmann::json;
using testing::JpegSpec;
using testing::JpegStore;
using testing::kPhotometricGrey;
using testing::kPhotometricRgb;
using testing::PngSpec;
using testing::TiffPage;

// failure() compares the offset of an error with the one in here, so a loader that drops or
// replaces the location it was given fails the tests that go through it.
const Loc kAt{4, 2, 30};

// The document name and location are fixed here because failure() checks that both come back in
// the error. A different name here needs the same change there.
Result<json> load(const std::string& bytes, std::string_view path) {
    return load_image_asset(bytes, path, "doc.qui", kAt);
}

// The PNG inside an asset, decoded.
RasterImage pixels_of(const json& asset) {
    // The checks in this helper are EXPECT_ ones because gtest's ASSERT_ macros work only in
    // functions that return void. After a failed check it carries on with an empty string and ends
    // by returning an empty image.
    EXPECT_EQ(asset["mime"], "image/png");
    auto png = util::base64_decode(asset["data"].get<std::string>());
    EXPECT_TRUE(png.has_value());
    auto image = decode_png(png.value_or(""));
    EXPECT_TRUE(image.ok());
    return image.ok() ? std::move(image).value() : RasterImage{};
}

// A successful load becomes "(loaded)", which matches none of the expected errors, so one string
// comparison covers both an unwanted success and a wrong message. The file name and offset are
// checked on the way.
std::string failure(const Result<json>& r) {
    if (r.ok())
        return "(loaded)";
    EXPECT_EQ(r.error().file, "doc.qui");
    EXPECT_EQ(r.error().loc.offset, kAt.offset);
    return r.error().code + ": " + r.error().message;
}

// Builds a flat buffer of interleaved samples: a 3-byte pixel with count 4 gives 12 bytes. The
// count is in pixels, so it must equal width times height of the image it fills.
std::vector<std::uint8_t> repeat(std::vector<std::uint8_t> pixel, std::size_t count) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < count; ++i)
        out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

TEST(ImageFormat, ExtensionChoosesTheDecoderWithoutSniffing) {
    // The bytes are a valid PNG in every case below, so a refusal can only come from the path.
    const std::string png = testing::rgb_png(1, 1, {1, 2, 3});
    // The extension is what follows the last dot, in lower case: "a.tar.gz" gives "gz" and "a."
    // gives nothing. A path without a dot is reported whole, directory included, so "images/Photo"
    // becomes "images/photo".
    struct Case {
        std::string path, expected;
    } cases[] = {
        {"x.gif", "E_ASSET: 图片格式不受支持：gif"},
        {"x.webp", "E_ASSET: 图片格式不受支持：webp"},
        {"images/Photo", "E_ASSET: 图片格式不受支持：images/photo"},
        {"a.", "E_ASSET: 图片格式不受支持："},
        {"a.tar.gz", "E_ASSET: 图片格式不受支持：gz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(load(png, c.path)), c.expected) << c.path;
    // The comparison ignores case, so "PNG" selects the PNG decoder.
    EXPECT_TRUE(load(png, "Photo.PNG").ok());
    const std::string as_jpeg = failure(load(png, "dir/x.jpg"));
    EXPECT_TRUE(as_jpeg.starts_with("E_ASSET: 图片无法解码：dir/x.jpg: ")) << as_jpeg;
    // Something must follow the prefix: the decoder's own reason is part of the message.
    EXPECT_GT(as_jpeg.size(), std::string("E_ASSET: 图片无法解码：dir/x.jpg: ").size());
    EXPECT_TRUE(failure(load(png, "x.tif")).starts_with("E_TIFF: TIFF 无法读取："));
}

TEST(ImageFormat, PixelCeilingIsCheckedFromTheHeader) {
    // 10001 × 10000 is 100,010,000 pixels, one column of 10,000 beyond the ceiling of 100,000,000.
    EXPECT_EQ(failure(load(testing::png_header_only(10001, 10000, 0, 1), "big.png")),
              "E_ASSET: 图片像素数超过上限");
    // 10000 × 10000 passes the ceiling and reaches the decoder, which here refuses the pixel buffer for the
    // memory ceiling of the test rather than decoding 100 MB.
    util::ScopedMemoryLimit limit(util::memory_in_use() + (std::size_t{32} << 20));
    // Exactly 100,000,000 pixels, so the ceiling itself is still allowed. At one byte for each
    // expanded pixel that is 100 MB, well over the 32 MiB of room, and the error changes from
    // E_ASSET to E_LIMIT.
    const std::string at_ceiling = failure(load(testing::png_header_only(10000, 10000, 0, 1), "big.png"));
    EXPECT_EQ(at_ceiling, "E_LIMIT: " + util::memory_limit_message());
}

// A header that claims more pixels than the ceiling, or rows that the memory ceiling cannot hold, is refused
// from the header alone, before the decoder allocates anything of that size (libpng sets up two rows of the
// claimed width; a JPEG whose data is far too short for its size is still refused for the size).
TEST(ImageFormat, ClaimedSizesAreRefusedBeforeTheDecoderAllocates) {
    // Encodes a real 8 × 8 JPEG and then overwrites the size in its frame header, so everything
    // but the claimed dimensions stays as the encoder wrote it.
    auto claiming_jpeg = [](std::uint16_t width, std::uint16_t height) {
        JpegSpec spec;
        spec.width = spec.height = 8;
        spec.pixels = repeat({10, 200, 30}, 64);
        std::string bytes = testing::jpeg_file(spec);
        // FF C0 marks a baseline frame header. Two bytes of marker, two of length and one of
        // sample precision put the height at +5 and the width at +7, both with the high byte
        // first: 20000 is 0x4E20, stored as 4E 20.
        const std::size_t sof = bytes.find("\xff\xc0");
        EXPECT_NE(sof, std::string::npos);
        if (sof != std::string::npos) {
            bytes[sof + 5] = static_cast<char>(height >> 8);
            bytes[sof + 6] = static_cast<char>(height & 0xff);
            bytes[sof + 7] = static_cast<char>(width >> 8);
            bytes[sof + 8] = static_cast<char>(width & 0xff);
        }
        return bytes;
    };
    // The limit is set relative to what the process already holds, since an absolute figure would
    // depend on what ran before. It leaves 16 MiB for building the cases and for the loads.
    util::ScopedMemoryLimit limit(util::memory_in_use() + (std::size_t{16} << 20));
    const std::string too_many = "E_ASSET: 图片像素数超过上限";
    const std::string ceiling = "E_LIMIT: " + util::memory_limit_message();
    struct Case {
        std::string name, bytes, path, expected;
    };
    // The products are chosen to catch narrow arithmetic: 2^30 × 4 is 2^32, which wraps to 0 in 32
    // bits and would pass as an empty image. The 10^8 × 1 case sits exactly on the pixel ceiling,
    // so it must be caught by its size instead, at 8 bytes a pixel.
    const Case cases[] = {
        {"PNG 2^30 x 4 grey", testing::png_header_only(1u << 30, 4, 0, 8), "a.png", too_many},
        {"PNG (2^31 - 1) squared RGBA", testing::png_header_only(0x7fffffff, 0x7fffffff, 6, 8), "a.png",
         too_many},
        {"PNG 10^8 x 1 RGBA 16 bits (800 MB)", testing::png_header_only(100000000, 1, 6, 16), "a.png",
         ceiling},
        {"JPEG 20000 x 20000", claiming_jpeg(20000, 20000), "a.jpg", too_many},
    };
    for (const Case& c : cases) {
        // The counter is read before the load and must be the same after it. The error text alone
        // would not show whether the size was computed or an allocation was tried and turned down.
        const std::size_t refused = util::refused_allocations();
        EXPECT_EQ(failure(load(c.bytes, c.path)), c.expected) << c.name;
        EXPECT_EQ(util::refused_allocations(), refused) << c.name << ": the decoder ran into the ceiling";
    }
}

// The decoded pixels (width × height × channels) are weighed against the memory ceiling from the header,
// before the decoder inflates anything: a few kilobytes of one colour may stand for hundreds of megabytes.
TEST(ImageFormat, DecodedPixelsCountAgainstTheMemoryCeiling) {
    // Despite the grey colour these are three samples a pixel, so the decoded image takes 2500 ×
    // 2500 × 3 = 18,750,000 bytes, above the 16,777,216 of the limit.
    JpegSpec grey_jpeg;
    grey_jpeg.width = grey_jpeg.height = 2500;
    grey_jpeg.pixels = repeat({9, 9, 9}, 6250000);
    struct Case {
        std::string name, bytes;
        bool fits;
    };
    // The 1-bit case shows which size counts: packed, 5000 rows of 625 bytes are about 3 MB and
    // would fit, but the decoder expands to one byte a pixel, which makes 25 MB. The 16-bit case
    // doubles 9 MB to 18 MB in the same way.
    const Case cases[] = {
        {"3000 x 3000 RGB (27 MB)", testing::png_header_only(3000, 3000, 2, 8), false},
        {"3000 x 3000 grey 16 bits (18 MB)", testing::png_header_only(3000, 3000, 0, 16), false},
        {"3000 x 3000 grey (9 MB)", testing::png_header_only(3000, 3000, 0, 8), true},
        {"5000 x 5000 grey 1 bit (25 MB once expanded)", testing::png_header_only(5000, 5000, 0, 1), false},
        {"2500 x 2500 RGB JPEG (19 MB)", testing::jpeg_file(grey_jpeg), false},
    };
    // Set only after the fixtures exist, so that the memory they hold is part of the starting
    // figure and does not eat into the 16 MiB left for decoding.
    util::ScopedMemoryLimit limit(util::memory_in_use() + (std::size_t{16} << 20));
    for (const Case& c : cases) {
        const std::size_t refused = util::refused_allocations();
        // The extension picks the decoder, so a JPEG case needs its own path. The choice hangs on
        // the word "JPEG" in the case name.
        const std::string path = c.name.find("JPEG") != std::string::npos ? "a.jpg" : "a.png";
        const std::string outcome = failure(load(c.bytes, path));
        // A case that fits need only avoid the memory error. Loading or failing for another reason
        // both pass, which lets a bare header stand in for a whole file.
        if (c.fits)
            EXPECT_NE(outcome, "E_LIMIT: " + util::memory_limit_message()) << c.name;
        else
            EXPECT_EQ(outcome, "E_LIMIT: " + util::memory_limit_message()) << c.name;
        EXPECT_EQ(util::refused_allocations(), refused) << c.name << ": the decoder ran into the ceiling";
    }
}

// A JPEG is decoded and written again as a PNG: when its pixels fit under the memory ceiling but the
// encoder's buffers (the filtered rows and the compressed stream, as large again) do not, the import meets
// the ceiling and says so, as it does for the pixels themselves, rather than calling the file damaged.
TEST(ImageFormat, EncodingAtTheMemoryCeilingIsTheCeilings) {
    JpegSpec spec;
    // 2000 × 2000 × 3 is 12,000,000 bytes of pixels. Of the 18,874,368 allowed below, under 7 MB
    // then remain for the encoder, too little for buffers of about the same size as the image.
    spec.width = spec.height = 2000;
    spec.pixels = repeat({90, 140, 200}, 4000000);
    const std::string jpeg = testing::jpeg_file(spec);
    // The decoded pixels (12 MB) fit, with the encoder's room they do not.
    util::ScopedMemoryLimit limit(util::memory_in_use() + (std::size_t{18} << 20));
    EXPECT_EQ(failure(load(jpeg, "photo.jpg")), "E_LIMIT: " + util::memory_limit_message());
    // The same file under a ceiling with room for both is read.
    util::ScopedMemoryLimit roomy(util::memory_in_use() + (std::size_t{128} << 20));
    // The tighter limit is still in scope here, so this load also relies on the inner limit taking
    // over from the outer one.
    EXPECT_TRUE(load(jpeg, "photo.jpg").ok());
}

// Text chunks are never inflated: a compressed comment of 48 MB would otherwise be decoded in full (and
// here meet the memory ceiling) at every read of the file.
TEST(ImageFormat, CompressedTextChunksAreSkippedUnread) {
    // The fields run width, height, PNG colour type, bit depth and packed rows, with palette and
    // transparency after them where a test needs those. Colour types are the standard's: 0 grey, 2
    // RGB, 3 palette, 4 grey with alpha, 6 RGBA.
    PngSpec spec{2, 1, 0, 8, {7, 9}};
    spec.text = std::string(std::size_t{48} << 20, 'a');
    spec.compress_text = true;
    const std::string png = testing::png_file(spec);
    spec.text = std::string();
    // Guards the fixture: 48 MiB of one letter shrinks to well under 1 MiB only if the chunk
    // really was compressed. Stored plain, the text would not put the loader to the test.
    ASSERT_LT(png.size(), std::size_t{1} << 20);
    // 8 MiB of room is plenty for two pixels but far too little for the inflated text.
    util::ScopedMemoryLimit limit(util::memory_in_use() + (std::size_t{8} << 20));
    const std::size_t refused = util::refused_allocations();
    auto asset = load(png, "t.png");
    ASSERT_TRUE(asset.ok()) << asset.error().message;
    EXPECT_EQ(pixels_of(*asset).samples, (std::vector<std::uint8_t>{7, 9}));
    // An unchanged counter also rules out a decoder that tried to inflate the text, was refused
    // and went on without it.
    EXPECT_EQ(util::refused_allocations(), refused);
    // The header probe walks the same file and must leave the text alone as well.
    EXPECT_TRUE(probe_png(png).ok());
    EXPECT_EQ(util::refused_allocations(), refused);
}

TEST(ImageFormat, DecodedLayoutsReachThePng) {
    struct Case {
        const char* name;
        PngSpec spec;
        PixelLayout layout;
        unsigned depth;
    };
    // 16-bit samples are stored high byte first, so these four bytes are the two pixels 0x1234 and
    // 0xFFFE.
    PngSpec grey16{2, 1, 0, 16, {0x12, 0x34, 0xff, 0xfe}};
    // One byte packs four 2-bit pixels, highest bits first: 0, 1, 2, 3. Widened to 8 bits they are
    // scaled by 255 / 3 = 85, which gives the 0, 85, 170, 255 expected at the end.
    PngSpec grey2{4, 1, 0, 2, {0b00011011}};
    // Two indices into a palette of red and blue with an alpha for each entry. Expanding them
    // gives red at alpha 128 and blue at 255, hence RGBA.
    PngSpec palette{2, 1, 3, 8, {0, 1}, {255, 0, 0, 0, 0, 255}, {128, 255}};
    PngSpec grey_alpha{1, 1, 4, 8, {9, 200}};
    PngSpec rgba16{1, 1, 6, 16, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Depths below 8 come out as 8, while 16 stays 16. A palette does not survive as a layout of
    // its own.
    const Case cases[] = {{"16-bit grey", grey16, PixelLayout::grey, 16},
                          {"2-bit grey", grey2, PixelLayout::grey, 8},
                          {"palette with transparency", palette, PixelLayout::rgba, 8},
                          {"grey with alpha", grey_alpha, PixelLayout::grey_alpha, 8},
                          {"16-bit RGBA", rgba16, PixelLayout::rgba, 16}};
    for (const Case& c : cases) {
        auto asset = load(testing::png_file(c.spec), "a.png");
        ASSERT_TRUE(asset.ok()) << c.name << ": " << asset.error().message;
        RasterImage image = pixels_of(*asset);
        EXPECT_EQ(image.layout, c.layout) << c.name;
        EXPECT_EQ(image.bit_depth, c.depth) << c.name;
        EXPECT_EQ((*asset)["width"], c.spec.width) << c.name;
        // The JSON library treats 2 and 2.0 as equal, so the comparison above would accept a
        // float. The type needs its own check.
        EXPECT_TRUE((*asset)["width"].is_number_integer());
    }
    auto palette_asset = load(testing::png_file(palette), "p.png");
    ASSERT_TRUE(palette_asset.ok());
    EXPECT_EQ(pixels_of(*palette_asset).samples, (std::vector<std::uint8_t>{255, 0, 0, 128, 0, 0, 255, 255}));
    auto grey2_asset = load(testing::png_file(grey2), "g.png");
    ASSERT_TRUE(grey2_asset.ok());
    EXPECT_EQ(pixels_of(*grey2_asset).samples, (std::vector<std::uint8_t>{0, 85, 170, 255}));
}

TEST(ImageFormat, SameFileGivesTheSameData) {
    const std::string png = testing::rgb_png(3, 2, repeat({10, 20, 30}, 6));
    auto a = load(png, "a.png"), b = load(png, "b.png");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ((*a)["data"], (*b)["data"]);
    // Comparing the whole text pins the set of keys too, so an added field breaks this. The keys
    // appear in alphabetical order because the library's default object type is sorted.
    EXPECT_EQ(a->dump(),
              R"({"data":)" + (*a)["data"].dump() + R"(,"height":2,"mime":"image/png","width":3})");
}

// A PNG that needs no change keeps its compressed data but loses every other chunk; one that does change
// (a transparent colour, a profile, an orientation) is written anew.
TEST(ImageFormat, UnchangedPngKeepsOnlyItsImageData) {
    PngSpec plain{3, 1, 2, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    plain.text = "secret";
    const std::string bytes = testing::png_file(plain);
    // Makes sure the fixture has the text chunk to begin with, as its absence further down would
    // otherwise prove nothing.
    ASSERT_NE(bytes.find("tEXt"), std::string::npos);
    auto asset = load(bytes, "a.png");
    ASSERT_TRUE(asset.ok());
    const std::string png = util::base64_decode((*asset)["data"].get<std::string>()).value_or("");
    EXPECT_EQ(png.find("tEXt"), std::string::npos);
    EXPECT_EQ(png.find("secret"), std::string::npos);
    EXPECT_EQ(pixels_of(*asset).samples, plain.rows);
    // Stripping a file that is already stripped returns it byte for byte, so nothing superfluous
    // is left in the asset.
    EXPECT_EQ(png_image_chunks(png), png);
    EXPECT_TRUE(png_data_is_sound(bytes));
    // The end chunk has no data and is 12 bytes long: four of length, four of type and four of
    // check sum. Cutting exactly these leaves the image data complete.
    EXPECT_FALSE(png_data_is_sound(bytes.substr(0, bytes.size() - 12))); // no end chunk

    PngSpec keyed{2, 1, 0, 8, {10, 20}};
    keyed.alphas = {0, 10}; // grey 10 is transparent
    auto alpha = load(testing::png_file(keyed), "k.png");
    ASSERT_TRUE(alpha.ok());
    EXPECT_EQ(pixels_of(*alpha).samples, (std::vector<std::uint8_t>{10, 255, 20, 255}));
    EXPECT_FALSE(png_image_chunks(testing::png_file(keyed)).has_value());
    plain.exif = testing::exif_orientation_block(3, true);
    auto turned = load(testing::png_file(plain), "t.png");
    ASSERT_TRUE(turned.ok());
    // Orientation 3 is a half turn. On a single row that reverses the order of the pixels, while
    // the three samples inside each pixel keep theirs.
    EXPECT_EQ(pixels_of(*turned).samples, (std::vector<std::uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    // A file cut before its end chunk is refused, though every row was there.
    EXPECT_TRUE(
        failure(load(bytes.substr(0, bytes.size() - 12), "a.png")).starts_with("E_ASSET: 图片无法解码："));
}

// A 3 × 2 image of grey pixels a b c / d e f, turned by each orientation.
TEST(ImageOrientation, EightOrientations) {
    // Letters serve as samples so that a turned image can be read and compared as a string.
    const std::vector<std::uint8_t> abc_def = {'a', 'b', 'c', 'd', 'e', 'f'};
    // Orientations 5 to 8 swap the sides, so the width drops from 3 to 2. For 6, a clockwise
    // quarter turn, the first column read upwards becomes the first row: "da", then "eb", then
    // "fc". The values 0 and 9 lie outside the defined 1 to 8 and leave the image as it is.
    struct Case {
        unsigned orientation;
        std::uint32_t width;
        std::string rows;
    } cases[] = {{0, 3, "abcdef"}, {1, 3, "abcdef"}, {2, 3, "cbafed"}, {3, 3, "fedcba"}, {4, 3, "defabc"},
                 {5, 2, "adbecf"}, {6, 2, "daebfc"}, {7, 2, "fcebda"}, {8, 2, "cfbead"}, {9, 3, "abcdef"}};
    for (const Case& c : cases) {
        RasterImage image{3, 2, PixelLayout::grey, 8, abc_def};
        apply_orientation(image, c.orientation);
        EXPECT_EQ(image.width, c.width) << c.orientation;
        EXPECT_EQ(std::string(image.samples.begin(), image.samples.end()), c.rows) << c.orientation;
    }
    // Whole pixels move, 16-bit RGBA ones too.
    RasterImage wide{2, 1, PixelLayout::rgba, 16, {}};
    for (int i = 0; i < 16; ++i)
        wide.samples.push_back(static_cast<std::uint8_t>(i));
    // Mirroring swaps the two 8-byte pixels, bytes 0-7 and 8-15. The first byte is then 8 and the
    // last 7; a mirror that worked byte by byte would give 15 and 0.
    apply_orientation(wide, 2);
    EXPECT_EQ(wide.samples[0], 8);
    EXPECT_EQ(wide.samples[15], 7);
}

TEST(ImageOrientation, ExifBlocksInBothByteOrders) {
    for (bool little : {true, false}) {
        const std::string block = testing::exif_orientation_block(6, little);
        EXPECT_EQ(exif_orientation(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()), 6u);
        // The length is passed explicitly because the literal contains zero bytes, at which the
        // plain string constructor would stop.
        const std::string prefixed = std::string("Exif\0\0", 6) + block;
        EXPECT_EQ(exif_orientation(reinterpret_cast<const std::uint8_t*>(prefixed.data()), prefixed.size()),
                  6u);
        // The entry ends at byte 22: 8 bytes of header, 2 of entry count and 12 for the entry
        // itself. Any shorter length must answer 0, meaning no orientation, although the bytes
        // beyond it are still there in memory, so the reader has to go by the size it is given.
        for (std::size_t cut = 0; cut < 22; ++cut) // up to the end of the orientation entry
            EXPECT_EQ(exif_orientation(reinterpret_cast<const std::uint8_t*>(block.data()), cut), 0u) << cut;
    }
}

TEST(ImageOrientation, JpegWithQuarterTurnPlacesUpright) {
    // 400 × 300, left half red and right half blue, stored landscape with orientation 6.
    JpegSpec spec;
    spec.width = 400;
    spec.height = 300;
    for (std::uint32_t y = 0; y < 300; ++y)
        for (std::uint32_t x = 0; x < 400; ++x)
            spec.pixels.insert(spec.pixels.end(),
                               {std::uint8_t(x < 200 ? 255 : 0), 0, std::uint8_t(x < 200 ? 0 : 255)});
    spec.exif = testing::exif_orientation_block(6, false);
    auto asset = load(testing::jpeg_file(spec), "photo.jpg");
    ASSERT_TRUE(asset.ok()) << asset.error().message;
    EXPECT_EQ((*asset)["width"], 300);
    EXPECT_EQ((*asset)["height"], 400);
    RasterImage image = pixels_of(*asset);
    // Fatal on a mismatch, because the offsets below assume three samples a pixel.
    ASSERT_EQ(image.layout, PixelLayout::rgb);
    // Turned clockwise: the left half of the stored image is now the top half.
    const std::uint8_t* top = &image.samples[(10 * 300 + 150) * 3];
    // Rows 10 and 390 lie far from the colour boundary at row 200, where JPEG compression blurs
    // the edge. The row stride is the turned width, 300, not the stored 400.
    const std::uint8_t* bottom = &image.samples[(390 * 300 + 150) * 3];
    // The bounds are loose because JPEG is lossy and pure red does not come back as exactly 255,
    // 0, 0.
    EXPECT_GT(top[0], 200);
    EXPECT_LT(top[2], 60);
    EXPECT_GT(bottom[2], 200);
    EXPECT_LT(bottom[0], 60);
}

TEST(ImageFormat, JpegWithUnreadableOrientationImportsUnturned) {
    JpegSpec spec;
    spec.width = 4;
    spec.height = 2;
    spec.pixels = repeat({90, 90, 90}, 8);
    // Twelve bytes stop two bytes into the orientation entry. The value reads as absent, so the
    // width stays 4, where a quarter turn would have made it 2.
    spec.exif = testing::exif_orientation_block(6, true).substr(0, 12);
    auto asset = load(testing::jpeg_file(spec), "x.jpeg");
    ASSERT_TRUE(asset.ok());
    EXPECT_EQ((*asset)["width"], 4);
}

// A frame header that claims far more blocks than the data after it can code is refused before anything is
// allocated for the claimed size; plain images that code in few bytes still load.
TEST(ImageFormat, JpegWhoseDataEndsLongBeforeItsClaimedSize) {
    // Patches the claimed size as in the earlier test, but also accepts FF C2, the marker of a
    // progressive frame. The size fields sit at the same offsets in both kinds.
    auto claiming = [](JpegSpec spec, std::uint16_t width, std::uint16_t height) {
        std::string bytes = testing::jpeg_file(spec);
        std::size_t sof = bytes.find("\xff\xc0");
        if (sof == std::string::npos)
            sof = bytes.find("\xff\xc2");
        EXPECT_NE(sof, std::string::npos);
        if (sof == std::string::npos)
            return bytes;
        bytes[sof + 5] = static_cast<char>(height >> 8);
        bytes[sof + 6] = static_cast<char>(height & 0xff);
        bytes[sof + 7] = static_cast<char>(width >> 8);
        bytes[sof + 8] = static_cast<char>(width & 0xff);
        return bytes;
    };
    JpegSpec small;
    small.width = small.height = 16;
    small.pixels = repeat({10, 200, 30}, 256);
    JpegSpec small_progressive = small;
    small_progressive.progressive = true;
    for (const JpegSpec& spec : {small, small_progressive}) {
        // 9000 × 9000 is 81,000,000 pixels, below the pixel ceiling, so that check cannot answer
        // first and the refusal has to come from comparing the size with the data.
        const std::string lying = claiming(spec, 9000, 9000);
        const std::string got = failure(load(lying, "a.jpg"));
        EXPECT_NE(got.find("data ends before the image's claimed size (9000 x 9000)"), std::string::npos)
            << spec.progressive << ": " << got;
    }
    // The opposite risk: one flat colour codes its 64 × 64 = 4096 blocks in a few bits apiece, and
    // progressive files can cover runs of empty blocks with a single code. A stricter estimate of
    // the least possible data would reject such images.
    JpegSpec plain;
    plain.store = JpegStore::grey;
    plain.width = plain.height = 512;
    plain.pixels.assign(512 * 512, 128);
    JpegSpec plain_progressive = plain;
    plain_progressive.progressive = true;
    for (const JpegSpec& spec : {plain, plain_progressive}) {
        auto asset = load(testing::jpeg_file(spec), "plain.jpg");
        ASSERT_TRUE(asset.ok()) << spec.progressive << ": " << asset.error().message;
        EXPECT_EQ((*asset)["width"], 512);
    }
}

TEST(ImageProfiles, EmbeddedProfilesGiveRgba) {
    PngSpec rgb{2, 1, 2, 8, {255, 0, 0, 0, 0, 255}};
    rgb.icc = testing::srgb_profile();
    PngSpec rgb16{1, 1, 2, 16, {0xff, 0xff, 0, 0, 0, 0}};
    rgb16.icc = testing::srgb_profile();
    JpegSpec grey;
    grey.width = grey.height = 8;
    grey.store = JpegStore::grey;
    grey.pixels.assign(64, 128);
    grey.icc = testing::grey_profile();
    JpegSpec colour_with_grey_profile;
    colour_with_grey_profile.width = colour_with_grey_profile.height = 8;
    colour_with_grey_profile.pixels = repeat({255, 0, 0}, 64);
    colour_with_grey_profile.icc = testing::grey_profile();
    // The order matters, as cases[0] and cases[3] are loaded again by index after the loop.
    struct Case {
        const char* name;
        std::string bytes;
        const char* path;
    } cases[] = {{"sRGB PNG", testing::png_file(rgb), "a.png"},
                 {"16-bit PNG", testing::png_file(rgb16), "a.png"},
                 {"grey JPEG", testing::jpeg_file(grey), "a.jpg"},
                 {"colour JPEG with a grey profile", testing::jpeg_file(colour_with_grey_profile), "a.jpg"}};
    for (const Case& c : cases) {
        auto asset = load(c.bytes, c.path);
        ASSERT_TRUE(asset.ok()) << c.name << ": " << asset.error().message;
        RasterImage image = pixels_of(*asset);
        EXPECT_EQ(image.layout, PixelLayout::rgba) << c.name;
        // The result is 8 bits deep for the 16-bit source as well, unlike a 16-bit PNG without a
        // profile, which keeps its depth.
        EXPECT_EQ(image.bit_depth, 8u) << c.name;
        EXPECT_EQ(image.samples[3], 255) << c.name;
    }
    // sRGB in and out leaves pure red and blue exactly as they were, with an opaque alpha added to
    // each pixel.
    auto srgb = load(cases[0].bytes, "a.png");
    EXPECT_EQ(pixels_of(*srgb).samples, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
    // Made grey before the transform: the colour is gone.
    RasterImage greyed = pixels_of(*load(cases[3].bytes, "a.jpg"));
    // The source is pure red. Near equality of the three channels shows the colour was removed,
    // and the margin of 2 allows for rounding in the transform.
    EXPECT_NEAR(greyed.samples[0], greyed.samples[1], 2);
    EXPECT_NEAR(greyed.samples[1], greyed.samples[2], 2);
}

// Inks are given as amounts, 255 being full cover, and inverted for storage: full cyan {255, 0, 0,
// 0} is written as {0, 255, 255, 255}. The CMYK profile is attached by default, so a test of the
// plain conversion has to clear it.
JpegSpec cmyk_patch(JpegStore store, std::vector<std::uint8_t> inks) {
    JpegSpec spec;
    spec.width = spec.height = 16;
    spec.store = store;
    // Adobe's convention, which the encoder marks: inks stored inverted.
    for (std::uint8_t& ink : inks)
        ink = static_cast<std::uint8_t>(255 - ink);
    spec.pixels = repeat(inks, 256);
    spec.icc = testing::cmyk_profile();
    return spec;
}

TEST(ImageProfiles, CmykJpegThroughItsProfile) {
    for (JpegStore store : {JpegStore::cmyk, JpegStore::ycck}) {
        auto asset = load(testing::jpeg_file(cmyk_patch(store, {255, 0, 0, 0})), "cyan.jpg");
        ASSERT_TRUE(asset.ok()) << asset.error().message;
        RasterImage image = pixels_of(*asset);
        ASSERT_EQ(image.layout, PixelLayout::rgb);
        // Takes the pixel at row 8, column 8, the middle of the 16 × 16 patch. Cyan ink absorbs
        // red, so red must be low and green and blue high, with wide bounds since both the profile
        // and the compression shift the values.
        const std::uint8_t* p = &image.samples[(8 * 16 + 8) * 3];
        EXPECT_LT(p[0], 60) << int(p[0]);
        EXPECT_GT(p[1], 190) << int(p[1]);
        EXPECT_GT(p[2], 190) << int(p[2]);
    }
    // Without a profile the decoder's plain conversion serves.
    JpegSpec plain = cmyk_patch(JpegStore::cmyk, {0, 255, 0, 0});
    plain.icc.clear();
    auto magenta = load(testing::jpeg_file(plain), "m.jpg");
    ASSERT_TRUE(magenta.ok());
    RasterImage image = pixels_of(*magenta);
    EXPECT_GT(image.samples[0], 200);
    EXPECT_LT(image.samples[1], 60);
}

TEST(ImageProfiles, YcckPixelBecomesInkValues) {
    // Luma 255 with both chroma samples at the neutral 128 yields 255 for cyan, magenta and yellow
    // alike. The fourth sample is black stored inverted, so 255 becomes 0. The pixel is converted
    // in place.
    std::uint8_t pixel[4] = {255, 128, 128, 255};
    ycck_to_ink(pixel);
    EXPECT_EQ(std::vector<int>(pixel, pixel + 4), (std::vector<int>{255, 255, 255, 0}));
}

TEST(ImageProfiles, ProfileFailures) {
    JpegSpec rgb;
    rgb.width = rgb.height = 8;
    rgb.pixels = repeat({1, 2, 3}, 64);
    rgb.icc = testing::cmyk_profile();
    JpegSpec truncated = rgb;
    // An ICC header alone takes 128 bytes, so 60 bytes cannot hold even that.
    truncated.icc = testing::srgb_profile().substr(0, 60);
    TiffPage tiff_cmyk_profile{2, 1, 3, 8, 2, false, 0, testing::cmyk_profile(), {1, 2, 3, 4, 5, 6}};
    TiffPage tiff_lab_profile = tiff_cmyk_profile;
    tiff_lab_profile.icc = testing::lab_profile();
    // A PNG whose profile chunk is damaged (its check sum, then its compressed data): libpng drops such a
    // chunk with a warning, and the image would come out in the wrong colours.
    PngSpec png_rgb;
    png_rgb.width = png_rgb.height = 2;
    png_rgb.rows = repeat({1, 2, 3}, 4);
    png_rgb.icc = testing::srgb_profile();
    const std::string png_sound = testing::png_file(png_rgb);
    const std::size_t iccp = png_sound.find("iCCP");
    ASSERT_NE(iccp, std::string::npos);
    // A PNG chunk is a 4-byte length with the high byte first, a 4-byte type, the data and a
    // 4-byte check sum. Only the two low bytes of the length are read, which is enough while the
    // profile chunk stays below 65,536 bytes.
    const std::size_t iccp_size = (std::size_t{static_cast<unsigned char>(png_sound[iccp - 2])} << 8) |
                                  static_cast<unsigned char>(png_sound[iccp - 1]);
    std::string png_bad_sum = png_sound;
    // Type and data span 4 + iccp_size bytes from the name, so this is the first byte of the check
    // sum. XOR with a nonzero value is certain to change it.
    png_bad_sum[iccp + 4 + iccp_size] ^= 0x55;
    std::string png_bad_data = png_sound;
    // Six bytes before the end of the data lands just ahead of the 4-byte checksum that closes a
    // zlib stream, within the compressed profile itself.
    png_bad_data[iccp + 4 + iccp_size - 6] ^= 0x55;
    struct Case {
        const char* name;
        std::string bytes;
        const char* path;
        // Only the start is compared, so a reason added by the profile library after it may
        // differ.
        std::string expected; // prefix
    } cases[] = {
        {"RGB JPEG with a CMYK profile", testing::jpeg_file(rgb), "a.jpg",
         "E_ASSET: CMYK ICC 需要 CMYK 或 YCCK JPEG 像素"},
        {"truncated profile", testing::jpeg_file(truncated), "a.jpg", "E_ASSET: ICC 无效："},
        {"TIFF with a CMYK profile", testing::tiff_file({tiff_cmyk_profile}), "a.tif",
         "E_ASSET: ICC 色彩空间与解码像素不匹配"},
        {"Lab profile", testing::tiff_file({tiff_lab_profile}), "a.tif",
         "E_ASSET: ICC 色彩空间与解码像素不匹配"},
        {"PNG profile chunk with a wrong check sum", png_bad_sum, "a.png", "E_ASSET: ICC 无法读取：iCCP"},
        {"PNG profile chunk with damaged data", png_bad_data, "a.png", "E_ASSET: ICC 无法读取：iCCP"},
    };
    for (const Case& c : cases) {
        const std::string got = failure(load(c.bytes, c.path));
        EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
    }
}

TEST(ImageTiff, LayoutsAndPages) {
    TiffPage rgb{2, 2, 3, 8, kPhotometricRgb, false, 0, {}, repeat({10, 20, 30}, 4)};
    TiffPage grey{3, 1, 1, 8, kPhotometricGrey, false, 0, {}, {0, 128, 255}};
    TiffPage rgba{1, 1, 4, 8, kPhotometricRgb, true, 0, {}, {1, 2, 3, 4}};
    TiffPage deep{1, 1, 1, 16, kPhotometricGrey, false, 0, {}, {1, 2}};
    TiffPage turned = rgb;
    turned.width = 3;
    turned.height = 1;
    turned.pixels = repeat({9, 9, 9}, 3);
    // A quarter turn on a 3 × 1 strip, so applying it shows in the size alone: 1 × 3 afterwards.
    turned.orientation = 6;

    auto grey_asset = load(testing::tiff_file({grey}), "scan.TIF");
    ASSERT_TRUE(grey_asset.ok()) << grey_asset.error().message;
    RasterImage g = pixels_of(*grey_asset);
    EXPECT_EQ(g.layout, PixelLayout::grey);
    EXPECT_EQ(g.samples, (std::vector<std::uint8_t>{0, 128, 255}));
    auto rgb_asset = load(testing::tiff_file({rgb}), "a.tiff");
    ASSERT_TRUE(rgb_asset.ok());
    EXPECT_EQ(pixels_of(*rgb_asset).samples, repeat({10, 20, 30}, 4));
    auto turned_asset = load(testing::tiff_file({turned}), "a.tif");
    ASSERT_TRUE(turned_asset.ok());
    EXPECT_EQ((*turned_asset)["width"], 1);
    EXPECT_EQ((*turned_asset)["height"], 3);

    EXPECT_EQ(failure(load(testing::tiff_file({rgb, rgb}), "a.tif")), "E_TIFF: 首版只支持单页 TIFF");
    // Only one page is listed here; the flag passed to the fixture is what makes the file break
    // the single-page rule.
    EXPECT_EQ(failure(load(testing::tiff_file({rgb}, true), "a.tif")), "E_TIFF: 首版只支持单页 TIFF");
    // Refused for its fourth channel, and the next one for its 16-bit samples, under the same
    // message.
    EXPECT_EQ(failure(load(testing::tiff_file({rgba}), "a.tif")), "E_TIFF: 首版只支持 8 位灰度或 RGB TIFF");
    EXPECT_EQ(failure(load(testing::tiff_file({deep}), "a.tif")), "E_TIFF: 首版只支持 8 位灰度或 RGB TIFF");
    // The layout is judged before the page count.
    EXPECT_EQ(failure(load(testing::tiff_file({rgba, rgba}), "a.tif")),
              "E_TIFF: 首版只支持 8 位灰度或 RGB TIFF");
}

TEST(ImageTiff, SinglePageRuleReadsTheHeader) {
    const std::string one = testing::tiff_file({TiffPage{1, 1, 1, 8, kPhotometricGrey, false, 0, {}, {7}}});
    EXPECT_TRUE(tiff_has_single_page(one));
    // A classic TIFF header is 8 bytes, so 7 cannot hold the complete offset of the first page.
    EXPECT_FALSE(tiff_has_single_page(one.substr(0, 7)));
    std::string zero_offset = one;
    // Bytes 4 to 7 give the offset of the first page directory. Zero means there is none, and a
    // file without pages does not count as single-page.
    zero_offset.replace(4, 4, std::string(4, '\0'));
    EXPECT_FALSE(tiff_has_single_page(zero_offset));
    std::string not_classic = one;
    // Classic TIFF carries the number 42 here; 43 belongs to BigTIFF, whose offsets are wider and
    // would be misread.
    not_classic[2] = 43;
    EXPECT_FALSE(tiff_has_single_page(not_classic));
    // A complete little-endian header whose first page lies at 0x0000FFFF = 65,535, far past the
    // end of these 8 bytes. The offset must be checked against the size before it is followed.
    EXPECT_FALSE(tiff_has_single_page(std::string("II*\0\xff\xff\0\0", 8)));
}

TEST(ImageCrop, RoundsClipsAndKeepsTheLayout) {
    // 4 × 2 grey pixels 0..7.
    const std::string data =
        util::base64_encode(testing::png_file(PngSpec{4, 2, 0, 8, {0, 1, 2, 3, 4, 5, 6, 7}}));
    // Each sample equals its index, so the expected values name the pixels cut: row 0 holds 0 to 3
    // and row 1 holds 4 to 7. A negative x is raised to 0 without shortening the width: x -3 with
    // width 1 still yields column 0, although that span lies wholly outside the image.
    struct Case {
        PixelRect rect;
        std::vector<std::uint8_t> expected; // empty: less than one pixel
        std::uint32_t width;
    } cases[] = {
        {{0, 0, 4, 2}, {0, 1, 2, 3, 4, 5, 6, 7}, 4},
        {{0.5, 0, 1, 1}, {1}, 1},      // x 0.5 rounds to column 1
        {{0, 0, 0.4, 1}, {}, 0},       // width 0.4 rounds to 0
        {{0, 0, 0.5, 1}, {0}, 1},      // width 0.5 rounds to 1
        {{4, 0, 1, 1}, {}, 0},         // starts at the right edge
        {{3, 1, 5, 5}, {7}, 1},        // clipped at the right and bottom
        {{-3, 0, 1, 2}, {0, 4}, 1},    // negative x counts as 0
        {{NAN, 0, 1, 1}, {0}, 1},      // NaN x counts as 0
        {{0, 0, -2, 1}, {}, 0},        // negative width
        {{2.5, 0.5, 9e12, 1}, {7}, 1}, // 2.5 rounds to 3; a huge width saturates and clips
    };
    for (const Case& c : cases) {
        auto cut = crop_image_data(data, c.rect, "f.qui", kAt);
        // An empty list stands for a refusal, and the error is the same whether the size rounds to
        // nothing or the rectangle starts beyond the edge.
        if (c.expected.empty()) {
            ASSERT_FALSE(cut.ok());
            EXPECT_EQ(cut.error().code + ": " + cut.error().message, "E_IMAGE: 裁剪区域小于一个像素");
            continue;
        }
        ASSERT_TRUE(cut.ok()) << cut.error().message;
        EXPECT_EQ((*cut)["width"], c.width);
        EXPECT_EQ(pixels_of(*cut).samples, c.expected);
    }
    const std::string deep =
        util::base64_encode(testing::png_file(PngSpec{1, 2, 6, 16, std::vector<std::uint8_t>(16, 7)}));
    // Selects the lower of two 8-byte pixels. Layout and depth must come through as they were, not
    // reduced to 8 bits.
    auto cut = crop_image_data(deep, {0, 1, 1, 1}, "", Loc{});
    ASSERT_TRUE(cut.ok());
    RasterImage kept = pixels_of(*cut);
    EXPECT_EQ(kept.layout, PixelLayout::rgba);
    EXPECT_EQ(kept.bit_depth, 16u);
}

TEST(ImageCrop, DataThatIsNotAPng) {
    auto bad = crop_image_data("not base64!", {0, 0, 1, 1}, "f", kAt);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "无效图片数据");
    JpegSpec spec;
    spec.pixels = {1, 2, 3};
    // Valid base64 this time, but around a JPEG: the crop reads PNG data only and does not fall
    // back to another decoder.
    auto jpeg = crop_image_data(util::base64_encode(testing::jpeg_file(spec)), {0, 0, 1, 1}, "f", kAt);
    ASSERT_FALSE(jpeg.ok());
    EXPECT_EQ(jpeg.error().code, "E_ASSET");
    EXPECT_FALSE(jpeg.error().message.empty());
    EXPECT_EQ(jpeg.error().message.find("图片"), std::string::npos); // the decoder's text alone
}

TEST(PngEncoder, RoundTripsEveryLayoutAndRefusesBadBuffers) {
    for (PixelLayout layout :
         {PixelLayout::grey, PixelLayout::grey_alpha, PixelLayout::rgb, PixelLayout::rgba})
        for (unsigned depth : {8u, 16u}) {
            RasterImage image{3, 2, layout, depth, {}};
            // The largest buffer is 6 × 8 = 48 bytes, and because 37 is odd the values i * 37
            // modulo 256 do not repeat within it. Any two bytes exchanged by the encoder or
            // decoder would therefore show.
            for (std::size_t i = 0; i < 6 * image.bytes_per_pixel(); ++i)
                image.samples.push_back(static_cast<std::uint8_t>(i * 37));
            // The encoder appends to the string it is given, so what was already there must
            // survive. The six letters are skipped again before decoding.
            std::string png = "prefix";
            ASSERT_TRUE(encode_png(image, png).ok());
            EXPECT_TRUE(png.starts_with("prefix\x89PNG"));
            auto back = decode_png(std::string_view(png).substr(6));
            ASSERT_TRUE(back.ok());
            EXPECT_EQ(back->samples, image.samples);
            EXPECT_EQ(back->layout, layout);
        }
    std::string out = "kept";
    // A 2 × 2 RGB image needs 12 bytes and has 3. Encoding from it would read past the end of the
    // buffer, so the sizes must agree before any work starts.
    EXPECT_FALSE(encode_png(RasterImage{2, 2, PixelLayout::rgb, 8, {1, 2, 3}}, out).ok());
    EXPECT_FALSE(encode_png(RasterImage{0, 2, PixelLayout::rgb, 8, {}}, out).ok());
    // After a refusal the output string is as it was before, without a partial PNG at its end.
    EXPECT_EQ(out, "kept");
}

// Rows equal to the row above (a magnified picture: each row repeated, rows of zeros among them, at both
// depths) come back as they were.
TEST(PngEncoder, RepeatedRowsRoundTrip) {
    for (unsigned depth : {8u, 16u}) {
        RasterImage image{5, 9, PixelLayout::rgb, depth, {}};
        // 15 bytes at 8 bits and 30 at 16. The nine rows form three groups of three, so rows 1, 2,
        // 4, 5, 7 and 8 equal the row above, and rows 3 and 6 do not.
        const std::size_t row = 5 * image.bytes_per_pixel();
        for (std::uint32_t y = 0; y < image.height; ++y)
            for (std::size_t i = 0; i < row; ++i)
                // Rows 0-2 zeros, 3-5 one pattern, 6-8 another that starts with a zero.
                image.samples.push_back(
                    y < 3 ? 0 : static_cast<std::uint8_t>(i == 0 && y >= 6 ? 0 : i * 29 + y / 3));
        std::string png;
        ASSERT_TRUE(encode_png(image, png).ok()) << depth;
        auto back = decode_png(png);
        ASSERT_TRUE(back.ok()) << depth;
        EXPECT_EQ(back->samples, image.samples) << depth;
    }
}

// Every fixture cut short and with bytes flipped loads or fails with one clean line.
TEST(ImageRobustness, TruncatedAndCorruptFilesFailCleanly) {
    JpegSpec progressive;
    progressive.width = 40;
    progressive.height = 30;
    progressive.pixels = repeat({200, 100, 50}, 1200);
    progressive.exif = testing::exif_orientation_block(3, true);
    progressive.icc = testing::srgb_profile();
    progressive.progressive = true;
    PngSpec palette{3, 2, 3, 8, {0, 1, 0, 1, 0, 1}, {255, 0, 0, 0, 0, 255}, {128, 255}};
    palette.exif = testing::exif_orientation_block(8, false);
    PngSpec profiled{2, 2, 2, 8, repeat({1, 2, 3}, 4)};
    profiled.icc = testing::srgb_profile();
    struct Fixture {
        std::string bytes;
        const char* path;
    } fixtures[] = {
        {testing::png_file(palette), "a.png"},
        {testing::png_file(profiled), "a.png"},
        {testing::png_file(PngSpec{4, 3, 6, 16, std::vector<std::uint8_t>(96, 77)}), "a.png"},
        {testing::jpeg_file(progressive), "a.jpg"},
        {testing::jpeg_file(cmyk_patch(JpegStore::ycck, {0, 0, 255, 0})), "a.jpg"},
        {testing::tiff_file({TiffPage{5, 4, 3, 8, kPhotometricRgb, false, 6, testing::srgb_profile(),
                                      repeat({1, 2, 3}, 20)}}),
         "a.tif"},
        {R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><defs><linearGradient id="g"><stop offset="0" stop-color="red"/></linearGradient></defs><rect width="5" height="5" fill="url('#g')"/><use href="#g"/></svg>)svg",
         "a.svg"},
    };
    // The fixed seed makes this generator give the same sequence on each run, so a failing variant
    // can be reproduced. Adding or reordering fixtures changes the damage done to those after
    // them.
    std::mt19937 random(20);
    for (const Fixture& f : fixtures) {
        // The undamaged file has to load first; otherwise its variants would all fail early and
        // reach little of the code.
        ASSERT_TRUE(load(f.bytes, f.path).ok()) << f.path;
        std::vector<std::string> variants;
        // Cuts at 1/21 up to 20/21 of the length, so the complete file is not among them.
        for (int i = 1; i <= 20; ++i)
            variants.push_back(f.bytes.substr(0, f.bytes.size() * i / 21));
        for (int i = 0; i < 40; ++i) {
            std::string flipped = f.bytes;
            // One to four changes a variant, by i modulo 4. The XOR value lies between 1 and 255,
            // so a single change does alter its byte.
            for (int k = 0; k < 1 + i % 4; ++k)
                flipped[random() % flipped.size()] ^= static_cast<char>(1 + random() % 255);
            variants.push_back(std::move(flipped));
        }
        for (const std::string& bytes : variants) {
            // The implication runs one way: whatever the quick check accepts, the decoder must
            // accept too, since such data may be kept without being rewritten. The check may still
            // turn down files the decoder can read. Variants of the other formats go through it as
            // well.
            if (png_data_is_sound(bytes)) {
                EXPECT_TRUE(decode_png(bytes).ok()) << "the quick check passed a file the decoder refuses";
            }
            auto r = load(bytes, f.path);
            // Damage may fall where it does no harm to decoding, so loading is an acceptable
            // outcome.
            if (r.ok())
                continue;
            const std::string& code = r.error().code;
            // No memory limit is set in this test, and E_LIMIT is not on the list, so a damaged
            // size field that led to a memory error would fail here.
            EXPECT_TRUE(code == "E_ASSET" || code == "E_TIFF" || code == "E_SVG") << code;
            EXPECT_EQ(r.error().message.find('\n'), std::string::npos) << r.error().message;
        }
    }
}

} // namespace
} // namespace quivane::core
