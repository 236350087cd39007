/*
 * Packs runs of like bars into the binary members of one JSON node and gives back the path nodes
 * they stand for. The make functions turn a path node into a run of one bar, and the append
 * functions add the raw doubles of further bars. Reading goes through node_bars, which checks the
 * members and returns a view into the node's own bytes; the path writers and bar_path_node work
 * from that view. The view holds pointers, so the node must outlive it and stay unchanged
 * meanwhile.
 */
#include "core/model/bar_nodes.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/result.hpp"
#include "core/model/scene_node.hpp"

namespace quivane::core {

namespace {

constexpr std::size_t kPointBytes = 2 * sizeof(double);

// Writes the path data of bar `i` with `number` writing each number.
template <class Number>
void write_bar_path_data(std::string& d, const NodeBars& bars, std::size_t i, Number number) {
    const auto point = [&](std::size_t k) {
        number(d, bars.x(i, k));
        d += ',';
        number(d, bars.y(i, k));
    };
    if (bars.shape() == BarShape::Box) {
        for (std::size_t corner = 0; corner < kBarCorners; ++corner) {
            if (corner > 0)
                d += ' ';
            d += corner == 0 ? 'M' : 'L';
            point(corner);
        }
        d += " Z";
        return;
    }
    // The bar as the two-point line it is drawn as, then its caps as pieces of their own (unless they are
    // nodes of their own).
    d += 'M';
    point(0);
    d += " L";
    point(1);
    // Points 0 and 1 are the bar's ends, so caps start at 2: with two caps there are six points,
    // and k takes 2 and 4. When caps are nodes of their own the loop does not run, or they would
    // be drawn twice.
    for (std::size_t k = 2; bars.cap_nodes() == nullptr && k + 1 < bars.points(); k += 2) {
        d += 'M';
        point(k);
        d += 'L';
        point(k + 1);
    }
}

// Writes the path data of cap `cap` of bar `i` as a path of its own.
template <class Number>
void write_cap_path_data(std::string& d, const NodeBars& bars, std::size_t i, std::size_t cap,
                         Number number) {
    // Skips the bar's two ends and the caps before this one: cap 1 is points 4 and 5.
    const std::size_t k = 2 + 2 * cap;
    d += 'M';
    number(d, bars.x(i, k));
    d += ',';
    number(d, bars.y(i, k));
    d += " L";
    number(d, bars.x(i, k + 1));
    d += ',';
    number(d, bars.y(i, k + 1));
}

// The members that describe the run as a whole, which a single path node must not inherit.
bool is_member_of_bars(std::string_view key, std::string_view points_key) {
    return key == points_key || key == node_key::kRecipePoints || key == node_key::kCapNodes;
}

} // namespace

std::string_view bar_points_key(BarShape shape) {
    return shape == BarShape::Box ? node_key::kCorners : node_key::kSegments;
}

bool is_bars_node(const nlohmann::json& node) {
    const std::string* kind = json_text_field(node, node_key::kKind);
    return kind != nullptr && *kind == node_key::kBarsKind;
}

// Shape and point count start as those of a box, and change only when the node has no corners. A
// failed check gives nothing rather than a partial view.
std::optional<NodeBars> node_bars(const nlohmann::json& node) {
    if (!is_bars_node(node))
        return std::nullopt;
    NodeBars out;
    const nlohmann::json* member = json_field(node, node_key::kCorners);
    if (member == nullptr) {
        member = json_field(node, node_key::kSegments);
        if (member == nullptr || !member->is_binary())
            return std::nullopt;
        const nlohmann::json::binary_t& bytes = member->get_binary();
        // A binary without a subtype has no caps. The count is checked before it sizes a bar,
        // which keeps the arithmetic below small.
        const std::uint64_t caps = bytes.has_subtype() ? bytes.subtype() : 0;
        if (caps > kMaxErrorBarCaps)
            return std::nullopt;
        out.shape_ = BarShape::ErrorBar;
        out.points_ = 2 + 2 * static_cast<std::size_t>(caps);
    }
    if (!member->is_binary())
        return std::nullopt;
    const nlohmann::json::binary_t& bytes = member->get_binary();
    const std::size_t bar_bytes = out.points_ * kPointBytes;
    // An error bar with one cap has 4 points, or 64 bytes, so 192 bytes are three bars. Empty
    // binary data passes as a run of no bars.
    if (bytes.size() % bar_bytes != 0)
        return std::nullopt;
    out.bytes_ = bytes.data();
    out.count_ = bytes.size() / bar_bytes;
    if (const nlohmann::json* ends = json_field(node, node_key::kRecipePoints)) {
        const nlohmann::json* recipe = json_object_field(node, node_key::kGeometryRecipe);
        // Coordinates are later read without bounds checks, so the data-unit ends must match the
        // bar count exactly: 32 bytes for each bar.
        if (out.shape_ != BarShape::ErrorBar || !ends->is_binary() || recipe == nullptr ||
            ends->get_binary().size() != out.count_ * 2 * kPointBytes)
            return std::nullopt;
        out.recipe_ = ends->get_binary().data();
    }
    if (const nlohmann::json* caps = json_field(node, node_key::kCapNodes)) {
        // Refusing cap nodes on bars without caps means that a set pointer always implies more
        // than one node per bar.
        if (out.shape_ != BarShape::ErrorBar || !caps->is_object() || out.caps() == 0)
            return std::nullopt;
        out.cap_nodes_ = caps;
    }
    return out;
}

void append_bar_path_data(std::string& d, const NodeBars& bars, std::size_t i) {
    write_bar_path_data(d, bars, i, [](std::string& out, double v) { util::append_number(out, v); });
}

void append_cap_path_data(std::string& d, const NodeBars& bars, std::size_t i, std::size_t cap) {
    write_cap_path_data(d, bars, i, cap, [](std::string& out, double v) { util::append_number(out, v); });
}

// The number writer is a member, so texts it remembers carry over from one bar to the next.
void BarPathWriter::append(std::string& d, const NodeBars& bars, std::size_t i) {
    write_bar_path_data(d, bars, i, [this](std::string& out, double v) { numbers_.append(out, v); });
}

void BarPathWriter::append_cap(std::string& d, const NodeBars& bars, std::size_t i, std::size_t cap) {
    write_cap_path_data(d, bars, i, cap, [this](std::string& out, double v) { numbers_.append(out, v); });
}

nlohmann::json bar_path_node(const nlohmann::json& node, const NodeBars& bars, std::size_t n) {
    // Each bar is followed by its caps. With two caps as nodes there are 3 nodes per bar, so n = 7
    // is bar 2, part 1: its first cap. Without cap nodes the part is always 0.
    const std::size_t i = n / bars.nodes_per_bar(), part = n % bars.nodes_per_bar();
    std::string d;
    if (part > 0) {
        nlohmann::json cap = *bars.cap_nodes();
        append_cap_path_data(d, bars, i, part - 1);
        cap[node_key::kD] = std::move(d);
        return cap;
    }
    const std::string_view points_key = bar_points_key(bars.shape());
    nlohmann::json out = nlohmann::json::object();
    auto& members = out.get_ref<nlohmann::json::object_t&>();
    for (const auto& [key, value] : node.get_ref<const nlohmann::json::object_t&>()) {
        if (is_member_of_bars(key, points_key))
            continue;
        // The source members come in key order, so each new key belongs at the end and the hint
        // spares a search.
        members.emplace_hint(members.end(), key, key == node_key::kKind ? nlohmann::json("path") : value);
    }
    if (bars.has_recipe_points()) {
        nlohmann::json ring = nlohmann::json::array();
        // JSON has no infinity or NaN, so such a coordinate becomes null.
        const auto number = [](double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); };
        for (std::size_t k = 0; k < 2; ++k)
            ring.push_back(nlohmann::json::array(
                {number(bars.recipe_coordinate(i, k, 0)), number(bars.recipe_coordinate(i, k, 1))}));
        out[node_key::kGeometryRecipe]["rings"] = nlohmann::json::array({std::move(ring)});
    }
    append_bar_path_data(d, bars, i);
    out[node_key::kD] = std::move(d);
    return out;
}

