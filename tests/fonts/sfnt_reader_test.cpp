#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fonts/font_context.hpp"
#include "core/fonts/font_database.hpp"
#include "core/fonts/font_files.hpp"
#include "core/fonts/loaded_face.hpp"
#include "core/fonts/sfnt_reader.hpp"
#include "core/fonts/shaping.hpp"
#include "fonts/font_fixtures.hpp"

namespace quivane::core {
namespace {

using test::read_font_fixture;

TEST(FontChecksum, SumsWholeBigEndianWordsOnly) {
    EXPECT_EQ(sum_font_table_checksum(std::string("\0\0\0\1\0\0\0\2\5", 9)), 3u);
    EXPECT_EQ(sum_font_table_checksum(""), 0u);
    EXPECT_EQ(sum_font_table_checksum(std::string("\xff\xff\xff\xff\0\0\0\2", 8)), 1u); // wraps modulo 2^32
}

TEST(FontFaceKey, Fnv1a64) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(font_face_key(""), "QuiVane_cbf29ce484222325");
    EXPECT_EQ(font_face_key("a"), "QuiVane_af63dc4c8601ec8c");
}

// The generic family of a face for SVG viewers that cannot load it: a fixed pitch first, then the words of
// the family name, then the PANOSE class (DejaVu Sans: Latin text, serif style 11, normal sans).
TEST(GenericFamily, FromThePitchTheNameAndThePanoseClass) {
    const std::string sans = read_font_fixture("DejaVuSans.ttf");
    const std::size_t os2 = test::table_offset(sans, "OS/2"), post = test::table_offset(sans, "post");
    ASSERT_GT(os2, 0u);
    ASSERT_GT(post, 0u);
    struct Case {
        const char* family;
        int family_type, serif_style, proportion; // PANOSE bytes 0, 1 and 3; -1: as the fixture has them
        bool fixed_pitch;
        std::string_view generic;
    } cases[] = {
        {"DejaVu Sans", -1, -1, -1, false, "sans-serif"},
        {"Noto Serif", -1, -1, -1, false, "serif"},
        {"Liberation Mono", -1, -1, -1, false, "monospace"},
        {"Microsoft Sans Serif", -1, -1, -1, false, "sans-serif"},
        {"Nimbus Roman", -1, -1, -1, false, "sans-serif"},
        {"Nimbus Roman", 2, 6, -1, false, "serif"},
        {"Nimbus Roman", 2, 6, 9, false, "monospace"},
        {"Nimbus Roman", 2, 1, -1, false, ""},
        {"Zapf Chancery", 3, -1, -1, false, "cursive"},
        {"Ornaments", 4, -1, -1, false, "fantasy"},
        {"Ornaments", 0, -1, -1, false, ""},
        {"Nimbus Roman", -1, -1, -1, true, "monospace"},
    };
    for (const Case& c : cases) {
        std::string bytes = sans;
        if (c.family_type >= 0)
            bytes[os2 + 32] = static_cast<char>(c.family_type);
        if (c.serif_style >= 0)
            bytes[os2 + 33] = static_cast<char>(c.serif_style);
        if (c.proportion >= 0)
            bytes[os2 + 35] = static_cast<char>(c.proportion);
        test::put_u16(bytes, post + 12, c.fixed_pitch ? 1 : 0);
        test::put_u16(bytes, post + 14, 0);
        auto face = parse_font_face(bytes, 0);
        ASSERT_TRUE(face);
        EXPECT_EQ(read_generic_family(*face, c.family), c.generic)
            << c.family << " " << c.family_type << " " << c.serif_style << " " << c.proportion;
    }
}

TEST(ExtractCollectionFace, CutsEachFaceIntoAChecksummedAlignedFile) {
    const std::string collection = read_font_fixture("two-faces.ttc");
    struct Case {
        std::uint32_t index;
        const char* postscript;
        std::uint16_t weight;
    } cases[] = {{0, "QuiVaneTwo-Regular", 400}, {1, "QuiVaneTwo-Bold", 700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        auto cut = extract_collection_face(collection, c.index);
        ASSERT_TRUE(cut);
        EXPECT_EQ(sum_font_table_checksum(*cut), 0xB1B0AFBAu);
        auto face = parse_font_face(*cut, 0);
        ASSERT_TRUE(face);
        EXPECT_EQ(read_face_info(*face).postscript_name, c.postscript);
        EXPECT_EQ(read_face_info(*face).weight, c.weight);
        auto source = SfntFace::open(collection, c.index);
        const std::uint16_t count = *read_u16(*cut, 4);
        EXPECT_EQ(count, *read_u16(collection, *read_u32(collection, 12 + 4 * c.index) + 4));
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t record = 12 + 16 * k;
            const std::string tag = cut->substr(record, 4);
            SCOPED_TRACE(tag);
            EXPECT_EQ(*read_u32(*cut, record + 8) % 4, 0u);
            auto table = face->table(tag);
            ASSERT_TRUE(table);
            if (tag != "head") { // only checkSumAdjustment differs
                EXPECT_EQ(*table, *source->table(tag));
            }
        }
    }
    EXPECT_FALSE(extract_collection_face(collection, 2));
}

TEST(ExtractCollectionFace, PlainFilesAndBrokenDirectories) {
    const std::string plain = read_font_fixture("restricted.ttf");
    EXPECT_EQ(extract_collection_face(plain, 0), plain);
    EXPECT_FALSE(extract_collection_face(plain, 1));
    EXPECT_FALSE(extract_collection_face("not a font", 0));

    std::string collection = read_font_fixture("two-faces.ttc");
    const std::uint32_t directory = *read_u32(collection, 16);
    test::put_u16(collection, directory + 4, 0xFFFF); // face 1 claims more tables than the file holds
    EXPECT_FALSE(extract_collection_face(collection, 1));
    EXPECT_TRUE(extract_collection_face(collection, 0));

    // A table record that points far past the end: the 32-bit sum of offset and length would wrap.
    std::string wrapping = read_font_fixture("two-faces.ttc");
    const std::uint32_t first = *read_u32(wrapping, 12);
    for (int i = 0; i < 4; ++i) {
        wrapping[first + 12 + 8 + i] = char(0xFF);
        wrapping[first + 12 + 12 + i] = i == 3 ? char(0x20) : char(0);
    }
    EXPECT_FALSE(extract_collection_face(wrapping, 0));
}

// A collection whose header lists `count` faces, all the same plain font.
std::string collection_of_copies(const std::string& plain, std::uint32_t count) {
    const std::uint32_t shift = 12 + 4 * count;
    std::string font = plain;
    for (std::size_t k = 0; k < *read_u16(plain, 4); ++k) {
        const std::size_t at = 12 + 16 * k + 8;
        const std::uint32_t offset = *read_u32(plain, at) + shift;
        for (int i = 0; i < 4; ++i)
            font[at + i] = char(offset >> (24 - 8 * i));
    }
    std::string out = "ttcf";
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += char(v >> (24 - 8 * i));
    };
    u32(0x00010000);
    u32(count);
    for (std::uint32_t i = 0; i < count; ++i)
        u32(shift);
    return out + font;
}

