// The colour, colormap, paint and ray built-ins: `rgb`, `hsv` and `oklch` make colour values; `cmap` a
// colormap reference, `palette` colours taken from a colormap, `cmap_names` the list of colormap names;
// `hatch` and `image_fill` paint objects whose lengths or image data are settled at the call; `ray` the
// origin-and-direction record that path intersections take.

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/assets/image_asset.hpp"
#include "core/assets/resource_store.hpp"
#include "core/color/color.hpp"
#include "core/colormap/colormap_registry.hpp"
#include "core/colormap/palette_count.hpp"
#include "core/engine/binding.hpp"
#include "core/engine/builtins.hpp"
#include "core/engine/object_registration.hpp"
#include "core/engine/operators.hpp"
#include "core/engine/services.hpp"
#include "core/util/suggest.hpp"
#include "core/util/units.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

// Builds the values behind the colour, colormap, paint and ray calls. call_colour_builtin is the
// way in: it picks a helper by the called name and gives it the named arguments. The colour and
// colormap helpers work through library calls that report problems as plain text or an empty
// result, and turn these into E_COLOR diagnostics at the call's position. `cmap` and `palette`
// share read_colormap and differ in the default name they pass. `hatch` and `image_fill` instead
// write settled values into their own copy of the argument map and then register it as an object.
constexpr std::string_view kKeyNotText = "字典键必须为字符串 / dictionary keys must be strings";

// Hatch defaults: 2 mm between lines, lines half a point wide.
constexpr double kDefaultHatchSpacingMm = 2.0;
constexpr double kDefaultHatchLineWidthMm = util::kMmPerPt / 2.0;

// A hue: unitless or "deg" as degrees, "rad" converted to degrees.
Result<double> read_hue(const Interpreter& interp, const Value& value, Loc loc) {
    // A value that is no number leaves this pointer null and ends in the same E_UNIT diagnostic as
    // a number with some other unit, such as a length.
    const NumberValue* number = value.follow_measured().if_number();
    if (number != nullptr) {
        if (number->unit.empty() || number->unit == "deg")
            return number->value;
        // A hue of pi rad becomes 180. The angle is not wrapped here, so 370 deg goes on to
        // make_color as 370.
        if (number->unit == "rad")
            return number->value * util::kDegreesPerRadian;
    }
    return runtime_error_owned(interp, "E_UNIT",
                               fmt::format("色相需要角度，收到{}", describe_given_value(value)), loc);
}

// `rgb`, `hsv` and `oklch`: three channels in the model's reading order, then alpha.
Result<Value> make_color_value(Interpreter& interp, std::string_view model, const ArgMap& args, Loc loc) {
    std::array<std::string_view, 3> keys{"r", "g", "b"};
    // An index past the last channel never equals i in the loop below, so for `rgb` all three
    // channels are read as unitless numbers.
    std::size_t hue_index = 3; // none
    if (model == "hsv") {
        keys = {"h", "s", "v"};
        hue_index = 0;
    } else if (model == "oklch") {
        keys = {"l", "c", "h"};
        hue_index = 2;
    }
    std::array<double, 3> channels{};
    // The channels keep the order of the keys, because make_color takes them by position. For
    // `oklch` the hue sits at index 2, so h may carry an angle unit while l and c go through the
    // unitless check.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Value* value = find_attr(args, keys[i]);
        QV_ASSERT(value != nullptr, "colour channel missing after the argument checks");
        if (i == hue_index) {
            QV_TRY_ASSIGN(channels[i], read_hue(interp, *value, loc));
        } else {
            QV_TRY_ASSIGN(channels[i], expect_unitless_number(interp.current_file, *value, loc));
        }
    }
    // Opaque unless the call gives an alpha.
    double alpha = 1.0;
    if (const Value* given = find_attr(args, "alpha")) {
        QV_TRY_ASSIGN(alpha, expect_unitless_number(interp.current_file, *given, loc));
    }
    // Channels and alpha are passed on as read; no range is checked here. A refusal comes back as
    // text without a position, which the diagnostic below adds.
    Result<Color, std::string> color = make_color(model, channels[0], channels[1], channels[2], alpha);
    if (!color.ok())
        return runtime_error(interp, "E_COLOR", color.error(), loc);
    return Value::color(std::make_shared<const Color>(std::move(color).value()));
}

