/*
 * Holds two independent pieces of line geometry: one turns a line's arguments into an x, y offset,
 * the other finds the box round an arc of a rotated ellipse. The offset comes either from length
 * and angle or from dx and dy, and mixing the two forms is an error.
 */
#include "core/geometry/line_displacement.hpp"

#include <cmath>
#include <numbers>

#include "core/util/numeric.hpp"
#include "core/util/units.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

namespace {

using util::nan_max;
using util::nan_min;

} // namespace

Result<Point> resolve_line_displacement(const UnitContext& units, const ArgMap& args, Loc loc) {
    const bool has_length = find_attr(args, "length") != nullptr;
    const bool has_angle = find_attr(args, "angle") != nullptr;
    const bool has_dx = find_attr(args, "dx") != nullptr;
    const bool has_dy = find_attr(args, "dy") != nullptr;
    // Dereferences the looked-up argument, so it may be called only for a key already known to be
    // present.
    auto finite_length = [&](std::string_view key) -> Result<double> {
        auto mm = length_to_mm(*find_attr(args, key), units.default_unit, units.layout_dpi);
        if (!mm || !std::isfinite(*mm))
            return units.error("E_UNIT", "需要有限的物理长度", loc);
        return *mm;
    };

    if (has_length || has_angle) {
        if (has_dx || has_dy)
            return units.error("E_ARG", "length/angle 与 dx/dy 互斥", loc);
        if (!has_length)
            return units.error("E_ARG", "缺少 length", loc);
        QV_TRY_ASSIGN(double length, finite_length("length"));
        if (length < 0)
            return units.error("E_LAYOUT", "length 必须为非负有限长度", loc);
        // Zero length has no direction of its own; with an explicit angle it is accepted and
        // yields a zero offset. A positive length without an angle runs along +x.
        if (length == 0 && !has_angle)
            return units.error("E_ANCHOR_DIRECTION", "零长度线需要显式 angle", loc);
        double degrees = 0;
        if (has_angle) {
            const NumberValue* angle = find_attr(args, "angle")->follow_measured().if_number();
            if (angle == nullptr || !(angle->unit.empty() || angle->unit == "deg" || angle->unit == "rad"))
                return units.error("E_UNIT", "angle 需要角度", loc);
            // A number without a unit counts as degrees. Finiteness is tested after the conversion
            // because scaling a huge radian value can overflow.
            degrees = angle->unit == "rad" ? angle->value * util::kDegreesPerRadian : angle->value;
            if (!std::isfinite(degrees))
                return units.error("E_UNIT", "angle 必须为有限角度", loc);
        }
        double radians = util::radians_from_degrees(degrees);
        return Point{length * std::cos(radians), length * std::sin(radians)};
    }
    if (has_dx) {
        QV_TRY_ASSIGN(double dx, finite_length("dx"));
        if (!has_dy)
            return units.error("E_ARG", "缺少 dy", loc);
        QV_TRY_ASSIGN(double dy, finite_length("dy"));
        // Only both being zero is refused; a single zero gives a horizontal or vertical line.
        if (dx == 0 && dy == 0)
            return units.error("E_ANCHOR_DIRECTION", "零长度线使用 length=0 和显式 angle", loc);
        return Point{dx, dy};
    }
    return units.error("E_ARG", "需要 dx/dy 或 length/angle", loc);
}

// The box is spanned by the arc's two ends and those axis extremes of the full ellipse that the
// sweep passes. Angles are in radians; `start` and `sweep` are measured in the ellipse's
// parameter, before the rotation by `phi`.
Rect elliptical_arc_bounds(Point c, double a, double b, double start, double sweep, double phi) {
    const double cp = std::cos(phi), sp = std::sin(phi);
    auto at = [&](double theta) {
        double ct = std::cos(theta), st = std::sin(theta);
        return Point{c.x + a * ct * cp - b * st * sp, c.y + a * ct * sp + b * st * cp};
    };
    // NaN stands for "no extent yet", so the joins rely on nan_min and nan_max preferring a number
    // to NaN.
    Rect box{NAN, NAN, NAN, NAN};
    auto join = [&](Point p) {
        box.x0 = nan_min(box.x0, p.x);
        box.y0 = nan_min(box.y0, p.y);
        box.x1 = nan_max(box.x1, p.x);
        box.y1 = nan_max(box.y1, p.y);
    };
    join(at(start));
    join(at(start + sweep));
    const double two_pi = 2 * std::numbers::pi;
    // Setting the derivative of x to zero gives tan(theta) = -b·sp / (a·cp), and likewise for y
    // below; the opposite extreme lies half a turn further on.
    const double theta_x = std::atan2(-b * sp, a * cp);
    const double theta_y = std::atan2(b * cp, a * sp);
    for (double beta : {theta_x, theta_x + std::numbers::pi, theta_y, theta_y + std::numbers::pi}) {
        // The distance from the start to the extreme in the direction of travel, wrapped into one
        // turn. For a = 2, b = 1, phi = 0 and a sweep from 0 to pi/2, the extremes at 0 and pi/2
        // count and those at pi and 3pi/2 do not, so the box is 2 by 1.
        double d = sweep >= 0 ? beta - start : start - beta;
        double r = std::fmod(d, two_pi);
        if (r < 0)
            r += two_pi;
        if (std::fabs(sweep) >= two_pi || r <= std::fabs(sweep) + 1e-12)
            join(at(beta));
    }
    return box;
}

} // namespace quivane::core
