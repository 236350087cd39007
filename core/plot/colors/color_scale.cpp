/*
 * Maps data values to colours for a scale held as an argument map. `CompiledColorScale` reads the
 * map once in its constructor; `pick` then chooses a ready colour, mixed channels or no colour for
 * a value, and `text` and `rgba` both render that choice. `map_value_to_color` compiles the scale
 * anew on each call, so one compiled object suits many values better. `normalize_scale_value` and
 * `position` hold the same formula, once over the map and once over compiled fields, and must
 * change together.
 */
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
    // Stops after seven code points, which is enough to know that the text is neither three nor
    // six digits long.
    for (std::size_t pos = 0; pos < text.size() && cps.size() <= 6;)
        cps.push_back(util::decode_utf8(text, pos));
    std::array<double, 3> out{0, 0, 0};
    // Three digits are doubled by the factor 17, so "f" gives 255 and "8" gives 136. A bad digit
    // zeroes only its own channel: "12345g" gives 18, 52, 0. Any other length gives black.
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
    // A list also ends here, which is why the constructor looks for list items before it asks for
    // a named colormap.
    return std::nullopt;
}

// Index of the bin of a boundary norm: g - 1 with g the count of boundaries <= x, kept within
// [0, count - 2]. Signed, so that degenerate lists (fewer than two boundaries) give the out-of-range bin
// whose position is not finite.
long long boundary_bin(const std::vector<double>& bounds, double x) {
    // The binary search relies on boundaries in ascending order.
    std::size_t lo = 0;
    std::size_t hi = bounds.size();
    while (lo < hi) { // first index whose boundary is > x
        std::size_t mid = lo + (hi - lo) / 2;
        if (bounds[mid] <= x)
            lo = mid + 1;
        else
            hi = mid;
    }
    // With boundaries 0, 10, 20, 50, the value 10 has two boundaries at or below it and falls in
    // bin 1, so a boundary belongs to the bin above it. The value 50 would give bin 3 and is held
    // at 2, the last bin.
    long long bin = static_cast<long long>(lo) - 1;
    if (bin < 0)
        bin = 0;
    long long last = static_cast<long long>(bounds.size()) - 2;
    if (bin > last)
        bin = last;
    return bin;
}

} // namespace

// The first parser that accepts the text decides. Colour channels come back on a 0 to 255 scale
// but alpha stays within 0 to 1, the form `make_color` is given later. Text that nobody can read
// ends as opaque black rather than as a failure.
std::array<double, 4> color_list_item_channels(std::string_view text) {
    if (auto color = parse_color(text))
        return {color->rgba[0] * 255.0, color->rgba[1] * 255.0, color->rgba[2] * 255.0, color->alpha};
    if (auto svg = parse_svg_color(text))
        return {double(svg->rgb[0]), double(svg->rgb[1]), double(svg->rgb[2]), 1.0};
    auto rgb = bare_hex_channels(text);
    return {rgb[0], rgb[1], rgb[2], 1.0};
}

std::pair<double, double> color_scale_bounds(const ArgMap& scale) {
    // A boundary scale spans its first to last boundary and ignores `vmin` and `vmax`, unless it
    // has fewer than two boundaries.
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
    // Two straight pieces meet at 0.5 on the centre. With bounds -10 and 40 and centre 0, the
    // value -5 gives 0.25 and 20 gives 0.75, although the two sides differ in length. Values
    // outside the bounds are not clamped here.
    if (norm == "centered") {
        double c = get_number_attr(scale, "center", 0.0);
        if (value <= c)
            return 0.5 * (value - lo) / (c - lo);
        return 0.5 + 0.5 * (value - c) / (hi - c);
    }
    return scale_value_to_range(norm, value, lo, hi, 0.0, 1.0, get_number_attr(scale, "constant", 1.0));
}

