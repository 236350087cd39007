/*
 * Walks the element trees of a document and writes a JSON report for each group that has plot
 * bounds. collect_plot_reports carries the parent's matrix and path down the tree, adds the node's
 * own position, rotation and content scale, and hands the result to plot_report, which calls
 * axis_report for each axis. Axis lines, segments and gaps stay in the coordinates of the plot's
 * bounds; page_transform takes them to the page.
 */
#include "language/inspect/inspection_report.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/model/scene_node.hpp"
#include "core/util/units.hpp"

namespace quivane::language {

using nlohmann::json;

namespace {

// JSON has no number for infinity or NaN, so null is stored already in the report, not only when
// it is written out.
json finite_or_null(double v) {
    return std::isfinite(v) ? json(v) : json(nullptr);
}

// Because a missing or non-numeric entry reads as 0, a segment without a usable range is reported
// with length 0 at the origin of the plot area.
double array_number(const json& arr, std::size_t i) {
    if (!arr.is_array() || arr.size() <= i || !arr[i].is_number())
        return 0;
    return arr[i].get<double>();
}

json array_item_or_null(const json& arr, std::size_t i) {
    if (!arr.is_array() || arr.size() <= i)
        return nullptr;
    return arr[i];
}

json diagnostic_to_json(const core::Diagnostic& d) {
    return json{{"code", d.code},
                {"file", d.file},
                {"loc", {{"column", d.loc.column}, {"line", d.loc.line}, {"offset", d.loc.offset}}},
                {"message", d.message}};
}

// The name only decides the default side. The axis object is copied first, so members not handled
// here pass through to the report, while side, offset, segments and gaps are overwritten with the
// computed values.
json axis_report(const std::string& name, const json& axis, double bx, double by, double bw, double bh) {
    json report = axis.is_object() ? axis : json::object();
    std::string side;
    if (auto it = axis.find("side"); axis.is_object() && it != axis.end() && it->is_string())
        side = it->get<std::string>();
    else
        side = name == "x" ? "bottom" : "left";
    bool horizontal = side == "top" || side == "bottom";
    bool reverse = false;
    if (auto it = axis.find("reverse"); axis.is_object() && it != axis.end() && it->is_boolean())
        reverse = it->get<bool>();

    json segments = json::array();
    auto seg_it = axis.is_object() ? axis.find("segments") : axis.end();
    if (axis.is_object() && seg_it != axis.end() && seg_it->is_array()) {
        segments = *seg_it;
    } else {
        // Without a segments array the axis is one segment along the full side. Page y grows
        // downward, so a vertical axis runs from the bottom up: bh = 50 gives the range [50, 0],
        // or [0, 50] when reversed. Given segments keep their ranges as they stand, whatever
        // "reverse" says.
        double r0 = horizontal ? 0 : bh;
        double r1 = horizontal ? bw : 0;
        if (reverse)
            std::swap(r0, r1);
        json domain = nullptr;
        if (auto it = axis.find("domain"); axis.is_object() && it != axis.end())
            domain = *it;
        segments.push_back(json{{"domain", domain}, {"range", json::array({r0, r1})}});
    }

    double offset = axis.is_object() ? core::json_number_field(axis, "offset", 0) : 0;
    // The coordinate that stays fixed along the axis line. A positive offset moves the line away
    // from the plot area, and a side other than top, bottom or left is placed as right.
    double p = side == "top"      ? by - offset
               : side == "bottom" ? by + bh + offset
               : side == "left"   ? bx - offset
                                  : bx + bw + offset;
    auto point = [&](double v) { return horizontal ? point_to_json(bx + v, p) : point_to_json(p, by + v); };

    json segment_reports = json::array();
    for (const auto& seg : segments) {
        json range = seg.is_object() && seg.contains("range") ? seg["range"] : json(nullptr);
        double r0 = array_number(range, 0), r1 = array_number(range, 1);
        json s = seg.is_object() ? seg : json::object();
        s["start"] = point(r0);
        s["end"] = point(r1);
        s["length"] = finite_or_null(std::fabs(r1 - r0));
        segment_reports.push_back(std::move(s));
    }
    json gaps = json::array();
    // A gap lies between the end of one segment and the start of the next: ranges [0, 40] and [45,
    // 100] give a gap from 40 to 45 with width 5. Comparing i + 1 with the size, instead of
    // subtracting 1 from it, keeps an empty list from wrapping around.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        const json& a_seg = segments[i];
        const json& b_seg = segments[i + 1];
        json a_range = a_seg.is_object() && a_seg.contains("range") ? a_seg["range"] : json(nullptr);
        json b_range = b_seg.is_object() && b_seg.contains("range") ? b_seg["range"] : json(nullptr);
        json a_domain = a_seg.is_object() && a_seg.contains("domain") ? a_seg["domain"] : json(nullptr);
        json b_domain = b_seg.is_object() && b_seg.contains("domain") ? b_seg["domain"] : json(nullptr);
        double a = array_number(a_range, 1), b = array_number(b_range, 0);
        gaps.push_back(
            json{{"domain", json::array({array_item_or_null(a_domain, 1), array_item_or_null(b_domain, 0)})},
                 {"start", point(a)},
                 {"end", point(b)},
                 {"width", finite_or_null(std::fabs(b - a))}});
    }
    report["side"] = side;
    report["offset"] = finite_or_null(offset);
    report["segments"] = std::move(segment_reports);
    report["gaps"] = std::move(gaps);
    return report;
}

json plot_report(const json& node, const std::array<double, 6>& g, const std::string& path) {
    // The caller has checked that plotBounds is an object; operator[] on a const JSON object must
    // not be given a missing key.
    const json& bounds = node["plotBounds"];
    double bx = core::json_number_field(bounds, "x", 0), by = core::json_number_field(bounds, "y", 0);
    double bw = core::json_number_field(bounds, "width", 0),
           bh = core::json_number_field(bounds, "height", 0);

    json axes = json::object();
    if (auto it = node.find("plotAxes"); it != node.end() && it->is_object())
        for (auto a = it->begin(); a != it->end(); ++a)
            axes[a.key()] = axis_report(a.key(), a.value(), bx, by, bw, bh);

    json report;
    report["axes"] = std::move(axes);
    auto deco = node.find("plotDecorations");
    report["decorations"] = deco != node.end() ? *deco : json::array();
    auto id = node.find("id");
    report["id"] = id != node.end() ? *id : json(nullptr);
    json transform = json::array();
    for (double v : g)
        transform.push_back(finite_or_null(v));
    report["page_transform"] = std::move(transform);
    report["path"] = path;
    report["plot_area"] = bounds;
    if (auto proj = node.find("plotProjection"); proj != node.end() && proj->is_object()) {
        report["projection"] = *proj;
        if (auto ch = node.find("children"); ch != node.end() && ch->is_array()) {
            for (const auto& child : *ch) {
                if (!child.is_object())
                    continue;
                auto cid = child.find("id");
                if (cid == child.end() || !cid->is_string() || cid->get<std::string>() != "plot-data")
                    continue;
                if (auto clip = child.find("clipPath"); clip != child.end())
                    report["clip_boundary"] = *clip;
                // The first child with this id settles the matter: if it has no clipPath, the
                // report has no clip_boundary and later children are not tried.
                break;
            }
        }
    }
    return report;
}

} // namespace

