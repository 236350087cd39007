#include "core/fonts/text_items.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/scene_node.hpp"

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

namespace {

// What a glyph item says of its face: the context's entry for the key, or the run's request when the face's
// bytes cannot be read.
struct FaceMembers {
    std::string_view family;
    const std::string* path = nullptr; // null: none
    const std::string* postscript = nullptr;
    std::uint16_t weight = 400;
    bool italic = false;
};

FaceMembers face_members(const FontContext& ctx, const std::string& face_key, const GlyphRun& run) {
    FaceMembers out;
    out.weight = run.requested_weight;
    out.italic = run.requested_italic;
    if (auto record = ctx.fonts.find(face_key); record != ctx.fonts.end()) {
        out.family = record->second.family;
        if (record->second.face && record->second.face->parsed()) {
            out.weight = record->second.face->weight_italic().weight;
            out.italic = record->second.face->weight_italic().italic;
        }
    }
    if (auto path = ctx.font_paths.find(face_key); path != ctx.font_paths.end())
        out.path = &path->second;
    if (auto postscript = ctx.postscript_names.find(face_key); postscript != ctx.postscript_names.end())
        out.postscript = &postscript->second;
    return out;
}

nlohmann::json glyph_records(const std::vector<ShapedGlyph>& glyphs) {
    // One byte string rather than a JSON number per field: a long text carries a glyph per character, and
    // the scene keeps them until the drawing.
    static_assert(std::is_trivially_copyable_v<ShapedGlyph> && sizeof(ShapedGlyph) == kGlyphRecordBytes);
    std::vector<std::uint8_t> bytes(glyphs.size() * sizeof(ShapedGlyph));
    std::memcpy(bytes.data(), glyphs.data(), bytes.size());
    return nlohmann::json::binary(std::move(bytes));
}

constexpr std::string_view kGlyphRunKey = "glyphRun";
// The subtype of a packed run's binary; another subtype is not a packed run.
constexpr std::uint8_t kPackedRunSubtype = 0x67;

// The texts of a packed run, in the order their bytes follow its head.
enum PackedText : std::size_t { kContent, kFamily, kSystemFamily, kPath, kFace, kColor, kPackedTexts };

enum PackedFlag : std::uint8_t { kItalic = 1, kRightToLeft = 2, kHasPath = 4, kHasFace = 8 };

struct PackedHead {
    double x = 0, baseline = 0, font_size = 0, width = 0;
    std::uint32_t lengths[kPackedTexts] = {};
    std::uint16_t weight = 400;
    std::uint8_t flags = 0;
};
static_assert(std::is_trivially_copyable_v<PackedHead>);

PackedHead read_head(const std::uint8_t* bytes) {
    PackedHead head;
    std::memcpy(&head, bytes, sizeof head);
    return head;
}

std::string_view packed_text(const std::uint8_t* bytes, const PackedHead& head, PackedText which) {
    std::size_t at = sizeof(PackedHead);
    for (std::size_t i = 0; i < which; ++i)
        at += head.lengths[i];
    return {reinterpret_cast<const char*>(bytes) + at, head.lengths[which]};
}

// The packed run of `item`, or null.
const nlohmann::json::binary_t* packed_run(const nlohmann::json& item) {
    // "kind", "glyphRun" and perhaps "glyphs": an object of more members is none, which the writers ask of
    // every node without a search.
    if (!item.is_object() || item.size() > 3)
        return nullptr;
    auto it = item.find(kGlyphRunKey);
    if (it == item.end() || !it->is_binary())
        return nullptr;
    const nlohmann::json::binary_t& bytes = it->get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != kPackedRunSubtype || bytes.size() < sizeof(PackedHead))
        return nullptr;
    const PackedHead head = read_head(bytes.data());
    std::size_t total = sizeof(PackedHead);
    for (std::uint32_t length : head.lengths)
        total += length;
    return total == bytes.size() ? &bytes : nullptr;
}

} // namespace

nlohmann::json make_glyph_item(const FontContext& ctx, const std::string& face_key, const GlyphRun& run) {
    const FaceMembers face = face_members(ctx, face_key, run);
    nlohmann::json item = nlohmann::json::object();
    item["kind"] = "glyph";
    item["content"] = run.content;
    item["x"] = length(run.x);
    item["baseline"] = length(run.baseline);
    item["fontFamily"] = face_key;
    item["fontSystemFamily"] = std::string(face.family);
    item["fontPath"] = face.path != nullptr ? nlohmann::json(*face.path) : nlohmann::json();
    item["fontFace"] = face.postscript != nullptr ? nlohmann::json(*face.postscript) : nlohmann::json();
    item["fontSize"] = length(run.font_size);
    item["fontWeight"] = face.weight;
    item["fontItalic"] = face.italic;
    item["color"] = run.color;
    item["width"] = length(run.width);
    if (run.right_to_left)
        item["direction"] = "rtl";
    if (!run.glyphs.empty())
        item["glyphs"] = glyph_records(run.glyphs);
    return item;
}