// The points must match the shape: 8 doubles for a box; 4, 8 or 12 for an error bar with no, one
// or two caps. The cap count goes into the subtype, from which node_bars later works out the bar
// size: 12 doubles give (12 - 4) / 4 = 2.
void make_bars_node(nlohmann::json& node, BarShape shape, std::span<const double> points) {
    QV_ASSERT(node.is_object(), "a bars node is made from a path node");
    QV_ASSERT(shape == BarShape::Box
                  ? points.size() == 2 * kBarCorners
                  : points.size() >= 4 && points.size() <= 2 * kMaxBarPoints && points.size() % 4 == 0,
              "a bar has the points of its shape");
    node.erase(std::string(node_key::kD));
    node[node_key::kKind] = node_key::kBarsKind;
    std::vector<std::uint8_t> bytes(points.size_bytes());
    std::memcpy(bytes.data(), points.data(), points.size_bytes());
    // An error bar's doubles: four for its ends and four for each cap.
    node[bar_points_key(shape)] = shape == BarShape::Box
                                      ? nlohmann::json::binary(std::move(bytes))
                                      : nlohmann::json::binary(std::move(bytes), (points.size() - 4) / 4);
}

// The shape is told from the member present, and the subtype written for the first bar keeps
// describing them all. Growing the binary can move its bytes, so a NodeBars taken earlier must be
// read again.
void append_bar(nlohmann::json& node, std::span<const double> points) {
    const bool box = json_field(node, node_key::kCorners) != nullptr;
    nlohmann::json::binary_t& bytes =
        node[bar_points_key(box ? BarShape::Box : BarShape::ErrorBar)].get_binary();
    const std::size_t at = bytes.size();
    QV_ASSERT(at % points.size_bytes() == 0, "a run's bars have as many points as its first");
    bytes.resize(at + points.size_bytes());
    std::memcpy(bytes.data() + at, points.data(), points.size_bytes());
}

