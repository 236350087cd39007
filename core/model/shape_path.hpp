#pragma once
// The scene node of a drawn shape (rect, ellipse, ring, arc, sector, star, polygon, polyline, line) held as
// typed fields instead of a JSON tree: shapes are placed by the ten thousand, and a JSON node costs some
// fifty allocations to build, as many to free and a map search per field read. `shape_path_to_json` gives
// the node's JSON form (the "path" node that the rest of the scene reads), member for member and with the
// same number kinds; the readers of SceneItem answer from the fields as they would from that form.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/util/word.hpp"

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

// A number member that a node may lack: the reads of std::optional<JsonNumber> in 16 bytes where that takes
// 24 (the flag sits beside the kind).
class OptionalNumber {
public:
    OptionalNumber() = default;
    OptionalNumber(const JsonNumber& number) : value_(number.value), kind_(number.kind), present_(true) {}

    bool has_value() const { return present_; }
    explicit operator bool() const { return present_; }
    JsonNumber operator*() const { return {value_, kind_}; }

private:
    double value_ = 0;
    JsonNumber::Kind kind_ = JsonNumber::Kind::Null;
    bool present_ = false;
};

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
//
// No kind has more than three members besides the origin, so the members share three places by kind: a
// recipe takes 88 bytes where one place per member took 136 (one per placed rect or ellipse). A member that
// the kind lacks reads as null, and setting it does nothing; set the kind first.
struct ShapeRecipe {
    enum class Kind : std::uint8_t { Rect, Ellipse, Ring, Arc, Sector };
    Kind kind = Kind::Rect;
    std::array<JsonNumber, 2> origin;

    JsonNumber width() const { return sized() ? places_[0] : JsonNumber{}; }  // rect, ellipse
    JsonNumber height() const { return sized() ? places_[1] : JsonNumber{}; } // rect, ellipse
    // rect (corner radius), ellipse (unused), ring (outer), arc, sector
    JsonNumber radius() const { return places_[2]; }
    JsonNumber inner() const { return kind == Kind::Ring ? places_[0] : JsonNumber{}; } // ring
    JsonNumber start() const { return angular() ? places_[0] : JsonNumber{}; } // arc, sector (radians)
    JsonNumber sweep() const { return angular() ? places_[1] : JsonNumber{}; } // arc, sector (radians)

    void set_width(JsonNumber n) { place_if(sized(), 0, n); }
    void set_height(JsonNumber n) { place_if(sized(), 1, n); }
    void set_radius(JsonNumber n) { places_[2] = n; }
    void set_inner(JsonNumber n) { place_if(kind == Kind::Ring, 0, n); }
    void set_start(JsonNumber n) { place_if(angular(), 0, n); }
    void set_sweep(JsonNumber n) { place_if(angular(), 1, n); }

    // Every place, for comparisons: the places that the kind does not use stay null.
    const std::array<JsonNumber, 3>& places() const { return places_; }

private:
    bool sized() const { return kind == Kind::Rect || kind == Kind::Ellipse; }
    bool angular() const { return kind == Kind::Arc || kind == Kind::Sector; }
    void place_if(bool used, std::size_t place, JsonNumber n) {
        if (used)
            places_[place] = n;
    }

    std::array<JsonNumber, 3> places_;
};

// "rect", "ellipse", "ring", "arc", "sector".
const char* shape_recipe_kind_name(ShapeRecipe::Kind kind);
nlohmann::json to_json(const ShapeRecipe& recipe);
// Equal in every member, numbers compared by their bits.
bool same_shape_recipe(const ShapeRecipe& a, const ShapeRecipe& b);

// A "path" node of a shape. Members in the JSON form: kind ("path"), id, x, y, width, height, rotation,
// opacity, d, fill, fillRule, strokeStyle; and when present geometryRecipe, intrinsicWidth and
// intrinsicHeight, zeroAngle, endpoints, endpointRecipe.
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
    util::Word fill_rule; // "nonzero" or "evenodd", the two rules that pass the argument checks
    std::shared_ptr<const ShapeStroke> stroke; // never null
    std::shared_ptr<const ShapeRecipe> recipe;
    OptionalNumber intrinsic_width, intrinsic_height;
    OptionalNumber zero_angle;
    std::shared_ptr<const Endpoints> endpoints;
    // The heads and caps of an open shape: an object of two members, "endpointRecipe" (the node's member of
    // that name) and "strokeStyle" (the JSON form of `stroke`, which drawing the heads reads). Null: none.
    // Arrows are placed by the ten thousand, mostly alike: equal ones share it (see ShapePartsCache).
    std::shared_ptr<const nlohmann::json> endpoint_parts;
};

nlohmann::json shape_path_to_json(const ShapePath& path);

// A number member of the node's JSON form as json_number_field reads it (the fallback for the members that
// are not numbers).
double shape_path_number(const ShapePath& path, std::string_view key, double fallback);

// A few distinct values of one kind kept for sharing: the one found equal to a new value, else the new value
// in place of the one kept longest.
template <class T, std::size_t N> struct RecentParts {
    std::array<std::shared_ptr<const T>, N> kept;
    std::size_t next = 0;

    // Newest first: a run of equal values finds its own at the first comparison.
    template <class Same> std::shared_ptr<const T> share(T&& made, Same same) {
        for (std::size_t age = 1; age <= N; ++age) {
            const std::shared_ptr<const T>& part = kept[(next + N - age) % N];
            if (!part)
                break;
            if (same(*part, made))
                return part;
        }
        std::shared_ptr<const T>& slot = kept[next];
        next = (next + 1) % N;
        slot = std::make_shared<const T>(std::move(made));
        return slot;
    }
};

// The shared members of the shape nodes built lately. A builder passes the members of a new node through
// `share`, which hands back a kept member when it is equal to the new one (numbers compared by their bits),
// so that equal members of nodes built close together are held once. Path data and recipes are compared
// with the last node's only (they follow the shape's size, which changes from node to node); fills and
// strokes with the last few distinct ones, since documents alternate between a handful of styles (a class,
// a border of their own, none), and a stroke takes some two hundred bytes.
struct ShapePartsCache {
    SharedText d;
    RecentParts<nlohmann::json, 4> fills;
    RecentParts<ShapeStroke, 8> strokes;
    std::shared_ptr<const ShapeRecipe> recipe;
    std::shared_ptr<const nlohmann::json> endpoint_parts;

    SharedText share(SharedText text);
    // Fills that are texts are shared; other paints are kept as they are.
    std::shared_ptr<const nlohmann::json> share(nlohmann::json fill);
    std::shared_ptr<const ShapeStroke> share(ShapeStroke stroke);
    std::shared_ptr<const ShapeRecipe> share(ShapeRecipe recipe);
    // The endpoint parts of a node with the recipe `recipe` and the stroke `stroke`: the last ones when
    // they are the same.
    std::shared_ptr<const nlohmann::json>
    share_endpoint_parts(nlohmann::json recipe, const std::shared_ptr<const ShapeStroke>& stroke);

private:
    std::shared_ptr<const ShapeStroke> endpoint_stroke_; // the stroke of the kept endpoint parts
};

} // namespace quivane::core
