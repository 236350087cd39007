#pragma once
// The glyph and box items of text and formula nodes. All lengths in millimetres, relative to the top-left
// corner of the node that holds the item; every number a JSON float (non-finite ones null) except
// "fontWeight", an integer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/fonts/font_context.hpp"
#include "core/fonts/loaded_face.hpp"

namespace quivane::core {

// The outlined placeholder square drawn for a cluster that no face covers: {"kind": "box", "content": "□",
// "x", "y" (top edge), "width" 0.65 em, "height" 0.8 em, "strokeWidth" 0.045 em, "color"}. Text layout
// stands it on the baseline (y = baseline − 0.8 × size).
nlohmann::json make_box_item(std::string_view color, double x, double y, double size);

// One shaped run of text in one face.
struct GlyphRun {
    std::string content; // the run's clusters' texts in logical order
    double x = 0;        // left edge
    double baseline = 0;
    double font_size = 0;
    std::string color;
    double width = 0; // shaped advance (shape_text_run)
    // The request of the run's first cluster: written as the face's weight and italic flag when the
    // face's bytes cannot be read.
    std::uint16_t requested_weight = 400;
    bool requested_italic = false;
    // The run's embedding level is odd: its glyphs go from right to left, written as "direction" "rtl".
    bool right_to_left = false;
    // The glyphs layout shaped the run into (shape_run_glyphs), which the drawing sets as they are; none
    // when the face does not parse.
    std::vector<ShapedGlyph> glyphs{};
};

// The glyph item of a run set in the face `face_key` of `ctx.fonts`: "kind" "glyph", "content", "x",
// "baseline", "fontFamily" (the key), "fontSystemFamily", "fontPath" and "fontFace" (null when the context
// has no entry), "fontSize", "fontWeight" and "fontItalic" of the face itself (see read_face_weight_italic),
// "color", "width", and "direction" "rtl" for a right-to-left run (absent for a left-to-right one). With
// shaped glyphs, also "glyphs": a JSON binary value of the run's ShapedGlyph records, left to right, as
// they lie in memory (kGlyphRecordBytes each: glyph index, byte offset of its cluster in "content",
// advance, x and y offset, in the face's font units), which read_glyph_records gives back. The value lives
// only inside the process (the JSON writer prints a binary value as null). The PNG and PDF drawing sets
// these glyphs rather than shaping the content again, so the run is drawn exactly as wide as it was laid
// out.
nlohmann::json make_glyph_item(const FontContext& ctx, const std::string& face_key, const GlyphRun& run);

// The glyph item of make_glyph_item held compactly, as text layout makes it: a text of many labels has a
// run or more for each, and an object of sixteen members and seven texts costs about two kilobytes where one
// byte string of the same values costs a tenth of it. The item is not an object but a JSON binary value of
// its own subtype, one block of bytes: the numbers as they are (a non-finite one stands for null),
// "fontWeight", "fontItalic", "direction", the glyph records of make_glyph_item's "glyphs" (where a record
// may lie in memory), and the texts of "content" and "color". The texts of the face ("fontFamily",
// "fontSystemFamily", "fontPath" and "fontFace", and whether the last two are texts) are held once per
// process for every run set in that face, in a table that only grows (by one entry for each face a process
// lays text in) and that any thread may read. The item stands for make_glyph_item's object: glyph_item_json
// gives that object back (its "glyphs" among it), and GlyphItemMembers reads its members in place. The
// binary lives only inside the process (the JSON writer prints it as null); a walk over a text's "runs"
// asks is_packed_glyph_item before it asks an item's "kind".
nlohmann::json make_packed_glyph_item(const FontContext& ctx, const std::string& face_key,
                                      const GlyphRun& run);

// The same for a face key as `ctx.fonts` holds it (the string of the table itself, as text layout names
// faces): what the item says of the face is found once for every run of it, and kept in the context.
nlohmann::json make_packed_glyph_item_in_context(FontContext& ctx, const std::string& face_key,
                                                 const GlyphRun& run);

// Whether `item` is a glyph item in the packed form (a binary value of the packed subtype whose bytes are a
// whole packed run of a face this process holds).
bool is_packed_glyph_item(const nlohmann::json& item);

// The JSON object a glyph item stands for: make_glyph_item's object for a packed item, else a copy of `item`.
nlohmann::json glyph_item_json(const nlohmann::json& item);

// Moves a text node's item (a glyph item of either form, a box, a formula) right by `dx`: its "x" member
// when that is a number (a null one stays null).
void move_text_item(nlohmann::json& item, double dx);

// A packed glyph item's members read from its bytes at once, for the walks that visit every run of every
// text: the texts as GlyphItemMembers gives them, the numbers as the bytes hold them (one that is not finite
// stands for null, which GlyphItemMembers reads as its fallback).
struct PackedGlyphFields {
    std::string_view family, content, color; // "fontFamily", "content", "color"
    double x = 0, baseline = 0, font_size = 0, width = 0;
    std::uint16_t weight = 400;
    bool italic = false, right_to_left = false;
    std::span<const std::uint8_t> records; // the bytes of the glyph records; empty when the run has none
};

// The members of `item` when it is a packed glyph item (see is_packed_glyph_item), else none.
std::optional<PackedGlyphFields> packed_glyph_fields(const nlohmann::json& item);

struct InternedFace; // the face texts of packed runs (text_items.cpp)

// The members of a glyph item read in place, as the field readers of core/model/scene_node.hpp read them
// from the JSON object it stands for (a packed item's from its bytes, any other object's from its members):
// a missing member, or one of another type, gives the fallback (or none).
class GlyphItemMembers {
public:
    explicit GlyphItemMembers(const nlohmann::json& item);
    // A text member ("kind", "content", "fontFamily", "color", "direction", ...).
    std::optional<std::string_view> text(std::string_view key) const;
    std::string_view text_or(std::string_view key, std::string_view fallback) const {
        return text(key).value_or(fallback);
    }
    // A number member read as f64.
    double number(std::string_view key, double fallback) const;
    // True only for a boolean member that is true.
    bool flag(std::string_view key) const;
    // The bytes of the glyph records of "glyphs" (see make_glyph_item) where they lie: a packed item's
    // own, or an object's "glyphs" when that is a binary value (of any length); none when the item has no
    // glyphs in binary form.
    std::optional<std::span<const std::uint8_t>> glyph_record_bytes() const;

private:
    const nlohmann::json* item_ = nullptr;
    const std::uint8_t* packed_ = nullptr; // the whole packed run, or null for an object of members
    const InternedFace* face_ = nullptr;   // a packed run's face
};

// The bytes of one ShapedGlyph record in a glyph item's "glyphs".
inline constexpr std::size_t kGlyphRecordBytes = 20;

// The glyphs a glyph item's "glyphs" value holds (see make_glyph_item); none for a value that is not a
// binary one or whose length is not a whole number of records. The glyphs are not checked against the
// item's content.
std::vector<ShapedGlyph> read_glyph_records(const nlohmann::json& glyphs);

} // namespace quivane::core
