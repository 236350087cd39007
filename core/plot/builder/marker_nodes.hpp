#pragma once
// Marker shapes as "points" scene nodes, and the merging of runs of compatible marker nodes into one node
// that carries every position with per-point sizes, opacities and fills.

#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/plot/layers/prepared_layer.hpp"

namespace quivane::core {

// The "points" node of one marker shape at page position (px, py) in a `width` × `height` box: "positions"
// [px, py], "marker", "markerSize", "markerFill", "markerStroke", "markerStrokeWidth", "color" (the fill)
// and "pointOpacity" (the node's own opacity stays 1).
nlohmann::json make_points_node(const LayerShape& shape, double px, double py, double width, double height);
// The same for marker `i` of `markers`.
nlohmann::json make_points_node(const LayerMarkers& markers, std::size_t i, double px, double py,
                                double width, double height);

// Whether `node` is a "points" node.
bool is_points_node(const nlohmann::json& node);
bool has_points_node(const std::vector<nlohmann::json>& nodes);

// `nodes` in their order, each run of nodes other than "points" nodes wrapped by `clip_run` (given the
// run as an array) and the "points" nodes between the runs as they are. Markers are drawn only for points
// inside the axis ranges, so a marker standing on the edge of the plot area is drawn whole this way, while
// lines, areas and bars keep the clip that `clip_run` gives them.
std::vector<nlohmann::json>
clip_runs_between_markers(std::vector<nlohmann::json> nodes,
                          const std::function<nlohmann::json(nlohmann::json run)>& clip_run);

// Merges every run of consecutive "points" nodes with equal "marker", "markerStroke" and
// "markerStrokeWidth" into its first node: the positions are appended, and "markerSizes",
// "pointOpacities" and "markerFills" (created at the first point whose size, opacity or fill differs from
// the node's own, holding one item per point from then on) give each point its own. Other nodes pass
// through in order and end a run.
std::vector<nlohmann::json> batch_marker_nodes(std::vector<nlohmann::json> nodes);

// Builds a node list as `batch_marker_nodes` would batch it, without a node per marker: a marker that can
// join the last node is appended to it in place.
class MarkerBatcher {
public:
    // `expected_markers`: how many markers may come at most; the first points node makes room for them,
    // so that a large scatter's positions are not copied as they grow.
    MarkerBatcher(std::vector<nlohmann::json>& nodes, double width, double height,
                  std::size_t expected_markers = 0)
        : nodes_(nodes), width_(width), height_(height), expected_(expected_markers) {}

    void add_marker(const LayerShape& shape, double px, double py);
    // Marker `i` of `markers`, drawn as its shape would be.
    void add_marker(const LayerMarkers& markers, std::size_t i, double px, double py);
    void add_node(nlohmann::json node);

private:
    struct Look {
        const ShapePaint& paint;
        double stroke_width, size, opacity;
    };
    void add(const Look& look, double px, double py);
    bool joins(const Look& look) const;

    std::vector<nlohmann::json>& nodes_;
    double width_, height_;
    std::size_t expected_;
    bool started_ = false; // a points node has been made
    // The run that the last node holds; null when the last node is no points node this batcher made.
    const ShapePaint* paint_ = nullptr;
    double stroke_width_ = 0.0;
    double size_ = 0.0, opacity_ = 0.0; // of the node's first point
    nlohmann::json* positions_ = nullptr;
    nlohmann::json* sizes_ = nullptr;
    nlohmann::json* opacities_ = nullptr;
    nlohmann::json* fills_ = nullptr;
};

} // namespace quivane::core
