#include "core/colormap/colormap_registry.hpp"

#include "core/util/ascii.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/model/result.hpp"
#include "core/util/numeric.hpp"
#include "embedded/colormaps_json.hpp"

namespace quivane::core {

namespace {

constexpr const char* kMsgPosition = "配色位置必须有限 / colormap position must be finite";
constexpr const char* kMsgPaletteSize = "配色数量超过 10,000 / palette exceeds 10,000 colors";
constexpr const char* kMsgCategory = "未知配色类别 / unknown colormap category";

std::vector<ColormapEntry> decode_colors(const std::string& text) {
    QV_ASSERT(text.size() % 6 == 0, "colormap colour text length is not a multiple of six");
    std::vector<ColormapEntry> out;
    out.reserve(text.size() / 6);
    for (std::size_t i = 0; i < text.size(); i += 6) {
        ColormapEntry entry{};
        for (std::size_t k = 0; k < 3; ++k) {
            int hi = util::hex_digit_value(text[i + 2 * k]);
            int lo = util::hex_digit_value(text[i + 2 * k + 1]);
            QV_ASSERT(hi >= 0 && lo >= 0, "colormap colour text holds a non-hexadecimal character");
            entry[k] = static_cast<std::uint8_t>(hi * 16 + lo);
        }
        out.push_back(entry);
    }
    return out;
}

RawColormapSet read_raw_set(std::string_view json_text) {
    nlohmann::json doc = nlohmann::json::parse(json_text.begin(), json_text.end(), nullptr, false);
    QV_ASSERT(!doc.is_discarded() && doc.is_object(), "colormap data is not a JSON object");
    RawColormapSet set;
    auto aliases = doc.find("aliases");
    auto presets = doc.find("presets");
    QV_ASSERT(aliases != doc.end() && aliases->is_object(), "colormap data lacks its aliases");
    QV_ASSERT(presets != doc.end() && presets->is_array(), "colormap data lacks its presets");
    for (const auto& [alias, target] : aliases->items()) {
        QV_ASSERT(target.is_string(), "colormap alias target is not a text");
        set.aliases.emplace(alias, target.get<std::string>());
    }
    auto text_field = [](const nlohmann::json& obj, const char* key) {
        auto it = obj.find(key);
        QV_ASSERT(it != obj.end() && it->is_string(), "colormap preset lacks a text field");
        return it->get<std::string>();
    };
    for (const auto& p : *presets) {
        QV_ASSERT(p.is_object(), "colormap preset is not an object");
        set.presets.push_back(RawPreset{text_field(p, "name"), text_field(p, "category"),
                                        text_field(p, "colors"), text_field(p, "reverse_colors")});
    }
    return set;
}

} // namespace

ColormapRegistry build_colormap_registry(std::string_view json_text) {
    RawColormapSet raw = read_raw_set(json_text);
    ColormapRegistry registry;
    registry.presets.reserve(raw.presets.size());
    for (auto& p : raw.presets) {
        ColormapPreset preset;
        preset.name = std::move(p.name);
        preset.category = std::move(p.category);
        preset.colors = decode_colors(p.colors);
        preset.reverse_colors = decode_colors(p.reverse_colors);
        registry.presets.push_back(std::move(preset));
    }
    registry.aliases = std::move(raw.aliases);
    return registry;
}

const ColormapRegistry& colormap_registry() {
    static const ColormapRegistry registry = build_colormap_registry(embedded::colormaps_json_text());
    return registry;
}

const ColormapPreset& colormap_preset(const Colormap& cmap) {
    const auto& presets = colormap_registry().presets;
    QV_ASSERT(cmap.index < presets.size(), "colormap reference beyond the registry");
    return presets[cmap.index];
}

const std::vector<ColormapEntry>& colormap_entries(const Colormap& cmap) {
    const ColormapPreset& preset = colormap_preset(cmap);
    return cmap.reversed ? preset.reverse_colors : preset.colors;
}

std::optional<Colormap> find_colormap(std::string_view name) {
    bool reversed = false;
    if (name.size() >= 2 && name.substr(name.size() - 2) == "_r") {
        name.remove_suffix(2);
        reversed = true;
    }
    const ColormapRegistry& registry = colormap_registry();
    std::string key(name);
    if (auto alias = registry.aliases.find(key); alias != registry.aliases.end())
        key = alias->second;
    for (std::size_t i = 0; i < registry.presets.size(); ++i)
        if (registry.presets[i].name == key)
            return Colormap{i, reversed};
    return std::nullopt;
}

std::string colormap_name(const Colormap& cmap) {
    std::string name = colormap_preset(cmap).name;
    if (cmap.reversed)
        name += "_r";
    return name;
}

Color colormap_color_at(const Colormap& cmap, std::size_t index) {
    const auto& entries = colormap_entries(cmap);
    QV_ASSERT(index < entries.size(), "colormap entry beyond the stored count");
    const ColormapEntry& e = entries[index];
    auto color = make_color("rgb", e[0], e[1], e[2], 1.0);
    QV_ASSERT(color.ok(), "stored colormap colour is not a colour");
    return std::move(color).value();
}

Result<Color, std::string> sample_colormap(const Colormap& cmap, double t) {
    if (!std::isfinite(t))
        return Err{kMsgPosition};
    t = std::min(std::max(t, 0.0), 1.0);
    std::size_t n = colormap_entries(cmap).size();
    QV_ASSERT(n > 0, "colormap without colours");
    std::size_t index =
        std::min(n - 1, util::saturating_cast<std::size_t>(std::floor(static_cast<double>(n) * t)));
    return colormap_color_at(cmap, index);
}

Result<Color, std::string> next_colormap_color(const Colormap& cmap, std::size_t i, std::size_t count) {
    const ColormapPreset& preset = colormap_preset(cmap);
    if (preset.category == "qualitative") {
        std::size_t n = colormap_entries(cmap).size();
        return colormap_color_at(cmap, i % n);
    }
    double t;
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
    if (n > kMaxPaletteColors)
        return Err{kMsgPaletteSize};
    std::vector<Color> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        QV_TRY_ASSIGN(Color color, next_colormap_color(cmap, i, n));
        out.push_back(std::move(color));
    }
    return out;
}

void next_colormap_name(const ColormapPreset& preset, bool reversed, std::vector<std::string>& out) {
    out.push_back(preset.name);
    if (reversed)
        out.push_back(preset.name + "_r");
}

Result<std::vector<std::string>, std::string> list_colormap_names(std::optional<std::string_view> category,
                                                                  bool reversed) {
    static constexpr std::string_view kCategories[] = {"sequential", "diverging", "cyclic", "qualitative",
                                                       "misc"};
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
