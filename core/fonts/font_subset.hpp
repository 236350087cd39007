#pragma once
// A face reduced to the glyphs that a document draws, for the font-face rules of an SVG file: a viewer
// shapes the file's text itself, so the reduced face keeps the character map of the characters given, the
// glyphs that layout chose for them and every glyph that the face's substitutions reach from those, with
// every layout feature, metric and hinting table, and so draws that text as the whole face does.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quivane::core {

struct FaceSubsetRequest {
    std::set<char32_t> characters;
    std::set<std::uint32_t> glyphs;
};

// Face `index` of `bytes` reduced to what `request` names, as a one-face font file; none when HarfBuzz
// refuses the face (the caller then embeds it whole). The same input gives the same bytes.
std::optional<std::string> subset_face(std::string_view bytes, std::uint32_t index,
                                       const FaceSubsetRequest& request);

} // namespace quivane::core
