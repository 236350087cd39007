#include "core/model/bar_nodes.hpp"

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
    // The bar as the two-point line it is drawn as, then its caps as pieces of their own.
    d += 'M';
    point(0);
    d += " L";
    point(1);
    for (std::size_t k = 2; k + 1 < bars.points(); k += 2) {
        d += 'M';
        point(k);
        d += 'L';
        point(k + 1);
    }
}

} // namespace

std::string_view bar_points_key(BarShape shape) {
    return shape == BarShape::Box ? node_key::kCorners : node_key::kSegments;
}

bool is_bars_node(const nlohmann::json& node) {
    const std::string* kind = json_text_field(node, node_key::kKind);
    return kind != nullptr && *kind == node_key::kBarsKind;
}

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
    if (bytes.size() % bar_bytes != 0)
        return std::nullopt;
    out.bytes_ = bytes.data();
    out.count_ = bytes.size() / bar_bytes;
    return out;
}

void append_bar_path_data(std::string& d, const NodeBars& bars, std::size_t i) {
    write_bar_path_data(d, bars, i, [](std::string& out, double v) { util::append_number(out, v); });
}

void BarPathWriter::append(std::string& d, const NodeBars& bars, std::size_t i) {
    write_bar_path_data(d, bars, i, [this](std::string& out, double v) { numbers_.append(out, v); });
}

nlohmann::json bar_path_node(const nlohmann::json& node, const NodeBars& bars, std::size_t i) {
    const std::string_view points_key = bar_points_key(bars.shape());
    nlohmann::json out = nlohmann::json::object();
    auto& members = out.get_ref<nlohmann::json::object_t&>();
    for (const auto& [key, value] : node.get_ref<const nlohmann::json::object_t&>()) {
        if (key == points_key)
            continue;
        members.emplace_hint(members.end(), key, key == node_key::kKind ? nlohmann::json("path") : value);
    }
    std::string d;
    append_bar_path_data(d, bars, i);
    out[node_key::kD] = std::move(d);
    return out;
}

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

void append_bar(nlohmann::json& node, std::span<const double> points) {
    const bool box = json_field(node, node_key::kCorners) != nullptr;
    nlohmann::json::binary_t& bytes =
        node[bar_points_key(box ? BarShape::Box : BarShape::ErrorBar)].get_binary();
    const std::size_t at = bytes.size();
    QV_ASSERT(at % points.size_bytes() == 0, "a run's bars have as many points as its first");
    bytes.resize(at + points.size_bytes());
    std::memcpy(bytes.data() + at, points.data(), points.size_bytes());
}

std::size_t standing_node_count(const nlohmann::json& node) {
    if (std::optional<NodeBars> bars = node_bars(node))
        return bars->size();
    return 1;
}

} // namespace quivane::core
