#pragma once
// SVG files imported as images: checked against an allow-list of elements, attributes, style properties and
// references, refused as a whole at the first thing outside it, and written again in one canonical form
// (no declaration, no comments, every element with a separate end tag, attribute values in double quotes).
// Images inside them are embedded data only (PNG, JPEG or SVG); an SVG image is sanitised in turn and
// written inline.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

// Limits on what an accepted file may ask of the programs that draw it.
inline constexpr std::size_t kMaxSvgDepth = 256;   // element nesting
inline constexpr std::size_t kMaxSvgUses = 10'000; // `use` elements
inline constexpr std::size_t kMaxSvgExpansion =
    1'000'000; // elements drawn beyond those written, through references
// What one file may hold, far above what drawings made by hand or by editors need, and well below what makes
// the drawing library work for minutes or take gigabytes.
inline constexpr std::size_t kMaxSvgElements = 100'000;         // elements written, dropped ones included
inline constexpr std::size_t kMaxSvgPathData = 4 * 1024 * 1024; // bytes of `d` and `points` values
inline constexpr std::size_t kMaxSvgGradientStops = 1'000;      // `stop` elements of one gradient
inline constexpr std::size_t kMaxSvgStops = 10'000;             // `stop` elements in all
inline constexpr std::size_t kMaxSvgTextCharacters = 100'000;   // characters inside `text` elements
// The largest font size, letter spacing and word spacing of text, in CSS pixels as the element inherits
// them: the text library measures in 1/1024 of a pixel in 32-bit integers (2 million pixels), and the SVG
// library aborts the process on a text past that.
inline constexpr double kMaxSvgTextLength = 100'000;
// SVG images inside SVG images (as `image` elements with SVG data), each level drawn inline.
inline constexpr std::size_t kMaxSvgImageNesting = 8;
// Bytes of style text that the `style` elements' rules add to the elements they select.
inline constexpr std::size_t kMaxSvgFoldedStyle = 8 * 1024 * 1024;

// The font that a text element asks for, as it inherits it: the font-family value as written (empty when
// no element names one), the weight and whether it is italic.
struct SvgFont {
    std::string family;
    std::uint16_t weight = 400;
    bool italic = false;
    auto operator<=>(const SvgFont&) const = default;
};

// A font that text elements ask for, and the characters they set in it.
struct SvgTextFont {
    SvgFont font;
    std::string text;
};

// The fonts to draw a document's text with: for each font its text asks for, the font-family value to draw
// it with instead.
using SvgFontFaces = std::map<SvgFont, std::string>;

struct SanitizedSvg {
    std::string text; // the canonical document
    double width = 0; // CSS pixels
    double height = 0;
    std::vector<SvgTextFont> text_fonts; // in the order first met
};

// The sanitised form of an SVG file with its size; failures carry code "E_SVG", `file` and `loc`.
// `path` is quoted when the size cannot be read.
Result<SanitizedSvg> sanitize_svg(std::string_view bytes, std::string_view path, std::string_view file,
                                  Loc loc);

// The same document to stand inside another SVG document as a nested `svg` element: every id and every
// reference to one prefixed with `id_prefix`, so that neither meets the other document's ids, and the root
// element without `x`, `y`, `width` and `height` (the enclosing viewport places and sizes it; the size
// returned is still the document's own). With `faces`, every text and tspan element whose font is listed
// there names the family given for it instead of its own.
Result<SanitizedSvg> nested_svg_markup(std::string_view bytes, std::string_view id_prefix,
                                       const SvgFontFaces* faces = nullptr);

// The canonical document whose text elements name the families `faces` gives for their fonts.
Result<std::string> svg_with_font_faces(std::string_view bytes, const SvgFontFaces& faces);

// The SVG road of the image import: the asset {data, height, mime "image/svg+xml", width}, and, for a
// document with text, "textFonts": [{family, weight, italic, text}] (its `text_fonts`).
Result<nlohmann::json> load_svg_asset(std::string_view bytes, std::string_view path, std::string_view file,
                                      Loc loc);

// A single SVG length (a number and at most one of the units px, in, cm, mm, pt, pc; white space around
// it allowed) in CSS pixels; nothing for anything else, em, ex and percentages included.
std::optional<double> parse_svg_length(std::string_view value);

} // namespace quivane::core
