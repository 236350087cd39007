#include "core/fonts/text_items.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace quivane::core {

namespace {

nlohmann::json length(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json();
}

} // namespace

nlohmann::json make_box_item(std::string_view color, double x, double y, double size) {
    nlohmann::json item = nlohmann::json::object();
    item["kind"] = "box";
    item["content"] = "\u25A1";
    item["x"] = length(x);
    item["y"] = length(y);
    item["width"] = length(0.65 * size);
    item["height"] = length(0.8 * size);
    item["strokeWidth"] = length(0.045 * size);
    item["color"] = std::string(color);
    return item;
}

std::vector<ShapedGlyph> read_glyph_records(const nlohmann::json& glyphs) {
    std::vector<ShapedGlyph> out;
    if (!glyphs.is_binary())
        return out;
    const std::vector<std::uint8_t>& bytes = glyphs.get_binary();
    if (bytes.empty() || bytes.size() % sizeof(ShapedGlyph) != 0)
        return out;
    out.resize(bytes.size() / sizeof(ShapedGlyph));
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

nlohmann::json make_glyph_item(const FontContext& ctx, const std::string& face_key, const GlyphRun& run) {
    nlohmann::json item = nlohmann::json::object();
    item["kind"] = "glyph";
    item["content"] = run.content;
    item["x"] = length(run.x);
    item["baseline"] = length(run.baseline);
    item["fontFamily"] = face_key;
    std::uint16_t weight = run.requested_weight;
    bool italic = run.requested_italic;
    std::string family;
    if (auto record = ctx.fonts.find(face_key); record != ctx.fonts.end()) {
        family = record->second.family;
        if (record->second.face && record->second.face->parsed()) {
            weight = record->second.face->weight_italic().weight;
            italic = record->second.face->weight_italic().italic;
        }
    }
    item["fontSystemFamily"] = family;
    auto path = ctx.font_paths.find(face_key);
    item["fontPath"] = path != ctx.font_paths.end() ? nlohmann::json(path->second) : nlohmann::json();
    auto postscript = ctx.postscript_names.find(face_key);
    item["fontFace"] =
        postscript != ctx.postscript_names.end() ? nlohmann::json(postscript->second) : nlohmann::json();
    item["fontSize"] = length(run.font_size);
    item["fontWeight"] = weight;
    item["fontItalic"] = italic;
    item["color"] = run.color;
    item["width"] = length(run.width);
    if (run.right_to_left)
        item["direction"] = "rtl";
    if (!run.glyphs.empty()) {
        // One byte string rather than a JSON number per field: a long text carries a glyph per character,
        // and the scene keeps them until the drawing.
        static_assert(std::is_trivially_copyable_v<ShapedGlyph> && sizeof(ShapedGlyph) == kGlyphRecordBytes);
        std::vector<std::uint8_t> bytes(run.glyphs.size() * sizeof(ShapedGlyph));
        std::memcpy(bytes.data(), run.glyphs.data(), bytes.size());
        item["glyphs"] = nlohmann::json::binary(std::move(bytes));
    }
    return item;
}

} // namespace quivane::core
