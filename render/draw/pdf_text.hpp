#pragma once
// Glyph runs in a PDF, set by the writer itself: each text placeholder that the drawing painted (see
// TextPlaceholder in render_tree.hpp) becomes, where it is painted, text objects that show the runs'
// glyphs where layout put them (a text matrix for each line of glyphs, the advances and offsets in the
// show strings' adjustments) in fonts that the writer embeds: per face, one subset of the glyphs shown as a
// CID-keyed TrueType font of Identity encoding (a code is its glyph's index), and as many fonts over it as
// a glyph has different texts, each with its own map from codes to text. A cluster of one glyph maps it to
// the cluster's text; a glyph of several characters (a ligature, a conjunct) stands for the first, and
// codes without advance at its end for the others, marked with the whole text as actual text; a
// cluster of several glyphs is marked with its actual text and gives its characters to its glyphs in turn;
// a glyph that stands for no text is filled as its outline. A right-to-left run is shown cluster by
// cluster in the text's order, its pen going back, so that readers read its characters in order.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/draw/draw_module.hpp"
#include "render/draw/render_tree.hpp"

class Buffer;
class QPDF;

namespace quivane::render {

// A content stream that the writer compressed itself: the compressed bytes (shared with the stream) and
// the content they hold, which the check of the finished file reads instead of inflating them again.
struct PlacedContent {
    std::shared_ptr<Buffer> packed;
    std::string plain;
};

// The character that starts at byte `at` of the UTF-8 `text`, read leniently, with `at` moved past it;
// nothing for a byte that starts no whole character, which `at` then moves past alone.
std::optional<char32_t> next_character(std::string_view text, std::size_t& at);

// Replaces every text placeholder of `placeholders` in `pdf` by its runs, set in the faces of `faces` (as
// the drawing set them, under their family names); the number replaced. The placeholders' runs, with the
// glyphs and clusters they view, are released once written. Each stream it rewrites and compresses is added
// to `written`, when given. `face_files`, when given, holds the files that `faces` view: they are released
// once the fonts are embedded, before the content goes into its streams. Throws for a face it cannot embed.
std::size_t place_pdf_text(QPDF& pdf, MarkerPlaceholders& placeholders, const std::vector<DrawFace>& faces,
                           std::vector<PlacedContent>* written = nullptr,
                           std::vector<std::string>* face_files = nullptr);

} // namespace quivane::render
