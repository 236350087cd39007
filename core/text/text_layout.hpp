#pragma once
// Text layout: a text material's argument object becomes a text node of positioned glyph runs,
// missing-glyph boxes and inline formulas.
//
// The argument object's spans (text_spans.hpp) are cut into grapheme clusters; each cluster gets a face from
// font resolution and is measured alone; line assembly (text_lines.hpp) then breaks the clusters into lines
// at the Unicode line-break opportunities, orders each line's runs by the bidirectional algorithm, shapes
// every run as a whole and aligns the lines. All lengths are millimetres; y grows downward; positions are
// relative to the node's top-left corner.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

struct Interpreter;
struct FontContext;

// The default font size of text, 10 pt in millimetres.
inline constexpr double kDefaultTextSize = 3.5277777777777777;

// A text material of one span whose content is a plain text (a text written where the call names it, not
// raw, without a "$"), read from its arguments: what layout reads of the object that
// `text_material_to_json` writes for it (the material's kind set), without writing that object.
struct PlainTextRequest {
    std::string_view kind;         // the material's kind: "text" or "span"
    std::string_view text;         // the content
    std::string_view content_file; // where the content was written
    Loc content_place;
    bool literal = false; // the content came through a name from the literal in `literal_file`
    std::string_view literal_file;
    std::uint32_t literal_offset = 0;
    // The members written for the other arguments, in key order, "font_size" and "line_height" as the
    // object holds them (in millimetres, or null); each a scalar.
    std::vector<std::pair<std::string_view, const nlohmann::json*>> members;
};

// Lays a plain text out as `layout_text` lays out the object written for it, which `write` writes when it
// is needed: for the memo of layouts, when the same request came before.
Result<nlohmann::json> layout_plain_text(const PlainTextRequest& request,
                                         const std::function<Result<nlohmann::json>()>& write,
                                         std::optional<double> wrap_width, FontContext& fonts,
                                         Interpreter& interp, std::string_view file, Loc loc);

// Lays the argument object out, wrapped at `wrap_width` when given. An object whose "kind" is "formula" goes
// whole to the formula layout service. Warnings (fonts, missing glyphs) go to the interpreter's list;
// failures name `file` and `loc` (the material's), or a span's own place for span errors.
Result<nlohmann::json> layout_text(const nlohmann::json& request, std::optional<double> wrap_width,
                                   FontContext& fonts, Interpreter& interp, std::string_view file, Loc loc);

} // namespace quivane::core