TEST(SfntReader, CollectionsAreBounded) {
    const std::string plain = read_font_fixture("short-os2.ttf");
    auto few = std::make_shared<const std::string>(collection_of_copies(plain, 3));
    EXPECT_EQ(read_font_faces(few).size(), 3u);
    EXPECT_EQ(sum_font_table_checksum(*extract_collection_face(*few, 2)), 0xB1B0AFBAu);
    auto many = std::make_shared<const std::string>(collection_of_copies(plain, 5000));
    EXPECT_EQ(font_face_count(*many), kMaxCollectionFaces);
    EXPECT_EQ(read_font_faces(many).size(), kMaxCollectionFaces);
    // A header that claims more faces than offsets fit in the file.
    std::string claims = few->substr(0, 12 + 4 * 3);
    claims[11] = char(200);
    EXPECT_EQ(font_face_count(claims), 3u);
}

TEST(SfntReader, FaceInfoOfTheFixtures) {
    struct Case {
        const char* file;
        std::uint32_t index;
        const char* family;
        const char* postscript;
        std::uint16_t weight;
        FontStyle style;
        std::uint16_t item_weight;
        bool item_italic;
    } cases[] = {
        {"DejaVuSans.ttf", 0, "DejaVu Sans", "DejaVuSans", 400, FontStyle::Normal, 400, false},
        {"no-os2-italic.ttf", 0, "QuiVane No OS2", "QuiVaneNoOS2", 400, FontStyle::Italic, 400, true},
        {"short-os2.ttf", 0, "QuiVane Short OS2", "QuiVaneShortOS2", 400, FontStyle::Normal, 0, false},
        {"two-faces.ttc", 1, "QuiVane Two", "QuiVaneTwo-Bold", 700, FontStyle::Normal, 700, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = read_font_fixture(c.file);
        auto face = parse_font_face(bytes, c.index);
        ASSERT_TRUE(face);
        SfntFaceInfo info = read_face_info(*face);
        ASSERT_FALSE(info.family_names.empty());
        EXPECT_EQ(info.family_names.front().name, c.family);
        EXPECT_EQ(info.family_names.front().language, "en-US");
        EXPECT_EQ(info.postscript_name, c.postscript);
        EXPECT_EQ(info.weight, c.weight);
        EXPECT_EQ(info.style, c.style);
        EXPECT_EQ(info.stretch, kNormalStretch);
        FaceWeightItalic item = read_face_weight_italic(*face);
        EXPECT_EQ(item.weight, c.item_weight);
        EXPECT_EQ(item.italic, c.item_italic);
    }
}

TEST(SfntReader, MetricsFollowHheaUnlessTypographicMetricsAreAsked) {
    std::string bytes = read_font_fixture("DejaVuSans.ttf");
    auto face = parse_font_face(bytes, 0);
    ASSERT_TRUE(face);
    FaceMetrics metrics = read_face_metrics(*face);
    EXPECT_EQ(metrics.units_per_em, 2048);
    EXPECT_EQ(metrics.ascender, 1901);
    EXPECT_EQ(metrics.descender, -483);

    const std::size_t os2 = test::table_offset(bytes, "OS/2");
    test::put_u16(bytes, os2 + 62, 0x0080 | *read_u16(bytes, os2 + 62)); // USE_TYPO_METRICS
    metrics = read_face_metrics(*parse_font_face(bytes, 0));
    EXPECT_EQ(metrics.ascender, 1556);
    EXPECT_EQ(metrics.descender, -492);

    bytes = read_font_fixture("DejaVuSans.ttf");
    const std::size_t hhea = test::table_offset(bytes, "hhea");
    test::put_u16(bytes, hhea + 4, 0); // no hhea ascender: the typographic one
    metrics = read_face_metrics(*parse_font_face(bytes, 0));
    EXPECT_EQ(metrics.ascender, 1556);
    test::put_u16(bytes, os2 + 68, 0); // nor a typographic one: the Windows one
    metrics = read_face_metrics(*parse_font_face(bytes, 0));
    EXPECT_EQ(metrics.ascender, 1901);
}

TEST(FontEmbedding, RefusalsInOrderAndCoverage) {
    struct Case {
        const char* file;
        std::optional<std::string> refusal;
    } cases[] = {
        {"DejaVuSans.ttf", std::nullopt},          {"restricted.ttf", "禁止嵌入"},
        {"no-subset.ttf", "禁止子集嵌入"}, // 0x0100 is tested before 0x0200
        {"variable.ttf", "尚不支持变量字体嵌入"},  {"no-os2-italic.ttf", std::nullopt},
        {"short-os2.ttf", "文件已损坏，无法嵌入"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EmbeddingCheck check = check_font_embedding(read_font_fixture(c.file), 0, "Hi");
        EXPECT_EQ(check.refusal, c.refusal);
        EXPECT_TRUE(check.covered);
    }
    const std::string subset = read_font_fixture("short-os2.ttf");
    EXPECT_FALSE(check_font_embedding(subset, 0, "Hx").covered); // the subset has no x
    EXPECT_TRUE(check_font_embedding(subset, 0, " \t\u3000\u200d\ufe0f").covered);
    EXPECT_TRUE(check_font_embedding(subset, 0, "").covered);
    EXPECT_FALSE(check_font_embedding("nothing", 0, "").covered);
    EXPECT_FALSE(check_font_embedding("nothing", 0, "").refusal);

    // fsType 0x0200 alone.
    std::string bitmap = read_font_fixture("DejaVuSans.ttf");
    test::put_u16(bitmap, test::table_offset(bitmap, "OS/2") + 8, 0x0200);
    EXPECT_EQ(check_font_embedding(bitmap, 0, "Hi").refusal, "仅允许位图嵌入");
}

// Every fixture cut short at 20 lengths and with a scrambled byte run: reading, checking, cutting out,
// registering, resolving and shaping never read out of bounds, and each either works or gives a warning.
TEST(SfntReader, TruncatedAndDamagedFilesAreHandled) {
    for (const char* name : {"DejaVuSans.ttf", "restricted.ttf", "no-os2-italic.ttf", "short-os2.ttf",
                             "variable.ttf", "two-faces.ttc"}) {
        const std::string whole = read_font_fixture(name);
        std::vector<std::string> inputs;
        for (int i = 0; i < 20; ++i) {
            // Small lengths (inside the directories) first, then spread over the file.
            std::size_t length = i < 8 ? std::size_t(i) * 37 : whole.size() * (i - 7) / 13;
            inputs.push_back(whole.substr(0, std::min(length, whole.size() - 1)));
        }
        std::string scrambled = whole;
        for (std::size_t k = 12; k < std::min<std::size_t>(scrambled.size(), 400); k += 7)
            scrambled[k] = char(scrambled[k] * 31 + 7);
        inputs.push_back(scrambled);
        for (const std::string& bytes : inputs) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(bytes.size()));
            for (std::uint32_t index = 0; index < 2; ++index) {
                if (auto face = parse_font_face(bytes, index)) {
                    (void)read_face_info(*face);
                    (void)read_face_metrics(*face);
                    (void)read_face_weight_italic(*face);
                }
                (void)extract_collection_face(bytes, index);
                (void)check_font_embedding(bytes, index, "HiAV");
            }
            FontRecord record = make_font_record(bytes);
            ShapedRun run = shape_text_run(record, "HiAV", 10);
            EXPECT_GE(run.width, 0);

            FontContext ctx(false);
            register_font_bytes(ctx, "/doc/f.ttf", bytes);
            std::vector<Diagnostic> warnings;
            (void)resolve_font(ctx, "f.ttf", 400, false, "Hi", "/doc/a.qui", Loc{1, 1, 0}, warnings);
            if (ctx.loaded_files.at("/doc/f.ttf").empty()) {
                ASSERT_EQ(warnings.size(), 1u);
                EXPECT_EQ(warnings[0].message, "字体 f.ttf 不可用");
            }
        }
    }
}

} // namespace
} // namespace quivane::core
