#include "core/fonts/text_items.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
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

// The strings a glyph item says of its face ("fontFamily", "fontSystemFamily", "fontPath", "fontFace"),
// held once per process for all the runs set in it.
struct InternedFace {
    std::string key, family, path, postscript;
    bool has_path = false, has_postscript = false;
};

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

// The subtype of a packed run's binary; another subtype is not a packed run.
constexpr std::uint8_t kPackedRunSubtype = 0x67;

// The texts of one face as a run names them (or as an entry of the table holds them).
struct FaceView {
    std::string_view key, family, path, postscript;
    bool has_path = false, has_postscript = false;
    bool operator==(const FaceView&) const = default;
};

struct FaceViewHash {
    // The key alone: it names the face's file, so that two entries of one key are rare.
    std::size_t operator()(const FaceView& face) const { return std::hash<std::string_view>()(face.key); }
};

// An append-only table of InternedFace that is never freed: a packed run refers to its face by index, and
// a reader finds the strings without a lock. Entries lie in chunks that never move (chunk c holds
// kFirstChunk << c entries); an entry is written before the count that takes it in is published, and a
// run gets its index only after that.
class FaceTable {
public:
    // The index of `face`, added when new; none when the table is full.
    std::optional<std::uint32_t> intern(const FaceView& face) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (auto known = index_.find(face); known != index_.end())
            return known->second;
        const std::uint32_t at = count_.load(std::memory_order_relaxed);
        const auto [chunk, offset] = place(at);
        if (chunk >= kChunks)
            return std::nullopt;
        InternedFace* entries = chunks_[chunk].load(std::memory_order_relaxed);
        if (entries == nullptr) {
            entries = new InternedFace[kFirstChunk << chunk];
            chunks_[chunk].store(entries, std::memory_order_release);
        }
        InternedFace& entry = entries[offset];
        entry.key = face.key;
        entry.family = face.family;
        entry.path = face.path;
        entry.postscript = face.postscript;
        entry.has_path = face.has_path;
        entry.has_postscript = face.has_postscript;
        index_.emplace(FaceView{entry.key, entry.family, entry.path, entry.postscript, entry.has_path,
                                entry.has_postscript},
                       at);
        count_.store(at + 1, std::memory_order_release);
        return at;
    }

    // The entry `index`, or null when no such entry was added.
    const InternedFace* find(std::uint32_t index) const {
        if (index >= count_.load(std::memory_order_acquire))
            return nullptr;
        const auto [chunk, offset] = place(index);
        return chunks_[chunk].load(std::memory_order_acquire) + offset;
    }

private:
    static constexpr std::size_t kFirstChunk = 16;
    static constexpr std::size_t kChunks = 27; // room for every index below 2^31

    static std::pair<std::size_t, std::size_t> place(std::uint32_t index) {
        const std::size_t chunk = std::bit_width(index / kFirstChunk + 1) - 1;
        return {chunk, index - kFirstChunk * ((std::size_t{1} << chunk) - 1)};
    }

    std::mutex mutex_;
    std::unordered_map<FaceView, std::uint32_t, FaceViewHash> index_;
    std::atomic<InternedFace*> chunks_[kChunks] = {};
    std::atomic<std::uint32_t> count_{0};
};

FaceTable& face_table() {
    // Never destroyed: runs held by static objects may be read while the process ends.
    static FaceTable* table = new FaceTable;
    return *table;
}

enum PackedFlag : std::uint8_t { kItalic = 1, kRightToLeft = 2 };

// A packed run's bytes: this head, the glyph records (where a record may lie: the head's size is a multiple
// of their alignment), then the texts of "content" and "color".
struct PackedHead {
    double x = 0, baseline = 0, font_size = 0, width = 0;
    std::uint32_t face = 0; // in face_table()
    std::uint32_t glyphs = 0, content = 0, color = 0;
    std::uint16_t weight = 400;
    std::uint8_t flags = 0;
};
static_assert(std::is_trivially_copyable_v<PackedHead> && sizeof(PackedHead) % alignof(ShapedGlyph) == 0);

PackedHead read_head(const std::uint8_t* bytes) {
    PackedHead head;
    std::memcpy(&head, bytes, sizeof head);
    return head;
}

// Where the bytes of a packed run's parts lie.
struct PackedParts {
    PackedHead head;
    const InternedFace* face = nullptr;
    std::span<const std::uint8_t> records;
    std::string_view content, color;
};

// The bytes of `item` when it is a whole packed run of a face this process holds, with its head and face
// read; else null.
const std::uint8_t* packed_run_bytes(const nlohmann::json& item, PackedHead& head,
                                     const InternedFace*& face) {
    if (!item.is_binary())
        return nullptr;
    const nlohmann::json::binary_t& bytes = item.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != kPackedRunSubtype || bytes.size() < sizeof(PackedHead))
        return nullptr;
    head = read_head(bytes.data());
    const std::uint64_t records = std::uint64_t{head.glyphs} * kGlyphRecordBytes;
    if (sizeof(PackedHead) + records + head.content + head.color != bytes.size())
        return nullptr;
    face = face_table().find(head.face);
    return face != nullptr ? bytes.data() : nullptr;
}

