#pragma once
// The JSON inspection report of a loaded document: page size, every plot with its placement, plot area, axes
// (segments and the gaps of broken axes), decorations, projection and clip boundary, and the warnings.

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/scene_document.hpp"

namespace quivane::language {

nlohmann::json build_inspection_report(const core::SceneDocument& doc);

// Appends the reports of `node` and of the plots nested in it (pre-order) to `out`.
void collect_plot_reports(const nlohmann::json& node, const std::array<double, 6>& parent,
                          const std::string& path, std::vector<nlohmann::json>& out);

// [x, y] with non-finite coordinates written as null.
nlohmann::json point_to_json(double x, double y);

} // namespace quivane::language
