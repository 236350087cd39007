/*
 * Implements the scene node in its two forms, a JSON object or a typed shape path, and the readers
 * and writers of node members. A SceneItem answers from the shape path when it holds one,
 * otherwise from the JSON through json_field, which gives null instead of failing. Points and
 * pixels are kept as binary members; writing one erases the text member for the same content,
 * because the binary readers decline while that text is there.
 */
#include "core/model/scene_node.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/result.hpp"
#include "core/model/shape_path.hpp"

namespace quivane::core {

namespace {

// A key looked up among an object's members, compared with them as std::string compares (bytes as unsigned
// char, then the length) but inline: member keys are short and mostly differ in their first byte, where a
// call of memcmp for each step of the map's search cost more than the step itself.
struct MemberKey {
    std::string_view text;
};

int compare_member_keys(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Plain char may be signed, which would put bytes above 0x7F before ASCII; the search
        // would then disagree with the order the map was built in and miss members.
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With an equal common prefix the shorter text comes first: "ab" against "abc" gives -1.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The map's heterogeneous find compares member with key on the way down and key with member to
// confirm, so both overloads must agree.
bool operator<(const std::string& member, MemberKey key) {
    return compare_member_keys(member, key.text) < 0;
}
bool operator<(MemberKey key, const std::string& member) {
    return compare_member_keys(key.text, member) < 0;
}

nlohmann::json finite_or_null(double v) {
    // JSON has no NaN or infinity. The null reads back through number_of as no number, so a reader
    // gets its fallback.
    return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr);
}

// f64 of a JSON number, nothing for any other value.
bool number_of(const nlohmann::json& value, double& out) {
    switch (value.type()) {
    case nlohmann::json::value_t::number_unsigned:
        out = static_cast<double>(value.get<std::uint64_t>());
        return true;
    case nlohmann::json::value_t::number_integer:
        out = static_cast<double>(value.get<std::int64_t>());
        return true;
    case nlohmann::json::value_t::number_float:
        out = value.get<double>();
        return true;
    default:
        return false;
    }
}

} // namespace

// The default item is a JSON null, so kind() is empty, id() is null and number() gives the
// fallback until a setter turns it into an object.
SceneItem::SceneItem() : json_(std::make_unique<nlohmann::json>()) {}
SceneItem::SceneItem(nlohmann::json node) : json_(std::make_unique<nlohmann::json>(std::move(node))) {}
SceneItem::SceneItem(ShapePath shape) : shape_(std::make_unique<ShapePath>(std::move(shape))) {}
SceneItem::SceneItem(const SceneItem& other)
    : json_(other.json_ ? std::make_unique<nlohmann::json>(*other.json_) : nullptr),
      shape_(other.shape_ ? std::make_unique<ShapePath>(*other.shape_) : nullptr) {}
SceneItem::SceneItem(SceneItem&& other) noexcept = default;
SceneItem& SceneItem::operator=(const SceneItem& other) {
    // The copy is complete before the move replaces the old content, so a failed allocation leaves
    // this item as it was.
    if (this != &other)
        *this = SceneItem(other);
    return *this;
}
SceneItem& SceneItem::operator=(SceneItem&& other) noexcept = default;
SceneItem::~SceneItem() {
    if (json_)
        release_json_leaves(*json_);
}

nlohmann::json SceneItem::to_json() const {
    return shape_ ? shape_path_to_json(*shape_) : *json_;
}

// For a JSON node the view points into its kind text and is good only until that member changes or
// the item goes.
std::string_view SceneItem::kind() const {
    return shape_ ? std::string_view("path") : json_text_field_or(*json_, node_key::kKind, "");
}

nlohmann::json SceneItem::id() const {
    if (shape_)
        return nlohmann::json(shape_->id);
    if (const nlohmann::json* id = json_field(*json_, node_key::kId))
        return *id;
    return nlohmann::json(nullptr);
}

double SceneItem::number(std::string_view key, double fallback) const {
    return shape_ ? shape_path_number(*shape_, key, fallback) : json_number_field(*json_, key, fallback);
}

namespace {

// Sets a member of a node object: a present member's value is replaced where it stands, since indexing the
// object by a new key builds a tree node (and its key) before it finds the member already there.
void put_member(nlohmann::json& node, std::string_view key, nlohmann::json value) {
    // get_ref throws unless the value is an object, while indexing turns a null into one; on other
    // types indexing throws.
    if (!node.is_object()) {
        node[key] = std::move(value);
        return;
    }
    auto& members = node.get_ref<nlohmann::json::object_t&>();
    if (auto found = members.find(key); found != members.end())
        found->second = std::move(value);
    else
        members.emplace(std::string(key), std::move(value));
}

// The same for a text member: a present text is assigned in place, since a JSON text is held by a pointer
// and a new value would allocate its holder again.
void put_text_member(nlohmann::json& node, std::string_view key, std::string text) {
    if (node.is_object()) {
        auto& members = node.get_ref<nlohmann::json::object_t&>();
        // A present member that is not text falls through to put_member, which replaces its value
        // and type.
        if (auto found = members.find(key); found != members.end() && found->second.is_string()) {
            found->second.get_ref<std::string&>() = std::move(text);
            return;
        }
    }
    put_member(node, key, nlohmann::json(std::move(text)));
}

} // namespace

// The JSON form takes any key, but a shape path takes just the four below: setting its width, say,
// aborts.
void SceneItem::set_number(std::string_view key, const JsonNumber& value) {
    if (!shape_) {
        put_member(*json_, key, core::to_json(value));
        return;
    }
    ShapePath& s = *shape_;
    if (key == node_key::kX)
        s.x = value;
    else if (key == node_key::kY)
        s.y = value;
    else if (key == node_key::kRotation)
        s.rotation = value;
    else if (key == node_key::kOpacity)
        s.opacity = value;
    else
        QV_ASSERT(false, "a shape path has no such number member to set");
}

void SceneItem::set_id(std::string id) {
    if (shape_)
        shape_->id = std::move(id);
    else
        put_text_member(*json_, node_key::kId, std::move(id));
}

SceneNode new_scene_node(std::string_view kind, double width, double height) {
    // The members go in in key order, each at the end of the object's tree without a search: a plot of
    // 20,000 bars makes as many nodes.
    nlohmann::json node = nlohmann::json::object();
    auto& members = node.get_ref<nlohmann::json::object_t&>();
    const auto put = [&](std::string_view key, nlohmann::json value) {
        // The hint affects speed alone: a key put out of order would still land in its sorted
        // place, found by a search.
        members.emplace_hint(members.end(), std::string(key), std::move(value));
    };
    put(node_key::kHeight, finite_or_null(height));
    put(node_key::kId, "");
    put(node_key::kKind, std::string(kind));
    put(node_key::kOpacity, 1.0);
    put(node_key::kRotation, 0.0);
    put(node_key::kWidth, finite_or_null(width));
    put(node_key::kX, 0.0);
    put(node_key::kY, 0.0);
    return node;
}

// Absence and a value that is not an object both give null. Erasing the member or destroying the
// value invalidates the pointer.
const nlohmann::json* json_field(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object())
        return nullptr;
    const auto& members = value.get_ref<const nlohmann::json::object_t&>();
    auto it = members.find(MemberKey{key});
    return it == members.end() ? nullptr : &it->second;
}