namespace {

std::uint8_t rounded_channel_byte(double channel) {
    const double scaled = std::round(channel * 255.0); // half away from zero
    // NaN is replaced and the range limited before the cast, since converting a double that does
    // not fit the integer type is undefined. A channel of 0.5 becomes 127.5 and rounds to 128.
    return static_cast<std::uint8_t>(std::clamp(std::isnan(scaled) ? 0.0 : scaled, 0.0, 255.0));
}

std::optional<std::array<std::uint8_t, 4>> color_bytes(const Color& color) {
    std::array<std::uint8_t, 4> out{};
    for (std::size_t k = 0; k < 4; ++k)
        out[k] = rounded_channel_byte(color.rgba[k]);
    return out;
}

std::optional<std::array<std::uint8_t, 4>> text_bytes(std::string_view text) {
    auto color = parse_color(text);
    if (!color.ok())
        return std::nullopt;
    return color_bytes(*color);
}

} // namespace

CompiledColorScale::CompiledColorScale(const ArgMap& scale) {
    std::tie(lo_, hi_) = color_scale_bounds(scale);
    norm_ = get_text_attr(scale, "norm", "linear");
    centered_ = norm_ == "centered";
    // Parsed once here so that `position` need not read the norm's text for each value. An unknown
    // norm counts as linear; "centered" and "boundary" are steered by their own flags.
    norm_kind_ = parse_scale_kind(norm_).value_or(ScaleKind::Linear);
    center_ = get_number_attr(scale, "center", 0.0);
    constant_ = get_number_attr(scale, "constant", 1.0);
    boundary_ = norm_ == "boundary";
    if (boundary_)
        boundaries_ = get_number_list_attr(scale, "boundaries");
    auto known = [](std::string text) {
        Known k;
        // The bytes must be read before the text is moved away. Text that `parse_color` rejects
        // keeps its wording but has no bytes.
        k.rgba = text_bytes(text);
        k.text = std::move(text);
        return k;
    };
    // Left unset when the option is absent; `pick` then gives values below the range the colour at
    // the low end. `over` works likewise at the high end.
    if (find_attr(scale, "under"))
        under_ = known(get_text_attr(scale, "under", ""));
    if (find_attr(scale, "over"))
        over_ = known(get_text_attr(scale, "over", ""));
    const List items = get_list_attr(scale, "cmap");
    for (const Value& item : items) {
        items_.push_back(known(value_to_text(item)));
        // Kept in step with `items_`, index for index: boundary scales hand out the item itself,
        // the other norms interpolate these channels.
        item_channels_.push_back(color_list_item_channels(items_.back().text));
    }
    // List items take precedence over a colormap. If neither is found, `colormap_` stays empty and
    // values within the range get no colour.
    if (items_.empty())
        if (auto cmap = named_colormap(scale)) {
            const std::size_t n = colormap_entries(*cmap).size();
            colormap_.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                const Color color = colormap_color_at(*cmap, i);
                colormap_.push_back({format_color(color), color_bytes(color)});
            }
        }
}

double CompiledColorScale::position(double value) const {
    if (centered_) {
        if (value <= center_)
            return 0.5 * (value - lo_) / (center_ - lo_);
        return 0.5 + 0.5 * (value - center_) / (hi_ - center_);
    }
    return scale_value_to_range(norm_kind_, value, lo_, hi_, 0.0, 1.0, constant_);
}

