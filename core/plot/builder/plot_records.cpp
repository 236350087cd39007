/*
 * Writes a plot's axes and the bounds of its decorations as plain JSON records for later readers.
 * Numbers go through `finite_json`, so an infinite or NaN value arrives as null and readers must
 * expect that.
 */
#include "core/plot/builder/plot_records.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/geometry/node_anchors.hpp"
#include "core/scene/stroke_style.hpp"

namespace quivane::core {

using json = nlohmann::json;

json number_pair_json(double x, double y) {
    return json::array({finite_json(x), finite_json(y)});
}

json write_plot_axes(std::span<const PlotAxis> axes) {
    std::vector<std::pair<std::string_view, json>> entries;
    entries.reserve(axes.size());
    for (const PlotAxis& axis : axes) {
        json segments = json::array();
        for (const AxisSegment& segment : axis.segments)
            segments.push_back(json{{"domain", number_pair_json(segment.domain_lo, segment.domain_hi)},
                                    {"range", number_pair_json(segment.range_start, segment.range_end)}});
        json entry = json::object();
        entry["scale"] = std::string(scale_kind_text(axis.scale));
        entry["domain"] = number_pair_json(axis.domain_lo, axis.domain_hi);
        entry["reverse"] = axis.reverse;
        entry["constant"] = finite_json(axis.constant);
        entry["side"] = axis.side;
        entry["offset"] = finite_json(axis.offset);
        entry["segments"] = std::move(segments);
        entries.emplace_back(axis.name, std::move(entry));
    }
    // The sort has to be stable: of two axes named "x", the one later in `axes` must stay later
    // here, because the loop below lets the last one written win.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    json out = json::object();
    for (auto& [name, entry] : entries)
        out[std::string(name)] = std::move(entry); // later duplicates replace earlier ones
    return out;
}

json named_box_bounds(const json& node, std::string_view name) {
    // Starts as an inside-out box, so the first usable corner sets both ends. All four corners are
    // needed because rotation can make any of them the outermost: a 10 × 4 box centred on (5, 2)
    // and turned by 90° spans x 3 to 7 and y -3 to 7. If no corner is usable, the infinities
    // remain and are written as null.
    double left = std::numeric_limits<double>::infinity(), top = left;
    double right = -left, bottom = -left;
    for (std::string_view anchor : {"top_left", "top_right", "bottom_left", "bottom_right"}) {
        const Point p = node_anchor_point(node, anchor);
        // x and y are tested separately, so a NaN in one does not discard the other.
        if (!std::isnan(p.x)) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
        }
        if (!std::isnan(p.y)) {
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
    }
    json out = json::object();
    out["name"] = std::string(name);
    out["left"] = finite_json(left);
    out["top"] = finite_json(top);
    out["right"] = finite_json(right);
    out["bottom"] = finite_json(bottom);
    return out;
}

} // namespace quivane::core
