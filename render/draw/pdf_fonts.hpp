#pragma once
// The document's faces as the PDF writer receives them. cairo's font subsetters read the tables of the
// faces they embed with few bounds checks, so a damaged table (a naming table whose records point past its
// end) would make them read out of bounds. Every face is therefore rebuilt by HarfBuzz's subsetter, which
// checks each table it reads and writes the tables that the writer reads anew; a face that it refuses does
// not reach the writer. The rebuild keeps the glyphs the page draws under their own indices (the others
// left empty), or every glyph when the page's glyphs are not known before it is drawn.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::render {

// What a page draws in one face: the glyphs that layout chose, and the characters of its text (those of
// runs that are shaped only while drawing among them). Either may repeat. `laid_out`: every run in the face
// carries the glyphs that layout chose, so that nothing shapes its text again while drawing.
struct FaceUse {
    std::vector<std::uint32_t> glyphs;
    std::vector<char32_t> characters;
    bool laid_out = false;
};

// Face `index` of `bytes` rebuilt as a one-face font file; none when the face is damaged. With `use`, only
// its glyphs, the glyphs of its characters and what the layout tables and composite glyphs make of them
// are kept, under their own indices, and the character map holds its characters alone; without, every
// glyph, character and layout table is kept. A use that is `laid_out` keeps neither what the layout tables
// make of its glyphs nor those tables: its glyphs are all that is drawn of the face.
std::optional<std::string> rebuild_face_for_writer(std::string_view bytes, std::uint32_t index,
                                                   const FaceUse* use = nullptr);

// Face `index` of `bytes` reduced to `glyphs` (and glyph 0) under their own glyph indices, the others left
// empty, with the character map of `characters` and none of the layout tables: a face that a file's own
// map draws by glyph index and no reader shapes. None when the face is damaged.
// `bare`: nor the tables that a horizontal CID-keyed font in a PDF file draws nothing from (its names, the
// character map, the PostScript glyph names, the grid-fitting ranges, the OS/2 metrics, whose place the
// font descriptor takes, and the vertical metrics). `renumbered`: the glyphs kept (those asked
// for, glyph 0 and the components of composite glyphs) are numbered anew from 0 in the order of their
// indices, the others left out.
std::optional<std::string> face_of_glyphs(std::string_view bytes, std::uint32_t index,
                                          const std::set<std::uint32_t>& glyphs,
                                          const std::set<char32_t>& characters, bool bare = false,
                                          bool renumbered = false);

} // namespace quivane::render
