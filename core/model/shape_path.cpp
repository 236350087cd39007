/*
 * Writes a drawn shape held as typed fields out as its JSON "path" node, answers number reads
 * straight from those fields, and keeps lately built parts so that equal ones are held once. A
 * builder passes path data, fill, stroke and recipe through ShapePartsCache, the stroke before the
 * endpoint parts, which are keyed on the shared stroke. The comparisons behind the cache go by
 * number kind and bits, so a part is shared only when its JSON form would come out the same. The
 * JSON writers build on one another: the node's calls those of its numbers, stroke and recipe.
 */
#include "core/model/shape_path.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/model/scene_node.hpp"

namespace quivane::core {

namespace {

// Kind first: Integer 1 and Float 1.0 hold the same double but are written differently. Comparing
// bits also makes a NaN equal to an identical NaN, which == would not, so such a value can still
// be shared.
bool same_number(const JsonNumber& a, const JsonNumber& b) {
    return a.kind == b.kind && std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value);
}

// The "endpointRecipe" of a shape path with heads or caps, else null.
const nlohmann::json* shape_endpoint_recipe(const ShapePath& path) {
    // The pointer leads into path.endpoint_parts, so it is good only while that object is held.
    return path.endpoint_parts ? json_field(*path.endpoint_parts, node_key::kEndpointRecipe) : nullptr;
}

// The endpoint parts of a node with the recipe `recipe` and the stroke `stroke` (see ShapePath).
nlohmann::json make_endpoint_parts(nlohmann::json recipe, const ShapeStroke& stroke) {
    nlohmann::json parts = nlohmann::json::object();
    add_json_member(parts, node_key::kEndpointRecipe, std::move(recipe));
    add_json_member(parts, node_key::kStrokeStyle, to_json(stroke));
    return parts;
}

// Equal JSON values of the same kinds: numbers of one kind compared by their bits (so that 1 and 1.0, 0 and
// -0 stay apart), containers member by member.
bool same_json(const nlohmann::json& a, const nlohmann::json& b) {
    // The library's == would call a signed 1, an unsigned 1 and 1.0 equal; the type test keeps
    // them apart.
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case nlohmann::json::value_t::number_float:
        return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    case nlohmann::json::value_t::array:
        // Both ends are passed for each side, so [1, 2] and [1, 2, 3] compare unequal instead of
        // reading past the shorter one.
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_json);
    case nlohmann::json::value_t::object: {
        const auto& x = a.get_ref<const nlohmann::json::object_t&>();
        const auto& y = b.get_ref<const nlohmann::json::object_t&>();
        // Object members are kept sorted by key, so walking both maps in step pairs equal keys;
        // the first differing key or value ends the comparison.
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& p, const auto& q) {
            return p.first == q.first && same_json(p.second, q.second);
        });
    }
    default:
        // Texts, booleans, integers and null, already known to be of one type, have no second form
        // that == would blur.
        return a == b;
    }
}

} // namespace

SharedText::SharedText() {
    // One empty text serves every default-constructed SharedText: text_ is never null there, and
    // no allocation is made per node.
    static const std::shared_ptr<const std::string> empty = std::make_shared<const std::string>();
    text_ = empty;
}

SharedText::SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}

JsonNumber JsonNumber::finite(double v) {
    // The null made here has value 0, not the NaN or infinity it replaces, so that two such nulls
    // match in same_number, which compares the value bits as well.
    return std::isfinite(v) ? JsonNumber{v, Kind::Float} : JsonNumber{};
}

nlohmann::json to_json(const JsonNumber& number) {
    switch (number.kind) {
    case JsonNumber::Kind::Float:
        return nlohmann::json(number.value);
    case JsonNumber::Kind::Integer:
        // The double is turned back into an integer so that the member reads 3 and not 3.0; whole
        // numbers up to 2^53 in size survive the trip through the double exactly.
        return nlohmann::json(static_cast<std::int64_t>(number.value));
    case JsonNumber::Kind::Null:
        break;
    }
    return nlohmann::json(nullptr);
}

nlohmann::json to_json(const ShapeStroke& stroke) {
    nlohmann::json out = nlohmann::json::object();
    nlohmann::json dash = nlohmann::json::array();
    // The order of the dashes is kept, and a stroke without any gets an empty array, not a missing
    // member.
    for (const JsonNumber& d : stroke.dash)
        dash.push_back(to_json(d));
    // In key order, each member goes in without a search.
    add_json_member(out, "cap", stroke.cap);
    add_json_member(out, "color", stroke.color);
    add_json_member(out, "compound", stroke.compound);
    add_json_member(out, "dash", std::move(dash));
    add_json_member(out, "dashOffset", to_json(stroke.dash_offset));
    add_json_member(out, "join", stroke.join);
    add_json_member(out, "miterLimit", to_json(stroke.miter_limit));
    add_json_member(out, "opacity", to_json(stroke.opacity));
    add_json_member(out, "width", to_json(stroke.width));
    return out;
}

