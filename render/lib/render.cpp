#include "render/lib/render.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/assets/xml_escape.hpp"
#include "core/fonts/font_subset.hpp"
#include "core/fonts/sfnt_reader.hpp"
#include "core/fonts/text_items.hpp"
#include "core/geometry/geometry_work.hpp"
#include "core/model/bar_nodes.hpp"
#include "core/model/scene_node.hpp"
#include "core/model/shape_path.hpp"
#include "core/util/base64.hpp"
#include "core/util/number_text.hpp"
#include "core/util/utf8.hpp"
#include "render/lib/svg_writer.hpp"

namespace quivane::render {

namespace {

core::Diagnostic render_error(std::string message) {
    return core::new_diagnostic_owned("E_RENDER", std::move(message), "", core::Loc{0, 0, 0});
}

// Families used by glyph items, by name (typed shape paths hold none).
UsedFontFaces used_font_faces(const std::vector<core::ConstSceneItemPtr>& nodes) {
    UsedFontFaces faces;
    for (const auto& node : nodes)
        if (const nlohmann::json* json = node->json())
            collect_used_font_faces(*json, faces);
    return faces;
}

// A family name as a CSS string, its quote and backslash escaped.
std::string css_family_string(std::string_view family) {
    std::string out = "'";
    for (char c : family) {
        if (c == '\'' || c == '\\')
            out += c == '\'' ? "\\27 " : "\\5c ";
        else
            out += c;
    }
    return out + "'";
}

// The font-family value of the text of each embedded face: the synthetic name of the face that the
// document embeds, then the face's own family and its generic family, which viewers that do not load
// embedded faces (librsvg, Inkscape) fall back to.
std::map<std::string, std::string, std::less<>> svg_font_families(const core::SceneDocument& doc) {
    std::map<std::string, std::string, std::less<>> out;
    for (const auto& [key, font] : doc.fonts) {
        std::string others;
        if (!font.family.empty() && font.family != key)
            others += ", " + css_family_string(font.family);
        if (std::optional<core::SfntFace> face = core::parse_font_face(font.data(), font.index)) {
            const std::string_view generic = core::read_generic_family(*face, font.family);
            if (!generic.empty()) {
                others += ", ";
                others += generic;
            }
        }
        // A face that names nothing else keeps its bare name.
        if (!others.empty())
            out.emplace(key, css_family_string(key) + others);
    }
    return out;
}

// What the glyph items of each family draw: the characters of their content and the glyphs layout chose.
using UsedGlyphs = std::map<std::string, core::FaceSubsetRequest, std::less<>>;

void collect_used_glyphs(const nlohmann::json& node, UsedGlyphs& used) {
    if (!node.is_object() && !node.is_binary()) // a binary value may be a packed glyph item
        return;
    const NodeLists lists = node_lists(node);
    if (lists.kind != nullptr && *lists.kind == "glyph") {
        const core::GlyphItemMembers item(node);
        if (const std::optional<std::string_view> family = item.text("fontFamily")) {
            core::FaceSubsetRequest& request = used[std::string(*family)];
            const std::string_view content = item.text_or("content", "");
            for (std::size_t at = 0; at < content.size();)
                request.characters.insert(util::decode_utf8(content, at));
            // A right-to-left run stands between two right-to-left marks (see glyph_markup).
            if (item.text_or("direction", "") == "rtl")
                request.characters.insert(U'\u200F');
            // The records where they lie, whole ones only (as read_glyph_records takes them).
            if (const std::optional<std::span<const std::uint8_t>> glyphs = item.glyph_record_bytes();
                glyphs && glyphs->size() % core::kGlyphRecordBytes == 0)
                for (std::size_t at = 0; at < glyphs->size(); at += core::kGlyphRecordBytes) {
                    core::ShapedGlyph g;
                    std::memcpy(&g, glyphs->data() + at, sizeof g);
                    request.glyphs.insert(g.glyph);
                }
        }
    }
    for (const nlohmann::json* list : {lists.children, lists.runs, lists.items})
        if (list != nullptr)
            for (const nlohmann::json& child : *list)
                collect_used_glyphs(child, used);
}

// The font-face rule of every face the glyph items use, by family name, each face reduced to the glyphs
// that the document's text draws (the whole face when HarfBuzz refuses it); the Base64 text of the faces is
// written only by `write_svg_head`.
std::vector<SvgFontFaceRule> font_face_rules(const core::SceneDocument& doc) {
    std::vector<SvgFontFaceRule> rules;
    UsedGlyphs used;
    for (const auto& node : doc.elements)
        if (const nlohmann::json* json = node->json())
            collect_used_glyphs(*json, used);
    for (const auto& [family, face] : used_font_faces(doc.elements)) {
        auto font = doc.fonts.find(family);
        if (font == doc.fonts.end())
            continue;
        util::SharedBytes embedded = font->second.bytes;
        if (auto request = used.find(family); request != used.end())
            if (std::optional<std::string> reduced =
                    core::subset_face(font->second.data(), font->second.index, request->second))
                embedded = util::share_text(std::move(*reduced));
        const std::string_view bytes = embedded.view();
        const char* mime = bytes.starts_with("OTTO") ? "font/otf" : "font/ttf";
        std::string prefix = "@font-face{font-family:";
        // The name stands in a CSS string inside the style element: escape the string's quote for CSS and
        // the markup characters for XML.
        core::append_escaped_xml_text(prefix, css_family_string(family));
        prefix += ";font-weight:" + std::to_string(face.weight) +
                  ";font-style:" + (face.italic ? "italic" : "normal") + ";src:url(data:" + mime + ";base64,";
        rules.push_back({std::move(prefix), std::move(embedded)});
    }
    return rules;
}

// Collects small pieces into one bounded buffer before they go to the sink, so that the head goes out in a
// few large writes; a piece larger than the buffer goes straight through.
class HeadWriter {
public:
    explicit HeadWriter(const SvgContentWriter& sink) : sink_(sink) {}

