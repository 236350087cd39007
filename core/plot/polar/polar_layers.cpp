#include "core/plot/polar/polar_layers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/geometry/svg_path.hpp"
#include "core/model/bar_nodes.hpp"
#include "core/model/scene_node.hpp"
#include "core/plot/builder/hatch.hpp"
#include "core/plot/builder/layer_drawing.hpp"
#include "core/plot/builder/marker_nodes.hpp"
#include "core/plot/builder/plot_nodes.hpp"
#include "core/plot/layers/layer_statistics.hpp"
#include "core/plot/layers/plot_options.hpp"
#include "core/plot/polar/polar_recipes.hpp"
#include "core/plot/polar/polar_sampling.hpp"
#include "core/plot/polar/radar.hpp"
#include "core/scene/stroke_style.hpp"
#include "core/util/numeric.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

using json = nlohmann::json;

namespace {

constexpr double kSqrtTwo = 1.4142135623730951;
constexpr double kDefaultCapSize = 3.0 * 25.4 / 72.0; // 3 pt

bool all_finite(const std::vector<Point>& points) {
    for (const Point& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
    return true;
}

std::vector<Point> project_points(std::span<const LayerPoint> points, bool closed, const PreparedLayer& layer,
                                  const ProjectionRecord& record, SampleBudget* budget = nullptr) {
    return project_polar_ring(points, closed, layer.kind, kPolarTolerance,
                              get_text_attr(layer.options, "wrap", "shortest"),
                              get_text_attr(layer.options, "interpolation", "polar"), record, budget);
}

// E_LIMIT at the layer call once the layers' curves need more sample points than a plot may hold.
Status check_sample_budget(const PolarPass& pass, const PreparedLayer& layer) {
    if (!pass.samples.exceeded)
        return ok_status();
    Diagnostic error = runtime_error(pass.interp, "E_LIMIT",
                                     "极坐标曲线采样点过多：每个图表最多 8388608 个，请缩小角度或半径跨度",
                                     pass.material.loc);
    return relocate_diagnostic_to_origin(std::move(error), find_attr(layer.options, "__call_origin"));
}

// The shape's points projected against the pass's sample budget. The radial labels' halo test of the pass
// may have projected them already, without the budget: those points are taken where the budget could not
// have run short on the way (it stops the sampling's halving only then), and counted against it.
std::vector<Point> project_shape_points(PolarPass& pass, const PreparedLayer& layer,
                                        const LayerShape& shape) {
    if (pass.data_outlines) {
        if (const auto found = pass.data_outline_index.find(&shape); found != pass.data_outline_index.end()) {
            const std::vector<Point>& points = (*pass.data_outlines)[found->second].points();
            if (take_sample_budget(pass.samples, points.size(), pass.record.radar(),
                                   get_text_attr(layer.options, "interpolation", "polar")))
                return points;
        }
    }
    return project_points(shape.points.view(), shape.closed, layer, pass.record, &pass.samples);
}

// Sets the node's path: a long single polyline (a dense line's projection) packed as its points, any other
// path as "d".
void set_node_path(json& node, const VectorPath& path) {
    const std::vector<PathElement>& e = path.elements;
    const bool closed = !e.empty() && e.back().verb == PathVerb::ClosePath;
    const std::size_t count = e.size() - (closed ? 1 : 0);
    bool polyline = count >= kPackedPolylinePoints && e.front().verb == PathVerb::MoveTo;
    for (std::size_t i = 1; polyline && i < count; ++i)
        polyline = e[i].verb == PathVerb::LineTo;
    if (!polyline) {
        node["d"] = svg_path_data(path);
        return;
    }
    set_node_polyline(node, count, closed, [&](std::size_t i, double& x, double& y) {
        x = e[i].pts[0].x;
        y = e[i].pts[0].y;
    });
}

// The straight error bars of an error-bar layer that follow one another and look alike (one stroke,
// opacity and number of caps), held as one "bars" node (core/model/bar_nodes.hpp) instead of a path node
// for each bar and each cap. A bar along the radius, or one joined by a chord, is straight; a bar along the
// angle follows an arc sampled into as many points as its span needs, and stays nodes of its own.
class PolarBarRun {
public:
    explicit PolarBarRun(std::vector<json>& nodes) : nodes_(nodes) {}

    // A straight bar: its ends and its caps' ends on the page, its ends in data units.
    struct Bar {
        std::array<double, 2 * kMaxBarPoints> points{};
        std::size_t size = 0;
        double ends[4] = {};
        std::span<const double> view() const { return {points.data(), size}; }
        void add(const Point& p) {
            points[size++] = p.x;
            points[size++] = p.y;
        }
    };

    // Adds the bar whose path node is `node` to the run that the last nodes hold, if it looks alike; false
    // when it starts its own.
    bool join(const json& node, const Bar& bar) {
        if (end_ == 0 || end_ != nodes_.size() || bar.size != first_.size || !looks_alike(node))
            return false;
        json& run = nodes_[at_];
        if (!is_bars_node(run)) {
            const json no_cap;
            make_polar_bars_node(run, first_.view(), first_.ends, first_.size > 4 ? nodes_[at_ + 1] : no_cap);
            nodes_.resize(at_ + 1);
        }
        append_polar_bar(run, bar.view(), bar.ends);
        end_ = nodes_.size();
        return true;
    }
    // The bar's path node stands at `at`, followed by the nodes of its caps: a run starts there.
    void started(std::size_t at, const Bar& bar) {
        at_ = at;
        first_ = bar;
        end_ = nodes_.size();
    }

private:
    bool looks_alike(const json& node) const {
        const json& run = nodes_[at_];
        for (const char* key : {"color", "fill", "fillRule", "opacity", "strokeStyle"}) {
            const auto a = node.find(key), b = run.find(key);
            if ((a == node.end()) != (b == run.end()) || (a != node.end() && *a != *b))
                return false;
        }
        return true;
    }

    std::vector<json>& nodes_;
    std::size_t at_ = 0;  // the node holding the run
    std::size_t end_ = 0; // how many nodes there were after its last bar; 0 before the first run
    Bar first_;           // the points of its first bar
};

// The nodes of one outline shape: its path, its hatch, its error-bar caps.
Status draw_outline_shape(PolarPass& pass, const PreparedLayer& layer, const LayerShape& shape,
                          MarkerBatcher& batch, PolarBarRun& bars, std::vector<json>& nodes) {
    const ProjectionRecord& record = pass.record;
    std::vector<std::vector<Point>> rings;
    rings.push_back(project_shape_points(pass, layer, shape));
    if (shape.extra_rings)
        for (const std::vector<LayerPoint>& hole : *shape.extra_rings)
            rings.push_back(project_points(hole, shape.closed, layer, record, &pass.samples));
    QV_TRY(check_sample_budget(pass, layer));
    for (const std::vector<Point>& ring : rings)
        if (!all_finite(ring))
            return runtime_error(pass.interp, "E_PLOT", "投影坐标映射溢出", pass.material.loc);

    json recipe = projected_shape_recipe(shape, layer, pass.record_json);
    // The node's path is the recipe's, set below: no text is written for the rings.
    json node = make_polygon_path_node({}, shape.closed, shape.fill(), shape.stroke(), pass.width,
                                       pass.height, shape.stroke_width);
    // The path of the recipe: the rings as they are, where they are it (a dense line is then packed from its
    // projection without a path in between), else rebuilt from the recipe.
    const bool rings_are_path = projected_rings_are_recipe_path(shape, layer, record, rings.size());
    std::optional<VectorPath> path;
    auto set_path = [&](json& target) {
        if (rings_are_path && rings.size() == 1 && rings[0].size() >= kPackedPolylinePoints) {
            const std::vector<Point>& ring = rings[0];
            set_node_polyline(target, ring.size(), shape.closed, [&](std::size_t i, double& x, double& y) {
                x = ring[i].x;
                y = ring[i].y;
            });
            return;
        }
        if (!path && rings_are_path) {
            path.emplace();
            for (const std::vector<Point>& ring : rings) {
                if (ring.empty())
                    continue;
                path->move_to(ring.front());
                for (std::size_t i = 1; i < ring.size(); ++i)
                    path->line_to(ring[i]);
                if (shape.closed)
                    path->close();
            }
        } else if (!path) {
            path = polar_recipe_to_path(recipe, kPolarTolerance);
        }
        set_node_path(target, *path);
    };
    set_path(node);
    node["opacity"] = finite_json(shape.opacity);
    json stroke = layer_shape_stroke(layer, shape, pass.interp.layout_dpi);
    stroke["color"] = shape.stroke();
    node["strokeStyle"] = std::move(stroke);
    node["color"] = shape.stroke();
    QV_TRY_ASSIGN(std::optional<json> hatch,
                  hatch_polygon_lines(pass.interp, shape, rings, layer.options, pass.width, pass.height));
    if (hatch && (*hatch)["fill"].is_object()) {
        // A hatch paint fills the region itself: its path follows the region's recipe.
        set_path(*hatch);
        (*hatch)["geometryRecipe"] = recipe;
    } else if (hatch) {
        const double spacing = style_length_or(pass.interp, layer.options, "hatch_spacing", 1.5);
        (*hatch)["geometryRecipe"] =
            json{{"cross", get_text_attr(layer.options, "hatch", "slash") == "cross"},
                 {"height", finite_json(pass.height)},
                 {"kind", "polar_hatch"},
                 {"region", recipe},
                 {"spacing", finite_json(spacing * kSqrtTwo)},
                 {"width", finite_json(pass.width)}};
    }
    node["geometryRecipe"] = std::move(recipe);

    if (layer.kind != "errorbar") {
        batch.add_node(std::move(node));
        if (hatch)
            batch.add_node(std::move(*hatch));
        return ok_status();
    }
    const double half = style_length_or(pass.interp, layer.options, "cap_size", kDefaultCapSize) / 2;
    std::array<Point, 2 * kMaxErrorBarCaps> caps;
    std::size_t cap_count = 0;
    for (const LayerPoint& p : shape.points) {
        if (cap_count == kMaxErrorBarCaps)
            break;
        if (!polar_point_in_domain(record, p.x, p.y))
            continue;
        const Point base = polar_point_from_projection(record, p.x, p.y);
        const double phi =
            p.x * record.direction / record.period() * 2 * std::numbers::pi + record.theta_zero;
        const Point v =
            shape.detail == 1 ? Point{std::cos(phi), -std::sin(phi)} : Point{std::sin(phi), std::cos(phi)};
        caps[2 * cap_count] = {base.x - v.x * half, base.y - v.y * half};
        caps[2 * cap_count + 1] = {base.x + v.x * half, base.y + v.y * half};
        ++cap_count;
    }
    // A straight bar, drawn as the two points projected from its two ends, may stand in a run.
    const std::span<const Point> cap_points(caps.data(), 2 * cap_count);
    const bool straight = !hatch && rings_are_path && rings.size() == 1 && rings[0].size() == 2 &&
                          shape.points.size() == 2 && !shape.closed && all_finite(rings[0]) &&
                          std::all_of(cap_points.begin(), cap_points.end(), [](const Point& p) {
                              return std::isfinite(p.x) && std::isfinite(p.y);
                          });
    PolarBarRun::Bar bar;
    if (straight) {
        for (const Point& p : rings[0])
            bar.add(p);
        for (const Point& p : cap_points)
            bar.add(p);
        const LayerPoint& a = shape.points[0];
        const LayerPoint& b = shape.points[1];
        bar.ends[0] = a.x, bar.ends[1] = a.y, bar.ends[2] = b.x, bar.ends[3] = b.y;
        if (bars.join(node, bar))
            return ok_status();
    }
    const std::size_t at = nodes.size();
    batch.add_node(std::move(node));
    if (hatch)
        batch.add_node(std::move(*hatch));
    for (std::size_t k = 0; k < cap_count; ++k) {
        json cap = make_line_segment_node(caps[2 * k], caps[2 * k + 1], shape.stroke(), pass.width,
                                          pass.height, shape.stroke_width);
        cap["opacity"] = finite_json(shape.opacity);
        batch.add_node(std::move(cap));
    }
    if (straight)
        bars.started(at, bar);
    return ok_status();
}

// Whether the value `v` on spoke `index` lies inside that spoke's range, so that its marker lies inside the
// plot region.
bool radar_value_in_range(const ProjectionRecord& record, std::size_t index, double v) {
    const auto [lo, hi] = record.ranges[index % record.ranges.size()];
    return v >= std::min(lo, hi) && v <= std::max(lo, hi);
}

// Where the marker of a data point stands on the page; nothing when the projection leaves it out.
std::optional<Point> polar_marker_place(const ProjectionRecord& record, const LayerPoint& p) {
    if (record.radar())
        return radar_point_from_projection(record, util::saturating_cast<std::size_t>(std::trunc(p.x)), p.y);
    if (polar_point_in_domain(record, p.x, p.y))
        return polar_point_from_projection(record, p.x, p.y);
    return std::nullopt;
}

// The clip group of a layer's cells: their rings, projected closed, under the nonzero rule.
json clip_group(PolarPass& pass, const PreparedLayer& layer, std::vector<json> nodes) {
    const ProjectionRecord& record = pass.record;
    json rings = json::array();
    std::string d;
    for (const auto& [t0, t1, r0, r1] : *layer.regions) {
        const LayerPoint corners[] = {{t0, r0}, {t1, r0}, {t1, r1}, {t0, r1}};
        append_polyline_data(d, project_points(corners, true, layer, record, &pass.samples), true);
        json ring = json::array();
        for (const LayerPoint& c : corners)
            ring.push_back(json::array({finite_json(c.x), finite_json(c.y)}));
        rings.push_back(std::move(ring));
    }
    json children = json::array();
    for (json& node : nodes)
        children.push_back(std::move(node));
    json group = make_group_node(std::move(children), pass.width, pass.height);
    group["clipPath"] = json{{"d", std::move(d)},
                             {"fillRule", "nonzero"},
                             {"geometryRecipe",
                              {{"closed", true},
                               {"interpolation", "polar"},
                               {"kind", "polar"},
                               {"layer", layer.kind},
                               {"m", pass.record_json},
                               {"mode", "projected"},
                               {"rings", std::move(rings)},
                               {"wrap", "raw"}}}};
    return group;
}

} // namespace

std::vector<Point> project_layer_ring(const LayerShape& shape, const PreparedLayer& layer,
                                      const ProjectionRecord& record) {
    return project_points(shape.points.view(), shape.closed, layer, record);
}

Result<std::vector<json>> draw_polar_layers(PolarPass& pass) {
    const ProjectionRecord& record = pass.record;
    std::vector<json> data;
    for (const PreparedLayer& layer : pass.layers) {
        std::vector<json> nodes;
        {
            MarkerBatcher batch(nodes, pass.width, pass.height, layer.shapes.size() + layer.markers.count());
            PolarBarRun bars(nodes);
            // Where the marker of `p` stands on the page, and whether it keeps the region clip: a radar value
            // outside its spoke's range may lie outside the plot region. Nothing when the projection leaves
            // the point out.
            struct MarkerPlace {
                Point at;
                bool clipped;
            };
            const auto marker_at = [&](const LayerPoint& p) -> std::optional<MarkerPlace> {
                const std::optional<Point> at = polar_marker_place(record, p);
                if (!at)
                    return std::nullopt;
                const bool clipped =
                    record.radar() &&
                    !radar_value_in_range(record, util::saturating_cast<std::size_t>(std::trunc(p.x)), p.y);
                return MarkerPlace{*at, clipped};
            };
            // A marker that keeps the clip is drawn all the same, in a group of its own, so that only what
            // lies inside the plot region shows.
            const auto add_clipped = [&](json node) {
                batch.add_node(make_group_node(json::array({std::move(node)}), pass.width, pass.height));
            };
            for (const LayerShape& shape : layer.shapes) {
                if (shape.marker()) {
                    if (const std::optional<MarkerPlace> m = marker_at(shape.points[0])) {
                        if (m->clipped)
                            add_clipped(make_points_node(shape, m->at.x, m->at.y, pass.width, pass.height));
                        else
                            batch.add_marker(shape, m->at.x, m->at.y);
                    }
                    continue;
                }
                QV_TRY(draw_outline_shape(pass, layer, shape, batch, bars, nodes));
            }
            for (std::size_t i = 0; i < layer.markers.count(); ++i) {
                if (const std::optional<MarkerPlace> m = marker_at(layer.markers.points[i])) {
                    if (m->clipped)
                        add_clipped(
                            make_points_node(layer.markers, i, m->at.x, m->at.y, pass.width, pass.height));
                    else
                        batch.add_marker(layer.markers, i, m->at.x, m->at.y);
                }
            }
        }
        if (!layer.regions) {
            for (json& node : nodes)
                data.push_back(std::move(node));
            continue;
        }
        // A layer shown only inside its cells: no cell or no node draws nothing.
        if (layer.regions->empty() || nodes.empty())
            continue;
        json group = clip_group(pass, layer, std::move(nodes));
        QV_TRY(check_sample_budget(pass, layer));
        data.push_back(std::move(group));
    }
    return batch_marker_nodes(std::move(data));
}

bool polar_rim_meets_box(const ProjectionRecord& record, const CoverBox& box) {
    if (record.radar() && record.radar_frame == "polygon")
        return outline_meets_box(
            radar_polygon_ring(record, record.radial_hi, record.radial_lo, record.radial_hi), true, false,
            box);
    const double a0 = record.theta_start / record.period() * 2 * std::numbers::pi;
    const double a1 = record.theta_end / record.period() * 2 * std::numbers::pi;
    return outline_meets_box(polar_arc_points(record, record.outer_radius, a0, a1, kPolarTolerance), false,
                             false, box);
}

bool polar_data_meets_box(const PolarPass& pass, const CoverBox& box, bool rim) {
    const ProjectionRecord& record = pass.record;
    if (rim && polar_rim_meets_box(record, box))
        return true;
    if (!pass.data_outlines) {
        auto outlines = std::make_shared<std::vector<IndexedOutline>>();
        pass.data_outline_index.clear();
        std::size_t shapes = 0;
        for (const PreparedLayer& layer : pass.layers)
            shapes += layer.shapes.size();
        pass.data_outline_index.reserve(shapes);
        outlines->reserve(shapes);
        for (const PreparedLayer& layer : pass.layers)
            for (const LayerShape& shape : layer.shapes)
                if (shape_is_visible(shape) && !shape.marker()) {
                    pass.data_outline_index.emplace(&shape, outlines->size());
                    outlines->emplace_back(project_points(shape.points.view(), shape.closed, layer, record),
                                           shape.closed, shape_is_filled(shape));
                }
        pass.data_outlines = std::move(outlines);
    }
    for (const IndexedOutline& outline : *pass.data_outlines)
        if (outline.meets_box(box))
            return true;
    for (const PreparedLayer& layer : pass.layers) {
        for (const LayerShape& shape : layer.shapes) {
            if (!shape_is_visible(shape) || !shape.marker())
                continue;
            const std::optional<Point> at = polar_marker_place(record, shape.points[0]);
            if (at && disc_meets_box(*at, shape.marker_size * 0.5, box))
                return true;
        }
        for (std::size_t i = 0; i < layer.markers.count(); ++i) {
            const std::optional<Point> at = polar_marker_place(record, layer.markers.points[i]);
            if (at && disc_meets_box(*at, layer.markers.size_of(i) * 0.5, box))
                return true;
        }
    }
    return false;
}

Status insert_polar_groups(PolarPass& pass, std::vector<json> data) {
    const std::string region = polar_region_path_data(pass.record);
    const json boundary = polar_boundary_recipe(pass.record_json);
    auto clipped_group = [&](json children, const char* id) {
        json group = make_group_node(std::move(children), pass.width, pass.height);
        if (id != nullptr)
            group["id"] = id;
        group["clipPath"] = json{{"d", region}, {"fillRule", "evenodd"}, {"geometryRecipe", boundary}};
        return group;
    };
    // Markers are made only for points inside the domain: they stand outside the region clip, drawn whole
    // on its edge, between clipped groups of the other nodes. "plot-data" stays the first data group and
    // keeps the clip, even where it holds nothing because there is no data or it starts with a marker.
    std::vector<json> groups = clip_runs_between_markers(
        std::move(data), [&](json run) { return clipped_group(std::move(run), nullptr); });
    if (groups.empty() || is_points_node(groups.front()))
        groups.insert(groups.begin(), clipped_group(json::array(), nullptr));
    groups.front()["id"] = "plot-data";
    json front = json::array();
    QV_TRY_ASSIGN(ArgMap area,
                  resolve_plot_part_style(pass.interp, pass.args, pass.style, "area", std::nullopt, {}));
    if (const Value* background = find_attr(area, "background")) {
        json node = new_scene_node("path", pass.width, pass.height);
        node["d"] = region;
        node["geometryRecipe"] = boundary;
        node["fill"] = value_to_json(*background);
        node["fillRule"] = "evenodd";
        node["id"] = "plot-area-background";
        front.push_back(std::move(node));
    }
    front.push_back(clipped_group(std::move(pass.grid), "plot-grid"));
    pass.grid = json::array();
    for (json& group : groups)
        front.push_back(std::move(group));
    auto& children = pass.children.get_ref<json::array_t&>();
    children.insert(children.begin(), std::make_move_iterator(front.begin()),
                    std::make_move_iterator(front.end()));
    return ok_status();
}

} // namespace quivane::core
