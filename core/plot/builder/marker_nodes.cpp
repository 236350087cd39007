/*
 * Turns drawn markers into "points" scene nodes and folds neighbours that share marker, stroke and
 * stroke width into one node. batch_marker_nodes merges a finished list, while MarkerBatcher
 * appends to the last node as markers arrive; both use per_point_array to start the size, opacity
 * and fill lists. A node keeps its single values until a point differs, and from then on the lists
 * hold one item per point. The lists must be started before the new point's positions are
 * appended, since the number of points is read from "positions".
 */
#include "core/plot/builder/marker_nodes.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "core/model/scene_node.hpp"
#include "core/scene/stroke_style.hpp"
#include "core/util/memory_budget.hpp"

namespace quivane::core {

using json = nlohmann::json;

namespace {

// Markers from which a batch's positions take megabytes (32 bytes per marker).
constexpr std::size_t kLargeMarkerBatch = std::size_t{1} << 16;

const json kNull = nullptr;

// A missing member and a null one give the same result, so comparisons between nodes treat them as
// equal. The result is a reference, which is why a shared null value exists to point at.
const json& member_or_null(const json& node, std::string_view key) {
    const json* value = json_field(node, key);
    return value != nullptr ? *value : kNull;
}

// The array under `plural`, made at the first merge from as many copies of the `singular` value as the node
// already holds points.
json& per_point_array(json& node, const char* plural, const char* singular) {
    auto it = node.find(plural);
    if (it != node.end() && it->is_array())
        return *it;
    const json* positions = json_array_field(node, "positions");
    // Two numbers make one point, so six positions start the list with three copies. Callers
    // append the joining positions afterwards; the other way round, the list would begin with
    // items for points that still bring their own.
    const std::size_t count = positions != nullptr ? positions->size() / 2 : 0;
    json array = json::array();
    array.get_ref<json::array_t&>().assign(count, member_or_null(node, singular));
    json& slot = node[plural];
    slot = std::move(array);
    return slot;
}

// Whether two points nodes draw every point alike: equal "markerSize", "pointOpacity" and "markerFill".
bool same_point_values(const json& a, const json& b) {
    for (const char* key : {"markerSize", "pointOpacity", "markerFill"})
        if (member_or_null(a, key) != member_or_null(b, key))
            return false;
    return true;
}

bool has_per_point_arrays(const json& node) {
    for (const char* key : {"markerSizes", "pointOpacities", "markerFills"})
        if (node.contains(key))
            return true;
    return false;
}

// Two sizes or opacities as their JSON would compare: every non-finite value is null.
bool same_finite_json(double a, double b) {
    return a == b || (!std::isfinite(a) && !std::isfinite(b));
}

// A paint without a marker is written as an empty text, and MarkerBatcher::joins makes the same
// substitution when it compares two paints.
json points_node(const ShapePaint& paint, double stroke_width, double size, double opacity, double px,
                 double py, double width, double height) {
    json node = new_scene_node("points", width, height);
    node["positions"] = json::array({finite_json(px), finite_json(py)});
    node["marker"] = paint.marker.value_or(std::string());
    node["markerSize"] = finite_json(size);
    node["markerFill"] = paint.fill;
    node["markerStroke"] = paint.stroke;
    node["markerStrokeWidth"] = finite_json(stroke_width);
    node["color"] = paint.fill;
    node["pointOpacity"] = finite_json(opacity);
    return node;
}

} // namespace

bool is_points_node(const json& node) {
    const std::string* kind = json_text_field(node, "kind");
    return kind != nullptr && *kind == "points";
}

bool has_points_node(const std::vector<json>& nodes) {
    return std::any_of(nodes.begin(), nodes.end(), is_points_node);
}

std::vector<json> clip_runs_between_markers(std::vector<json> nodes,
                                            const std::function<json(json run)>& clip_run) {
    std::vector<json> out;
    json run = json::array();
    // The exchange leaves a new empty array behind for the next run, and an empty run makes no
    // group. For line, line, points, line the result is a clipped pair, the points node and a
    // clipped single line.
    const auto close_run = [&] {
        if (!run.empty())
            out.push_back(clip_run(std::exchange(run, json::array())));
    };
    for (json& node : nodes) {
        if (is_points_node(node)) {
            close_run();
            out.push_back(std::move(node));
        } else {
            run.push_back(std::move(node));
        }
    }
    close_run();
    return out;
}

json make_points_node(const LayerShape& shape, double px, double py, double width, double height) {
    return points_node(*shape.paint, shape.stroke_width, shape.marker_size, shape.opacity, px, py, width,
                       height);
}

json make_points_node(const LayerMarkers& markers, std::size_t i, double px, double py, double width,
                      double height) {
    return points_node(*markers.paint_of(i), markers.stroke_width, markers.size_of(i), markers.opacity_of(i),
                       px, py, width, height);
}

std::vector<json> batch_marker_nodes(std::vector<json> nodes) {
    std::vector<json> out;
    out.reserve(nodes.size());
    for (json& node : nodes) {
        const bool joins =
            is_points_node(node) && !out.empty() && is_points_node(out.back()) &&
            member_or_null(node, "marker") == member_or_null(out.back(), "marker") &&
            member_or_null(node, "markerStroke") == member_or_null(out.back(), "markerStroke") &&
            member_or_null(node, "markerStrokeWidth") == member_or_null(out.back(), "markerStrokeWidth");
        if (!joins) {
            out.push_back(std::move(node));
            continue;
        }
        json& last = out.back();
        // The joining node may itself hold a batch (the layers of a polar plot are batched once more as a
        // whole): each of its points brings its own size, opacity and fill. While every point is drawn
        // alike, the node's single values say so for all of them.
        const json* joining = json_array_field(node, "positions");
        const std::size_t count = joining != nullptr ? joining->size() / 2 : 0;
        // Decides for all three lists at once: either none is touched or all are filled. A node
        // with two points of size 3 joined by one of size 5 gets "markerSizes" [3, 3, 5], and its
        // opacity and fill lists get three items too, even where those values agree.
        const bool alike =
            !has_per_point_arrays(last) && !has_per_point_arrays(node) && same_point_values(last, node);
        for (const auto& [plural, singular] :
             {std::pair{"markerSizes", "markerSize"}, std::pair{"pointOpacities", "pointOpacity"},
              std::pair{"markerFills", "markerFill"}}) {
            if (alike)
                break;
            json& values = per_point_array(last, plural, singular);
            // A joining node without this list, or with one shorter than its points, supplies its
            // single value for the rest, so the list grows by exactly `count`.
            const json* own = json_array_field(node, plural);
            for (std::size_t i = 0; i < count; ++i)
                values.push_back(own != nullptr && i < own->size() ? (*own)[i]
                                                                   : member_or_null(node, singular));
        }
        json& positions = last["positions"];
        if (!positions.is_array())
            positions = json::array();
        if (const json* more = json_array_field(node, "positions"))
            for (const json& item : *more)
                positions.push_back(item);
    }
    return out;
}

bool MarkerBatcher::joins(const Look& look) const {
    if (paint_ == nullptr)
        return false;
    // Two widths that are not finite count as equal, as they would after being written to JSON; a
    // plain comparison would split a run at NaN, which differs from itself.
    const bool same_width = look.stroke_width == stroke_width_ ||
                            (!std::isfinite(look.stroke_width) && !std::isfinite(stroke_width_));
    if (!same_width)
        return false;
    // Markers that share one paint object skip the comparison of texts and stroke JSON. The
    // address is kept between calls, so a paint must outlive the run it started.
    if (&look.paint == paint_)
        return true;
    return look.paint.marker.value_or(std::string()) == paint_->marker.value_or(std::string()) &&
           look.paint.stroke == paint_->stroke;
}

void MarkerBatcher::add_marker(const LayerShape& shape, double px, double py) {
    add(Look{*shape.paint, shape.stroke_width, shape.marker_size, shape.opacity}, px, py);
}

void MarkerBatcher::add_marker(const LayerMarkers& markers, std::size_t i, double px, double py) {
    add(Look{*markers.paint_of(i), markers.stroke_width, markers.size_of(i), markers.opacity_of(i)}, px, py);
}

void MarkerBatcher::add(const Look& look, double px, double py) {
    if (!joins(look)) {
        nodes_.push_back(
            points_node(look.paint, look.stroke_width, look.size, look.opacity, px, py, width_, height_));
        json& node = nodes_.back();
        paint_ = &look.paint;
        stroke_width_ = look.stroke_width;
        size_ = look.size;
        opacity_ = look.opacity;
        // Points into the newest node, which add also finds as nodes_.back(). While a run is open,
        // other nodes must therefore enter the list through add_node, which closes the run first.
        positions_ = &node["positions"];
        // Room is made once, for the first points node, at two numbers per marker: 1000 expected
        // markers reserve 2000 items. Later nodes grow as they need.
        if (!started_ && expected_ > 1) {
            // Room for a large scatter's positions is the largest block its plot takes: the blocks that
            // reading and preparing its data freed are handed back first rather than kept beside it.
            if (expected_ >= kLargeMarkerBatch)
                util::return_freed_memory();
            positions_->get_ref<json::array_t&>().reserve(2 * expected_);
        }
        started_ = true;
        sizes_ = opacities_ = fills_ = nullptr;
        return;
    }
    json& node = nodes_.back();
    // The three list pointers are set and cleared together, so testing one of them tells whether
    // this node already has per-point values.
    if (sizes_ == nullptr) {
        // Points drawn like the node's first one need no per-point values.
        if (same_finite_json(look.size, size_) && same_finite_json(look.opacity, opacity_) &&
            (&look.paint == paint_ || look.paint.fill == member_or_null(node, "markerFill"))) {
            positions_->push_back(finite_json(px));
            positions_->push_back(finite_json(py));
            return;
        }
        sizes_ = &per_point_array(node, "markerSizes", "markerSize");
        opacities_ = &per_point_array(node, "pointOpacities", "pointOpacity");
        fills_ = &per_point_array(node, "markerFills", "markerFill");
    }
    sizes_->push_back(finite_json(look.size));
    opacities_->push_back(finite_json(look.opacity));
    fills_->push_back(look.paint.fill);
    positions_->push_back(finite_json(px));
    positions_->push_back(finite_json(py));
}

// Clearing the paint makes joins answer no, so the next marker opens a new node even if the node
// added here is a "points" node itself.
void MarkerBatcher::add_node(json node) {
    nodes_.push_back(std::move(node));
    paint_ = nullptr;
    positions_ = sizes_ = opacities_ = fills_ = nullptr;
}

} // namespace quivane::core