std::optional<PackedParts> packed_parts(const nlohmann::json& item) {
    PackedParts out;
    const std::uint8_t* bytes = packed_run_bytes(item, out.head, out.face);
    if (bytes == nullptr)
        return std::nullopt;
    const std::size_t records = std::size_t{out.head.glyphs} * kGlyphRecordBytes;
    const std::uint8_t* at = bytes + sizeof(PackedHead);
    out.records = {at, records};
    at += records;
    out.content = {reinterpret_cast<const char*>(at), out.head.content};
    out.color = {reinterpret_cast<const char*>(at) + out.head.content, out.head.color};
    return out;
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

namespace {

// Whether a run's counts and texts are past what a packed item's head holds (such a run keeps the object).
bool too_long_to_pack(const GlyphRun& run) {
    constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max();
    return run.glyphs.size() > most / kGlyphRecordBytes || run.content.size() > most ||
           run.color.size() > most;
}

// The entry of the face of `face_key` in the table of faces; none when the table is full.
std::optional<std::uint32_t> intern_face(const std::string& face_key, const FaceMembers& face) {
    return face_table().intern(FaceView{
        face_key, face.family, face.path != nullptr ? std::string_view(*face.path) : std::string_view(),
        face.postscript != nullptr ? std::string_view(*face.postscript) : std::string_view(),
        face.path != nullptr, face.postscript != nullptr});
}

// The packed item of `run` set in the table's face `face_index`, stated at `weight` and `italic`.
nlohmann::json packed_item(std::uint32_t face_index, std::uint16_t weight, bool italic, const GlyphRun& run) {
    PackedHead head;
    head.x = run.x;
    head.baseline = run.baseline;
    head.font_size = run.font_size;
    head.width = run.width;
    head.face = face_index;
    head.glyphs = static_cast<std::uint32_t>(run.glyphs.size());
    head.content = static_cast<std::uint32_t>(run.content.size());
    head.color = static_cast<std::uint32_t>(run.color.size());
    head.weight = weight;
    head.flags = static_cast<std::uint8_t>((italic ? kItalic : 0) | (run.right_to_left ? kRightToLeft : 0));
    const std::size_t records = run.glyphs.size() * kGlyphRecordBytes;
    std::vector<std::uint8_t> bytes(sizeof head + records + run.content.size() + run.color.size());
    std::uint8_t* at = bytes.data();
    std::memcpy(at, &head, sizeof head);
    at += sizeof head;
    if (records > 0)
        std::memcpy(at, run.glyphs.data(), records);
    at += records;
    if (!run.content.empty())
        std::memcpy(at, run.content.data(), run.content.size());
    at += run.content.size();
    if (!run.color.empty())
        std::memcpy(at, run.color.data(), run.color.size());
    // The item is the binary value itself: a layout makes one for every run of every line, and an object
    // around it would cost five more blocks.
    return nlohmann::json::binary(std::move(bytes), kPackedRunSubtype);
}

} // namespace

nlohmann::json make_packed_glyph_item(const FontContext& ctx, const std::string& face_key,
                                      const GlyphRun& run) {
    const FaceMembers face = face_members(ctx, face_key, run);
    if (too_long_to_pack(run))
        return make_glyph_item(ctx, face_key, run);
    const std::optional<std::uint32_t> face_index = intern_face(face_key, face);
    if (!face_index)
        return make_glyph_item(ctx, face_key, run);
    return packed_item(*face_index, face.weight, face.italic, run);
}

nlohmann::json make_packed_glyph_item_in_context(FontContext& ctx, const std::string& face_key,
                                                 const GlyphRun& run) {
    if (too_long_to_pack(run))
        return make_glyph_item(ctx, face_key, run);
    auto known = ctx.packed_faces.find(&face_key);
    if (known == ctx.packed_faces.end() || known->second.changes != ctx.face_changes) {
        // Only a face whose bytes parse states its own weight and slant, the same for all its runs.
        auto record = ctx.fonts.find(face_key);
        if (record == ctx.fonts.end() || &record->first != &face_key || !record->second.face ||
            !record->second.face->parsed())
            return make_packed_glyph_item(ctx, face_key, run);
        const FaceMembers face = face_members(ctx, face_key, run);
        const std::optional<std::uint32_t> face_index = intern_face(face_key, face);
        if (!face_index)
            return make_glyph_item(ctx, face_key, run);
        known = ctx.packed_faces
                    .insert_or_assign(&face_key, FontContext::PackedFace{*face_index, face.weight,
                                                                         face.italic, ctx.face_changes})
                    .first;
    }
    const FontContext::PackedFace& face = known->second;
    return packed_item(face.index, face.weight, face.italic, run);
}

bool is_packed_glyph_item(const nlohmann::json& item) {
    return packed_parts(item).has_value();
}

std::optional<PackedGlyphFields> packed_glyph_fields(const nlohmann::json& item) {
    PackedHead head;
    const InternedFace* face = nullptr;
    const std::uint8_t* bytes = packed_run_bytes(item, head, face);
    if (bytes == nullptr)
        return std::nullopt;
    std::optional<PackedGlyphFields> out(std::in_place);
    const std::size_t records = std::size_t{head.glyphs} * kGlyphRecordBytes;
    const char* texts = reinterpret_cast<const char*>(bytes) + sizeof head + records;
    out->family = face->key;
    out->content = {texts, head.content};
    out->color = {texts + head.content, head.color};
    out->x = head.x;
    out->baseline = head.baseline;
    out->font_size = head.font_size;
    out->width = head.width;
    out->weight = head.weight;
    out->italic = (head.flags & kItalic) != 0;
    out->right_to_left = (head.flags & kRightToLeft) != 0;
    out->records = {bytes + sizeof head, records};
    return out;
}

nlohmann::json glyph_item_json(const nlohmann::json& item) {
    const std::optional<PackedParts> packed = packed_parts(item);
    if (!packed)
        return item;
    const PackedHead& head = packed->head;
    const InternedFace& face = *packed->face;
    nlohmann::json out = nlohmann::json::object();
    out["kind"] = "glyph";
    out["content"] = std::string(packed->content);
    out["x"] = length(head.x);
    out["baseline"] = length(head.baseline);
    out["fontFamily"] = face.key;
    out["fontSystemFamily"] = face.family;
    out["fontPath"] = face.has_path ? nlohmann::json(face.path) : nlohmann::json();
    out["fontFace"] = face.has_postscript ? nlohmann::json(face.postscript) : nlohmann::json();
    out["fontSize"] = length(head.font_size);
    out["fontWeight"] = head.weight;
    out["fontItalic"] = (head.flags & kItalic) != 0;
    out["color"] = std::string(packed->color);
    out["width"] = length(head.width);
    if ((head.flags & kRightToLeft) != 0)
        out["direction"] = "rtl";
    if (!packed->records.empty())
        out["glyphs"] =
            nlohmann::json::binary(std::vector<std::uint8_t>(packed->records.begin(), packed->records.end()));
    return out;
}

void move_text_item(nlohmann::json& item, double dx) {
    if (is_packed_glyph_item(item)) {
        nlohmann::json::binary_t& bytes = item.get_binary();
        PackedHead head = read_head(bytes.data());
        head.x += dx;
        std::memcpy(bytes.data(), &head, sizeof head);
        return;
    }
    if (auto x = item.find("x"); x != item.end() && x->is_number())
        *x = x->get<double>() + dx;
}

GlyphItemMembers::GlyphItemMembers(const nlohmann::json& item) : item_(&item) {
    if (const std::optional<PackedParts> packed = packed_parts(item)) {
        packed_ = packed->records.data() - sizeof(PackedHead);
        face_ = packed->face;
    }
}

std::optional<std::string_view> GlyphItemMembers::text(std::string_view key) const {
    if (packed_ == nullptr) {
        if (const std::string* value = json_text_field(*item_, key))
            return std::string_view(*value);
        return std::nullopt;
    }
    if (key == "kind")
        return std::string_view("glyph");
    if (key == "fontFamily")
        return std::string_view(face_->key);
    if (key == "fontSystemFamily")
        return std::string_view(face_->family);
    if (key == "fontPath" && face_->has_path)
        return std::string_view(face_->path);
    if (key == "fontFace" && face_->has_postscript)
        return std::string_view(face_->postscript);
    const PackedHead head = read_head(packed_);
    const char* texts =
        reinterpret_cast<const char*>(packed_) + sizeof head + head.glyphs * kGlyphRecordBytes;
    if (key == "content")
        return std::string_view(texts, head.content);
    if (key == "color")
        return std::string_view(texts + head.content, head.color);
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

std::optional<std::span<const std::uint8_t>> GlyphItemMembers::glyph_record_bytes() const {
    if (packed_ == nullptr) {
        const nlohmann::json* glyphs = json_field(*item_, "glyphs");
        if (glyphs == nullptr || !glyphs->is_binary())
            return std::nullopt;
        return std::span<const std::uint8_t>(glyphs->get_binary());
    }
    const PackedHead head = read_head(packed_);
    if (head.glyphs == 0)
        return std::nullopt;
    return std::span<const std::uint8_t>(packed_ + sizeof head, head.glyphs * kGlyphRecordBytes);
}

} // namespace quivane::core
