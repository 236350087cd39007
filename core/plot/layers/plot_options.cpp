/*
 * Reads options that plot parts have in common and picks line colours that stay visible on a fill.
 * The three line-colour functions share one test, fill_hiding, which yields the fill's channels
 * only when the line would be lost on it; they differ in the replacement they derive from those
 * channels. A part's style is built in layers, where later ones overwrite earlier ones: inherited
 * style, stylesheet rules, then overrides. Font families and axis text colours are settled by
 * lookups that leave their inputs unchanged.
 */
#include "core/plot/layers/plot_options.hpp"
#include "core/engine/argument_checks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/assets/resource_store.hpp"
#include "core/color/color.hpp"
#include "core/color/svg_color.hpp"
#include "core/style/style_cascade.hpp"
#include "core/util/ascii.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

bool hatch_is_on(const ArgMap& options) {
    const Value* stored = find_attr(options, "hatch");
    if (stored == nullptr)
        return false;
    // A measured value is unwrapped first, so that a measured false, null or "none" turns hatching
    // off just like the bare one.
    const Value& hatch = stored->is_measured() ? stored->as_measured().value() : *stored;
    if (hatch.is_null())
        return false;
    if (const bool* flag = hatch.if_bool())
        return *flag;
    if (const TextValue* text = hatch.if_text())
        return text->text != "none";
    return true;
}

