#pragma once
// The render back ends: one call per output format, each returning the file's bytes or one diagnostic.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry/recipe_path.hpp"
#include "core/model/result.hpp"
#include "core/model/scene_document.hpp"
#include "render/lib/native_items.hpp"

namespace quivane::render {

// What changes when the document is written for the drawing modules (PNG and PDF) rather than as an SVG
// file. The SVG reader draws every raster image smoothed and an SVG image from a raster of its own pixel
// size, and PDF viewers join the tiles of a pattern with seams; so there an SVG image stands inline as
// vector markup, a hatch is one pattern tile over the whole shape, and an image drawn without smoothing is
// magnified to the PNG's resolution with its pixels repeated (PNG) or listed here, so that the PDF module
// can find it in the written file and turn off its smoothing.
struct DrawingRoad {
    double pixels_per_mm = 0;                // PNG: the output's resolution; 0 for a PDF
    std::vector<std::string> nearest_images; // PDF: the PNG files of images drawn without smoothing
    std::size_t nested_documents = 0;        // SVG images written inline so far (their id prefixes)
};

// SVG document. `embed_fonts` only decides whether the document's font files become font-face rules.
// `recipes` rebuild the "fuse" and polar outlines of magnified nodes.
core::Result<std::string> render_svg_document(const core::SceneDocument& doc, bool embed_fonts,
                                              const core::RecipeBuilders& recipes = {});

// The same SVG document in its parts: the head (`head`, the style text, `definitions`), `content` and
// `kSvgDocumentTail` written one after the other are the bytes of `render_svg_document`. The style text is
// the font-face rules, each `prefix`, the Base64 text of `bytes` and `kSvgFontFaceRuleEnd`; `write_svg_head`
// writes it out in pieces, so that a writer that sends the parts out in turn never holds the Base64 text of a
// face, nor a second copy of a large drawing joined to its head.
struct SvgFontFaceRule {
    std::string prefix;      // "@font-face{...;src:url(data:...;base64,"
    util::SharedBytes bytes; // the face, shared with the document
};
inline constexpr std::string_view kSvgFontFaceRuleEnd = ")}";
struct SvgDocumentParts {
    std::string head;                        // from the svg element's opening tag to the style text
    std::vector<SvgFontFaceRule> font_faces; // the style text
    std::string definitions;                 // from the end of the style text to the end of the definitions
    std::string content;                     // the drawing, without the closing tag
};
inline constexpr std::string_view kSvgDocumentTail = "</svg>\n";
// With `spill`, the drawing goes to it in pieces of about `spill_bytes` bytes as it is written, and
// `content` holds only what follows them: the file is then the head, the spilled pieces in order, `content`
// and the tail. A failure of `spill` fails the document.
using SvgContentWriter = std::function<core::Status(std::string_view)>;
// Writes the head of `parts` to `sink` in order, in pieces of at most 64 KiB (a part longer than that goes
// as one piece): the Base64 text of the faces is made piece by piece in one bounded buffer. A failure of
// `sink` stops the writing and is returned.
core::Status write_svg_head(const SvgDocumentParts& parts, const SvgContentWriter& sink);
// The head of `parts` as one text.
std::string svg_document_head(const SvgDocumentParts& parts);
// With `head` as well, the head can go out before the drawing: `head` is called with the head, the faces
// and the definitions made so far (no content) just before the first piece goes to `spill`, and again
// before a later piece whenever definitions were made since its last call (which the file's head must
// then hold instead). The returned parts hold the whole head.
using SvgHeadWriter = std::function<core::Status(const SvgDocumentParts&)>;
core::Result<SvgDocumentParts> render_svg_document_parts(const core::SceneDocument& doc, bool embed_fonts,
                                                         const core::RecipeBuilders& recipes = {},
                                                         SvgContentWriter spill = {},
                                                         std::size_t spill_bytes = std::size_t{1} << 20,
                                                         SvgHeadWriter head = {});

// The same document without font-face rules, for the drawing modules: split around the marker sets of at
// least `min_markers` markers and the paths and plain shapes (rect, ellipse, typed shape paths) of at least
// `min_path_bytes` bytes of path data (a plain shape counts 16 bytes a point), which the module draws itself
// (see native_items.hpp), and, unless `min_path_bytes` is SIZE_MAX, around the text and formula nodes whose
// glyph runs, outlines and rules it shapes and draws itself. With nothing split off it is the markup of
// `render_svg_document`. With `road`, the document as the drawing modules read it (see DrawingRoad).
core::Result<NativeDocument> render_native_document(const core::SceneDocument& doc,
                                                    const core::RecipeBuilders& recipes,
                                                    std::size_t min_markers,
                                                    std::size_t min_path_bytes = SIZE_MAX,
                                                    DrawingRoad* road = nullptr);

// The document without font-face rules, as the PDF module draws it (see DrawingRoad).
core::Result<std::string> render_drawing_document(const core::SceneDocument& doc,
                                                  const core::RecipeBuilders& recipes, DrawingRoad& road);

} // namespace quivane::render
