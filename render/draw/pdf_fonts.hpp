#pragma once
// The document's faces as the PDF writer receives them. cairo's font subsetters read the tables of the
// faces they embed with few bounds checks, so a damaged table (a naming table whose records point past its
// end) would make them read out of bounds. Every face is therefore rebuilt by HarfBuzz's subsetter, which
// checks each table it reads and writes every table anew, keeping every glyph, character mapping, name,
// layout feature and table; a face that it refuses does not reach the writer.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quivane::render {

struct NativeDocument;

// Face `index` of `bytes` rebuilt as a one-face font file; none when the face is damaged. Without
// `character_map` the copy has no character map: the drawing library then cannot tell which character a
// glyph stands for, and keeps every glyph in its composite font of the face (see below).
std::optional<std::string> rebuild_face_for_writer(std::string_view bytes, std::uint32_t index,
                                                   bool character_map = true);

// The drawing library embeds a face as two fonts when it shows glyphs of both kinds: the glyphs that stand
// for one character of the Windows Latin set, each the first glyph for its character, go into a simple
// font, and the others (ligatures, other scripts, a second glyph for a character) into a composite font.
// The faces (synthetic family names) of the document's glyph runs whose glyphs are not all of the first kind:
// the writer draws them from a copy without a character map, each run's text given as the text of all its
// glyphs, so that each is one font in the file.
std::set<std::string, std::less<>> faces_beyond_simple_fonts(const NativeDocument& document);

} // namespace quivane::render