void make_polar_bars_node(nlohmann::json& node, std::span<const double> points, const double (&ends)[4],
                          const nlohmann::json& cap) {
    QV_ASSERT(json_object_field(node, node_key::kGeometryRecipe) != nullptr, "a polar bar has a recipe");
    make_bars_node(node, BarShape::ErrorBar, points);
    // The rings differ from bar to bar, so they leave the shared recipe and live as raw doubles;
    // bar_path_node puts them back.
    node[node_key::kGeometryRecipe].erase("rings");
    std::vector<std::uint8_t> bytes(sizeof ends);
    std::memcpy(bytes.data(), ends, sizeof ends);
    node[node_key::kRecipePoints] = nlohmann::json::binary(std::move(bytes));
    // More than four doubles means that there are caps. Their shared members are kept without the
    // path data, which is written anew for each cap.
    if (points.size() > 4) {
        nlohmann::json look = cap;
        look.erase(std::string(node_key::kD));
        node[node_key::kCapNodes] = std::move(look);
    }
}

// Both binaries must grow by one bar together, since node_bars refuses a node whose recipe points
// do not match its bar count.
void append_polar_bar(nlohmann::json& node, std::span<const double> points, const double (&ends)[4]) {
    append_bar(node, points);
    nlohmann::json::binary_t& bytes = node[node_key::kRecipePoints].get_binary();
    const std::size_t at = bytes.size();
    bytes.resize(at + sizeof ends);
    std::memcpy(bytes.data() + at, ends, sizeof ends);
}

// A bars node that node_bars refuses counts as 1, like any other node, while a valid run of no
// bars counts as 0.
std::size_t standing_node_count(const nlohmann::json& node) {
    if (std::optional<NodeBars> bars = node_bars(node))
        return bars->nodes();
    return 1;
}

} // namespace quivane::core