double json_number_field(const nlohmann::json& value, std::string_view key, double fallback) {
    const nlohmann::json* found = json_field(value, key);
    double out = fallback;
    if (found != nullptr && number_of(*found, out))
        return out;
    return fallback;
}

const std::string* json_text_field(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* found = json_field(value, key);
    return found != nullptr && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// The value must already be an object, or get_ref throws. A key already present keeps its old
// value, since emplacing does not overwrite.
void add_json_member(nlohmann::json& object, std::string_view key, nlohmann::json value) {
    auto& members = object.get_ref<nlohmann::json::object_t&>();
    members.emplace_hint(members.end(), std::string(key), std::move(value));
}

std::string_view json_text_field_or(const nlohmann::json& value, std::string_view key,
                                    std::string_view fallback) {
    const std::string* text = json_text_field(value, key);
    return text != nullptr ? std::string_view(*text) : fallback;
}

std::optional<NodePolyline> node_polyline(const nlohmann::json& node) {
    if (json_text_field(node, node_key::kD) != nullptr)
        return std::nullopt;
    const nlohmann::json* member = json_field(node, node_key::kPolyline);
    if (member == nullptr || !member->is_binary())
        return std::nullopt;
    const nlohmann::json::binary_t& bytes = member->get_binary();
    // Each point takes two doubles, 16 bytes: 48 bytes make three points, 40 bytes are refused,
    // and an empty member is a polyline without points.
    if (bytes.size() % (2 * sizeof(double)) != 0)
        return std::nullopt;
    NodePolyline out;
    // The polyline borrows these bytes, so the node must stay alive and this member unchanged
    // while it is used.
    out.bytes_ = bytes.data();
    out.count_ = bytes.size() / (2 * sizeof(double));
    out.closed_ = bytes.has_subtype() && bytes.subtype() == 1;
    return out;
}

void set_node_polyline(nlohmann::json& node, std::size_t count, bool closed,
                       const std::function<void(std::size_t, double&, double&)>& at) {
    std::vector<std::uint8_t> bytes(count * 2 * sizeof(double));
    for (std::size_t i = 0; i < count; ++i) {
        double xy[2];
        at(i, xy[0], xy[1]);
        std::memcpy(bytes.data() + i * sizeof(xy), xy, sizeof(xy));
    }
    node[node_key::kPolyline] = nlohmann::json::binary(std::move(bytes), closed ? 1 : 0);
    if (node.is_object())
        node.erase(std::string(node_key::kD));
}

std::optional<NodePixels> node_pixels(const nlohmann::json& node) {
    if (json_text_field(node, node_key::kData) != nullptr)
        return std::nullopt;
    const nlohmann::json* member = json_field(node, node_key::kPixels);
    if (member == nullptr || !member->is_binary())
        return std::nullopt;
    const nlohmann::json::binary_t& bytes = member->get_binary();
    std::uint32_t size[2];
    if (bytes.size() < sizeof(size))
        return std::nullopt;
    std::memcpy(size, bytes.data(), sizeof(size));
    // Zero sides are refused before they can divide. The division bounds the product, which could
    // overflow for large sides, and the product then catches leftover bytes: for 2 by 3 pixels, 24
    // bytes pass both tests, while 27 bytes also divide to 3 but differ from 24.
    if (size[0] == 0 || size[1] == 0 || (bytes.size() - sizeof(size)) / 4 / size[0] != size[1] ||
        (bytes.size() - sizeof(size)) != std::size_t{size[0]} * size[1] * 4)
        return std::nullopt;
    NodePixels out;
    out.rgba_ = bytes.data() + sizeof(size);
    out.width_ = size[0];
    out.height_ = size[1];
    return out;
}

void set_node_pixels(nlohmann::json& node, std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& rgba) {
    // The sizes are not compared with the length of rgba here; on a mismatch node_pixels gives
    // nothing.
    const std::uint32_t size[2] = {width, height};
    std::vector<std::uint8_t> bytes(sizeof(size) + rgba.size());
    std::memcpy(bytes.data(), size, sizeof(size));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!rgba.empty())
        std::memcpy(bytes.data() + sizeof(size), rgba.data(), rgba.size());
    node[node_key::kPixels] = nlohmann::json::binary(std::move(bytes));
    if (node.is_object())
        node.erase(std::string(node_key::kData));
}

