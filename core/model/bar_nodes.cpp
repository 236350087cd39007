#include "core/model/bar_nodes.hpp"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/result.hpp"
#include "core/model/scene_node.hpp"

namespace quivane::core {

namespace {

constexpr std::size_t kBarBytes = kBarCorners * 2 * sizeof(double);

} // namespace

bool is_bars_node(const nlohmann::json& node) {
    const std::string* kind = json_text_field(node, node_key::kKind);
    return kind != nullptr && *kind == node_key::kBarsKind;
}

std::optional<NodeBars> node_bars(const nlohmann::json& node) {
    if (!is_bars_node(node))
        return std::nullopt;
    const nlohmann::json* member = json_field(node, node_key::kCorners);
    if (member == nullptr || !member->is_binary())
        return std::nullopt;
    const nlohmann::json::binary_t& bytes = member->get_binary();
    if (bytes.size() % kBarBytes != 0)
        return std::nullopt;
    NodeBars out;
    out.bytes_ = bytes.data();
    out.count_ = bytes.size() / kBarBytes;
    return out;
}

void append_bar_path_data(std::string& d, const NodeBars& bars, std::size_t i) {
    append_polyline_text(d, kBarCorners, true, [&](std::size_t corner) {
        return std::pair{bars.x(i, corner), bars.y(i, corner)};
    });
}

void BarPathWriter::append(std::string& d, const NodeBars& bars, std::size_t i) {
    for (std::size_t corner = 0; corner < kBarCorners; ++corner) {
        if (corner > 0)
            d += ' ';
        d += corner == 0 ? 'M' : 'L';
        numbers_.append(d, bars.x(i, corner));
        d += ',';
        numbers_.append(d, bars.y(i, corner));
    }
    d += " Z";
}

nlohmann::json bar_path_node(const nlohmann::json& node, const NodeBars& bars, std::size_t i) {
    nlohmann::json out = nlohmann::json::object();
    auto& members = out.get_ref<nlohmann::json::object_t&>();
    for (const auto& [key, value] : node.get_ref<const nlohmann::json::object_t&>()) {
        if (key == node_key::kCorners)
            continue;
        members.emplace_hint(members.end(), key, key == node_key::kKind ? nlohmann::json("path") : value);
    }
    std::string d;
    append_bar_path_data(d, bars, i);
    out[node_key::kD] = std::move(d);
    return out;
}

void make_bars_node(nlohmann::json& node, const double (&corners)[2 * kBarCorners]) {
    QV_ASSERT(node.is_object(), "a bars node is made from a path node");
    node.erase(std::string(node_key::kD));
    node[node_key::kKind] = node_key::kBarsKind;
    std::vector<std::uint8_t> bytes(kBarBytes);
    std::memcpy(bytes.data(), corners, kBarBytes);
    node[node_key::kCorners] = nlohmann::json::binary(std::move(bytes));
}

void append_bar(nlohmann::json& node, const double (&corners)[2 * kBarCorners]) {
    nlohmann::json::binary_t& bytes = node[node_key::kCorners].get_binary();
    const std::size_t at = bytes.size();
    bytes.resize(at + kBarBytes);
    std::memcpy(bytes.data() + at, corners, kBarBytes);
}

std::size_t standing_node_count(const nlohmann::json& node) {
    if (std::optional<NodeBars> bars = node_bars(node))
        return bars->size();
    return 1;
}

} // namespace quivane::core
