#pragma once
// Endpoint heads and caps: a line or path node with an "endpointRecipe" drawn entirely as single-paint
// filled outlines. The node's fill, the stroke of every subpath (cut back under its heads and clipped to
// their swept hulls, joins lost at the cuts put back), and the fill and border of every head; neighbouring
// outlines of one paint are united, and every outline is cut away where a later outline of another paint
// lies on top of it, so no area is painted twice.
//
// Recipe keys: "start_head" and "end_head" (head records: "shape", "size" = [length, width], "fill",
// "opacity", "border_color", "border_width"; a value that is not an object means no head), "start_cap" and
// "end_cap" (texts). Node keys read besides: "width", "height", "intrinsicWidth", "intrinsicHeight", "d",
// "fill", "zeroAngle", "strokeStyle" and what recipe_to_path reads.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/geometry/recipe_path.hpp"
#include "core/geometry/vector_path.hpp"
#include "core/model/result.hpp"
#include "core/model/shape_path.hpp"

namespace quivane::core {

// A node with endpoint heads as drawing them reads it: its JSON form, or a typed shape path whose endpoint
// parts hold its "endpointRecipe" and "strokeStyle". Both forms of one node read alike.
class HeadedNode {
public:
    HeadedNode(const nlohmann::json& node) : json_(&node) {}
    HeadedNode(const ShapePath& shape) : shape_(&shape) {}

    // "endpointRecipe" or "strokeStyle" (any object member of a JSON node); null when it is not an object.
    const nlohmann::json* object_member(std::string_view key) const;
    // A number member, as json_number_field reads it from the JSON form.
    double number(std::string_view key, double fallback) const;
    // "zeroAngle" when it is a number.
    std::optional<double> zero_angle() const;
    // "fill" when it is a text, else the fallback.
    std::string_view fill_text(std::string_view fallback) const;
    // Whether the node has a "geometryRecipe" object.
    bool has_geometry_recipe() const;
    // The node's outline under `t`, as recipe_to_path gives it.
    VectorPath outline(const AffineTransform& t, const RecipeBuilders& builders) const;
    // "d" as it parses (empty when it does not).
    VectorPath d_path() const;

private:
    const nlohmann::json* json_ = nullptr;
    const ShapePath* shape_ = nullptr;
};

// One filled region with one paint. After evaluation the outline is MoveTo, LineTo and ClosePath only, in
// the caller's output frame, and reads alike under the even-odd and non-zero rules.
struct PaintedOutline {
    VectorPath outline;
    std::string colour; // colour text, compared byte for byte when outlines merge
    double opacity = 1;
};

// The failure texts.
inline constexpr const char* kClosedSubpathHeadMessage = "闭合子路径不支持头部，请拆分为开放路径";
inline constexpr const char* kNoEndDirectionMessage = "端点没有可定义的方向";
// A head record that lacks the two numbers of "size" (scene construction never writes one).
inline constexpr const char* kHeadSizeMessage = "head.size 需要两个正长度";

// The painted outlines of the node under `t` (node placement frame to output frame), or one of the failure
// texts above. Pure.
Result<std::vector<PaintedOutline>, std::string> evaluate_endpoint_heads(const HeadedNode& node,
                                                                         const AffineTransform& t,
                                                                         const RecipeBuilders& builders = {});

// The failure that evaluate_endpoint_heads(node, identity) would report, found without building any
// outline: a closed subpath under a head, an end without direction, a head record without a size. Scene
// construction checks a recipe with it.
std::optional<std::string> endpoint_heads_failure(const HeadedNode& node,
                                                  const RecipeBuilders& builders = {});

// What drawing the node under `t` would cost, as stroke_work_excess judges it: the stroke of its path (every
// stroke of a node with heads is outlined) and the flattened outlines of its heads. nullptr within the
// budgets, else the message that reports the node (E_LIMIT).
const char* endpoint_work_excess(const HeadedNode& node, const AffineTransform& t,
                                 const RecipeBuilders& builders = {});

// Scene construction's checks of a recipe, the node's path read once: the failure of
// endpoint_heads_failure(node), else the message of endpoint_work_excess(node, identity) (nullptr within the
// budgets). `d_path`, when given, is the node's "d" as it parses, which the node's text is then not read
// for.
struct EndpointCheck {
    std::optional<std::string> failure;
    const char* excess = nullptr;
};
EndpointCheck check_endpoint_recipe(const HeadedNode& node, const RecipeBuilders& builders = {},
                                    const VectorPath* d_path = nullptr);

// Whether a colour text paints: everything but "none" and colours whose alpha is not above 0 (a text that
// is not a colour paints).
bool visible_colour(std::string_view text);

} // namespace quivane::core
