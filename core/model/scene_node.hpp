#pragma once
// Scene nodes: what placement builds and the renderers and the inspection report read, how they are held,
// and the one set of readers of their JSON fields.
//
// Form. A node is a JSON object ("kind", "id", "x", "y", "width", "height", "rotation", "opacity" and the
// members of its kind). A SceneItem holds one node either as that JSON object or, for the shapes that are
// placed by the ten thousand, as a typed shape path (core/model/shape_path.hpp) whose JSON form is made
// only where JSON is needed: tests, groups that move their children, builders outside the scene. The
// readers of SceneItem give the same answers for both forms.
//
// Holding. A placed node is built once and then shared, never copied: the placed instance and its
// container hold the same SceneItemPtr (so giving the instance its final id renames the container's entry
// as well), and the finished document holds the container's nodes as ConstSceneItemPtr. A step that needs
// a changed node (a group moving its children) changes a copy of its own.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/shape_path.hpp"
#include "core/util/number_text.hpp"

namespace quivane::core {

// A scene node in its JSON form.
using SceneNode = nlohmann::json;

// One scene node, held in either form.
class SceneItem {
public:
    SceneItem(); // JSON null
    SceneItem(nlohmann::json node);
    SceneItem(ShapePath shape);
    SceneItem(const SceneItem& other);
    SceneItem(SceneItem&& other) noexcept;
    SceneItem& operator=(const SceneItem& other);
    SceneItem& operator=(SceneItem&& other) noexcept;
    ~SceneItem();

    // The JSON form when the node is held as JSON, else null.
    const nlohmann::json* json() const { return json_.get(); }
    nlohmann::json* json() { return json_.get(); }
    // The typed shape path, else null.
    const ShapePath* shape() const { return shape_.get(); }
    ShapePath* shape() { return shape_.get(); }
    // The JSON form, made for a typed node.
    nlohmann::json to_json() const;

    // The "kind" text ("" when it is not a text).
    std::string_view kind() const;
    // The "id" member as JSON (a copy), null when there is none.
    nlohmann::json id() const;
    // A number member, as json_number_field reads it from the JSON form.
    double number(std::string_view key, double fallback) const;