nlohmann::json make_packed_glyph_item(const FontContext& ctx, const std::string& face_key,
                                      const GlyphRun& run) {
    const FaceMembers face = face_members(ctx, face_key, run);
    const std::string_view texts[kPackedTexts] = {
        run.content,
        face_key,
        face.family,
        face.path != nullptr ? std::string_view(*face.path) : std::string_view(),
        face.postscript != nullptr ? std::string_view(*face.postscript) : std::string_view(),
        run.color};
    PackedHead head;
    head.x = run.x;
    head.baseline = run.baseline;
    head.font_size = run.font_size;
    head.width = run.width;
    head.weight = face.weight;
    head.flags = static_cast<std::uint8_t>(
        (face.italic ? kItalic : 0) | (run.right_to_left ? kRightToLeft : 0) |
        (face.path != nullptr ? kHasPath : 0) | (face.postscript != nullptr ? kHasFace : 0));
    std::size_t total = sizeof head;
    for (std::size_t i = 0; i < kPackedTexts; ++i) {
        // A text past what a length of the head holds keeps the object of members.
        if (texts[i].size() > std::numeric_limits<std::uint32_t>::max())
            return make_glyph_item(ctx, face_key, run);
        head.lengths[i] = static_cast<std::uint32_t>(texts[i].size());
        total += head.lengths[i];
    }
    std::vector<std::uint8_t> bytes(total);
    std::memcpy(bytes.data(), &head, sizeof head);
    std::size_t at = sizeof head;
    for (std::size_t i = 0; i < kPackedTexts; ++i) {
        if (head.lengths[i] > 0)
            std::memcpy(bytes.data() + at, texts[i].data(), head.lengths[i]);
        at += head.lengths[i];
    }
    // Member by member in the keys' order ("glyphRun", "glyphs", "kind"), each at the end: a layout makes
    // one such item for every run of every line.
    nlohmann::json item = nlohmann::json::object();
    auto& members = item.get_ref<nlohmann::json::object_t&>();
    members.emplace_hint(members.end(), kGlyphRunKey,
                         nlohmann::json::binary(std::move(bytes), kPackedRunSubtype));
    if (!run.glyphs.empty())
        members.emplace_hint(members.end(), "glyphs", glyph_records(run.glyphs));
    members.emplace_hint(members.end(), "kind", "glyph");
    return item;
}

bool is_packed_glyph_item(const nlohmann::json& item) {
    return packed_run(item) != nullptr;
}

nlohmann::json glyph_item_json(const nlohmann::json& item) {
    const nlohmann::json::binary_t* packed = packed_run(item);
    if (packed == nullptr)
        return item;
    const std::uint8_t* bytes = packed->data();
    const PackedHead head = read_head(bytes);
    auto text = [&](PackedText which) { return std::string(packed_text(bytes, head, which)); };
    nlohmann::json out = nlohmann::json::object();
    out["kind"] = "glyph";
    out["content"] = text(kContent);
    out["x"] = length(head.x);
    out["baseline"] = length(head.baseline);
    out["fontFamily"] = text(kFamily);
    out["fontSystemFamily"] = text(kSystemFamily);
    out["fontPath"] = (head.flags & kHasPath) != 0 ? nlohmann::json(text(kPath)) : nlohmann::json();
    out["fontFace"] = (head.flags & kHasFace) != 0 ? nlohmann::json(text(kFace)) : nlohmann::json();
    out["fontSize"] = length(head.font_size);
    out["fontWeight"] = head.weight;
    out["fontItalic"] = (head.flags & kItalic) != 0;
    out["color"] = text(kColor);
    out["width"] = length(head.width);
    if ((head.flags & kRightToLeft) != 0)
        out["direction"] = "rtl";
    // Any other member (the glyphs) as it stands.
    for (auto member = item.begin(); member != item.end(); ++member)
        if (member.key() != kGlyphRunKey && member.key() != "kind")
            out[member.key()] = member.value();
    return out;
}

void move_text_item(nlohmann::json& item, double dx) {
    if (packed_run(item) != nullptr) {
        nlohmann::json::binary_t& bytes = item[std::string(kGlyphRunKey)].get_binary();
        PackedHead head = read_head(bytes.data());
        head.x += dx;
        std::memcpy(bytes.data(), &head, sizeof head);
        return;
    }
    if (auto x = item.find("x"); x != item.end() && x->is_number())
        *x = x->get<double>() + dx;
}

GlyphItemMembers::GlyphItemMembers(const nlohmann::json& item) : item_(&item) {
    if (const nlohmann::json::binary_t* packed = packed_run(item))
        packed_ = packed->data();
}

std::optional<std::string_view> GlyphItemMembers::text(std::string_view key) const {
    if (packed_ == nullptr) {
        if (const std::string* value = json_text_field(*item_, key))
            return std::string_view(*value);
        return std::nullopt;
    }
    const PackedHead head = read_head(packed_);
    if (key == "kind")
        return std::string_view("glyph");
    if (key == "content")
        return packed_text(packed_, head, kContent);
    if (key == "fontFamily")
        return packed_text(packed_, head, kFamily);
    if (key == "fontSystemFamily")
        return packed_text(packed_, head, kSystemFamily);
    if (key == "fontPath" && (head.flags & kHasPath) != 0)
        return packed_text(packed_, head, kPath);
    if (key == "fontFace" && (head.flags & kHasFace) != 0)
        return packed_text(packed_, head, kFace);
    if (key == "color")
        return packed_text(packed_, head, kColor);
    if (key == "direction" && (head.flags & kRightToLeft) != 0)
        return std::string_view("rtl");
    return std::nullopt;
}

double GlyphItemMembers::number(std::string_view key, double fallback) const {
    if (packed_ == nullptr)
        return json_number_field(*item_, key, fallback);
    const PackedHead head = read_head(packed_);
    // A number that is not finite stands for null, which no number reader takes.
    auto finite = [&](double value) { return std::isfinite(value) ? value : fallback; };
    if (key == "x")
        return finite(head.x);
    if (key == "baseline")
        return finite(head.baseline);
    if (key == "fontSize")
        return finite(head.font_size);
    if (key == "width")
        return finite(head.width);
    if (key == "fontWeight")
        return head.weight;
    return fallback;
}

bool GlyphItemMembers::flag(std::string_view key) const {
    if (packed_ == nullptr)
        return json_flag_field(*item_, key);
    return key == "fontItalic" && (read_head(packed_).flags & kItalic) != 0;
}

} // namespace quivane::core