CompiledColorScale::Pick CompiledColorScale::pick(double value) const {
    Pick out;
    // Comes before the range tests, so an infinite value gets no colour even when `over` or
    // `under` is set.
    if (!std::isfinite(value))
        return out;
    if (value < lo_ && under_) {
        out.known = &*under_;
        return out;
    }
    if (value > hi_ && over_) {
        out.known = &*over_;
        return out;
    }
    // A colormap colour at a position (sample_colormap's rule).
    auto sampled = [&](double t) {
        Pick p;
        if (colormap_.empty() || !std::isfinite(t))
            return p;
        t = std::min(std::max(t, 0.0), 1.0);
        const std::size_t n = colormap_.size();
        // With 256 entries, t = 0.5 picks entry 128; t = 1 would give 256 and is held at the last
        // entry, 255.
        p.known = &colormap_[std::min(
            n - 1, util::saturating_cast<std::size_t>(std::floor(static_cast<double>(n) * t)))];
        return p;
    };
    if (boundary_) {
        long long bin = boundary_bin(boundaries_, value);
        // The middle of the bin stands for every value in it, so a bin has one flat colour. With
        // boundaries 0, 10, 20, 50, the value 10 is in bin 1 at 1.5 / 3 = 0.5, which picks the
        // second of three list items.
        double at = (static_cast<double>(bin) + 0.5) / (static_cast<double>(boundaries_.size()) - 1.0);
        if (!items_.empty()) {
            std::size_t n = items_.size();
            out.known = &items_[std::min(
                n - 1, util::saturating_cast<std::size_t>(std::floor(at * static_cast<double>(n))))];
            return out;
        }
        return sampled(at);
    }
    double p = position(value);
    // Infinite positions are drawn to an end of the scale, while NaN is kept and leads to no
    // colour below.
    if (!std::isnan(p))
        p = std::min(std::max(p, 0.0), 1.0);
    if (items_.empty())
        return sampled(p);
    if (std::isnan(p))
        return out;
    // interpolate_list's rule.
    std::size_t n = items_.size();
    // With three items, p = 0.75 gives 1.5: halfway between the second and third. At p = 1 both
    // indices are the last item and the fraction is 0; a single item gives its own colour
    // throughout.
    double scaled = p * static_cast<double>(n - 1);
    double fi = std::floor(scaled);
    std::size_t i = std::min(n - 1, util::saturating_cast<std::size_t>(fi));
    std::size_t j = std::min(n - 1, i + 1);
    double f = scaled - fi;
    const auto& a = item_channels_[i];
    const auto& b = item_channels_[j];
    for (std::size_t k = 0; k < 4; ++k)
        out.channels[k] = a[k] + f * (b[k] - a[k]);
    out.mixed = true;
    return out;
}

std::string CompiledColorScale::text(double value) const {
    const Pick p = pick(value);
    if (p.known)
        return p.known->text;
    if (!p.mixed)
        return kNone;
    auto color = make_color("rgb", p.channels[0], p.channels[1], p.channels[2], p.channels[3]);
    if (!color)
        return kNone;
    return format_color(*color);
}

// An empty result means that the chosen colour's text could not be parsed, which differs from four
// zero bytes, the answer for a value without a colour.
std::optional<std::array<std::uint8_t, 4>> CompiledColorScale::rgba(double value) const {
    const Pick p = pick(value);
    if (p.known)
        return p.known->rgba;
    if (!p.mixed)
        return std::array<std::uint8_t, 4>{0, 0, 0, 0}; // "none"
    auto color = make_color("rgb", p.channels[0], p.channels[1], p.channels[2], p.channels[3]);
    if (!color)
        return std::array<std::uint8_t, 4>{0, 0, 0, 0};
    // An opaque colour's text is its channels' bytes, which read back as the same bytes; a translucent one
    // is written with unrounded channels, and read back from that text.
    if (color->rgba[3] == 1.0)
        return color_bytes(*color);
    return text_bytes(format_color(*color));
}

std::string band_middle_color(const ArgMap& scale, double lo, double hi) {
    // On a log scale the visual middle is the geometric mean: for 1 to 100 it is 10, not 50.5. The
    // root needs positive ends, so other bands use the arithmetic middle.
    const bool log = get_text_attr(scale, "norm", "linear") == "log" && lo > 0 && hi > 0;
    return map_value_to_color(scale, log ? std::sqrt(lo * hi) : lo + (hi - lo) * 0.5);
}

std::string map_value_to_color(const ArgMap& scale, double value) {
    return CompiledColorScale(scale).text(value);
}

} // namespace quivane::core
