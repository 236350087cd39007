#pragma once
// The document's faces as the PDF writer receives them. cairo's font subsetters read the tables of the
// faces they embed with few bounds checks, so a damaged table (a naming table whose records point past its
// end) would make them read out of bounds. Every face is therefore rebuilt by HarfBuzz's subsetter, which
// checks each table it reads and writes the tables that the writer reads anew, keeping every glyph,
// character mapping, name, layout table and other table (the glyph names aside); a face that it refuses
// does not reach the writer.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quivane::render {

// Face `index` of `bytes` rebuilt as a one-face font file; none when the face is damaged.
std::optional<std::string> rebuild_face_for_writer(std::string_view bytes, std::uint32_t index);

// Face `index` of `bytes` reduced to `glyphs` (and glyph 0) under their own glyph indices, the others left
// empty, with the character map of `characters` and none of the layout tables: a face that a file's own
// map draws by glyph index and no reader shapes. None when the face is damaged.
std::optional<std::string> face_of_glyphs(std::string_view bytes, std::uint32_t index,
                                          const std::set<std::uint32_t>& glyphs,
                                          const std::set<char32_t>& characters);

} // namespace quivane::render