json point_to_json(double x, double y) {
    return json::array({finite_or_null(x), finite_or_null(y)});
}

void collect_plot_reports(const json& node, const std::array<double, 6>& parent, const std::string& path,
                          std::vector<json>& out) {
    if (!node.is_object())
        return;
    double rotation = core::json_number_field(node, "rotation", 0);
    double width = core::json_number_field(node, "width", 0),
           height = core::json_number_field(node, "height", 0);
    double x = core::json_number_field(node, "x", 0), y = core::json_number_field(node, "y", 0);
    double angle = rotation * util::kRadiansPerDegree;
    double s = std::sin(angle), k = std::cos(angle);
    double hw = width * 0.5, hh = height * 0.5;
    // The translation keeps the centre of the box in place under the rotation. For x = 10, y = 20,
    // width = 40, height = 20 and 90 degrees, le = 40 and lf = 10, and the local centre (20, 10)
    // still lands on (30, 30).
    double le = x + hw - k * hw + s * hh;
    double lf = y + hh - s * hw - k * hh;
    // A matrix {a, b, c, d, e, f} maps x to a*x + c*y + e and y to b*x + d*y + f. The product
    // applies the node's own placement first and the parent's after it, so the order of the
    // factors matters.
    auto [pa, pb, pc, pd, pe, pf] = parent;
    double a = pa * k + pc * s;
    double b = pb * k + pd * s;
    double c = pc * k - pa * s;
    double d = pd * k - pb * s;
    double e = pa * le + pc * lf + pe;
    double f = pb * le + pd * lf + pf;

    auto kind = node.find("kind");
    if (kind == node.end() || !kind->is_string() || kind->get<std::string>() != "group")
        return;

    // The content is scaled to the group's size: width 80 with contentWidth 160 gives sx = 0.5,
    // and an absent contentWidth gives 1. The floor avoids division by zero. The scale acts before
    // rotation and translation, so e and f are left unscaled.
    double w = core::json_number_field(node, "width", 1);
    double cw = core::json_number_field(node, "contentWidth", core::json_number_field(node, "width", 1));
    double sx = w / std::max(cw, 1e-20);
    double h = core::json_number_field(node, "height", 1);
    double ch = core::json_number_field(node, "contentHeight", core::json_number_field(node, "height", 1));
    double sy = h / std::max(ch, 1e-20);
    std::array<double, 6> g{a * sx, b * sx, c * sy, d * sy, e, f};

    if (auto bounds = node.find("plotBounds"); bounds != node.end() && bounds->is_object())
        out.push_back(plot_report(node, g, path));
    if (auto children = node.find("children"); children != node.end() && children->is_array()) {
        std::size_t j = 0;
        // The index also counts children that yield no report, so a path such as "2/0/3" gives
        // positions in the children arrays themselves.
        for (const auto& child : *children)
            collect_plot_reports(child, g, path + "/" + std::to_string(j++), out);
    }
}

json build_inspection_report(const core::SceneDocument& doc) {
    // Each element starts from the identity matrix, and its path begins with its index in
    // doc.elements, skipped elements included.
    std::vector<json> plots;
    // Plots are groups, and groups are held as JSON (a typed shape path holds no plot).
    for (std::size_t i = 0; i < doc.elements.size(); ++i)
        if (const json* node = doc.elements[i]->json())
            collect_plot_reports(*node, {1, 0, 0, 1, 0, 0}, std::to_string(i), plots);
    json warnings = json::array();
    for (const auto& w : doc.warnings)
        warnings.push_back(diagnostic_to_json(w));
    return json{
        {"page", {{"height", finite_or_null(doc.height_mm)}, {"width", finite_or_null(doc.width_mm)}}},
        {"plots", plots},
        {"schema_version", doc.schema_version},
        {"units", "mm"},
        {"warnings", std::move(warnings)}};
}

} // namespace quivane::language
