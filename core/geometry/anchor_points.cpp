/*
 * Reduces anchor values to single points and maps positions in a node's box into its container's
 * coordinates. Geometry values and path directions are delegated to two function pointers, held in
 * process-wide atomics that must be installed before the first geometry anchor is resolved. A
 * direction needs the path set on a resolved point, which a stored anchor never has. The box
 * functions are plain arithmetic on the node's JSON fields.
 */
#include "core/geometry/anchor_points.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/engine/member_access.hpp"
#include "core/engine/services.hpp"
#include "core/model/object.hpp"

namespace quivane::core {

namespace {

// The function-local static is built on first use, so installing works even from another file's
// static initialiser.
std::atomic<AnchorQueryResolver>& query_resolver() {
    static std::atomic<AnchorQueryResolver> resolver{nullptr};
    return resolver;
}
std::atomic<AnchorDirectionResolver>& direction_resolver() {
    static std::atomic<AnchorDirectionResolver> resolver{nullptr};
    return resolver;
}

// A content size that is not a number above 1e-12 (zero, negative, NaN) is replaced by 1e-12.
double content_extent(double value) {
    return value > 1e-12 ? value : 1e-12;
}

} // namespace

void install_anchor_query_resolver(AnchorQueryResolver resolver) {
    query_resolver().store(resolver);
}
void install_anchor_direction_resolver(AnchorDirectionResolver resolver) {
    direction_resolver().store(resolver);
}

Result<AnchorPoint> resolve_single_anchor(Interpreter& interp, const Value& anchor, const SelfNode* self,
                                          Loc loc) {
    if (anchor.is_geometry()) {
        const Query& query = *anchor.as_geometry();
        // Loaded once into a local, so the pointer tested is the pointer called.
        if (AnchorQueryResolver resolver = query_resolver().load())
            return resolver(interp, query, self, loc);
        // Evaluating first lets an error in the query itself be reported; a query that succeeds
        // still ends in E_ANCHOR.
        QV_TRY(evaluate_query(interp, query, loc));
        return runtime_error(interp, "E_ANCHOR", "需要一个锚点，不能使用几何视图", loc);
    }
    if (const Anchor* stored = anchor.if_anchor()) {
        AnchorPoint out{{stored->x, stored->y}, stored->owner, nullptr};
        // The stored coordinates are the fallback: they stand when the instance is no longer
        // registered or the member is no longer an anchor. A failing member read is returned as an
        // error. The owner stays the stored one even when the point is refreshed.
        if (stored->reference) {
            auto found = interp.instances.find(stored->reference->instance);
            if (found != interp.instances.end()) {
                QV_TRY_ASSIGN(Value fresh,
                              get_member(interp, Value::object(found->second), stored->reference->name, loc));
                if (const Anchor* reread = fresh.if_anchor())
                    out.point = {reread->x, reread->y};
            }
        }
        return out;
    }
    return runtime_error(interp, "E_ANCHOR", "需要锚点", loc);
}

Result<Point> anchor_point_direction(Interpreter& interp, const AnchorPoint& anchor, Loc loc) {
    if (anchor.path == nullptr)
        return runtime_error(interp, "E_ANCHOR_DIRECTION", "此锚点没有路径方向", loc);
    if (AnchorDirectionResolver resolver = direction_resolver().load())
        return resolver(interp, anchor, loc);
    return runtime_error(interp, "E_ANCHOR_DIRECTION", "此路径位置没有可定义的方向", loc);
}

std::optional<Point> box_anchor_fractions(std::string_view name) {
    static constexpr std::pair<std::string_view, Point> kAnchors[] = {
        {"top_left", {0, 0}},      {"top_center", {0.5, 0}},    {"top_right", {1, 0}},
        {"middle_left", {0, 0.5}}, {"center", {0.5, 0.5}},      {"middle_right", {1, 0.5}},
        {"bottom_left", {0, 1}},   {"bottom_center", {0.5, 1}}, {"bottom_right", {1, 1}},
    };
    for (const auto& [anchor, fractions] : kAnchors)
        if (anchor == name)
            return fractions;
    return std::nullopt;
}

Point node_anchor_point(const nlohmann::json& node, std::string_view anchor) {
    // An unknown anchor name falls back to the top left.
    Point f = box_anchor_fractions(anchor).value_or(Point{0, 0});
    double x = json_number_field(node, "x", 0), y = json_number_field(node, "y", 0);
    double w = json_number_field(node, "width", 0), h = json_number_field(node, "height", 0);
    double radians = json_number_field(node, "rotation", 0) * std::numbers::pi / 180.0;
    double c = std::abs(std::cos(radians)), s = std::abs(std::sin(radians));
    // Size of the upright box enclosing the rotated one, sharing its centre. A 100 by 50 node at
    // the origin turned by 90 degrees gives 50 by 100, starting at (25, -25); its "center" stays
    // at (50, 25).
    double extent_w = c * w + s * h, extent_h = s * w + c * h;
    return {x + (w - extent_w) / 2 + f.x * extent_w, y + (h - extent_h) / 2 + f.y * extent_h};
}

Point content_point_to_parent(const nlohmann::json& node, Point point) {
    double x = json_number_field(node, "x", 0), y = json_number_field(node, "y", 0);
    double w = json_number_field(node, "width", 0), h = json_number_field(node, "height", 0);
    double radians = json_number_field(node, "rotation", 0) * std::numbers::pi / 180.0;
    // Without a content size the scale is 1 for a positive width or height.
    double sx = w / content_extent(json_number_field(node, "contentWidth", w));
    double sy = h / content_extent(json_number_field(node, "contentHeight", h));
    // Scaling comes first, then rotation about the box centre, so u and v are offsets from that
    // centre. With width 100, contentWidth 200, height and contentHeight 50, and 90 degrees at the
    // origin, the point (200, 0) gives u = 50, v = -25 and lands on (75, 75).
    double u = sx * point.x - w / 2, v = sy * point.y - h / 2;
    double c = std::cos(radians), s = std::sin(radians);
    return {x + w / 2 + u * c - v * s, y + h / 2 + u * s + v * c};
}

} // namespace quivane::core
