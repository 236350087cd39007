#pragma once
// The bars of a plot layer held as one scene node.
//
// A bar chart of 20,000 bars would otherwise be 20,000 path nodes of some twenty members each, all alike
// but for their path data; so would the error bars of 20,000 points. A "bars" node holds a run of such path
// nodes once: every member that they share as each of them would hold it ("id", "x", "y", "width",
// "height", "rotation", "opacity", "fill", "fillRule", "strokeStyle"), and the points of each bar in order
// (x, y pairs, f64 in the machine's order) in one binary member:
//   "corners"   a bar of a bar chart: its four corners, closed path data
//               ("M x0,y0 L x1,y1 L x2,y2 L x3,y3 Z");
//   "segments"  an error bar: its two ends, then the two ends of each of its caps, the binary's subtype
//               telling how many caps each bar has (0 to 2): "M x0,y0 L x1,y1", then "Mx,yLx,y" per cap.
// Numbers are written in the display number form. The node stands for the path nodes that
// `bar_path_node` gives, in order, each the shared members with "kind" "path" and the path data of its
// points. The SVG writer writes their markup, the ids' digest takes their members, and the readers of a
// scene's geometry and work walk them: a file, its ids and every answer are those of the path nodes it
// stands for.
//
// The error bars of a polar plot are drawn otherwise: each bar is a path node that carries the recipe of
// its exact outline (its two ends in data units), and each cap a plain path node of its own after it. Such
// a run has two more members:
//   "recipePoints"  binary, the bar's two ends in data units (f64 x, y pairs in the machine's order): the
//                   shared "geometryRecipe" without "rings" is each bar's recipe once its "rings" is
//                   [[[x0, y0], [x1, y1]]];
//   "capNodes"      the members that each cap's path node holds but for "d" (absent when the bars have no
//                   caps): the bar's path data is then its two ends alone, and each cap, "M x,y L x,y",
//                   is a path node of these members that follows the bar.
// Only straight bars are held so: a bar along the angle follows an arc, sampled into as many points as its
// span needs, and stays a path node of its own.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/util/number_text.hpp"

