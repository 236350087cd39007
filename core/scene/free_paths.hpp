#pragma once
// Free paths: the `commands` of a `path` material (values made by move_to, line_to, quad_to, cubic_to,
// arc_to and close) turned into the outline, the exact "path" recipe and the box of the recipe's commands.

#include <nlohmann/json.hpp>

#include "core/geometry/curve.hpp"
#include "core/geometry/vector_path.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

inline constexpr std::size_t kMaxPathCommands = 10'000;
// The most elements (commands, and the cubic segments of arcs) that one free path may build into.
inline constexpr double kMaxPathElements = 1'000'000;

struct FreePath {
    VectorPath outline;    // in the commands' own coordinates
    nlohmann::json recipe; // {"kind": "path", "commands": [...]}, without "origin"
    Rect box;              // of the recipe's commands; (0, 0)-(0, 0) when they give none
};

// Builds the free path of a `path` material's arguments. Diagnostics carry the current file and `loc`.
Result<FreePath> build_free_path(const UnitContext& units, const ArgMap& args, Loc loc);

// The box of a "path" recipe's command objects (exact curve and arc extrema); nothing when they give none.
std::optional<Rect> path_commands_box(const nlohmann::json& commands);

} // namespace quivane::core
