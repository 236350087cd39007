/*
 * Turns an anchor value into a single point and looks up the path direction at such a point.
 * Geometry queries and directions are handed to resolvers from the interpreter's service table,
 * while stored anchors are resolved here. A direction can be had only for a point that carries a
 * path.
 */
#include "core/scene/anchor_points.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/engine/member_access.hpp"
#include "core/engine/services.hpp"
#include "core/model/object.hpp"

namespace quivane::core {

Result<AnchorPoint> resolve_single_anchor(Interpreter& interp, const Value& anchor, const SelfNode* self,
                                          Loc loc) {
    if (anchor.is_geometry()) {
        const Query& query = *anchor.as_geometry();
        if (AnchorQueryResolver resolver = interp.services.anchor_query)
            return resolver(interp, query, self, loc);
        // With no resolver the query is still evaluated, so an error of its own comes out before
        // the general E_ANCHOR.
        QV_TRY(interp.services.evaluate_query(interp, query, loc));
        return runtime_error(interp, "E_ANCHOR", "需要一个锚点，不能使用几何视图", loc);
    }
    if (const Anchor* stored = anchor.if_anchor()) {
        AnchorPoint out{{stored->x, stored->y}, stored->owner, nullptr};
        if (stored->reference) {
            // The stored coordinates serve as the fallback: they stay when the instance is no
            // longer registered or the member read back is not an anchor. A failing member read
            // ends the call.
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
    if (AnchorDirectionResolver resolver = interp.services.anchor_direction)
        return resolver(interp, anchor, loc);
    return runtime_error(interp, "E_ANCHOR_DIRECTION", "此路径位置没有可定义的方向", loc);
}

} // namespace quivane::core