    core::Status put(std::string_view piece) {
        if (piece.empty())
            return core::ok_status();
        if (piece.size() > kSize - used_) {
            QV_TRY(flush());
            if (piece.size() >= kSize)
                return sink_(piece);
        }
        std::memcpy(buffer() + used_, piece.data(), piece.size());
        used_ += piece.size();
        return core::ok_status();
    }

    // The Base64 text of `bytes`, made in the buffer in pieces cut at multiples of three bytes, whose texts
    // joined are the text of the whole.
    core::Status put_base64(std::string_view bytes) {
        while (!bytes.empty()) {
            std::size_t room = (kSize - used_) / 4 * 3;
            if (room == 0) {
                QV_TRY(flush());
                room = kSize / 4 * 3;
            }
            const std::size_t take = bytes.size() <= room ? bytes.size() : room;
            used_ = static_cast<std::size_t>(util::write_base64(buffer() + used_, bytes.substr(0, take)) -
                                             buffer());
            bytes.remove_prefix(take);
        }
        return core::ok_status();
    }

    core::Status flush() {
        if (used_ == 0)
            return core::ok_status();
        const std::size_t used = std::exchange(used_, 0);
        return sink_(std::string_view(buffer(), used));
    }

private:
    static constexpr std::size_t kSize = std::size_t{1} << 16;
    char* buffer() {
        if (!buffer_)
            buffer_ = std::make_unique_for_overwrite<char[]>(kSize);
        return buffer_.get();
    }
    const SvgContentWriter& sink_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

// Members of scene nodes and of the objects they hold (paints, text spans) that tell where something was
// written or found rather than what is drawn: the document's path and source places, the path a picture
// was read from (its data stands beside it), the file of a text run's face (named by the digest of its
// bytes in "fontFamily"). The digest leaves them out, so that the same document and side
// files give the same ids from any folder, under any name, with a call on another line.
bool source_place_key(std::string_view key) {
    static constexpr std::string_view kKeys[] = {
        "file", "loc", "src", "fontPath", "__font_file", "__font_loc", "__call_origin", "__arg_locations"};
    return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

// A 64-bit digest of a document's content, for the prefix of its ids: the same document gives the same
// digest in every run (JSON objects walk in key order, numbers go in by their bits), two documents that
// differ almost surely differ in it, and where they differ only in where they were written (see
// source_place_key) they draw the same. Not a cryptographic digest: only what the ids need.
class ContentDigest {
public:
    // `images` gives the "data" text of the images that hold their pixels.
    explicit ContentDigest(ImageDataTexts& images) : images_(&images) {}
    void word(std::uint64_t w) {
        if (record_ != nullptr)
            record_->push_back(w);
        h_ = (h_ ^ w) * 0x9e3779b97f4a7c15ULL;
        h_ ^= h_ >> 29;
    }
    void number(double v) { word(std::bit_cast<std::uint64_t>(v)); }
    void number(const core::JsonNumber& n) {
        word(static_cast<std::uint64_t>(n.kind));
        number(n.value);
    }
    void text(std::string_view t) {
        word(t.size());
        std::size_t at = 0;
        for (; at + 8 <= t.size(); at += 8) {
            std::uint64_t w;
            std::memcpy(&w, t.data() + at, 8);
            word(w);
        }
        std::uint64_t last = 0;
        std::memcpy(&last, t.data() + at, t.size() - at);
        word(last);
    }
    // The members of an object, as json() takes them.
    void json_members(const nlohmann::json& value) {
        // An image's pixels go in as the "data" text of their file, where that key stands among the
        // keys, so that the ids do not depend on how the node holds its picture. A packed polyline goes
        // in as its points, the bits of its numbers: its text, which a line of a million points spends
        // more on than on the rest of its file, is made only where it is written.
        const bool pixels = core::node_pixels(value).has_value();
        const std::string_view data = pixels ? images_->of(value) : std::string_view();
        struct Standing {
            std::string_view key, text, replaced;
            bool pending;
        };
        Standing standing[] = {{core::node_key::kData, data, core::node_key::kPixels, pixels}};
        auto write_before = [&](const std::string* key) {
            for (Standing& s : standing)
                if (s.pending && (key == nullptr || *key > s.key)) {
                    text(s.key);
                    word(static_cast<std::uint64_t>(nlohmann::json::value_t::string));
                    text(s.text);
                    s.pending = false;
                }
        };
        std::size_t kept = 0;
        for (auto member = value.begin(); member != value.end(); ++member)
            kept += !source_place_key(member.key());
        word(kept);
        for (auto member = value.begin(); member != value.end(); ++member) {
            write_before(&member.key());
            if ((pixels && member.key() == core::node_key::kPixels) || source_place_key(member.key()))
                continue;
            text(member.key());
            json(member.value());
        }
        write_before(nullptr);
    }
    void json(const nlohmann::json& value) {
        // A packed glyph item (a binary value) goes in as the object it stands for.
        if (value.is_binary() && core::is_packed_glyph_item(value)) {
            word(static_cast<std::uint64_t>(nlohmann::json::value_t::object));
            json_members(core::glyph_item_json(value));
            return;
        }
        word(static_cast<std::uint64_t>(value.type()));
        switch (value.type()) {
        case nlohmann::json::value_t::object: {
            json_members(value);
            break;
        }
        case nlohmann::json::value_t::array: {
            // A "bars" node goes in as the path nodes it stands for, so that the ids do not depend on how
            // a layer holds its bars.
            std::size_t count = 0;
            for (const nlohmann::json& element : value)
                count += core::standing_node_count(element);
            word(count);
            for (const nlohmann::json& element : value) {
                std::optional<core::NodeBars> bars = core::node_bars(element);
                if (!bars) {
                    json(element);
                } else if (bars->has_recipe_points() || bars->cap_nodes() != nullptr) {
                    // Bars with recipes or caps of their own differ in more than their path data.
                    for (std::size_t i = 0; i < bars->nodes(); ++i)
                        json(core::bar_path_node(element, *bars, i));
                } else {
                    bar_paths(element, *bars);
                }
            }
            break;
        }
        case nlohmann::json::value_t::string:
            text(value.get_ref<const std::string&>());
            break;
        case nlohmann::json::value_t::binary: {
            const auto& bytes = value.get_binary();
            // A subtype tells more of what the bytes draw (a packed polyline's is whether it is closed).
            if (bytes.has_subtype())
                word(bytes.subtype());
            text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            break;
        }
        case nlohmann::json::value_t::boolean:
            word(value.get<bool>() ? 1 : 0);
            break;
        case nlohmann::json::value_t::number_integer:
            word(static_cast<std::uint64_t>(value.get<std::int64_t>()));
            break;
        case nlohmann::json::value_t::number_unsigned:
            word(value.get<std::uint64_t>());
            break;
        case nlohmann::json::value_t::number_float:
            number(value.get<double>());
            break;
        default:
            break;
        }
    }
    // The path nodes of a "bars" node as json() takes them: its members in their order, "d" among them
    // where it sorts, "kind" "path" and not the member of the bars' points.
    // The words of the members that the bars share (those before "d" and those after it) are taken once and
    // given again for each bar.
    void bar_paths(const nlohmann::json& node, const core::NodeBars& bars) {
        const auto& members = node.get_ref<const nlohmann::json::object_t&>();
        std::vector<std::uint64_t> before, after;
        ContentDigest shared(*images_);
        const std::string_view points_key = core::bar_points_key(bars.shape());
        for (const auto& [key, member] : members) {
            if (key == points_key)
                continue;
            shared.record_ = key < core::node_key::kD ? &before : &after;
            shared.text(key);
            if (key == core::node_key::kKind)
                shared.json(nlohmann::json("path"));
            else
                shared.json(member);
        }
        core::BarPathWriter writer(util::append_number);
        std::string d;
        for (std::size_t i = 0; i < bars.size(); ++i) {
            d.clear();
            writer.append(d, bars, i);
            word(static_cast<std::uint64_t>(nlohmann::json::value_t::object));
            word(members.size());
            for (const std::uint64_t w : before)
                word(w);
            text(core::node_key::kD);
            word(static_cast<std::uint64_t>(nlohmann::json::value_t::string));
            text(d);
            for (const std::uint64_t w : after)
                word(w);
        }
    }
    // A typed shape by the members its markup is written from (its recipe made its path data).
    void shape(const core::ShapePath& s) {
        text(s.id);
        for (const core::JsonNumber* n : {&s.x, &s.y, &s.width, &s.height, &s.rotation, &s.opacity})
            number(*n);
        text(s.d);
        if (s.fill.get() != last_fill_) {
            json(*s.fill);
            last_fill_ = s.fill.get();
        } else {
            word(1);
        }
        text(s.fill_rule.str());
        const core::ShapeStroke& stroke = *s.stroke;
        for (const std::string* t : {&stroke.cap, &stroke.color, &stroke.compound, &stroke.join})
            text(*t);
        word(stroke.dash.size());
        for (const core::JsonNumber& d : stroke.dash)
            number(d);
        for (const core::JsonNumber* n :
             {&stroke.dash_offset, &stroke.miter_limit, &stroke.opacity, &stroke.width})
            number(*n);
        for (const core::OptionalNumber* n : {&s.intrinsic_width, &s.intrinsic_height, &s.zero_angle}) {
            word(n->has_value() ? 1 : 0);
            if (*n)
                number(**n);
        }
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 0x243f6a8885a308d3ULL;
    const nlohmann::json* last_fill_ = nullptr;
    ImageDataTexts* images_;
    std::vector<std::uint64_t>* record_ = nullptr; // where the words go as well, when set
};

// The prefix of the ids of an SVG file: "q", eight hexadecimal digits of the digest of its content, "-".
std::string svg_id_prefix(const core::SceneDocument& doc, ImageDataTexts& images) {
    ContentDigest digest(images);
    digest.number(doc.width_mm);
    digest.number(doc.height_mm);
    if (doc.background)
        digest.json(*doc.background);
    for (const auto& node : doc.elements) {
        if (const nlohmann::json* json = node->json())
            digest.json(*json);
        else if (const core::ShapePath* shape = node->shape(); shape && shape->endpoint_parts)
            digest.json(core::shape_path_to_json(*shape)); // as the JSON node it was held as
        else if (shape)
            digest.shape(*shape);
    }
    const std::uint64_t h = digest.value();
    return fmt::format("q{:08x}-", static_cast<std::uint32_t>(h ^ (h >> 32)));
}

} // namespace

std::string SvgDefinitions::next_id(std::string_view kind) const {
    if (!id_prefix)
        id_prefix = id_source ? svg_id_prefix(*id_source, image_texts) : std::string();
    return *id_prefix + std::string(kind) + std::to_string(size());
}

std::string SvgDefinitions::shared_image(std::string_view mime, std::string_view data, std::string_view key) {
    if (native || drawing)
        return {};
    std::string* known = nullptr;
    if (!key.empty()) {
        known = &shared_image_ids_[std::pair{std::string(key), std::string(mime)}];
        if (!known->empty())
            return *known;
    }
    const std::size_t hash = std::hash<std::string_view>{}(data) ^ std::hash<std::string_view>{}(mime);
    std::vector<SharedImage>& same = shared_images_[hash];
    const std::string escaped_mime = core::escape_xml_attribute(mime);
    for (const SharedImage& image : same) {
        const std::string_view text = (*this)[image.definition];
        if (text.substr(image.data_at, image.data_size) == data &&
            text.substr(0, image.data_at).ends_with("data:" + escaped_mime + ";base64,")) {
            if (known != nullptr)
                *known = image.id;
            return image.id;
        }
    }
    SharedImage image;
    image.id = next_id("image-");
    image.definition = size();
    std::string definition =
        "<image id='" + image.id +
        "' width='1' height='1' preserveAspectRatio='none' xlink:href='data:" + escaped_mime + ";base64,";
    image.data_at = definition.size();
    image.data_size = data.size();
    definition.reserve(definition.size() + data.size() + 3);
    definition += data;
    definition += "'/>";
    push_back(std::move(definition));
    std::string id = image.id;
    same.push_back(std::move(image));
    if (known != nullptr)
        *known = id;
    return id;
}

namespace {

using WrittenDocument = SvgDocumentParts;

// The head of `written` (its svg tag, its faces when `embed_fonts`, its definitions from `defs`); the faces
// are found once.
void set_document_head(WrittenDocument& written, const core::SceneDocument& doc, bool embed_fonts,
                       const std::vector<std::string>& defs) {
    if (embed_fonts && written.font_faces.empty())
        written.font_faces = font_face_rules(doc);
    std::string w = format_svg_number(doc.width_mm), h = format_svg_number(doc.height_mm);
    written.head = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                   "width=\"" +
                   w + "mm\" height=\"" + h + "mm\" viewBox=\"0 0 " + w + " " + h + "\"><defs><style>";
    std::string& definitions = written.definitions;
    definitions = "</style>";
    for (const auto& d : defs)
        definitions += d;
    definitions += "</defs>";
}

// With `kept_definitions`, the definition elements go there one by one and `definitions` holds none.
core::Result<WrittenDocument> write_document(const core::SceneDocument& doc, bool embed_fonts,
                                             const core::RecipeBuilders& recipes, NativeCollector* native,
                                             DrawingRoad* road = nullptr, SvgSpill spill = {},
                                             std::vector<std::string>* kept_definitions = nullptr,
                                             const SvgHeadWriter& head = {}) {
    if (!(std::isfinite(doc.width_mm) && doc.width_mm > 0 && std::isfinite(doc.height_mm) &&
          doc.height_mm > 0))
        return render_error("画布尺寸必须为正");
    SvgDefinitions defs;
    defs.recipes = recipes;
    defs.native = native;
    defs.drawing = road;
    // The outlines that the writer computes (lines with heads or caps of their own, double and triple
    // strokes) share one budget of geometry work for the whole drawing: each is bounded on its own, but a
    // loop may place thousands of them.
    const core::GeometryWorkCeiling work_ceiling(core::geometry_work() + kDrawingGeometryWork);
    // A document for other viewers names, after each embedded face, the families they may have instead.
    std::map<std::string, std::string, std::less<>> font_families;
    if (!native && !road) {
        font_families = svg_font_families(doc);
        defs.font_families = &font_families;
        defs.id_source = &doc;
    }
    WrittenDocument written;
    std::string& content = written.content;
    // The head as it stands before a piece of the drawing goes out: the first time, and whenever
    // definitions were made since.
    std::optional<std::size_t> head_definitions;
    if (spill.write && head)
        spill.before = [&](const SvgDefinitions& made) -> core::Status {
            if (head_definitions && *head_definitions == made.size())
                return core::ok_status();
            head_definitions = made.size();
            WrittenDocument parts;
            parts.font_faces = std::move(written.font_faces);
            set_document_head(parts, doc, embed_fonts, made);
            const core::Status sent = head(parts);
            written.font_faces = std::move(parts.font_faces);
            return sent;
        };
    if (spill.write) {
        spill.content = &content;
        defs.spill = std::move(spill);
    }
    const nlohmann::json* background = doc.background.get();
    if (background && !background->is_null() &&
        !(background->is_string() && background->get_ref<const std::string&>() == "none")) {
        if (!native || !split_off_background(content, *background, doc.width_mm, doc.height_mm, *native)) {
            const PaintArea area{0, 0, doc.width_mm, doc.height_mm};
            const SvgPaint paint = write_svg_paint(*background, defs, &area);
            content += "<rect width='" + format_svg_number(doc.width_mm) + "' height='" +
                       format_svg_number(doc.height_mm) + "'";
            append_svg_paint(content, "fill", paint, '\'');
            content += "/>";
        }
    }
    std::size_t non_finite = non_finite_svg_numbers();
    for (const auto& node : doc.elements) {
        QV_TRY(append_svg_node(content, *node, defs, core::AffineTransform::identity()));
        QV_TRY(spill_svg_content(content, defs));
    }
    if (non_finite_svg_numbers() != non_finite)
        return non_finite_svg_error();
    if (kept_definitions) {
        *kept_definitions = std::move(defs);
        set_document_head(written, doc, embed_fonts, {});
    } else {
        set_document_head(written, doc, embed_fonts, defs);
    }
    return written;
}

// The definitions of a document split into runs, each run given only those it refers to: every run is a
// whole document that the reader parses, and a figure of thousands of clipped or gradient-filled shapes has
// thousands of definitions, which every one of its runs would otherwise hold and build anew.
class RunDefinitions {
public:
    explicit RunDefinitions(const std::vector<std::string>& definitions) : definitions_(definitions) {
        for (std::size_t i = 0; i < definitions.size(); ++i)
            if (std::optional<std::string_view> id = definition_id(definitions[i]))
                by_id_.emplace(*id, i);
    }

    // The definition elements that `markup` refers to (by `url(#id)` or `href` to `#id`), and those that
    // they refer to in turn, in the document's order.
    std::string referred(std::initializer_list<std::string_view> markup) {
        std::vector<std::size_t> found, pending;
        auto visit = [&](std::string_view text) {
            for_each_reference(text, [&](std::string_view id) {
                auto at = by_id_.find(id);
                if (at == by_id_.end() || marks_.count(at->second))
                    return;
                marks_.insert(at->second);
                found.push_back(at->second);
                pending.push_back(at->second);
            });
        };
        for (std::string_view text : markup)
            visit(text);
        while (!pending.empty()) {
            const std::size_t next = pending.back();
            pending.pop_back();
            visit(definitions_[next]);
        }
        marks_.clear();
        std::sort(found.begin(), found.end());
        std::string out;
        for (std::size_t i : found)
            out += definitions_[i];
        return out;
    }

private:
    // The id of a definition element: the value of the first id attribute of its opening tag.
    static std::optional<std::string_view> definition_id(std::string_view element) {
        const std::size_t end = element.find('>');
        const std::string_view tag = element.substr(0, end);
        const std::size_t at = tag.find(" id=");
        if (at == std::string_view::npos || at + 5 > tag.size())
            return std::nullopt;
        const char quote = tag[at + 4];
        const std::size_t close = tag.find(quote, at + 5);
        if ((quote != '\'' && quote != '"') || close == std::string_view::npos)
            return std::nullopt;
        return tag.substr(at + 5, close - at - 5);
    }

    // Calls `found` with each id that `text` refers to.
    template <class Found> static void for_each_reference(std::string_view text, Found&& found) {
        std::size_t at = 0;
        while ((at = text.find('#', at)) != std::string_view::npos) {
            const std::size_t start = ++at;
            // After "url(" or after the quote of an href attribute.
            const bool url = start >= 6 && text.substr(start - 5, 4) == "url(";
            const bool href = start >= 7 && (text[start - 2] == '\'' || text[start - 2] == '"') &&
                              text.substr(start - 7, 5) == "href=";
            if (!url && !href)
                continue;
            const char end = url ? ')' : text[start - 2];
            const std::size_t stop = text.find(end, start);
            if (stop == std::string_view::npos)
                return;
            found(text.substr(start, stop - start));
            at = stop;
        }
    }

    const std::vector<std::string>& definitions_;
    std::unordered_map<std::string_view, std::size_t> by_id_;
    std::unordered_set<std::size_t> marks_;
};

} // namespace

namespace {

std::string whole_document(WrittenDocument& written) {
    // The larger part takes the other in place rather than both being copied into a third string: usually
    // the drawing, which the head goes in front of; the head when it embeds faces.
    std::string head = svg_document_head(written);
    std::string& content = written.content;
    if (head.size() > content.size()) {
        head.reserve(head.size() + content.size() + kSvgDocumentTail.size());
        head += content;
        head += kSvgDocumentTail;
        return head;
    }
    content.reserve(head.size() + content.size() + kSvgDocumentTail.size());
    content.insert(0, head);
    content += kSvgDocumentTail;
    return std::move(content);
}

} // namespace

core::Status write_svg_head(const SvgDocumentParts& parts, const SvgContentWriter& sink) {
    HeadWriter writer(sink);
    QV_TRY(writer.put(parts.head));
    for (const SvgFontFaceRule& rule : parts.font_faces) {
        QV_TRY(writer.put(rule.prefix));
        if (rule.bytes)
            QV_TRY(writer.put_base64(*rule.bytes));
        QV_TRY(writer.put(kSvgFontFaceRuleEnd));
    }
    QV_TRY(writer.put(parts.definitions));
    return writer.flush();
}

std::string svg_document_head(const SvgDocumentParts& parts) {
    std::size_t size = parts.head.size() + parts.definitions.size();
    for (const SvgFontFaceRule& rule : parts.font_faces)
        size += rule.prefix.size() + util::base64_length(rule.bytes ? rule.bytes->size() : 0) +
                kSvgFontFaceRuleEnd.size();
    std::string head;
    head.reserve(size);
    const core::Status written = write_svg_head(parts, [&head](std::string_view piece) {
        head += piece;
        return core::ok_status();
    });
    (void)written; // appending to a text cannot fail
    return head;
}

core::Result<std::string> render_svg_document(const core::SceneDocument& doc, bool embed_fonts,
                                              const core::RecipeBuilders& recipes) {
    QV_TRY_ASSIGN(WrittenDocument written, write_document(doc, embed_fonts, recipes, nullptr));
    return whole_document(written);
}

core::Result<SvgDocumentParts> render_svg_document_parts(const core::SceneDocument& doc, bool embed_fonts,
                                                         const core::RecipeBuilders& recipes,
                                                         SvgContentWriter spill, std::size_t spill_bytes,
                                                         SvgHeadWriter head) {
    return write_document(doc, embed_fonts, recipes, nullptr, nullptr,
                          SvgSpill{nullptr, spill_bytes, std::move(spill), {}}, nullptr, head);
}

core::Result<std::string> render_drawing_document(const core::SceneDocument& doc,
                                                  const core::RecipeBuilders& recipes, DrawingRoad& road) {
    QV_TRY_ASSIGN(WrittenDocument written, write_document(doc, false, recipes, nullptr, &road));
    return whole_document(written);
}

core::Result<NativeDocument> render_native_document(const core::SceneDocument& doc,
                                                    const core::RecipeBuilders& recipes,
                                                    std::size_t min_markers, std::size_t min_path_bytes,
                                                    DrawingRoad* road) {
    NativeCollector collector;
    collector.min_markers = std::max<std::size_t>(min_markers, 1);
    collector.min_path_bytes = std::max<std::size_t>(min_path_bytes, 1);
    std::vector<std::string> definitions;
    QV_TRY_ASSIGN(WrittenDocument written,
                  write_document(doc, false, recipes, &collector, road, {}, &definitions));
    const std::string head = written.head + "</style>";
    RunDefinitions referred(definitions);
    NativeDocument out;
    out.view_width = doc.width_mm;
    out.view_height = doc.height_mm;
    // Run k reopens the groups open at split k - 1, holds the content up to split k and closes the groups
    // open there (every group the writer opens is a "g" element). A run that would draw nothing stays empty,
    // so that a document whose every mark the module draws is never read.
    const std::vector<std::string> none;
    std::size_t from = 0;
    const std::vector<std::string>* reopen = &none;
    out.runs.reserve(collector.splits.size() + 1);
    for (std::size_t k = 0; k <= collector.splits.size(); ++k) {
        const bool last = k == collector.splits.size();
        const std::size_t to = last ? written.content.size() : collector.splits[k].offset;
        std::string run;
        const std::string_view stretch = std::string_view(written.content).substr(from, to - from);
        if (svg_markup_draws(stretch)) {
            run = head;
            std::string tags;
            for (const std::string& tag : *reopen)
                tags += tag;
            run += referred.referred({tags, stretch});
            run += "</defs>";
            run += tags;
            run += stretch;
            if (!last)
                for (std::size_t i = 0; i < collector.splits[k].open_tags->size(); ++i)
                    run += "</g>";
            run += "</svg>\n";
        }
        out.runs.push_back(std::move(run));
        if (!last) {
            reopen = collector.splits[k].open_tags.get();
            from = to;
        }
    }
    out.items = std::move(collector.items);
    out.glyph_runs = std::move(collector.glyph_runs);
    return out;
}

} // namespace quivane::render