    // Sets a number member that placement writes: "x", "y", "rotation" or "opacity" (any member of a JSON
    // node).
    void set_number(std::string_view key, const JsonNumber& value);
    // Sets "id" to a text.
    void set_id(std::string id);

private:
    std::unique_ptr<nlohmann::json> json_;
    std::unique_ptr<ShapePath> shape_;
};

using SceneItemPtr = std::shared_ptr<SceneItem>;
using ConstSceneItemPtr = std::shared_ptr<const SceneItem>;

// The keys of the fields that many node kinds share.
namespace node_key {
inline constexpr std::string_view kKind = "kind";
inline constexpr std::string_view kId = "id";
inline constexpr std::string_view kX = "x";
inline constexpr std::string_view kY = "y";
inline constexpr std::string_view kWidth = "width";
inline constexpr std::string_view kHeight = "height";
inline constexpr std::string_view kRotation = "rotation";
inline constexpr std::string_view kOpacity = "opacity";
inline constexpr std::string_view kContentWidth = "contentWidth";
inline constexpr std::string_view kContentHeight = "contentHeight";
inline constexpr std::string_view kIntrinsicWidth = "intrinsicWidth";
inline constexpr std::string_view kIntrinsicHeight = "intrinsicHeight";
inline constexpr std::string_view kChildren = "children";
inline constexpr std::string_view kD = "d";
inline constexpr std::string_view kPolyline = "polyline";
inline constexpr std::string_view kData = "data";
inline constexpr std::string_view kPixels = "pixels";
inline constexpr std::string_view kOutlineD = "outlineD";
inline constexpr std::string_view kFill = "fill";
inline constexpr std::string_view kFillRule = "fillRule";
inline constexpr std::string_view kStroke = "stroke";
inline constexpr std::string_view kStrokeWidth = "strokeWidth";
inline constexpr std::string_view kStrokeStyle = "strokeStyle";
inline constexpr std::string_view kGeometryRecipe = "geometryRecipe";
inline constexpr std::string_view kEndpointRecipe = "endpointRecipe";
inline constexpr std::string_view kEndpoints = "endpoints";
inline constexpr std::string_view kZeroAngle = "zeroAngle";
inline constexpr std::string_view kClipPath = "clipPath";
inline constexpr std::string_view kClip = "clip";
inline constexpr std::string_view kPlotBounds = "plotBounds";
} // namespace node_key

// {"kind", "id": "", "x": 0.0, "y": 0.0, "width", "height", "rotation": 0.0, "opacity": 1.0}; a width or
// height that is not finite is written as null. Lengths are millimetres, the rotation degrees.
SceneNode new_scene_node(std::string_view kind, double width, double height);

// Field readers. Each accepts any JSON value: a value that is not an object, a missing key (compared byte
// for byte) or a member of another type gives the fallback (or null).

// A member of any type; null when it is missing.
const nlohmann::json* json_field(const nlohmann::json& value, std::string_view key);
// A number member read as f64 (unsigned, signed and float numbers alike).
double json_number_field(const nlohmann::json& value, std::string_view key, double fallback);
// A text member; null when it is not a text.
const std::string* json_text_field(const nlohmann::json& value, std::string_view key);
// A text member, or the fallback. The result refers into `value` or to the fallback.
std::string_view json_text_field_or(const nlohmann::json& value, std::string_view key,
                                    std::string_view fallback);
// True only for a boolean member that is true.
bool json_flag_field(const nlohmann::json& value, std::string_view key);

// Adds a member that the object `object` lacks (as object[key] = value would). Members added in ascending
// key order (the order of the object's map) go in at its end without a search.
void add_json_member(nlohmann::json& object, std::string_view key, nlohmann::json value);

// Frees the arrays and objects of `value` that hold no further array or object (a points node's positions,
// a path's numbers) in place, so that destroying the rest does not first move every item of such a
// container onto the JSON library's destruction stack (for a million-point scatter, a transient copy of
// all its positions). The structure above them is kept; `value` is left valid.
void release_json_leaves(nlohmann::json& value) noexcept;
// A long polyline of a path node may be held as its points instead of its path data: "polyline", a binary
// member of x, y pairs (f64 in the machine's order; subtype 1 when the path is closed), stands for the "d"
// text that append_polyline_text would write from them. A plot line of a million points then costs neither
// its text nor, for the drawing modules, a parse of it; the SVG writer and every reader of "d" get the same
// text (node_path_data) or the points themselves.
class NodePolyline {
public:
    std::size_t size() const { return count_; }
    bool closed() const { return closed_; }
    double x(std::size_t i) const { return coordinate(2 * i); }
    double y(std::size_t i) const { return coordinate(2 * i + 1); }
    // Coordinate `k` of all of them in order (x0, y0, x1, ...).
    double coordinate(std::size_t k) const {
        double v;
        std::memcpy(&v, bytes_ + k * sizeof(double), sizeof(double));
        return v;
    }

private:
    friend std::optional<NodePolyline> node_polyline(const nlohmann::json& node);
    const std::uint8_t* bytes_ = nullptr;
    std::size_t count_ = 0;
    bool closed_ = false;
};

// The node's packed polyline; nothing when it has none (or a "polyline" member that is not one) or has a
// "d" text, which stands first.
std::optional<NodePolyline> node_polyline(const nlohmann::json& node);
// Sets the node's packed polyline from `count` points read by `at(i)` (any type with members x and y) and
// removes "d".
void set_node_polyline(nlohmann::json& node, std::size_t count, bool closed,
                       const std::function<void(std::size_t, double&, double&)>& at);

// Appends the path data of a polyline: "M x,y L x,y ..." and " Z" when closed, in the display number form.
template <class PointAt>
void append_polyline_text(std::string& d, std::size_t count, bool closed, PointAt at) {
    d.reserve(d.size() + count * 16 + 2);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            d += ' ';
        d += i == 0 ? 'M' : 'L';
        const auto [x, y] = at(i);
        util::append_number(d, x);
        d += ',';
        util::append_number(d, y);
    }
    if (closed) {
        if (count > 0)
            d += ' ';
        d += 'Z';
    }
}

// The path data of a path node: its "d" text (a view into the node), or the text of its packed polyline
// written into `storage`; "" when it has neither.
std::string_view node_path_data(const nlohmann::json& node, std::string& storage);

// A raster image node may hold its pixels instead of its file: "pixels", a binary member of the width and
// height (u32 each, in the machine's order) and then the rows top first of straight RGBA bytes, stands for
// the "data" text (the Base64 PNG file of those pixels) that node_image_data in core/assets writes from
// them. A plot's heat map then costs no PNG file where none is written: the drawing modules take its
// pixels, and an SVG file the same text as before.
class NodePixels {
public:
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // width × height × 4 bytes: red, green, blue, alpha (not premultiplied), row by row.
    const std::uint8_t* rgba() const { return rgba_; }
    std::size_t size() const { return std::size_t{width_} * height_ * 4; }

private:
    friend std::optional<NodePixels> node_pixels(const nlohmann::json& node);
    const std::uint8_t* rgba_ = nullptr;
    std::uint32_t width_ = 0, height_ = 0;
};

// The node's pixels; nothing when it has none (or a "pixels" member that is not a whole grid of at least
// one pixel) or has a "data" text, which stands first.
std::optional<NodePixels> node_pixels(const nlohmann::json& node);
// Sets the node's pixels, `width` × `height` straight RGBA samples, and removes "data".
void set_node_pixels(nlohmann::json& node, std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& rgba);

// An object member; null when it is not an object.
const nlohmann::json* json_object_field(const nlohmann::json& value, std::string_view key);
// An array member; null when it is not an array.
const nlohmann::json* json_array_field(const nlohmann::json& value, std::string_view key);
// Element `index` of an array member read as f64; the fallback for a missing array, element or non-number.
double json_array_number(const nlohmann::json& value, std::string_view key, std::size_t index,
                         double fallback);

} // namespace quivane::core