// A text form is returned in place and storage stays untouched; a polyline is spelled into
// storage. The view therefore depends on both node and storage.
std::string_view node_path_data(const nlohmann::json& node, std::string& storage) {
    if (const std::string* d = json_text_field(node, node_key::kD))
        return *d;
    if (std::optional<NodePolyline> line = node_polyline(node)) {
        storage.clear();
        append_polyline_text(storage, line->size(), line->closed(), [&](std::size_t i) {
            return std::pair{line->x(i), line->y(i)};
        });
        return storage;
    }
    return "";
}

bool json_flag_field(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* found = json_field(value, key);
    return found != nullptr && found->is_boolean() && found->get<bool>();
}

const nlohmann::json* json_object_field(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* found = json_field(value, key);
    return found != nullptr && found->is_object() ? found : nullptr;
}

const nlohmann::json* json_array_field(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* found = json_field(value, key);
    return found != nullptr && found->is_array() ? found : nullptr;
}

double json_array_number(const nlohmann::json& value, std::string_view key, std::size_t index,
                         double fallback) {
    const nlohmann::json* items = json_array_field(value, key);
    double out = fallback;
    // An index past the end and an item that is not a number both give the fallback: for [10,
    // "a"], indexes 1 and 2 do.
    if (items != nullptr && index < items->size() && number_of((*items)[index], out))
        return out;
    return fallback;
}

// Empties just the containers that hold no other container, so the value loses content and should
// be about to be destroyed. For {"a":[1,2],"b":{"c":[3]}} the root queues a and b, b queues c,
// then c and a are emptied, while the root and b keep their members.
void release_json_leaves(nlohmann::json& value) noexcept {
    try {
        std::vector<nlohmann::json*> pending{&value};
        while (!pending.empty()) {
            nlohmann::json& item = *pending.back();
            pending.pop_back();
            if (!item.is_structured())
                continue;
            bool nested = false;
            for (nlohmann::json& child : item) {
                if (child.is_structured()) {
                    // These pointers stay valid because a container with nested ones is never
                    // emptied, so nothing pending is freed.
                    pending.push_back(&child);
                    nested = true;
                }
            }
            if (nested)
                continue;
            if (item.is_array())
                nlohmann::json::array_t().swap(item.get_ref<nlohmann::json::array_t&>());
            else
                nlohmann::json::object_t().swap(item.get_ref<nlohmann::json::object_t&>());
        }
    } catch (const std::bad_alloc&) {
        // Out of memory for the list of pending containers: the ordinary destruction frees the rest.
    }
}

} // namespace quivane::core
