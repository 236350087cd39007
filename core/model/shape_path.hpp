#pragma once
// The scene node of a drawn shape (rect, ellipse, ring, arc, sector, star, polygon, polyline, line) held as
// typed fields instead of a JSON tree: shapes are placed by the ten thousand, and a JSON node costs some
// fifty allocations to build, as many to free and a map search per field read. `shape_path_to_json` gives
// the node's JSON form (the "path" node that the rest of the scene reads), member for member and with the
// same number kinds; the readers of SceneItem answer from the fields as they would from that form.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quivane::core {

// A number member as JSON holds it: null (written for a value that is not finite), a float or an integer.
struct JsonNumber {
    enum class Kind : std::uint8_t { Null, Float, Integer };
    double value = 0;
    Kind kind = Kind::Null;

    // null when the value is not finite (finite_json), else a float.
    static JsonNumber finite(double v);
    // A float, whatever its value (NaN and infinities included).
    static JsonNumber raw(double v) { return {v, Kind::Float}; }
    static JsonNumber integer(std::int64_t v) { return {static_cast<double>(v), Kind::Integer}; }

    bool is_null() const { return kind == Kind::Null; }
    // The number, or `fallback` for null (as json_number_field reads the member).
    double or_else(double fallback) const { return is_null() ? fallback : value; }
};

nlohmann::json to_json(const JsonNumber& number);

// Text that the nodes holding the same value share (the path data of equal shapes): copies are O(1), and
// the text is never changed once made.
class SharedText {
public:
    SharedText();
    SharedText(std::string text);

    const std::string& str() const { return *text_; }
    operator std::string_view() const { return *text_; }
    bool same_as(const SharedText& other) const { return text_ == other.text_ || *text_ == *other.text_; }

private:
    std::shared_ptr<const std::string> text_; // never null
};

// "strokeStyle" of a shape (the form build_stroke_style writes).
struct ShapeStroke {
    std::string cap;
    std::string color;
    std::string compound;
    std::vector<JsonNumber> dash;
    JsonNumber dash_offset;
    std::string join;
    JsonNumber miter_limit;
    JsonNumber opacity;
    JsonNumber width;
};

nlohmann::json to_json(const ShapeStroke& stroke);
// Equal in every member, numbers compared by their bits (so that 0 and -0 stay apart).
bool same_shape_stroke(const ShapeStroke& a, const ShapeStroke& b);

// "geometryRecipe" of a rect, ellipse, ring, arc or sector: "kind", the members of that kind and "origin".
struct ShapeRecipe {
    enum class Kind : std::uint8_t { Rect, Ellipse, Ring, Arc, Sector };
    Kind kind = Kind::Rect;
    JsonNumber width, height; // rect, ellipse
    JsonNumber radius;        // rect (corner radius), ring (outer), arc, sector
    JsonNumber inner;         // ring
    JsonNumber start, sweep;  // arc, sector (radians)
    std::array<JsonNumber, 2> origin;
};

// "rect", "ellipse", "ring", "arc", "sector".
const char* shape_recipe_kind_name(ShapeRecipe::Kind kind);
nlohmann::json to_json(const ShapeRecipe& recipe);
// Equal in every member, numbers compared by their bits.
bool same_shape_recipe(const ShapeRecipe& a, const ShapeRecipe& b);

// A "path" node of a shape. Members in the JSON form: kind ("path"), id, x, y, width, height, rotation,
// opacity, d, fill, fillRule, strokeStyle; and when present geometryRecipe, intrinsicWidth and
// intrinsicHeight, zeroAngle, endpoints.
//
// Placement changes only the id, the position, the rotation and the opacity of a built node. The larger
// members are immutable and shared: a run of placements of equal shapes holds one path data text, fill,
// stroke and recipe (see ShapePartsCache), so that a node costs a few hundred bytes.
struct ShapePath {
    using Endpoints = std::array<std::array<JsonNumber, 2>, 2>; // start and end (x, y)

    std::string id;
    JsonNumber x, y, width, height, rotation, opacity;
    SharedText d;
    std::shared_ptr<const nlohmann::json> fill; // never null
    std::string fill_rule;
    std::shared_ptr<const ShapeStroke> stroke; // never null
    std::shared_ptr<const ShapeRecipe> recipe;
    std::optional<JsonNumber> intrinsic_width, intrinsic_height;
    std::optional<JsonNumber> zero_angle;
    std::shared_ptr<const Endpoints> endpoints;
};

nlohmann::json shape_path_to_json(const ShapePath& path);

// The shared members of the shape node built last. A builder passes the members of a new node through
// `share`, which hands back the kept member when it is equal to the new one (numbers compared by their
// bits), so that equal members of consecutive nodes are held once.
struct ShapePartsCache {
    SharedText d;
    std::shared_ptr<const nlohmann::json> fill;
    std::shared_ptr<const ShapeStroke> stroke;
    std::shared_ptr<const ShapeRecipe> recipe;

    SharedText share(SharedText text);
    // Fills that are texts are shared; other paints are kept as they are.
    std::shared_ptr<const nlohmann::json> share(nlohmann::json fill);
    std::shared_ptr<const ShapeStroke> share(ShapeStroke stroke);
    std::shared_ptr<const ShapeRecipe> share(ShapeRecipe recipe);
};

} // namespace quivane::core
