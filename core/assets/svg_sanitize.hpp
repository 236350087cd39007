#pragma once
// SVG files imported as images: checked against an allow-list of elements, attributes, style properties and
// references, refused as a whole at the first thing outside it, and written again in one canonical form
// (no declaration, no comments, every element with a separate end tag, attribute values in double quotes).

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

// Limits on what an accepted file may ask of the programs that draw it.
inline constexpr std::size_t kMaxSvgDepth = 256;   // element nesting
inline constexpr std::size_t kMaxSvgUses = 10'000; // `use` elements
inline constexpr std::size_t kMaxSvgExpansion =
    1'000'000; // elements drawn beyond those written, through references

struct SanitizedSvg {
    std::string text; // the canonical document
    double width = 0; // CSS pixels
    double height = 0;
};

// The sanitised form of an SVG file with its size; failures carry code "E_SVG", `file` and `loc`.
// `path` is quoted when the size cannot be read.
Result<SanitizedSvg> sanitize_svg(std::string_view bytes, std::string_view path, std::string_view file,
                                  Loc loc);

// The same document to stand inside another SVG document as a nested `svg` element: every id and every
// reference to one prefixed with `id_prefix`, so that neither meets the other document's ids, and the root
// element without `x`, `y`, `width` and `height` (the enclosing viewport places and sizes it; the size
// returned is still the document's own).
Result<SanitizedSvg> nested_svg_markup(std::string_view bytes, std::string_view id_prefix);

// The SVG road of the image import: the asset {data, height, mime "image/svg+xml", width}.
Result<nlohmann::json> load_svg_asset(std::string_view bytes, std::string_view path, std::string_view file,
                                      Loc loc);

// A single SVG length (a number and at most one of the units px, in, cm, mm, pt, pc; white space around
// it allowed) in CSS pixels; nothing for anything else, em, ex and percentages included.
std::optional<double> parse_svg_length(std::string_view value);

} // namespace quivane::core
