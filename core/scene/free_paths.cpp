/*
 * Builds a free path from a list of command objects. Each command is checked and converted to JSON
 * with lengths in millimetres and rotation in radians, and the outline and the bounding box are
 * then both derived from that one recipe. The limits on command count and curve segments are
 * tested before the work they bound.
 */
#include "core/scene/free_paths.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/geometry/line_displacement.hpp"
#include "core/geometry/recipe_path.hpp"
#include "core/model/object.hpp"
#include "core/scene/stroke_style.hpp"
#include "core/util/units.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

// Arguments converted as lengths; rotation is an angle and is handled apart.
constexpr std::string_view kLengthKeys[] = {"x", "y", "cx", "cy", "c1x", "c1y", "c2x", "c2y", "rx", "ry"};

bool is_command_kind(std::string_view kind) {
    return kind == "move_to" || kind == "line_to" || kind == "quad_to" || kind == "cubic_to" ||
           kind == "arc_to" || kind == "close";
}

// Copies all arguments first and then overwrites the converted ones, so the others, such as the
// arc flags, pass through. The kind is set after the copy, so an argument of that name cannot
// replace it.
nlohmann::json command_json(const UnitContext& units, const Object& command) {
    nlohmann::json out = attrs_to_json(command.args);
    out["kind"] = command.kind;
    for (std::string_view key : kLengthKeys) {
        const Value* value = find_attr(command.args, key);
        if (value == nullptr)
            continue;
        // A length that does not convert counts as 0.
        double mm = length_to_mm(*value, units.default_unit, units.layout_dpi).value_or(0.0);
        out[std::string(key)] = finite_json(mm);
    }
    // Written for every command kind, 0 when not given; 90 degrees becomes about 1.5708.
    out["rotation"] = finite_json(util::radians_from_degrees(get_number_attr(command.args, "rotation", 0)));
    return out;
}

void unite(std::optional<Rect>& box, const Rect& part) {
    // The first part is taken whole, so the origin does not enter the box unless the path touches
    // it.
    if (!box) {
        box = part;
        return;
    }
    // A NaN part makes the whole box NaN (std::min and std::max keep their first argument on NaN).
    box->x0 = std::isnan(part.x0) ? part.x0 : std::min(box->x0, part.x0);
    box->y0 = std::isnan(part.y0) ? part.y0 : std::min(box->y0, part.y0);
    box->x1 = std::isnan(part.x1) ? part.x1 : std::max(box->x1, part.x1);
    box->y1 = std::isnan(part.y1) ? part.y1 : std::max(box->y1, part.y1);
}

Rect points_box(Point p, Point q) {
    return {std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
}

} // namespace

// Gives no box when the input is not an array or no command adds a part.
std::optional<Rect> path_commands_box(const nlohmann::json& commands) {
    std::optional<Rect> box;
    if (!commands.is_array())
        return box;
    // Both points start at the origin: a path opening with line_to (10, 5) gets the box 0, 0 to
    // 10, 5.
    Point current{}, subpath_start{};
    for (const nlohmann::json& cmd : commands) {
        if (!cmd.is_object())
            continue;
        std::string_view kind = json_text_field_or(cmd, "kind", "");
        Point p{json_number_field(cmd, "x", 0), json_number_field(cmd, "y", 0)};
        Rect part;
        if (kind == "move_to") {
            // A move counts as a point even when nothing is drawn from it: move (0, 0), line (10,
            // 0), move (20, 5) gives 0, 0 to 20, 5.
            part = points_box(p, p);
            subpath_start = p;
        } else if (kind == "line_to") {
            part = points_box(current, p);
        } else if (kind == "quad_to") {
            Point c{json_number_field(cmd, "cx", 0), json_number_field(cmd, "cy", 0)};
            part = segment_bounds(Segment::quad(current, c, p));
        } else if (kind == "cubic_to") {
            Point c1{json_number_field(cmd, "c1x", 0), json_number_field(cmd, "c1y", 0)};
            Point c2{json_number_field(cmd, "c2x", 0), json_number_field(cmd, "c2y", 0)};
            part = segment_bounds(Segment::cubic(current, c1, c2, p));
        } else if (kind == "arc_to") {
            auto arc =
                endpoint_arc_to_center(current, p, json_number_field(cmd, "rx", 0),
                                       json_number_field(cmd, "ry", 0), json_number_field(cmd, "rotation", 0),
                                       json_flag_field(cmd, "large_arc"), json_flag_field(cmd, "sweep"));
            // Without a centre form the arc is measured as the straight line to its end. Whole
            // turns are taken off the rotation, so 7.854 becomes about 1.571, the same ellipse.
            part = arc ? elliptical_arc_bounds(arc->centre, arc->rx, arc->ry, arc->start, arc->sweep,
                                               std::fmod(arc->x_rotation, 2 * std::numbers::pi))
                       : points_box(current, p);
            // An arc whose centre form is out of range has no outline; the box says so.
            if (arc &&
                !(std::isfinite(arc->centre.x) && std::isfinite(arc->centre.y) && std::isfinite(arc->rx) &&
                  std::isfinite(arc->ry) && std::isfinite(arc->start) && std::isfinite(arc->sweep)))
                part = {NAN, NAN, NAN, NAN};
        } else if (kind == "close") {
            // Closing adds no part, since its line joins two points already covered, but the next
            // command starts from the subpath's start.
            current = subpath_start;
            continue;
        } else {
            // An unknown kind leaves the current point where it was.
            continue;
        }
        unite(box, part);
        current = p;
    }
    return box;
}

Result<FreePath> build_free_path(const UnitContext& units, const ArgMap& args, Loc loc) {
    List items = get_list_attr(args, "commands");
    if (items.size() > kMaxPathCommands)
        return units.error("E_LIMIT", "路径命令超过上限", loc);
    nlohmann::json commands = nlohmann::json::array();
    for (const Value& item : items) {
        if (!item.is_object())
            return units.error("E_PATH", "无效路径命令", loc);
        auto command = item.as_object()->read();
        // One unknown kind rejects the whole path, whereas path_commands_box merely skips it.
        if (!is_command_kind(command->kind))
            return units.error("E_PATH", "无效路径命令", loc);
        commands.push_back(command_json(units, *command));
    }
    FreePath out;
    out.recipe = nlohmann::json::object();
    out.recipe["kind"] = "path";
    out.recipe["commands"] = std::move(commands);
    // Arcs of astronomical radii take thousands of cubic segments each; thousands of them would not fit
    // in memory.
    if (!(path_commands_element_demand(out.recipe, 1e-4) <= kMaxPathElements))
        return units.error("E_LIMIT", "路径需要超过 1000000 段曲线", loc);
    // Uses the same tolerance, 1e-4, as the demand check above; the two must change together, or
    // the limit no longer measures the outline built here.
    out.outline = path_commands_to_path(out.recipe, 1e-4);
    // Commands that add no part, such as a lone close, give a zero rectangle at the origin.
    out.box = path_commands_box(out.recipe["commands"]).value_or(Rect{0, 0, 0, 0});
    return out;
}

} // namespace quivane::core
