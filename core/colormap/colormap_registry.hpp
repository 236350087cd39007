#pragma once
// The process-wide registry of named colormaps: the presets, constant data generated at build time from
// colormaps.json (colormap_table.hpp), lookup by name with "_r" for the reversed direction and a few alias
// names, sampling without interpolation, and palettes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/color/color.hpp"
#include "core/model/colormap_ref.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

using ColormapEntry = std::array<std::uint8_t, 3>; // red, green, blue

// A preset: views of the constant table, valid for the whole run.
struct ColormapPreset {
    std::string_view name;
    std::string_view category; // "sequential", "diverging", "cyclic", "qualitative" or "misc"
    std::span<const ColormapEntry> colors;
    std::span<const ColormapEntry> reverse_colors; // stored in full, never computed from `colors`
};

struct ColormapAlias {
    std::string_view name;
    std::string_view preset;
};

struct ColormapRegistry {
    std::vector<ColormapPreset> presets; // in registry order
    std::vector<ColormapAlias> aliases;
};

inline constexpr std::size_t kMaxPaletteColors = 10000;

// The registry over the constant table, made on first use (no colour is copied).
const ColormapRegistry& colormap_registry();

// The preset a reference points to, and the stored colours of its direction.
const ColormapPreset& colormap_preset(const Colormap& cmap);
std::span<const ColormapEntry> colormap_entries(const Colormap& cmap);

// "name", "name_r", or an alias of either without its own "_r". Case-sensitive.
std::optional<Colormap> find_colormap(std::string_view name);

// The display name of a reference: the preset name, with "_r" appended when reversed.
std::string colormap_name(const Colormap& cmap);

// The stored colour whose bin of width 1/N contains t (clamped to [0, 1]); fails for non-finite t.
Result<Color, std::string> sample_colormap(const Colormap& cmap, double t);

// Stored entry i of the chosen direction; i must be below the stored count.
Color colormap_color_at(const Colormap& cmap, std::size_t index);

// n colours of the preset (the stored count when n is not given): qualitative presets repeat their
// entries, cyclic ones sample at i/n, the others at i/(n-1).
Result<std::vector<Color>, std::string> colormap_colors(const Colormap& cmap,
                                                        std::optional<std::size_t> count);
Result<Color, std::string> next_colormap_color(const Colormap& cmap, std::size_t i, std::size_t count);

// Preset names in registry order, optionally of one category, each followed by its "_r" form when
// `reversed` is set. Alias names are never listed.
Result<std::vector<std::string>, std::string> list_colormap_names(std::optional<std::string_view> category,
                                                                  bool reversed);
void next_colormap_name(const ColormapPreset& preset, bool reversed, std::vector<std::string>& out);

} // namespace quivane::core