namespace quivane::core {

namespace node_key {
inline constexpr std::string_view kBarsKind = "bars";
inline constexpr std::string_view kCorners = "corners";
inline constexpr std::string_view kSegments = "segments";
inline constexpr std::string_view kRecipePoints = "recipePoints";
inline constexpr std::string_view kCapNodes = "capNodes";
} // namespace node_key

inline constexpr std::size_t kBarCorners = 4;
inline constexpr std::size_t kMaxErrorBarCaps = 2;
// The most points that one bar of any shape has.
inline constexpr std::size_t kMaxBarPoints = 2 + 2 * kMaxErrorBarCaps;

// What the bars of a "bars" node are.
enum class BarShape : std::uint8_t {
    Box,      // "corners": four corners, closed
    ErrorBar, // "segments": two ends and the ends of each cap
};

// The member that holds the points of bars of the shape.
std::string_view bar_points_key(BarShape shape);

// The points of a "bars" node, read in place.
class NodeBars {
public:
    std::size_t size() const { return count_; }
    BarShape shape() const { return shape_; }
    // The points of each bar.
    std::size_t points() const { return points_; }
    double x(std::size_t bar, std::size_t point) const { return coordinate(bar, point, 0); }
    double y(std::size_t bar, std::size_t point) const { return coordinate(bar, point, 1); }
    // The caps of each error bar.
    std::size_t caps() const { return shape_ == BarShape::ErrorBar ? (points_ - 2) / 2 : 0; }
    // Whether each cap is a path node of its own (a "capNodes" member), rather than part of its bar's.
    const nlohmann::json* cap_nodes() const { return cap_nodes_; }
    // The path nodes that each bar stands for, and that the whole run stands for.
    std::size_t nodes_per_bar() const { return cap_nodes_ != nullptr ? 1 + caps() : 1; }
    std::size_t nodes() const { return count_ * nodes_per_bar(); }
    // Whether each bar's recipe takes its ends in data units from "recipePoints", and those ends.
    bool has_recipe_points() const { return recipe_ != nullptr; }
    double recipe_coordinate(std::size_t bar, std::size_t point, std::size_t axis) const {
        double v;
        std::memcpy(&v, recipe_ + ((bar * 2 + point) * 2 + axis) * sizeof(double), sizeof(double));
        return v;
    }

private:
    friend std::optional<NodeBars> node_bars(const nlohmann::json& node);
    double coordinate(std::size_t bar, std::size_t point, std::size_t axis) const {
        double v;
        std::memcpy(&v, bytes_ + ((bar * points_ + point) * 2 + axis) * sizeof(double), sizeof(double));
        return v;
    }
    const std::uint8_t* bytes_ = nullptr;
    const std::uint8_t* recipe_ = nullptr;
    const nlohmann::json* cap_nodes_ = nullptr;
    std::size_t count_ = 0;
    std::size_t points_ = kBarCorners;
    BarShape shape_ = BarShape::Box;
};

// Whether `node` is a "bars" node (an object of that kind, whatever its members).
bool is_bars_node(const nlohmann::json& node);
// The bars of a "bars" node; nothing for any other node, or one whose points are not whole bars of one
// shape.
std::optional<NodeBars> node_bars(const nlohmann::json& node);
// Appends the path data of bar `i` (with its caps, unless they are nodes of their own).
void append_bar_path_data(std::string& d, const NodeBars& bars, std::size_t i);
// Appends the path data of cap `cap` of bar `i`, a node of its own.
void append_cap_path_data(std::string& d, const NodeBars& bars, std::size_t i, std::size_t cap);
// Path node `n` (below bars.nodes()) of those that a "bars" node stands for: the bar n / nodes_per_bar(),
// or one of its caps.
nlohmann::json bar_path_node(const nlohmann::json& node, const NodeBars& bars, std::size_t n);

// Writes the path data of bars (as append_bar_path_data does) with each number written by a number writer
// of util (the display form, or the coordinate form of markup), copying the texts of the numbers met lately
// instead of writing them anew: a bar's corners repeat each coordinate, and a run's bars share a baseline.
class BarPathWriter {
public:
    explicit BarPathWriter(util::RecentNumberTexts::Write write) : numbers_(write) {}
    void append(std::string& d, const NodeBars& bars, std::size_t i);
    void append_cap(std::string& d, const NodeBars& bars, std::size_t i, std::size_t cap);

private:
    util::RecentNumberTexts numbers_;
};

// Turns a path node into a "bars" node holding it as its one bar of the shape `shape` (its "d" becomes the
// bar's points). The points are given (x, y pairs), as the path data was written from them: four corners,
// or an error bar's two ends and the ends of its caps.
void make_bars_node(nlohmann::json& node, BarShape shape, std::span<const double> points);
// Appends a bar of as many points as the first to a "bars" node made by make_bars_node.
void append_bar(nlohmann::json& node, std::span<const double> points);
// The same for a bar of four corners.
inline void make_bars_node(nlohmann::json& node, const double (&corners)[2 * kBarCorners]) {
    make_bars_node(node, BarShape::Box, corners);
}
inline void append_bar(nlohmann::json& node, const double (&corners)[2 * kBarCorners]) {
    append_bar(node, std::span<const double>(corners));
}

// Turns the path node of a polar error bar into a "bars" node holding it as its one bar: `points` its ends
// and those of its caps as for make_bars_node, `ends` its ends in data units (the "rings" of its
// "geometryRecipe", which the node loses), `cap` the path node of any of its caps (unused without caps).
void make_polar_bars_node(nlohmann::json& node, std::span<const double> points, const double (&ends)[4],
                          const nlohmann::json& cap);
// Appends a polar error bar to a node made by make_polar_bars_node.
void append_polar_bar(nlohmann::json& node, std::span<const double> points, const double (&ends)[4]);

// How many scene nodes `node` counts as: the path nodes of a "bars" node, else 1.
std::size_t standing_node_count(const nlohmann::json& node);

} // namespace quivane::core