bool same_shape_stroke(const ShapeStroke& a, const ShapeStroke& b) {
    return a.cap == b.cap && a.color == b.color && a.compound == b.compound &&
           std::equal(a.dash.begin(), a.dash.end(), b.dash.begin(), b.dash.end(), same_number) &&
           same_number(a.dash_offset, b.dash_offset) && a.join == b.join &&
           same_number(a.miter_limit, b.miter_limit) && same_number(a.opacity, b.opacity) &&
           same_number(a.width, b.width);
}

const char* shape_recipe_kind_name(ShapeRecipe::Kind kind) {
    switch (kind) {
    case ShapeRecipe::Kind::Rect:
        return "rect";
    case ShapeRecipe::Kind::Ellipse:
        return "ellipse";
    case ShapeRecipe::Kind::Ring:
        return "ring";
    case ShapeRecipe::Kind::Arc:
        return "arc";
    case ShapeRecipe::Kind::Sector:
        // Sector leaves the switch for the final return, so a kind added to the enum without a
        // case here would be named "sector" too.
        break;
    }
    return "sector";
}

nlohmann::json to_json(const ShapeRecipe& recipe) {
    nlohmann::json out = nlohmann::json::object();
    // The keys below are not in ascending order, hence the plain member access, which finds each
    // one's place in the map.
    out["kind"] = shape_recipe_kind_name(recipe.kind);
    switch (recipe.kind) {
    case ShapeRecipe::Kind::Rect:
        out["width"] = to_json(recipe.width());
        out["height"] = to_json(recipe.height());
        out["radius"] = to_json(recipe.radius());
        break;
    // An ellipse carries "radius" although its outline does not use it; it is null unless set.
    case ShapeRecipe::Kind::Ellipse:
        out["width"] = to_json(recipe.width());
        out["height"] = to_json(recipe.height());
        out["radius"] = to_json(recipe.radius());
        break;
    case ShapeRecipe::Kind::Ring:
        out["radius"] = to_json(recipe.radius());
        out["inner"] = to_json(recipe.inner());
        break;
    case ShapeRecipe::Kind::Arc:
    // Arc and sector have the same members, so "kind" alone tells them apart in the JSON form.
    case ShapeRecipe::Kind::Sector:
        out["radius"] = to_json(recipe.radius());
        out["start"] = to_json(recipe.start());
        out["sweep"] = to_json(recipe.sweep());
        break;
    }
    out["origin"] = nlohmann::json::array({to_json(recipe.origin[0]), to_json(recipe.origin[1])});
    return out;
}

// The kinds must match before the places mean the same: place 0 is the width of a rect, the inner
// radius of a ring and the start angle of an arc.
bool same_shape_recipe(const ShapeRecipe& a, const ShapeRecipe& b) {
    return a.kind == b.kind &&
           std::equal(a.places().begin(), a.places().end(), b.places().begin(), same_number) &&
           same_number(a.origin[0], b.origin[0]) && same_number(a.origin[1], b.origin[1]);
}

// Dereferences fill and stroke, which must be set. Optional parts that are absent leave their key
// out altogether, while a number that is present but null is written as null. A new member has to
// be added at its sorted position among the calls below.
nlohmann::json shape_path_to_json(const ShapePath& path) {
    // Members in key order, each going in without a search.
    nlohmann::json node = nlohmann::json::object();
    add_json_member(node, node_key::kD, path.d.str());
    // "endpointRecipe" sorts before "endpoints".
    if (const nlohmann::json* recipe = shape_endpoint_recipe(path))
        add_json_member(node, node_key::kEndpointRecipe, *recipe);
    if (path.endpoints) {
        // Filled item by item: a braced list would build every value twice (once in the list, once copied
        // into the array).
        nlohmann::json ends = nlohmann::json::array();
        ends.get_ref<nlohmann::json::array_t&>().reserve(2);
        // Gives [[x0, y0], [x1, y1]], the start before the end.
        for (const auto& point : *path.endpoints) {
            nlohmann::json pair = nlohmann::json::array();
            pair.get_ref<nlohmann::json::array_t&>().reserve(2);
            pair.push_back(to_json(point[0]));
            pair.push_back(to_json(point[1]));
            ends.push_back(std::move(pair));
        }
        add_json_member(node, node_key::kEndpoints, std::move(ends));
    }
    add_json_member(node, node_key::kFill, *path.fill);
    add_json_member(node, node_key::kFillRule, path.fill_rule.str());
    if (path.recipe)
        add_json_member(node, node_key::kGeometryRecipe, to_json(*path.recipe));
    add_json_member(node, node_key::kHeight, to_json(path.height));
    add_json_member(node, node_key::kId, path.id);
    if (path.intrinsic_height)
        add_json_member(node, node_key::kIntrinsicHeight, to_json(*path.intrinsic_height));
    if (path.intrinsic_width)
        add_json_member(node, node_key::kIntrinsicWidth, to_json(*path.intrinsic_width));
    add_json_member(node, node_key::kKind, "path");
    add_json_member(node, node_key::kOpacity, to_json(path.opacity));
    add_json_member(node, node_key::kRotation, to_json(path.rotation));
    // Written from path.stroke, while endpoint_parts carries its own JSON copy of the stroke; code
    // that replaces one has to replace the other.
    add_json_member(node, node_key::kStrokeStyle, to_json(*path.stroke));
    add_json_member(node, node_key::kWidth, to_json(path.width));
    add_json_member(node, node_key::kX, to_json(path.x));
    add_json_member(node, node_key::kY, to_json(path.y));
    if (path.zero_angle)
        add_json_member(node, node_key::kZeroAngle, to_json(*path.zero_angle));
    return node;
}

