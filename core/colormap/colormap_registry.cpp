/*
 * Finds colormaps by name and takes single colours or whole palettes from them. A Colormap is only
 * an index into one shared registry plus a direction flag, so it has meaning only together with
 * that registry's order. Palettes are built item by item: the preset's category decides whether an
 * item cycles through the stored colours or becomes a position from 0 to 1, which sample_colormap
 * maps to a stored entry.
 */
#include "core/colormap/colormap_registry.hpp"

#include <algorithm>
#include <cmath>

#include "core/colormap/colormap_table.hpp"
#include "core/model/result.hpp"
#include "core/util/numeric.hpp"

namespace quivane::core {

namespace {

constexpr const char* kMsgPosition = "配色位置必须有限 / colormap position must be finite";
// The limit is spelled out in the text, so it has to be changed together with kMaxPaletteColors.
constexpr const char* kMsgPaletteSize = "配色数量超过 10,000 / palette exceeds 10,000 colors";
constexpr const char* kMsgCategory = "未知配色类别 / unknown colormap category";

} // namespace

const ColormapRegistry& colormap_registry() {
    // Built on the first call and constant from then on; the language makes this initialisation
    // happen once even with several threads.
    static const ColormapRegistry registry = [] {
        using namespace colormap_table;
        ColormapRegistry made;
        made.presets.reserve(presets().size());
        // The colour lists are views into kEntries, not copies, and both directions share one
        // count.
        for (const PresetRow& row : presets())
            made.presets.push_back(ColormapPreset{row.name.in(kText),
                                                  row.category.in(kText),
                                                  {kEntries + row.colors, row.count},
                                                  {kEntries + row.reverse_colors, row.count}});
        for (const AliasRow& row : aliases())
            made.aliases.push_back(ColormapAlias{row.name.in(kText), row.preset.in(kText)});
        return made;
    }();
    return registry;
}

const ColormapPreset& colormap_preset(const Colormap& cmap) {
    const auto& presets = colormap_registry().presets;
    // An index that did not come from this registry is a programming error, not a reportable
    // failure.
    QV_ASSERT(cmap.index < presets.size(), "colormap reference beyond the registry");
    return presets[cmap.index];
}

std::span<const ColormapEntry> colormap_entries(const Colormap& cmap) {
    const ColormapPreset& preset = colormap_preset(cmap);
    return cmap.reversed ? preset.reverse_colors : preset.colors;
}

std::optional<Colormap> find_colormap(std::string_view name) {
    bool reversed = false;
    // The suffix comes off before the alias search, so an alias followed by "_r" finds the
    // reversed form of its preset.
    if (name.size() >= 2 && name.substr(name.size() - 2) == "_r") {
        name.remove_suffix(2);
        reversed = true;
    }
    const ColormapRegistry& registry = colormap_registry();
    for (const ColormapAlias& alias : registry.aliases)
        if (alias.name == name) {
            // Aliases are resolved one step only: the target must be the name of a preset, not
            // another alias.
            name = alias.preset;
            break;
        }
    for (std::size_t i = 0; i < registry.presets.size(); ++i)
        if (registry.presets[i].name == name)
            return Colormap{i, reversed};
    return std::nullopt;
}

// Writes the preset's own name, so a colormap found through an alias does not get the alias back.
std::string colormap_name(const Colormap& cmap) {
    std::string name(colormap_preset(cmap).name);
    if (cmap.reversed)
        name += "_r";
    return name;
}

Color colormap_color_at(const Colormap& cmap, std::size_t index) {
    const std::span<const ColormapEntry> entries = colormap_entries(cmap);
    QV_ASSERT(index < entries.size(), "colormap entry beyond the stored count");
    const ColormapEntry& e = entries[index];
    auto color = make_color("rgb", e[0], e[1], e[2], 1.0);
    QV_ASSERT(color.ok(), "stored colormap colour is not a colour");
    return std::move(color).value();
}

Result<Color, std::string> sample_colormap(const Colormap& cmap, double t) {
    // Must come before the clamp, since a NaN would pass through min and max unchanged.
    if (!std::isfinite(t))
        return Err{kMsgPosition};
    t = std::min(std::max(t, 0.0), 1.0);
    std::size_t n = colormap_entries(cmap).size();
    QV_ASSERT(n > 0, "colormap without colours");
    // Splits 0 to 1 into n equal bins without blending neighbours. With 10 colours t = 0.25 gives
    // index 2, and t = 1 gives 10, which is cut to the last index, 9.
    std::size_t index =
        std::min(n - 1, util::saturating_cast<std::size_t>(std::floor(static_cast<double>(n) * t)));
    return colormap_color_at(cmap, index);
}

Result<Color, std::string> next_colormap_color(const Colormap& cmap, std::size_t i, std::size_t count) {
    const ColormapPreset& preset = colormap_preset(cmap);
    // Qualitative colours are taken in stored order and start again at the end, whatever the
    // count: with 8 colours, item 9 gets entry 1.
    if (preset.category == "qualitative") {
        std::size_t n = colormap_entries(cmap).size();
        return colormap_color_at(cmap, i % n);
    }
    double t;
    // A cyclic map ends where it began, so dividing by count leaves out the end: 4 items sit at 0,
    // 0.25, 0.5 and 0.75. Other maps use both ends, so 5 items run from 0 to 1 in steps of 0.25,
    // and a lone item takes the middle, which also avoids 0 / 0.
    if (preset.category == "cyclic")
        t = static_cast<double>(i) / static_cast<double>(count);
    else if (count == 1)
        t = 0.5;
    else
        t = static_cast<double>(i) / static_cast<double>(count - 1);
    return sample_colormap(cmap, t);
}

Result<std::vector<Color>, std::string> colormap_colors(const Colormap& cmap,
                                                        std::optional<std::size_t> count) {
    std::size_t n = count ? *count : colormap_entries(cmap).size();
    // Checked before reserve, so an oversized request fails without allocating. A count of 0
    // passes and gives an empty palette.
    if (n > kMaxPaletteColors)
        return Err{kMsgPaletteSize};
    std::vector<Color> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The first colour that fails ends the whole palette with its message.
        QV_TRY_ASSIGN(Color color, next_colormap_color(cmap, i, n));
        out.push_back(std::move(color));
    }
    return out;
}

// Appends to the caller's list, placing the reversed name directly after its preset.
void next_colormap_name(const ColormapPreset& preset, bool reversed, std::vector<std::string>& out) {
    out.emplace_back(preset.name);
    if (reversed)
        out.push_back(std::string(preset.name) + "_r");
}

Result<std::vector<std::string>, std::string> list_colormap_names(std::optional<std::string_view> category,
                                                                  bool reversed) {
    static constexpr std::string_view kCategories[] = {"sequential", "diverging", "cyclic", "qualitative",
                                                       "misc"};
    // A category outside the list is reported as an error instead of giving an empty result; with
    // no category, presets of all kinds are listed in registry order.
    if (category &&
        std::find(std::begin(kCategories), std::end(kCategories), *category) == std::end(kCategories))
        return Err{kMsgCategory};
    std::vector<std::string> names;
    for (const ColormapPreset& preset : colormap_registry().presets)
        if (!category || preset.category == *category)
            next_colormap_name(preset, reversed, names);
    return names;
}

} // namespace quivane::core
