#pragma once
// Formula layout: the TeX source of one formula, with its arguments, becomes a "formula" scene node whose
// items (rules, glyph outlines as paths (kept by reference, see kGlyphOutline), fallback glyphs,
// missing-glyph boxes) are placed in millimetres relative to the node's top-left corner, the baseline at y =
// "ascent".
//
// Text layout calls `layout_formula` for a formula material and for each inline formula span (with the
// span's object, whose "font_size" it sets; it places the node on its line by "width", "height" and
// "ascent"); plot builders call it for formula labels. Arguments read: "content" (or "source"): a text or
// {"value", "file", "loc"}; "file", "loc", "font_size" (mm, default 10 pt), "style" ("inline"/"display"),
// "display" (boolean, overrides style), "color", "math_font", "font_family" (fonts for characters the
// math fonts lack). Failures are E_FORMULA diagnostics; W_FONT warnings go into `warnings`.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/fonts/font_context.hpp"
#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

// The name of the built-in math font set (the catalog's default for `math_font`).
inline constexpr std::string_view kBuiltInMathFont = "ruvur-eduva";

// The equation numbers of one document: the numbered equation rows of its formulas count on from one
// formula to the next, in the order the formulas are first laid out. A formula laid out again (checked and
// then placed, placed twice, or the same source at the same place in a loop) keeps the numbers it got
// first, so it is known by its file, place, style and source.
struct EquationNumbering {
    std::int64_t last = 0;                                          // the last number given
    std::map<std::string, std::int64_t, std::less<>> first_numbers; // formula -> its first number
};

// Without `numbering` every formula numbers its rows from (1).
Result<nlohmann::json> layout_formula(const nlohmann::json& args, FontContext& fonts,
                                      std::vector<Diagnostic>& warnings, std::string_view file, Loc loc,
                                      EquationNumbering* numbering = nullptr);

// A glyph of the built-in math fonts is a path item whose outline is kept by reference, under this key, as
// [face name, glyph index, scale, dx, dy]: it stands for the path data that GlyphPathBuilder(scale, dx, dy)
// writes for that glyph, which glyph_outline_path_data makes again (empty for a reference to no glyph).
inline constexpr std::string_view kGlyphOutline = "glyphOutline";
std::string glyph_outline_path_data(const nlohmann::json& outline);

// The same glyph for a writer that draws it as a glyph of the built-in face itself (a PDF, which then embeds
// the face once instead of an outline per glyph): the face's file name (`KaTeX_<face>.ttf` of the math font
// set), the glyph, its em in millimetres and its origin on the baseline. None when the reference is one that
// glyph_outline_path_data draws nothing of, or one whose scale is not a positive size (the outline, drawn
// as it stands, is then the only faithful form).
struct MathGlyphReference {
    std::string face;
    std::uint32_t glyph = 0;
    double em = 0, x = 0, y = 0;
};
std::optional<MathGlyphReference> math_glyph_reference(const nlohmann::json& outline);

// The same glyph for a writer that defines each outline once and places it by reference (an SVG file): the
// face and glyph, whose outline glyph_outline_in_font_units gives, and where the reference puts it: a point
// (u, v) of that outline lands at (u × scale + x, y − v × scale), as in glyph_outline_path_data. None when
// the reference is one that glyph_outline_path_data draws nothing of for want of a face or a glyph index;
// the numbers are as the reference holds them, finite or not.
struct GlyphOutlinePlacement {
    std::string face;
    std::uint32_t glyph = 0;
    double scale = 0, x = 0, y = 0;
};
std::optional<GlyphOutlinePlacement> glyph_outline_placement(const nlohmann::json& outline);
// The outline of `glyph` of the built-in math face `face` as path data in font units, y up (empty for a
// glyph that has none, or a face the set lacks).
std::string glyph_outline_in_font_units(std::string_view face, std::uint32_t glyph);

// E_FORMULA: the engine's name followed by "公式解析失败：" and the engine's description of the error.
Diagnostic formula_parse_error(std::string_view file, Loc loc, std::string_view error);

// "#rrggbb" of channels in 0–1 (×255, rounded half away from zero, clamped).
std::string formula_color_to_hex(float r, float g, float b);

} // namespace quivane::core
