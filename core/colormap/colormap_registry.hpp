#pragma once
// The process-wide registry of named colormaps: presets read once from embedded data, lookup by name with
// "_r" for the reversed direction and a few alias names, sampling without interpolation, and palettes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/color/color.hpp"
#include "core/model/colormap_ref.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

using ColormapEntry = std::array<std::uint8_t, 3>; // red, green, blue

// One preset as the embedded JSON writes it.
struct RawPreset {
    std::string name;
    std::string category;
    std::string colors;         // six hexadecimal digits per colour, no separator
    std::string reverse_colors; // the reversed map sampled on its own
};

struct RawColormapSet {
    std::map<std::string, std::string> aliases;
    std::vector<RawPreset> presets;
};

struct ColormapPreset {
    std::string name;
    std::string category; // "sequential", "diverging", "cyclic", "qualitative" or "misc"
    std::vector<ColormapEntry> colors;
    std::vector<ColormapEntry> reverse_colors; // stored in full, never computed from `colors`
};

struct ColormapRegistry {
    std::vector<ColormapPreset> presets;
    std::map<std::string, std::string> aliases; // alias name to preset name
};

inline constexpr std::size_t kMaxPaletteColors = 10000;

// Parses colormap data text. Malformed data is a broken invariant and aborts.
ColormapRegistry build_colormap_registry(std::string_view json_text);

// The registry built from the embedded data on first use.
const ColormapRegistry& colormap_registry();

// The preset a reference points to, and the stored colours of its direction.
const ColormapPreset& colormap_preset(const Colormap& cmap);
const std::vector<ColormapEntry>& colormap_entries(const Colormap& cmap);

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
