// What a reduced face keeps for the viewers that shape its text again: the characters they may look up
// in place of those given (mirrored brackets, compositions and decompositions, Thai and Lao AM split), read
// back from the reduced face's own character map.

#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/fonts/font_subset.hpp"
#include "core/fonts/loaded_face.hpp"
#include "core/util/utf8.hpp"
#include "tests/fonts/font_fixtures.hpp"

namespace quivane::test {
namespace {

std::set<char32_t> characters_of(std::string_view text) {
    std::set<char32_t> out;
    for (std::size_t at = 0; at < text.size();)
        out.insert(util::decode_utf8(text, at));
    return out;
}

// Whether the face's character map gives `c` a glyph.
bool maps(const core::FaceCheck& check, char32_t c) {
    for (const auto& [first, last] : check.coverage)
        if (c >= first && c <= last)
            return true;
    return false;
}

TEST(FontSubset, KeepsWhatViewersSubstituteForTheText) {
    const std::string dejavu = read_font_fixture("DejaVuSans.ttf");
    struct Case {
        const char* text;
        std::u32string kept;    // mapped by the reduced face
        std::u32string dropped; // mapped by the whole face, not needed by the text
    };
    const Case cases[] = {
        // Right-to-left text shows each bracket as its mirror image, the glyph of the other one.
        {"\u05e9\u05dc\u05d5\u05dd (\u05d0 [\u05d1 <\u05d2 \u00ab", U")]>\u00bb", U"}"},
        {"\u0633\u0644\u0627\u0645 (\u0628", U")", U"]"},
        // A base and its marks are composed one mark at a time into the letters the face has.
        {"o\u0302\u0301", U"\u00f4\u1ed1", U"\u00f6"},
        // A precomposed letter is split into its parts, to every level.
        {"\u1ed1", U"o\u0302\u0301\u00f4", U"\u00f6"},
        {"\u00c5", U"A\u030a", U"\u00e5"},
    };
    for (const Case& c : cases) {
        const std::set<char32_t> wanted = characters_of(c.text);
        const std::optional<std::string> reduced =
            core::subset_face(dejavu, 0, core::FaceSubsetRequest{wanted, {}});
        ASSERT_TRUE(reduced) << c.text;
        EXPECT_LT(reduced->size(), dejavu.size() / 4) << c.text;
        const core::FaceCheck check = core::make_face_check(*reduced, 0);
        ASSERT_TRUE(check.parsed) << c.text;
        for (char32_t k : wanted)
            EXPECT_TRUE(k == U' ' || maps(check, k)) << c.text << " U+" << std::hex << unsigned(k);
        for (char32_t k : c.kept)
            EXPECT_TRUE(maps(check, k)) << c.text << " U+" << std::hex << unsigned(k);
        for (char32_t k : c.dropped)
            EXPECT_FALSE(maps(check, k)) << c.text << " U+" << std::hex << unsigned(k);
    }
}

// The substitutes themselves, for scripts the fixture face lacks: Thai and Lao AM are split as their
// shaping splits them, and a Hangul syllable into its jamo only for a face that lacks the syllable.
TEST(FontSubset, ReaderSubstitutesOfScriptsWithSpecialSplits) {
    struct Case {
        const char* text;
        bool face_has_syllables;
        std::u32string kept;
        std::u32string not_kept;
    };
    const Case cases[] = {
        {"\u0e19\u0e49\u0e33", true, U"\u0e4d\u0e32", U""},
        {"\u0e84\u0eb3", true, U"\u0ecd\u0eb2", U""},
        {"\ud55c", false, U"\u1112\u1161\u11ab\ud558", U""},
        {"\ud55c", true, U"", U"\u1112\u1161\u11ab"},
        {"\u09cb", true, U"\u09c7\u09be", U""},
        {"\u0915\u093c", true, U"", U"\u0958"}, // a composition exclusion is never composed
        {"(abc)", true, U"", U"[]<>"},
    };
    for (const Case& c : cases) {
        std::set<char32_t> characters = characters_of(c.text);
        core::add_reader_substitutes(characters, [&](char32_t) { return c.face_has_syllables; });
        for (char32_t k : characters_of(c.text))
            EXPECT_TRUE(characters.contains(k)) << c.text;
        for (char32_t k : c.kept)
            EXPECT_TRUE(characters.contains(k)) << c.text << " U+" << std::hex << unsigned(k);
        for (char32_t k : c.not_kept)
            EXPECT_FALSE(characters.contains(k)) << c.text << " U+" << std::hex << unsigned(k);
    }
}

} // namespace
} // namespace quivane::test