// Must agree with shape_path_to_json: a number member added there needs a branch here, or typed
// nodes would give the fallback where JSON nodes give the value.
double shape_path_number(const ShapePath& s, std::string_view key, double fallback) {
    auto optional = [&](const OptionalNumber& member) {
        // An absent member and a present null both end in the fallback, as a missing key and a
        // null do in the JSON form.
        return member ? (*member).or_else(fallback) : fallback;
    };
    if (key == node_key::kX)
        return s.x.or_else(fallback);
    if (key == node_key::kY)
        return s.y.or_else(fallback);
    if (key == node_key::kWidth)
        return s.width.or_else(fallback);
    if (key == node_key::kHeight)
        return s.height.or_else(fallback);
    if (key == node_key::kRotation)
        return s.rotation.or_else(fallback);
    if (key == node_key::kOpacity)
        return s.opacity.or_else(fallback);
    if (key == node_key::kIntrinsicWidth)
        return optional(s.intrinsic_width);
    if (key == node_key::kIntrinsicHeight)
        return optional(s.intrinsic_height);
    if (key == node_key::kZeroAngle)
        return optional(s.zero_angle);
    return fallback; // the other members of a shape path are not numbers
}

} // namespace quivane::core

namespace quivane::core {

// Only the last text is kept: for A, A, B, A the second call returns the first one's text, but the
// fourth holds a new copy of A, since B has replaced it.
SharedText ShapePartsCache::share(SharedText text) {
    if (!d.same_as(text))
        d = std::move(text);
    return d;
}

std::shared_ptr<const nlohmann::json> ShapePartsCache::share(nlohmann::json paint) {
    // Other paints get an object of their own and stay out of `fills`, so they push no text out of
    // it, and the comparison below may take both sides to be texts.
    if (!paint.is_string())
        return std::make_shared<const nlohmann::json>(std::move(paint));
    // Colours of one length mostly differ early: their last byte is compared before the whole text.
    return fills.share(std::move(paint), [](const nlohmann::json& kept, const nlohmann::json& made) {
        const std::string& a = kept.get_ref<const std::string&>();
        const std::string& b = made.get_ref<const std::string&>();
        // The sizes are known to be equal here, so testing a.empty() is enough to keep back() off
        // an empty text on both sides.
        return a.size() == b.size() && (a.empty() || a.back() == b.back()) && a == b;
    });
}

std::shared_ptr<const ShapeStroke> ShapePartsCache::share(ShapeStroke made) {
    // Eight distinct strokes are kept. Nine used in strict rotation would never match: the ninth
    // replaces the first just before the first comes round again.
    return strokes.share(std::move(made), same_shape_stroke);
}

// The kept parts depend on both recipe and stroke, so both must match for reuse. `stroke` must not
// be null, as a miss writes its JSON form into the new parts.
std::shared_ptr<const nlohmann::json>
ShapePartsCache::share_endpoint_parts(nlohmann::json made, const std::shared_ptr<const ShapeStroke>& stroke) {
    // Strokes are shared already: the same stroke is mostly the same object.
    const bool same_stroke = endpoint_stroke_ == stroke ||
                             (endpoint_stroke_ && stroke && same_shape_stroke(*endpoint_stroke_, *stroke));
    // The cheap tests come first, and the recipes are walked only when the strokes agree. The kept
    // parts were made by make_endpoint_parts, so their "endpointRecipe" is there to dereference.
    if (endpoint_parts && same_stroke &&
        same_json(*json_field(*endpoint_parts, node_key::kEndpointRecipe), made))
        return endpoint_parts;
    endpoint_parts = std::make_shared<const nlohmann::json>(make_endpoint_parts(std::move(made), *stroke));
    // Changed together with the parts, or a later call would match them against the wrong stroke.
    // Holding the pointer also keeps the stroke alive, so its address cannot come to stand for
    // another one.
    endpoint_stroke_ = stroke;
    return endpoint_parts;
}

std::shared_ptr<const ShapeRecipe> ShapePartsCache::share(ShapeRecipe made) {
    // A new object is made instead of changing the kept one, because nodes built earlier may still
    // hold it.
    if (!recipe || !same_shape_recipe(*recipe, made))
        recipe = std::make_shared<const ShapeRecipe>(made);
    return recipe;
}

} // namespace quivane::core
