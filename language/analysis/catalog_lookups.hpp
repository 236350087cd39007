#pragma once
// The analysis's read-only view of the built-in catalog: lookups by name of built-ins, parameters, type
// entries and members, and the name lists derived from them. Everything reads the one process-wide parsed
// catalog; names compare as exact bytes. Views returned here live as long as the process.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quivane::language {

// The `api` array, in catalog order.
const nlohmann::json& catalog_api_entries();

// The first API entry named `name`, or null.
const nlohmann::json* find_api_entry(std::string_view name);

// The type of material placed with `add` that is known not to be a plot: it answers the members of an
// instance without those of a plot (its plot area, axes, plot anchors, data and axis).
inline constexpr std::string_view kMaterialInstanceType = "material_instance";
// A placed line: material with end points.
inline constexpr std::string_view kLineInstanceType = "line_instance";
// A placed plot: its plot area, axes, plot anchors, data and axis, and no ink.
inline constexpr std::string_view kPlotInstanceType = "plot_instance";
// What a plot's method call returns (`ln = p.line(...)`): a handle that a legend or a colour bar of that
// plot names, which answers no member.
inline constexpr std::string_view kLayerHandleType = "plot_layer";

// The type of what `c.add(x, ...)` places, from the type of x (a constructor's name or a variable's type):
// a plot, a line or other material; "instance" when x's type is not known.
std::string placed_instance_type(const std::optional<std::string>& material_type);

// Whether a constructor's name makes a plot.
bool is_plot_constructor(std::string_view name);

// The type entry of a value type or geometry view ("table" is the value type "dict"); JSON null when none.
const nlohmann::json& find_type_entry(std::string_view type_name);

// The type name of a member of a type ("instance", "top_left" gives "anchor"); none when the type has no
// such member.
std::optional<std::string> find_member_type(std::string_view type_name, std::string_view member);

// The first element of a parameter list that is an object named `name`, or null.
const nlohmann::json* find_parameter_by_name(const nlohmann::json& parameters, std::string_view name);

// The first parameter named `name` over all built-ins (entries in catalog order, parameters in list
// order), or null: how stylesheet properties are documented.
const nlohmann::json* find_any_api_parameter(std::string_view name);

std::string dash_to_underscore(std::string_view text);

// The text elements of an array, in order; nothing for any other value.
std::vector<std::string> json_string_items(const nlohmann::json& value);

bool contains_text(std::span<const std::string> list, std::string_view text);

// Over the parameter records of a signature: the `index`-th (from 0) whose "kind" is not "named"; null when
// there are fewer.
const nlohmann::json* nth_positional_parameter(const nlohmann::json& parameters, std::size_t index);

// The names of the first `count` records whose "kind" is not "named".
std::vector<std::string> positional_parameter_names(const nlohmann::json& parameters, std::size_t count);

// The method names of plots: every API name beginning "plot.", without that prefix, in catalog order.
std::vector<std::string> plot_method_names();

// A type's member names in byte order, then its method names in byte order, then `extra` in order.
std::vector<std::string> type_member_names(const nlohmann::json& type_entry,
                                           std::span<const std::string> extra);

// The members offered for a receiver whose type the catalog does not describe.
std::span<const std::string_view> default_instance_members();

} // namespace quivane::language
