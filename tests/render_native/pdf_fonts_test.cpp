#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/draw/pdf_fonts.hpp"
#include "render/draw/text_libraries.hpp"
#include "tests/render_native/font_fixture.hpp"

using namespace quivane;

namespace {

std::uint32_t font_number(std::string_view bytes, std::size_t at, std::size_t length) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < length && at + k < bytes.size(); ++k)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
    return v;
}

// The table `tag` of a one-face font file, empty when it has none.
std::string_view font_table(std::string_view font, std::string_view tag) {
    const std::uint32_t count = font_number(font, 4, 2);
    for (std::uint32_t i = 0; i < count; ++i)
        if (font.substr(12 + 16 * i, 4) == tag) {
            const std::uint32_t offset = font_number(font, 12 + 16 * i + 8, 4);
            const std::uint32_t length = font_number(font, 12 + 16 * i + 12, 4);
            return offset + length <= font.size() ? font.substr(offset, length) : std::string_view();
        }
    return {};
}

// The outline data of `glyph` (its "glyf" entry): empty for a glyph left empty.
std::string_view glyph_outline(std::string_view font, std::uint32_t glyph) {
    const bool long_offsets = font_number(font_table(font, "head"), 50, 2) == 1;
    std::string_view loca = font_table(font, "loca"), glyf = font_table(font, "glyf");
    auto at = [&](std::uint32_t k) {
        return long_offsets ? font_number(loca, 4 * k, 4) : 2 * font_number(loca, 2 * k, 2);
    };
    const std::uint32_t begin = at(glyph), end = at(glyph + 1);
    return end > begin && end <= glyf.size() ? glyf.substr(begin, end - begin) : std::string_view();
}

// The head of a glyph's outline (its number of contours and its bounds), or empty for an empty glyph: the
// subsetter may pad the rest.
std::string_view outline_head(std::string_view font, std::uint32_t glyph) {
    return glyph_outline(font, glyph).substr(0, 10);
}

struct ShapedWord {
    unsigned glyph_count = 0;
    std::vector<std::uint32_t> glyphs;  // of `text`, with the face's default features
    std::uint32_t nominal_a_umlaut = 0; // Ä
    std::uint32_t nominal_a = 0;        // A
    std::uint32_t nominal_b = 0;        // B
};

ShapedWord shape_word(std::string_view font, const std::string& text) {
    const render::HarfBuzz* hb = render::harfbuzz();
    ShapedWord out;
    hb_blob_t* blob = hb->hb_blob_create(font.data(), static_cast<unsigned>(font.size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb->hb_face_create(blob, 0);
    hb_font_t* shaper = hb->hb_font_create(face);
    out.glyph_count = hb->hb_face_get_glyph_count(face);
    hb->hb_font_get_nominal_glyph(shaper, U'\u00C4', &out.nominal_a_umlaut);
    hb->hb_font_get_nominal_glyph(shaper, U'A', &out.nominal_a);
    hb->hb_font_get_nominal_glyph(shaper, U'B', &out.nominal_b);
    hb_buffer_t* buffer = hb->hb_buffer_create();
    hb->hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0,
                           static_cast<int>(text.size()));
    hb->hb_buffer_guess_segment_properties(buffer);
    hb->hb_shape(shaper, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb->hb_buffer_get_glyph_infos(buffer, &count);
    for (unsigned i = 0; i < count; ++i)
        out.glyphs.push_back(info[i].codepoint);
    hb->hb_buffer_destroy(buffer);
    hb->hb_font_destroy(shaper);
    hb->hb_face_destroy(face);
    hb->hb_blob_destroy(blob);
    return out;
}

} // namespace

// The face that the PDF writer draws from holds the page's glyphs under their own indices, the components of
// its composite glyphs and what its characters shape into (a ligature), and no other glyph's outline; a
// face that the subsetter refuses is refused whatever the page draws of it.
TEST(PdfFonts, RebuiltFaceKeepsThePagesGlyphsUnderTheirIndices) {
    if (!render::harfbuzz() || !render::harfbuzz_subset())
        GTEST_SKIP() << "HarfBuzz's subsetter is not installed";
    const std::string bytes = fixtures::read_font_fixture("DejaVuSans.ttf");
    ASSERT_FALSE(bytes.empty());
    const ShapedWord source = shape_word(bytes, "office");
    ASSERT_NE(source.nominal_a_umlaut, 0u);
    // The fixture's Ä is a composite of A and its dieresis, and "ffi" is one glyph of its ligatures.
    const std::string_view umlaut = glyph_outline(bytes, source.nominal_a_umlaut);
    ASSERT_GE(umlaut.size(), 2u);
    ASSERT_LT(static_cast<std::int16_t>(font_number(umlaut, 0, 2)), 0);
    ASSERT_EQ(source.glyphs.size(), 4u);

    render::FaceUse use;
    use.glyphs = {source.nominal_a_umlaut, source.nominal_a_umlaut};
    for (char c : std::string("office"))
        use.characters.push_back(static_cast<char32_t>(c));
    std::optional<std::string> whole = render::rebuild_face_for_writer(bytes, 0);
    std::optional<std::string> part = render::rebuild_face_for_writer(bytes, 0, &use);
    ASSERT_TRUE(whole && part);
    EXPECT_LT(part->size() * 4, whole->size());

    const ShapedWord rebuilt = shape_word(*part, "office");
    EXPECT_EQ(rebuilt.glyphs, source.glyphs);
    for (std::uint32_t glyph : source.glyphs)
        EXPECT_EQ(outline_head(*part, glyph), outline_head(bytes, glyph)) << "glyph " << glyph;
    EXPECT_EQ(outline_head(*part, source.nominal_a_umlaut), umlaut.substr(0, 10));
    EXPECT_EQ(outline_head(*part, source.nominal_a), outline_head(bytes, source.nominal_a))
        << "a component of Ä";
    EXPECT_FALSE(outline_head(*part, source.nominal_a).empty());
    if (source.nominal_b < rebuilt.glyph_count)
        EXPECT_TRUE(glyph_outline(*part, source.nominal_b).empty()) << "B, which the page does not draw";

    // A page whose runs all carry their glyphs shapes nothing while drawing: the face keeps those glyphs
    // (and the components of composites) but neither what the substitutions make of its characters nor
    // the layout tables.
    use.laid_out = true;
    std::optional<std::string> laid = render::rebuild_face_for_writer(bytes, 0, &use);
    ASSERT_TRUE(laid);
    EXPECT_LT(laid->size(), part->size());
    EXPECT_EQ(outline_head(*laid, source.nominal_a_umlaut), umlaut.substr(0, 10));
    EXPECT_FALSE(outline_head(*laid, source.nominal_a).empty()) << "a component of Ä";
    for (std::string_view table : {"GSUB", "GPOS", "GDEF"})
        EXPECT_TRUE(font_table(*laid, table).empty()) << table;
    EXPECT_FALSE(font_table(*part, "GSUB").empty());
    EXPECT_EQ(outline_head(*laid, source.glyphs[0]), outline_head(bytes, source.glyphs[0])) << "o";
    EXPECT_TRUE(glyph_outline(*laid, source.glyphs[1]).empty()) << "the ligature of ffi";
    use.laid_out = false;

    const std::string damaged = fixtures::read_font_fixture("damaged-name.ttf");
    ASSERT_FALSE(damaged.empty());
    EXPECT_FALSE(render::rebuild_face_for_writer(damaged, 0));
    EXPECT_FALSE(render::rebuild_face_for_writer(damaged, 0, &use));
}
