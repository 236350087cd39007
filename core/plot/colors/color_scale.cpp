#include "core/plot/colors/color_scale.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/color/color.hpp"
#include "core/color/svg_color.hpp"
#include "core/colormap/colormap_registry.hpp"
#include "core/plot/scales/scale_transform.hpp"
#include "core/util/numeric.hpp"
#include "core/util/utf8.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

constexpr const char* kNone = "none";

int hex_digit(char32_t c) {
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a') + 10;
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A') + 10;
    return -1;
}

// The last resort for colour-list items: hex digits without (or with several) "#".
std::array<double, 3> bare_hex_channels(std::string_view text) {
    while (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    std::vector<char32_t> cps;
    for (std::size_t pos = 0; pos < text.size() && cps.size() <= 6;)
        cps.push_back(util::decode_utf8(text, pos));
    std::array<double, 3> out{0, 0, 0};
    if (cps.size() == 3) {
        for (std::size_t i = 0; i < 3; ++i) {
            int d = hex_digit(cps[i]);
            out[i] = d < 0 ? 0 : d * 17;
        }
    } else if (cps.size() == 6) {
        for (std::size_t i = 0; i < 3; ++i) {
            int hi = hex_digit(cps[2 * i]);
            int lo = hex_digit(cps[2 * i + 1]);
            out[i] = (hi < 0 || lo < 0) ? 0 : hi * 16 + lo;
        }
    }
    return out;
}

// The colormap that `cmap` names, viridis when it is absent; nothing for an unknown name or another kind.
std::optional<Colormap> named_colormap(const ArgMap& scale) {
    const Value* stored = find_attr(scale, "cmap");
    if (!stored)
        return find_colormap("viridis");
    const Value& v = stored->follow_measured();
    if (const Colormap* cmap = v.if_cmap())
        return *cmap;
    if (const TextValue* text = v.if_text())
        return find_colormap(text->text);
    return std::nullopt;
}

std::string colormap_color_text(const ArgMap& scale, double position) {
    auto cmap = named_colormap(scale);
    if (!cmap)
        return kNone;
    auto color = sample_colormap(*cmap, position);
    if (!color)
        return kNone;
    return format_color(*color);
}

std::string interpolate_list(const List& items, double position) {
    if (std::isnan(position))
        return kNone;
    std::size_t n = items.size();
    double p = position * static_cast<double>(n - 1);
    double fi = std::floor(p);
    std::size_t i = std::min(n - 1, util::saturating_cast<std::size_t>(fi));
    std::size_t j = std::min(n - 1, i + 1);
    double f = p - fi;
    auto a = color_list_item_channels(value_to_text(items[i]));
    auto b = color_list_item_channels(value_to_text(items[j]));
    std::array<double, 4> mixed;
    for (std::size_t k = 0; k < 4; ++k)
        mixed[k] = a[k] + f * (b[k] - a[k]);
    auto color = make_color("rgb", mixed[0], mixed[1], mixed[2], mixed[3]);
    if (!color)
        return kNone;
    return format_color(*color);
}

// Index of the bin of a boundary norm: g - 1 with g the count of boundaries <= x, kept within
// [0, count - 2]. Signed, so that degenerate lists (fewer than two boundaries) give the out-of-range bin
// whose position is not finite.
long long boundary_bin(const std::vector<double>& bounds, double x) {
    std::size_t lo = 0;
    std::size_t hi = bounds.size();
    while (lo < hi) { // first index whose boundary is > x
        std::size_t mid = lo + (hi - lo) / 2;
        if (bounds[mid] <= x)
            lo = mid + 1;
        else
            hi = mid;
    }
    long long bin = static_cast<long long>(lo) - 1;
    if (bin < 0)
        bin = 0;
    long long last = static_cast<long long>(bounds.size()) - 2;
    if (bin > last)
        bin = last;
    return bin;
}

} // namespace

std::array<double, 4> color_list_item_channels(std::string_view text) {
    if (auto color = parse_color(text))
        return {color->rgba[0] * 255.0, color->rgba[1] * 255.0, color->rgba[2] * 255.0, color->alpha};
    if (auto svg = parse_svg_color(text))
        return {double(svg->rgb[0]), double(svg->rgb[1]), double(svg->rgb[2]), 1.0};
    auto rgb = bare_hex_channels(text);
    return {rgb[0], rgb[1], rgb[2], 1.0};
}

std::pair<double, double> color_scale_bounds(const ArgMap& scale) {
    if (get_text_attr(scale, "norm", "linear") == "boundary") {
        std::vector<double> bounds = get_number_list_attr(scale, "boundaries");
        if (bounds.size() >= 2)
            return {bounds.front(), bounds.back()};
    }
    return {get_number_attr(scale, "vmin", 0.0), get_number_attr(scale, "vmax", 1.0)};
}

double normalize_scale_value(const ArgMap& scale, double value) {
    auto [lo, hi] = color_scale_bounds(scale);
    std::string norm = get_text_attr(scale, "norm", "linear");
    if (norm == "centered") {
        double c = get_number_attr(scale, "center", 0.0);
        if (value <= c)
            return 0.5 * (value - lo) / (c - lo);
        return 0.5 + 0.5 * (value - c) / (hi - c);
    }
    return scale_value_to_range(norm, value, lo, hi, 0.0, 1.0, get_number_attr(scale, "constant", 1.0));
}

std::string map_value_to_color(const ArgMap& scale, double value) {
    if (!std::isfinite(value))
        return kNone;
    auto [lo, hi] = color_scale_bounds(scale);
    if (value < lo && find_attr(scale, "under"))
        return get_text_attr(scale, "under", "");
    if (value > hi && find_attr(scale, "over"))
        return get_text_attr(scale, "over", "");

    std::string norm = get_text_attr(scale, "norm", "linear");
    List items = get_list_attr(scale, "cmap");

    if (norm == "boundary") {
        std::vector<double> bounds = get_number_list_attr(scale, "boundaries");
        long long bin = boundary_bin(bounds, value);
        double position = (static_cast<double>(bin) + 0.5) / (static_cast<double>(bounds.size()) - 1.0);
        if (!items.empty()) {
            std::size_t n = items.size();
            std::size_t index = std::min(
                n - 1, util::saturating_cast<std::size_t>(std::floor(position * static_cast<double>(n))));
            return value_to_text(items[index]);
        }
        return colormap_color_text(scale, position);
    }

    double position = normalize_scale_value(scale, value);
    if (!std::isnan(position))
        position = std::min(std::max(position, 0.0), 1.0);
    if (!items.empty())
        return interpolate_list(items, position);
    return colormap_color_text(scale, position);
}

} // namespace quivane::core