// The colormap named by `name` (a text) or the default.
// The nearest preset name (either direction) to a name that is none, as the end of a message.
std::string colormap_suggestion(std::string_view name) {
    // No category is set and reversed names are asked for, so a misspelt reversed name can find
    // its match too. If the listing itself fails, the message simply ends without a suggestion.
    auto names = list_colormap_names(std::nullopt, true);
    if (!names)
        return {};
    // These are views into the strings held by names, so names has to stay alive and unchanged
    // until the search is done.
    std::vector<std::string_view> candidates(names->begin(), names->end());
    return util::suggestion_text(util::nearest_name(name, candidates));
}

} // namespace

// Stands outside the unnamed namespace because the header offers it to other messages about
// unknown colormaps as well.
std::string describe_unknown_colormap(std::string_view name) {
    return util::quote_word(name) + colormap_suggestion(name);
}

namespace {

// The fallback is used only when no name was given, and it passes through the same lookup, so a
// default missing from the registry would fail like a misspelt name. A name given as something
// other than text is an E_TYPE error and does not fall back.
Result<Colormap> read_colormap(const Interpreter& interp, const ArgMap& args, std::string_view fallback,
                               Loc loc) {
    std::string name(fallback);
    if (const Value* given = find_attr(args, "name")) {
        const TextValue* text = given->follow_measured().if_text();
        if (text == nullptr)
            return runtime_error(interp, "E_TYPE", kKeyNotText, loc);
        name = text->text;
    }
    std::optional<Colormap> found = find_colormap(name);
    if (!found)
        return runtime_error_owned(interp, "E_COLOR", "未知配色 " + describe_unknown_colormap(name), loc);
    return *found;
}

// The name is resolved before the count, so a call with both wrong reports the colormap. An empty
// count is passed on as it is, leaving the number of colours to colormap_colors. The `colors`
// method of a colormap uses the same two count and colour calls, so a change to either affects
// both.
Result<Value> builtin_palette(Interpreter& interp, const ArgMap& args, Loc loc) {
    QV_TRY_ASSIGN(Colormap cmap, read_colormap(interp, args, "tab10", loc));
    QV_TRY_ASSIGN(std::optional<std::size_t> count, read_palette_count(args, interp.current_file, loc));
    Result<std::vector<Color>, std::string> colors = colormap_colors(cmap, count);
    if (!colors.ok())
        return runtime_error(interp, "E_COLOR", colors.error(), loc);
    return Value::list(colors_to_list_value(std::move(colors).value()));
}

// A null category counts as no filter, whereas a null reversed is refused because it is not a
// boolean.
Result<Value> builtin_cmap_names(Interpreter& interp, const ArgMap& args, Loc loc) {
    std::optional<std::string> category;
    if (const Value* given = find_attr(args, "category"); given != nullptr && !given->is_null()) {
        const TextValue* text = given->follow_measured().if_text();
        if (text == nullptr)
            return runtime_error(interp, "E_TYPE", kKeyNotText, loc);
        category = text->text;
    }
    bool reversed = false;
    if (const Value* given = find_attr(args, "reversed")) {
        if (!given->is_bool())
            return runtime_error_owned(
                interp, "E_TYPE", fmt::format("reversed 需要布尔值，收到{}", describe_given_value(*given)),
                loc);
        reversed = given->as_bool();
    }
    // The filter is only a view of the local category string, which outlives this call.
    Result<std::vector<std::string>, std::string> names =
        list_colormap_names(category ? std::optional<std::string_view>(*category) : std::nullopt, reversed);
    if (!names.ok())
        return runtime_error(interp, "E_COLOR", names.error(), loc);
    List items;
    items.reserve(names->size());
    for (std::string& name : *names)
        items.push_back(Value::text(std::move(name)));
    return Value::list(std::move(items));
}

// Takes the map by value because the settled lengths are written into it. Reading them here fixes
// them with the unit and resolution in force at the call.
Result<Value> builtin_hatch(Interpreter& interp, ArgMap args, Loc loc) {
    const double spacing =
        read_length_arg(args, "spacing", interp.default_unit, interp.layout_dpi, kDefaultHatchSpacingMm);
    // A bare line width was already turned from points into millimetres when the call was checked.
    const double line_width =
        read_length_arg(args, "line_width", "pt", interp.layout_dpi, kDefaultHatchLineWidthMm);
    // Written as a negated comparison so that NaN is refused along with zero and negative lengths.
    if (!(spacing > 0) || !(line_width > 0))
        return runtime_error(interp, "E_PAINT", "纹理间距和线宽必须为正", loc);
    // The registered object carries millimetres, not the written unit: a spacing of 1 cm is stored
    // as 10 mm.
    insert_attr(args, "spacing", new_mm_length(spacing));
    insert_attr(args, "line_width", new_mm_length(line_width));
    return register_new_object(interp, "hatch", std::move(args), loc);
}

Result<Value> builtin_image_fill(Interpreter& interp, ArgMap args, Loc loc) {
    // A relative src is taken from the file that makes the call.
    const std::string path = resolve_relative_path(interp.current_file, get_text_attr(args, "src", ""));
    QV_TRY_ASSIGN(SharedAsset shared,
                  cached_image_asset(interp.images, interp.resources, path, interp.current_file, loc));
    // Refers into the data held by shared, so that handle must live until the loop below has
    // copied the members out.
    const nlohmann::json& asset = *shared;
    for (const char* key : {"data", "mime", "width", "height"}) {
        // For an asset that is no object, both iterators are the end, just as for a missing
        // member. Either way the key is written with null, so the object has all four keys.
        auto member = asset.is_object() ? asset.find(key) : asset.end();
        insert_attr(args, key, json_to_value(member != asset.end() ? *member : nlohmann::json()));
    }
    return register_new_object(interp, "image_fill", std::move(args), loc);
}

Result<Value> builtin_ray(Interpreter& interp, const List& positional, ArgMap named, Loc loc) {
    // The bookkeeping keys must go first: they would spoil the count of two below, and the map
    // itself becomes the result. erase returns the next position, since the erased iterator can no
    // longer be advanced.
    for (auto it = named.begin(); it != named.end();) {
        if (is_bookkeeping_key(it->first))
            it = named.erase(it);
        else
            ++it;
    }
    const Value* direction = find_attr(named, "direction");
    // Two entries with both names present leave no room for an unknown one: origin, direction and
    // a third name make three and are refused.
    if (!positional.empty() || named.size() != 2 || direction == nullptr ||
        find_attr(named, "origin") == nullptr)
        return runtime_error(interp, "E_ARG", "ray 需要 origin 与 direction", loc);
    constexpr std::string_view kNeedVector = "direction 需要非零无单位向量";
    const List* items = direction->follow_measured().if_list();
    if (items == nullptr || items->size() != 2)
        return runtime_error(interp, "E_ARG", kNeedVector, loc);
    QV_TRY_ASSIGN(double x, expect_unitless_number(interp.current_file, (*items)[0], loc));
    QV_TRY_ASSIGN(double y, expect_unitless_number(interp.current_file, (*items)[1], loc));
    // The length is zero only when both parts are, so (0, 3) passes. It is not normalised: the
    // result keeps the direction as written.
    if (std::hypot(x, y) == 0)
        return runtime_error(interp, "E_ARG", kNeedVector, loc);
    return Value::map(std::move(named));
}

} // namespace

// Helpers that modify the map receive it by move, the others read it in place. A name matching no
// branch ends in the E_CALL diagnostic.
Result<Value> call_colour_builtin(Interpreter& interp, std::string_view name, List positional, ArgMap named,
                                  Loc loc) {
    if (name == "rgb" || name == "hsv" || name == "oklch")
        return make_color_value(interp, name, named, loc);
    if (name == "cmap") {
        QV_TRY_ASSIGN(Colormap cmap, read_colormap(interp, named, "viridis", loc));
        return Value::cmap(cmap);
    }
    if (name == "palette")
        return builtin_palette(interp, named, loc);
    if (name == "cmap_names")
        return builtin_cmap_names(interp, named, loc);
    if (name == "hatch")
        return builtin_hatch(interp, std::move(named), loc);
    if (name == "image_fill")
        return builtin_image_fill(interp, std::move(named), loc);
    if (name == "ray")
        return builtin_ray(interp, positional, std::move(named), loc);
    return runtime_error_owned(interp, "E_CALL", unknown_builtin_message(name), loc);
}

} // namespace quivane::core