namespace {

// The red, green and blue channels (0..1, gamma-encoded sRGB) of a colour text in the language's colour
// syntax or as an SVG attribute writes it; none for "none", transparent colours and other texts.
std::optional<std::array<double, 3>> opaque_rgb(std::string_view text) {
    // The language's own syntax is tried first, and a text that it reads as fully transparent ends
    // here without a second try as SVG. A partly transparent colour counts by its channels alone.
    // SVG channels are 0..255 and are scaled so that both ways return the same range.
    if (auto color = parse_color(text); color.ok()) {
        if (color->rgba[3] <= 0)
            return std::nullopt;
        return std::array<double, 3>{color->rgba[0], color->rgba[1], color->rgba[2]};
    }
    if (auto color = parse_svg_color(text); color && color->alpha > 0)
        return std::array<double, 3>{color->rgb[0] / 255.0, color->rgb[1] / 255.0, color->rgb[2] / 255.0};
    return std::nullopt;
}

// Relative luminance of gamma-encoded sRGB channels.
double relative_luminance(const std::array<double, 3>& rgb) {
    double out = 0.0;
    constexpr std::array<double, 3> kWeights = {0.2126, 0.7152, 0.0722};
    for (std::size_t i = 0; i < 3; ++i) {
        const double c = rgb[i];
        // Undoes the sRGB gamma before weighting: a straight segment near black, a power curve
        // above it. The weights add up to 1, so black gives 0 and white gives 1.
        out += kWeights[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return out;
}

// The WCAG contrast ratio, which does not depend on the order of its arguments. It runs from 1 for
// equal luminances to (1 + 0.05) / (0 + 0.05) = 21 for black on white.
double contrast_ratio(double a, double b) {
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Whether two colours are hard to tell apart: close in lightness and in hue alike (red on blue of equal
// lightness still shows).
bool hard_to_tell_apart(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    constexpr double kLightness = 1.5; // contrast ratio; identical colours give 1
    constexpr double kDistance = 0.15; // Euclidean distance of the channels (0..1)
    // Both limits must be undercut. Greys of 0.5 and 0.55 are about 0.087 apart with a contrast of
    // about 1.19, so they count as alike; two hues of equal luminance fail on the distance.
    const double distance = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    return contrast_ratio(relative_luminance(a), relative_luminance(b)) < kLightness && distance < kDistance;
}

// The channels of a fill that `line` would not show on: both are opaque colour texts and hard to tell
// apart. Nothing when the line shows, or when either is no colour ("none", a gradient or pattern object).
std::optional<std::array<double, 3>> fill_hiding(std::string_view line, const nlohmann::json& fill) {
    // This check must come first, because get_ref throws when the JSON value is not a string.
    if (!fill.is_string())
        return std::nullopt;
    const std::optional<std::array<double, 3>> under = opaque_rgb(fill.get_ref<const std::string&>());
    const std::optional<std::array<double, 3>> over = opaque_rgb(line);
    if (!under || !over || !hard_to_tell_apart(*over, *under))
        return std::nullopt;
    return under;
}

} // namespace

std::string contrasting_line_color(std::string_view line, const nlohmann::json& fill) {
    const std::optional<std::array<double, 3>> under = fill_hiding(line, fill);
    if (!under)
        return std::string(line);
    // White and black contrast equally at a luminance of about 0.179: darker fills get white,
    // lighter ones black, and a tie goes to white.
    const double ground = relative_luminance(*under);
    return contrast_ratio(1.0, ground) >= contrast_ratio(0.0, ground) ? "#ffffff" : "#000000";
}

std::string median_line_color(std::string_view line, const nlohmann::json& fill) {
    const std::optional<std::array<double, 3>> under = fill_hiding(line, fill);
    if (!under)
        return std::string(line);
    constexpr double kShows = 3.0; // the contrast that lines need to show on a fill
    // Black reaches a contrast of 3 once the luminance is at least 0.1, as (0.1 + 0.05) / 0.05 =
    // 3. Between 0.1 and about 0.179 this function therefore answers black where
    // contrasting_line_color answers white.
    return contrast_ratio(0.0, relative_luminance(*under)) >= kShows ? "#000000" : "#ffffff";
}

std::string outline_against_fill(std::string_view line, const nlohmann::json& fill) {
    const std::optional<std::array<double, 3>> under = fill_hiding(line, fill);
    if (!under)
        return std::string(line);
    const auto shade = [&](std::size_t i) {
        // A fill of #0072b2 has the channels 0, 114 and 178, which halve to 0, 57 and 89 and give
        // #003959. The clamp keeps each channel within two hex digits.
        return static_cast<unsigned>(std::lround(std::clamp((*under)[i], 0.0, 1.0) * 0.5 * 255.0));
    };
    return fmt::format("#{:02x}{:02x}{:02x}", shade(0), shade(1), shade(2));
}

Result<ArgMap> resolve_plot_part_style(Interpreter& interp, const ArgMap& plot_args, const ArgMap& parent,
                                       std::string_view part, std::optional<std::string_view> part_argument,
                                       const ArgMap& overrides) {
    // Holds just what the plot itself contributes to rule matching, its class and style file,
    // apart from the inherited style that is passed beside it.
    ArgMap own;
    const Value* plot_class = find_attr(plot_args, "class");
    if (plot_class != nullptr)
        own.insert_or_assign("class", *plot_class);
    ArgMap inherited = parent;
    // Bookkeeping keys travel with the plot; what the parent already holds stays.
    for (const auto& [key, value] : plot_args)
        if (key.size() >= 2 && key.starts_with("__"))
            inherited.try_emplace(key, value);
    // Unlike the bookkeeping keys above, these two overwrite what the parent holds. If the plot
    // has no class, a class from the parent stays.
    inherited.insert_or_assign("__style_type", Value::text("plot"));
    if (plot_class != nullptr)
        inherited.insert_or_assign("class", *plot_class);
    if (const Value* style_file = find_attr(plot_args, "__style_file"))
        own.insert_or_assign("__style_file", *style_file);
    // Starting from the inherited style lets properties that the rules do not mention still reach
    // the part. The overrides are written last, so they win over both.
    ArgMap result = inherited;
    const StyleContext context = interpreter_style_context(interp);
    QV_TRY_ASSIGN(ArgMap cascaded, apply_style_rules(context, "plot", own, inherited, part, part_argument));
    for (auto& [key, value] : cascaded)
        result.insert_or_assign(key, std::move(value));
    for (const auto& [key, value] : overrides)
        result.insert_or_assign(key, value);
    return result;
}

namespace {

bool is_font_file_reference(std::string_view text) {
    if (text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos)
        return true;
    // The extension is compared without case and without the index: "Sans.TTC#1" is reduced to
    // "sans.ttc". Without a '#', find returns npos and substr takes the whole text.
    const std::string name = util::ascii_lower(text.substr(0, text.find('#')));
    for (std::string_view extension : {".ttf", ".otf", ".ttc", ".otc"})
        if (name.ends_with(extension))
            return true;
    return false;
}

} // namespace

Value resolve_font_paths(const Value& family, std::string_view base_file) {
    // Each item goes through the same function, so nested lists are resolved too and the order of
    // the families is kept.
    if (const List* items = family.if_list()) {
        List resolved;
        resolved.reserve(items->size());
        for (const Value& item : *items)
            resolved.push_back(resolve_font_paths(item, base_file));
        return Value::list(std::move(resolved));
    }
    const TextValue* text = family.if_text();
    if (text == nullptr || !is_font_file_reference(text->text))
        return family;
    const std::size_t hash = text->text.find('#');
    const std::string_view whole = text->text;
    // Only the part before '#' is a path. For "fonts/a.ttc#1" the text "fonts/a.ttc" is resolved
    // and "#1" is put back unchanged.
    std::string resolved = resolve_relative_path(base_file, whole.substr(0, hash));
    if (hash != std::string_view::npos)
        resolved += whole.substr(hash);
    return Value::text(std::move(resolved), text->raw);
}

Value axis_text_color(const ArgMap& axis_options, const ArgMap& style) {
    // The first key present wins. axis_object_options writes "__axis_text_color" from the axis
    // object's own colour or line colour, so that beats the style's "__css_text_color", while a
    // plain "line_color" in the axis options comes after it.
    const std::pair<const ArgMap*, std::string_view> order[] = {{&axis_options, "__axis_text_color"},
                                                                {&style, "__css_text_color"},
                                                                {&axis_options, "line_color"},
                                                                {&style, "line_color"},
                                                                {&style, "color"}};
    for (const auto& [map, key] : order)
        if (const Value* value = find_attr(*map, key))
            return *value;
    return Value::text("#222222");
}

} // namespace quivane::core
