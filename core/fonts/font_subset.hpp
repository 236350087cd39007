#pragma once
// A face reduced to the glyphs that a document draws, for the font-face rules of an SVG file: a viewer
// shapes the file's text itself, so the reduced face keeps the character map of the characters given, the
// glyphs that layout chose for them and every glyph that the face's substitutions reach from those, with
// every layout feature, metric and hinting table, and so draws that text as the whole face does. Its
// character map also keeps what a viewer may put in the place of those characters as it shapes them:
// see `add_reader_substitutes`.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quivane::core {

struct FaceSubsetRequest {
    std::set<char32_t> characters;
    std::set<std::uint32_t> glyphs;
};

// Adds to `characters` every character that a viewer may look up in a face in their place while it
// shapes text made of them: the mirrored form of each bidi-mirrored character (drawn in right-to-left
// runs), the canonical decompositions of each character, to every level, and the canonical compositions
// of the characters and those parts (a viewer composes a base and its marks into the precomposed letter
// the face has, one mark at a time, and splits a letter the face lacks, or one a script's shaping splits,
// as Thai and Lao AM are split into NIKHAHIT and AA). A Hangul syllable is split into its jamo only when
// `face_maps` says the face lacks it: a viewer never splits one the face has.
void add_reader_substitutes(std::set<char32_t>& characters, const std::function<bool(char32_t)>& face_maps);

// Face `index` of `bytes` reduced to what `request` names, as a one-face font file; none when HarfBuzz
// refuses the face (the caller then embeds it whole). The same input gives the same bytes.
std::optional<std::string> subset_face(std::string_view bytes, std::uint32_t index,
                                       const FaceSubsetRequest& request);

} // namespace quivane::core
