// Value checks of drawing built-ins at the call: lines, heads, required arguments, fonts, catalogued
// parameters (sizes, enumerations, colours, lengths, font sizes), strokes, opacity, then the checks of
// single built-ins (paths, plots, formulas, gradients, images).

#include "core/engine/argument_checks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/assets/image_asset.hpp"
#include "core/assets/resource_store.hpp"
#include "core/engine/api_catalog.hpp"
#include "core/engine/binding.hpp"
#include "core/engine/operators.hpp"
#include "core/engine/plot_calls.hpp"
#include "core/engine/services.hpp"
#include "core/geometry/head_arguments.hpp"
#include "core/geometry/line_displacement.hpp"
#include "core/geometry/node_anchors.hpp"
#include "core/model/object.hpp"
#include "core/style/style_kind_rules.hpp"
#include "core/style/style_values.hpp"
#include "core/util/number_text.hpp"
#include "core/util/suggest.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/argument_location.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

constexpr std::string_view kNeedFiniteLength = "需要有限的物理长度";

Diagnostic fail(const Interpreter& interp, std::string_view code, std::string_view message, Loc loc) {
    return runtime_error(interp, code, message, loc);
}

// The catalog types that check_argument_kind holds arguments to.
enum class KindRule : std::uint8_t { None, Number, Angle, Length, Boolean };

KindRule kind_rule(std::string_view type) {
    switch (type.size()) {
    case 5:
        return type == "angle" ? KindRule::Angle : KindRule::None;
    case 6:
        return type == "number" ? KindRule::Number : type == "length" ? KindRule::Length : KindRule::None;
    case 7:
        return type == "integer" ? KindRule::Number : type == "boolean" ? KindRule::Boolean : KindRule::None;
    default:
        return KindRule::None;
    }
}

} // namespace

bool argument_kind_plainly_fits(std::string_view type, const Value& value) {
    const KindRule rule = kind_rule(type);
    if (rule == KindRule::None)
        return true;
    const Value& inner = value.follow_measured();
    if (rule == KindRule::Boolean)
        return inner.is_bool();
    const NumberValue* number = inner.if_number();
    if (number == nullptr)
        return false;
    if (number->unit.empty())
        return true;
    // Unit words are shared copies: the angle units compare by identity.
    static const Unit deg("deg"), rad("rad");
    const bool angle_unit = number->unit == deg || number->unit == rad;
    return angle_unit ? rule != KindRule::Length : rule == KindRule::Length;
}

namespace {

// What a refused value of a kind rule gets told: "rotation 需要角度，收到长度 10mm", in English "rotation
// needs an angle, got length 10mm".
std::string kind_refusal(std::string_view name, KindRule rule, const Value& value,
                         util::MessageLanguage language) {
    if (language == util::MessageLanguage::English) {
        const std::string_view wanted = rule == KindRule::Boolean  ? "a boolean"
                                        : rule == KindRule::Angle  ? "an angle"
                                        : rule == KindRule::Length ? "a length"
                                                                   : "a number";
        return fmt::format("{} needs {}, got {}", name, wanted, describe_given_value(value, language));
    }
    const std::string_view wanted = rule == KindRule::Boolean  ? "布尔值"
                                    : rule == KindRule::Angle  ? "角度"
                                    : rule == KindRule::Length ? "长度"
                                                               : "数值";
    return fmt::format("{} 需要{}，收到{}", name, wanted, describe_given_value(value));
}

} // namespace

Status check_argument_kind(std::string_view file, std::string_view type, std::string_view name,
                           const Value& value, bool plot_family, Loc loc, util::MessageLanguage language) {
    if (argument_kind_plainly_fits(type, value))
        return ok_status();
    const KindRule rule = kind_rule(type);
    const Value& inner = value.follow_measured();
    if (rule == KindRule::Boolean) {
        std::string message = kind_refusal(name, rule, value, language);
        // The switch that shows the tick labels is easily taken for the list of their texts.
        if (name == "tick_labels" && inner.is_list())
            message += language == util::MessageLanguage::English
                           ? "; the texts of the tick labels are given as tick_text = [...]"
                           : "；刻度标签的文字用 tick_text = [...] 给出";
        return new_diagnostic_owned(plot_family ? "E_PLOT" : "E_TYPE", std::move(message), file, loc);
    }
    const bool length_type = rule == KindRule::Length;
    // A number that does not plainly fit carries a unit of the other kind.
    if (inner.if_number() != nullptr)
        return new_diagnostic_owned("E_UNIT", kind_refusal(name, rule, value, language), file, loc);
    // "auto" stands for a length chosen by the program.
    if (length_type && inner.is_text() && inner.as_text().text == "auto")
        return ok_status();
    return new_diagnostic_owned(length_type && inner.is_text() ? "E_UNIT" : "E_TYPE",
                                kind_refusal(name, rule, value, language), file, loc);
}

namespace {

// The kind of a catalog type that admits only numbers of one kind: the type itself, or its first alternative
// when the other is a list of the same kind ("number | number[]"); empty otherwise.
std::string_view single_number_kind(std::string_view type) {
    for (std::string_view kind : {"number", "integer", "length", "angle"}) {
        if (type == kind)
            return kind;
        if (type.size() == 2 * kind.size() + 5 && type.starts_with(kind) &&
            type.substr(kind.size()) == fmt::format(" | {}[]", kind))
            return kind;
    }
    return {};
}

// Style property name to the kind that every catalog parameter of that name holds; properties whose
// parameters admit words, lists or several kinds are absent.
const std::map<std::string, std::string_view, std::less<>>& style_property_kinds() {
    static const auto kinds = [] {
        std::map<std::string, std::string_view, std::less<>> out;
        std::set<std::string, std::less<>> mixed;
        for (const ApiSignature& signature : api_signatures()) {
            for (const ApiParameter& parameter : signature.parameters()) {
                const std::string_view name = parameter.name();
                if (!is_style_property(name) || mixed.contains(name))
                    continue;
                const std::string_view kind = single_number_kind(parameter.type());
                auto [at, fresh] = out.try_emplace(std::string(name), kind);
                if (kind.empty() || (!fresh && at->second != kind)) {
                    mixed.emplace(name);
                    out.erase(at);
                }
            }
        }
        return out;
    }();
    return kinds;
}

} // namespace

Status check_style_value_kind(std::string_view property, const Value& value, std::string_view file, Loc loc) {
    // Lists and the paint and head maps are the consumers' to judge; a plain word is plainly not a number,
    // and a number whose unit is of the other kind (a length for an opacity) is refused as an argument is.
    // No style property takes "auto" (the word a length argument may stand for), so a text is refused
    // whatever it says.
    const Value& inner = value.follow_measured();
    if (!inner.is_text() && inner.if_number() == nullptr)
        return ok_status();
    const auto& kinds = style_property_kinds();
    const auto found = kinds.find(property);
    if (found == kinds.end() || (!inner.is_text() && argument_kind_plainly_fits(found->second, value)))
        return ok_status();
    return new_diagnostic_owned(
        kStyleErrorCode,
        kind_refusal(property, kind_rule(found->second), value, util::MessageLanguage::Chinese), file, loc);
}

StyleContext interpreter_style_context(const Interpreter& interp) {
    return StyleContext{interp.style_rules,     interp.resources,    interp.current_file,
                        check_style_value_kind, &interp.style_index, &interp.images};
}

namespace {

std::string_view trim_spaces(std::string_view text) {
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// A finite length in millimetres with the interpreter's unit and DPI, or nothing.
std::optional<double> finite_length(const Interpreter& interp, const Value& value) {
    std::optional<double> mm = length_to_mm(value, interp.default_unit, interp.layout_dpi);
    if (!mm || !std::isfinite(*mm))
        return std::nullopt;
    return mm;
}

// The first leaf of `value` (itself, or an item of its lists at any depth) that is neither "auto" nor a
// finite length; nothing when every leaf is one.
const Value* first_unusable_length(const Interpreter& interp, const Value& value) {
    auto usable = [&](const Value& leaf) {
        const TextValue* text = leaf.if_text();
        return (text != nullptr && text->text == "auto") || finite_length(interp, leaf).has_value();
    };
    const Value& top = value.follow_measured();
    const List* list = top.if_list();
    if (list == nullptr)
        return usable(top) ? nullptr : &top;
    // Nested lists are walked with an explicit stack: their depth is the document's to choose. Leaves are
    // checked where they are met, so a flat list (a size, a pair of margins) needs no stack.
    std::vector<const List*> nested;
    while (true) {
        for (const Value& item : *list) {
            const Value& current = item.follow_measured();
            if (const List* inner = current.if_list())
                nested.push_back(inner);
            else if (!usable(current))
                return &current;
        }
        if (nested.empty())
            return nullptr;
        list = nested.back();
        nested.pop_back();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Heads and lines.

Status check_head_size(const Interpreter& interp, const ArgMap& args, Loc loc) {
    const Value* size = find_attr(args, "size");
    if (size == nullptr)
        return ok_status();
    const List* items = size->follow_measured().if_list();
    bool usable = items != nullptr && items->size() == 2;
    for (std::size_t i = 0; usable && i < 2; ++i) {
        std::optional<double> mm = finite_length(interp, (*items)[i]);
        usable = mm && *mm > 0;
    }
    if (!usable)
        return fail(interp, "E_STROKE", "头部 size 需要两个正长度", loc);
    return ok_status();
}

Status check_head_arguments(const Interpreter& interp, const ArgMap& args, const ArgKeyFilter& keys,
                            Loc loc) {
    for (std::string_view key : {std::string_view("start_head"), std::string_view("end_head")}) {
        const Value* head = find_attr(args, keys, key);
        if (head != nullptr && !head_spec_args(*head))
            return runtime_error_owned(interp, "E_STROKE", fmt::format("{} 需要 head(...) 配置", key), loc);
    }
    return ok_status();
}

// ---------------------------------------------------------------------------------------------------------
// Catalog-driven checks.

Status check_required(const Interpreter& interp, const ApiSignature& entry, const ArgMap& args, Loc loc) {
    for (std::string_view text : entry.required()) {
        bool present = required_entry_given(
            text, [&](std::string_view name) { return find_attr(args, name) != nullptr; });
        if (!present)
            return runtime_error_owned(interp, "E_ARG", fmt::format("缺少参数 {}", text), loc);
    }
    return ok_status();
}

bool is_family_name(const Value& value) {
    const TextValue* text = value.follow_measured().if_text();
    return text != nullptr && !trim_spaces(text->text).empty();
}

Status check_font_family(const Interpreter& interp, const ArgMap& args, const ArgKeyFilter& keys, Loc loc) {
    const Value* family = find_attr(args, keys, "font_family");
    if (family == nullptr)
        return ok_status();
    bool usable = is_family_name(*family);
    if (const List* items = family->follow_measured().if_list()) {
        usable = !items->empty();
        for (const Value& item : *items)
            usable = usable && is_family_name(item);
    }
    if (!usable)
        return fail(interp, "E_FONT", "font_family 需要非空名称、路径或字符串列表", loc);
    return ok_status();
}

Status check_font_weight(const Interpreter& interp, const ArgMap& args, const ArgKeyFilter& keys, Loc loc) {
    const Value* weight = find_attr(args, keys, "font_weight");
    if (weight == nullptr)
        return ok_status();
    const NumberValue* number = weight->follow_measured().if_number();
    if (number == nullptr)
        return ok_status(); // words such as "bold" are read by the text layout
    const double w = number->value;
    if (!number->unit.empty() || !std::isfinite(w) || w != std::floor(w) || w < 100 || w > 900)
        return relocate_diagnostic_to_argument(
            fail(interp, "E_FONT",
                 fmt::format("font_weight 必须为 100–900 整数，收到{}", describe_given_value(*weight)), loc),
            args, "font_weight");
    return ok_status();
}

bool is_font_size_parameter(std::string_view name) {
    return name.ends_with("font_size") || name == "line_height";
}

template <typename Words>
Status check_word(const Interpreter& interp, const Words& words, std::string_view name, const Value& value,
                  Loc loc) {
    const std::string text = value_to_text(value);
    for (std::string_view word : words)
        if (word == text)
            return ok_status();
    return runtime_error_owned(interp, "E_ARG", invalid_word_message(name, text, words), loc);
}

Status check_enum(const Interpreter& interp, const ApiParameter& parameter, std::string_view name,
                  const Value& value, Loc loc) {
    if (!parameter.enumerated)
        return ok_status();
    return check_word(interp, parameter.values(), name, value, loc);
}

// The catalog describes fill_rule as free text, but its text becomes the SVG fill-rule attribute as it
// stands: only the two rules that SVG knows pass.
constexpr std::array<std::string_view, 2> kFillRules = {"nonzero", "evenodd"};

// A colour-valued parameter: a colour ("color"), a paint given as a colour text or colour ("paint"; gradients
// and other paint objects are judged by their own builders) or a non-empty list of colours ("color[]").
// A colour that does not read fails with `code` and the colour reader's reason; an empty list always with
// E_COLOR. Other types pass.
Status check_color_parameter(const Interpreter& interp, std::string_view type, const Value& value,
                             std::string_view code, Loc loc) {
    const Value& inner = value.follow_measured();
    if (type == "color" || (type == "paint" && (inner.is_text() || inner.is_color())))
        return check_color_values(value, interp.current_file, loc, code);
    if (type == "color[]") {
        const List* items = inner.if_list();
        if (items == nullptr || items->empty())
            return fail(interp, "E_COLOR", "需要非空颜色列表", loc);
        return check_color_values(value, interp.current_file, loc, "E_COLOR");
    }
    return ok_status();
}

Status check_parameter(const Interpreter& interp, const ApiParameter& parameter, std::string_view name,
                       const Value& value, bool plot_family, Loc loc) {
    const std::string_view type = parameter.type();
    const std::string_view unit = parameter.unit();
    const Value& inner = value.follow_measured();

    if (name == "size") {
        const List* items = inner.if_list();
        if (items == nullptr || items->size() != 2)
            return fail(interp, "E_API_MIGRATION",
                        fmt::format("二维尺寸使用 size=(宽,高)，收到{}{}", describe_given_value(value),
                                    items == nullptr && inner.if_number() != nullptr
                                        ? fmt::format("；宽高相同时也写两个值，如 size = ({0}, {0})",
                                                      util::format_number(inner.if_number()->value) +
                                                          inner.if_number()->unit.str())
                                        : std::string()),
                        loc);
    }
    if (type == "enum")
        QV_TRY(plot_family ? check_plot_catalog_word(interp, parameter, name, value, loc)
                           : check_enum(interp, parameter, name, value, loc));
    if (name == "fill_rule")
        QV_TRY(check_word(interp, kFillRules, name, value, loc));
    QV_TRY(check_color_parameter(interp, type, value, plot_family ? "E_PLOT" : "E_COLOR", loc));
    if ((unit == "geometry" || unit == "pt") && name != "plot_area") {
        if (const Value* leaf = first_unusable_length(interp, value))
            return fail(interp, "E_UNIT",
                        fmt::format("{} {}，收到{}", name, kNeedFiniteLength, describe_given_value(*leaf)),
                        loc);
    }
    if (is_font_size_parameter(name)) {
        std::optional<double> mm = finite_length(interp, value);
        if (!mm)
            return fail(interp, "E_UNIT", kNeedFiniteLength, loc);
        if (!(*mm > 0))
            return new_diagnostic_owned(plot_family ? "E_PLOT" : "E_VALUE", fmt::format("{} 必须为正", name),
                                        interp.current_file, loc);
    }
    return ok_status();
}

Status check_catalog_parameters(const Interpreter& interp, const ApiSignature& entry, const ArgMap& args,
                                const ArgKeyFilter& keys, bool plot_family, Loc loc) {
    for (const ApiParameter& parameter : entry.parameters()) {
        const std::string_view name = parameter.name();
        const Value* value = find_attr(args, keys, name);
        if (value == nullptr)
            continue;
        Status checked = check_parameter(interp, parameter, name, *value, plot_family, loc);
        if (!checked.ok())
            return relocate_to_parameter(std::move(checked).error(), entry.name(), args, name);
    }
    return ok_status();
}

// ---------------------------------------------------------------------------------------------------------
// Strokes and opacity.

Status check_stroke(const Interpreter& interp, const ArgMap& args, const ArgKeyFilter& keys,
                    std::string_view prefix, bool plot_family, Loc loc) {
    const std::string_view code = plot_family ? "E_PLOT" : "E_STROKE";
    // The keys are built in place: "border_miter_limit" is longer than a string holds without an
    // allocation, and every call that makes a shape probes it.
    std::array<char, 32> buffer{};
    std::copy(prefix.begin(), prefix.end(), buffer.begin());
    std::string_view key;
    auto suffixed = [&](std::string_view suffix) -> std::string_view {
        QV_ASSERT(prefix.size() + suffix.size() <= buffer.size(), "a stroke key longer than its buffer");
        std::copy(suffix.begin(), suffix.end(), buffer.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
        key = std::string_view(buffer.data(), prefix.size() + suffix.size());
        return key;
    };
    // A failure points at the argument of the key last built.
    auto at = [&](Diagnostic diagnostic) {
        return relocate_diagnostic_to_argument(std::move(diagnostic), args, key);
    };
    if (const Value* width = find_attr(args, keys, suffixed("_width"))) {
        std::optional<double> mm = finite_length(interp, *width);
        if (!mm)
            return at(fail(interp, "E_UNIT", kNeedFiniteLength, loc));
        if (*mm < 0)
            return at(fail(interp, code, "线宽不能为负", loc));
    }
    if (const Value* opacity = find_attr(args, keys, suffixed("_opacity"))) {
        Result<double> read = expect_unitless_number(interp.current_file, *opacity, loc);
        if (!read.ok())
            return at(std::move(read).error());
        const double alpha = *read;
        if (alpha < 0 || alpha > 1)
            return at(fail(interp, code, "描边透明度必须在 0–1 之间", loc));
    }
    // A join is cut off where its point reaches this many widths: below 1 the value has no meaning (SVG
    // readers drop the attribute, so each draws its own default).
    if (const Value* limit = find_attr(args, keys, suffixed("_miter_limit"))) {
        Result<double> read = expect_unitless_number(interp.current_file, *limit, loc);
        if (!read.ok())
            return at(std::move(read).error());
        if (!(*read >= 1))
            return at(fail(interp, code,
                           fmt::format("{} 必须不小于 1（尖角长度上限，线宽的倍数，默认 4），收到{}", key,
                                       describe_given_value(*limit)),
                           loc));
    }
    if (const Value* dash = find_attr(args, keys, suffixed("_dash"))) {
        const List* items = dash->follow_measured().if_list();
        bool usable = items != nullptr && !items->empty() && items->size() % 2 == 0;
        for (std::size_t i = 0; usable && i < items->size(); ++i) {
            std::optional<double> mm = length_to_mm((*items)[i], interp.default_unit, interp.layout_dpi);
            usable = mm && *mm > 0;
        }
        if (!usable)
            return at(fail(interp, code, "dash 需要成对正长度", loc));
    }
    return ok_status();
}

} // namespace

Status check_stroke_options(const Interpreter& interp, const ArgMap& args, bool plot_family, Loc loc) {
    const ArgKeyFilter keys(args);
    QV_TRY(check_stroke(interp, args, keys, "line", plot_family, loc));
    return check_stroke(interp, args, keys, "border", plot_family, loc);
}

namespace {

Status check_opacity(const Interpreter& interp, const ArgMap& args, const ArgKeyFilter& keys, Loc loc) {
    const Value* opacity = find_attr(args, keys, "opacity");
    if (opacity == nullptr || opacity->follow_measured().is_list())
        return ok_status(); // per-item opacities
    Result<double> alpha = expect_unitless_number(interp.current_file, *opacity, loc);
    if (alpha.ok() && *alpha >= 0 && *alpha <= 1)
        return ok_status();
    return relocate_diagnostic_to_argument(alpha.ok() ? fail(interp, "E_VALUE", "透明度必须在 0–1 之间", loc)
                                                      : std::move(alpha).error(),
                                           args, "opacity");
}

// ---------------------------------------------------------------------------------------------------------
// Checks of single built-ins.

Status check_path_commands(const Interpreter& interp, const ArgMap& args, Loc loc) {
    List commands = get_list_attr(args, "commands");
    if (commands.empty() || !is_move_to_command(commands.front()))
        return fail(interp, "E_PATH", "路径必须以 move_to 开始", loc);
    return ok_status();
}

Status check_gradient_stops(const Interpreter& interp, const ArgMap& args, Loc loc) {
    List stops = get_list_attr(args, "stops");
    if (stops.size() < 2)
        return fail(interp, "E_PAINT", "渐变至少需要两个色标", loc);
    double previous = 0;
    for (const Value& stop : stops) {
        const List* parts = stop.follow_measured().if_list();
        if (parts == nullptr || parts->size() < 2 || parts->size() > 3)
            return fail(interp, "E_PAINT", "色标需要位置、颜色和可选透明度", loc);
        QV_TRY_ASSIGN(double position, expect_unitless_number(interp.current_file, (*parts)[0], loc));
        if (position < 0 || position > 1 || position < previous)
            return fail(interp, "E_PAINT", "色标需要递增的 0–1 位置", loc);
        previous = position;
        QV_TRY(check_color_values((*parts)[1], interp.current_file, loc, "E_COLOR"));
    }
    return ok_status();
}

// A gradient's points and radius are written as percentages of the shape's box (the fraction times 100),
// in every format: a fraction past what that product holds has no written form, so the export would fail
// on it. Refused here, at the argument, so that validate says what render would.
Status check_gradient_geometry(const Interpreter& interp, std::string_view name, const ArgMap& args,
                               Loc loc) {
    const bool radial = name == "radial_gradient";
    const std::array<std::string_view, 2> keys = radial ? std::array<std::string_view, 2>{"center", "radius"}
                                                        : std::array<std::string_view, 2>{"start", "end"};
    for (std::string_view key : keys) {
        const Value* given = find_attr(args, key);
        if (given == nullptr)
            continue;
        const Value& inner = given->follow_measured();
        std::vector<double> numbers;
        if (const NumberValue* number = inner.if_number())
            numbers.push_back(number->value);
        else if (const List* items = inner.if_list())
            for (const Value& item : *items)
                if (const NumberValue* number = item.follow_measured().if_number())
                    numbers.push_back(number->value);
        for (double v : numbers) {
            if (std::isfinite(v * 100))
                continue;
            const std::string_view example = key == "radius"   ? "0.5"
                                             : key == "center" ? "(0.5, 0.5)"
                                             : key == "start"  ? "(0, 0.5)"
                                                               : "(1, 0.5)";
            return relocate_diagnostic_to_argument(
                runtime_error_owned(
                    interp, "E_PAINT",
                    fmt::format("{} 的 {} 超出可写出的范围，收到 {}：按形状边框的比例给出，如 {} = {}", name,
                                key, written_value(*given), key, example),
                    loc),
                args, key);
        }
    }
    return ok_status();
}

// Lays the formula out with the document's fonts and throws the result away: only a failure matters here.
// Without a font context, without text layout or without formula layout in this build there is nothing to
// lay out with (a placed formula still fails, at its placement).
Status check_formula(Interpreter& interp, const ArgMap& args, Loc loc) {
    if (!interp.fonts || interp.services.layout_text == standin_layout_text ||
        interp.services.layout_formula == standin_layout_formula)
        return ok_status();
    QV_TRY_ASSIGN(nlohmann::json request,
                  interp.services.text_material_to_json(interp, args, interp.current_file, loc));
    request["kind"] = "formula";
    QV_TRY(
        interp.services.layout_text(request, std::nullopt, *interp.fonts, interp, interp.current_file, loc));
    return ok_status();
}

// Reads and decodes the image at the call, so that a missing or broken file is reported where it is named.
// The asset is kept for the load: its placements take it from there instead of decoding the file again.
Status check_image_source(Interpreter& interp, const ArgMap& args, Loc loc) {
    const std::string path = resolve_relative_path(interp.current_file, get_text_attr(args, "src", ""));
    QV_TRY(cached_image_asset(interp.images, interp.resources, path, interp.current_file, loc));
    return ok_status();
}

// The text of a text or span is a text (or nothing: an empty text). A number, a switch or a list would be
// laid out as nothing at all, so it is refused with the way to write it.
Status check_text_content(const Interpreter& interp, std::string_view name, const ArgMap& args, Loc loc) {
    const Value* content = find_attr(args, "content");
    if (content == nullptr)
        return ok_status();
    const Value& inner = content->follow_measured();
    if (inner.is_text() || inner.is_null() || inner.is_object())
        return ok_status();
    const bool scalar = inner.is_number() || inner.is_bool();
    return relocate_diagnostic_to_argument(
        fail(interp, "E_TYPE",
             fmt::format("{} 的内容需要文本，收到{}{}", name, describe_given_value(*content),
                         scalar ? fmt::format("；数值请先转成文本，如 {}(str(x))", name)
                                : std::string(name == "text" ? "；几段文字用 spans = [span(...), ...]" : "")),
             loc),
        args, "content");
}

Status check_single_builtin(Interpreter& interp, std::string_view name, const ArgMap& args, Loc loc) {
    if (name == "text" || name == "span")
        return check_text_content(interp, name, args, loc);
    if (name == "path")
        return check_path_commands(interp, args, loc);
    if (name == "plot" && find_attr(args, "plot_area") != nullptr && find_attr(args, "margins") != nullptr)
        return fail(interp, "E_ARG", "plot_area 与 margins 不能同时指定", loc);
    if (name == "formula")
        return check_formula(interp, args, loc);
    if (name == "linear_gradient" || name == "radial_gradient") {
        QV_TRY(check_gradient_geometry(interp, name, args, loc));
        return check_gradient_stops(interp, args, loc);
    }
    if (name == "image")
        return check_image_source(interp, args, loc);
    return ok_status();
}

} // namespace

std::string invalid_word_message(std::string_view name, std::string_view word,
                                 std::span<const std::string_view> words, util::MessageLanguage language) {
    const bool english = language == util::MessageLanguage::English;
    return util::describe_unknown_word(
        english ? fmt::format("Invalid {}", name) : fmt::format("无效 {}", name), word, words, language);
}

namespace {

// The options of the plot family whose words the catalogue lists beside other kinds of value and that a
// call refuses by the word alone, with the plot's own text: the orientation of a bar, a histogram, a box
// or violin plot or a colour bar, the origin of a heat map, the position of a legend or a colour bar.
bool plot_value_word_refused_alone(std::string_view parameter) {
    return parameter == "orientation" || parameter == "origin" || parameter == "position";
}

} // namespace

bool listed_words_close_option(std::string_view name, std::string_view parameter) {
    if (!is_plot_family(name) || plot_value_word_refused_alone(parameter))
        return true;
    const ApiSignature* entry = find_api_signature(name);
    const ApiParameter* found = entry ? entry->find_parameter(parameter) : nullptr;
    return found == nullptr || !found->enumerated || found->type() == "enum";
}

std::optional<WordRefusal> refused_word(std::string_view name, std::string_view parameter,
                                        std::string_view word, util::MessageLanguage language) {
    if (name == "head" && parameter == "shape") {
        if (std::find(std::begin(kHeadShapes), std::end(kHeadShapes), word) != std::end(kHeadShapes))
            return std::nullopt;
        return WordRefusal{"E_STROKE", unknown_head_shape_message(word, language)};
    }
    if (name == "add" && parameter == "anchor") {
        // The end points and the plot area's anchors depend on what is placed: judged only when placing.
        const bool plot_anchor = word.starts_with("plot_") && box_anchor_fractions(word.substr(5));
        if (box_anchor_fractions(word) || word == "start" || word == "end" || plot_anchor)
            return std::nullopt;
        return WordRefusal{"E_LAYOUT", unknown_anchor_message(word, language)};
    }
    const ApiSignature* entry = find_api_signature(name);
    const ApiParameter* found = entry ? entry->find_parameter(parameter) : nullptr;
    // The caps at a path's ends are read with its heads, whatever kind of path it is.
    const bool cap = parameter == "start_cap" || parameter == "end_cap";
    const bool plot_value = is_plot_family(name) && plot_value_word_refused_alone(parameter);
    if (found == nullptr || !found->enumerated || (found->type() != "enum" && !cap && !plot_value))
        return std::nullopt;
    const auto words = found->values();
    if (std::find(words.begin(), words.end(), word) != words.end())
        return std::nullopt;
    if (cap)
        return WordRefusal{"E_STROKE", invalid_word_message(parameter, word, words, language)};
    if (is_plot_family(name)) {
        if (parameter == "scale")
            return std::nullopt;
        return WordRefusal{"E_PLOT", plot_word_message(parameter, words, word, language)};
    }
    return WordRefusal{"E_ARG", invalid_word_message(parameter, word, words, language)};
}

bool is_plot_family(std::string_view name) {
    return name == "plot" || name == "axis" || name == "legend" || name == "colorbar" ||
           name == "plot_style" || name == "color_scale" || name.starts_with("plot.");
}

bool is_move_to_command(const Value& value) {
    if (!value.is_object())
        return false;
    auto object = value.as_object()->read();
    return object->kind == "move_to";
}

Status check_length_or_auto(const Interpreter& interp, const Value& value, Loc loc) {
    return first_unusable_length(interp, value) == nullptr ? ok_status()
                                                           : fail(interp, "E_UNIT", kNeedFiniteLength, loc);
}

Status check_argument_kinds(std::string_view file, std::string_view name, const ArgMap& named, Loc loc) {
    const ApiSignature* entry = find_api_signature(name);
    if (entry == nullptr)
        return ok_status();
    for (const auto& [key, value] : named) {
        // The placement words its own refusals of these, with the value given.
        if (is_bookkeeping_key(key) || key == "offset_space" || key == "opacity")
            continue;
        const ApiParameter* parameter = entry->find_parameter(key);
        if (parameter == nullptr) {
            // The method as written after the dot ("data"), with the parameters it does take.
            const std::string_view method = name.substr(name.rfind('.') + 1);
            std::vector<std::string_view> choices;
            for (const ApiParameter& known : entry->parameters())
                choices.push_back(known.name());
            return relocate_diagnostic_to_argument(
                new_diagnostic_owned(
                    "E_ARG",
                    fmt::format("{} 不支持参数 {}{}", method, key, util::unknown_word_hint(key, choices)),
                    file, loc),
                named, key);
        }
        if (argument_kind_plainly_fits(parameter->type(), value))
            continue;
        Status kind = check_argument_kind(file, parameter->type(), key, value, false, loc);
        if (!kind.ok())
            return relocate_diagnostic_to_argument(std::move(kind).error(), named, key);
    }
    return ok_status();
}

bool required_entry_given(std::string_view entry, const std::function<bool(std::string_view)>& given) {
    std::size_t start = 0;
    while (start <= entry.size()) {
        std::size_t slash = entry.find('/', start);
        if (slash == std::string_view::npos)
            slash = entry.size();
        if (given(trim_spaces(entry.substr(start, slash - start))))
            return true;
        start = slash + 1;
    }
    return false;
}

Status check_catalog_colors(const Interpreter& interp, std::string_view name, const ArgMap& args, Loc loc) {
    return check_catalog_arguments(
        name, args,
        [&](const ApiSignature& entry, const ApiParameter& parameter, std::string_view key,
            const Value& value) -> Status {
            Status checked = check_color_parameter(interp, parameter.type(), value, "E_COLOR", loc);
            if (!checked.ok())
                return relocate_to_parameter(std::move(checked).error(), entry.name(), args, key);
            return ok_status();
        });
}

Status validate_builtin_arguments(Interpreter& interp, std::string_view name, const ArgMap& args, Loc loc) {
    const bool plot_family = is_plot_family(name);
    if (name == "line")
        QV_TRY(resolve_line_displacement(unit_context(interp), args, loc));
    if (name == "head") {
        QV_TRY(check_head_size(interp, args, loc));
        QV_TRY(check_head_call(unit_context(interp), args, loc));
    }
    // One summary of the keys for the many names these checks probe, most of which a call does not hold.
    const ArgKeyFilter keys(args);
    QV_TRY(check_head_arguments(interp, args, keys, loc));

    const ApiSignature* entry = find_api_signature(name);
    QV_ASSERT(entry != nullptr, "argument checks of a built-in without a catalog entry");
    QV_TRY(check_required(interp, *entry, args, loc));
    QV_TRY(check_font_family(interp, args, keys, loc));
    QV_TRY(check_font_weight(interp, args, keys, loc));
    QV_TRY(check_catalog_parameters(interp, *entry, args, keys, plot_family, loc));
    QV_TRY(check_stroke(interp, args, keys, "line", plot_family, loc));
    QV_TRY(check_stroke(interp, args, keys, "border", plot_family, loc));
    QV_TRY(check_opacity(interp, args, keys, loc));
    return check_single_builtin(interp, name, args, loc);
}

namespace {

// The kinds of material that hold no text and hand no style down to anything inside them.
constexpr std::array<std::string_view, 11> kLeafStyleKinds = {
    "rect", "ellipse", "line", "path", "polygon", "polyline", "arc", "sector", "star", "ring", "image"};

} // namespace

std::span<const std::string_view> style_kind_properties(std::string_view kind) {
    static const auto table = [] {
        std::map<std::string_view, std::vector<std::string_view>, std::less<>> out;
        for (std::string_view leaf : kLeafStyleKinds) {
            const ApiSignature* entry = find_api_signature(leaf);
            QV_ASSERT(entry != nullptr, "a kind of shape without a catalog entry");
            std::vector<std::string_view>& properties = out[leaf];
            for (const ApiParameter& parameter : entry->parameters())
                if (is_stylesheet_property(parameter.name()))
                    properties.push_back(parameter.name());
            // Every placed material takes the opacity of its placement.
            if (std::find(properties.begin(), properties.end(), "opacity") == properties.end())
                properties.push_back("opacity");
        }
        return out;
    }();
    const auto found = table.find(kind);
    return found == table.end() ? std::span<const std::string_view>() : found->second;
}

Status check_style_rule_kinds(std::span<const StyleRule> rules) {
    return check_rule_kind_properties(rules, style_kind_properties);
}

Status validate_placement_arguments(const Interpreter& interp, const ArgMap& named, Loc loc) {
    static const ApiSignature* const entry = find_api_signature("add");
    QV_ASSERT(entry != nullptr, "placement checks without a catalog entry for add");
    // A placement names a few of the many options of `add`: its own arguments are walked, not the catalog's
    // list (the binding already refused names that `add` does not take).
    for (const auto& [key, value] : named) {
        // The placement words its own refusals of these, with the value given.
        if (is_bookkeeping_key(key) || key == "offset_space" || key == "opacity")
            continue;
        const ApiParameter* parameter = entry->find_parameter(key);
        if (parameter == nullptr)
            continue;
        Status checked = check_parameter(interp, *parameter, key, value, false, loc);
        if (!checked.ok())
            return relocate_to_parameter(std::move(checked).error(), "add", named, key);
    }
    // Most placements give only where the material goes: their fonts and strokes need no look.
    const bool styled = std::any_of(named.begin(), named.end(), [](const auto& entry) {
        const std::string_view key = entry.first;
        return key.starts_with("font_") || key.starts_with("line_") || key.starts_with("border_");
    });
    if (!styled)
        return ok_status();
    const ArgKeyFilter keys(named);
    QV_TRY(check_font_family(interp, named, keys, loc));
    QV_TRY(check_font_weight(interp, named, keys, loc));
    QV_TRY(check_stroke(interp, named, keys, "line", false, loc));
    return check_stroke(interp, named, keys, "border", false, loc);
}

Status check_placement_reaches_material(const Interpreter& interp, std::string_view kind, const ArgMap& named,
                                        Loc loc) {
    const ApiSignature* material = nullptr; // looked up for the first style option: most placements give none
    for (const auto& [key, value] : named) {
        if (is_bookkeeping_key(key) || is_placement_own_key(key))
            continue;
        if (material == nullptr && (material = find_api_signature(kind)) == nullptr)
            return ok_status();
        if (material->find_parameter(key) != nullptr)
            continue;
        std::string message = fmt::format("add 的 {} 对 {} 不起作用，收到{}：{} 没有 {}", key, kind,
                                          describe_given_value(value), kind, key);
        message += util::suggestion_text(nearest_parameter(*material, key));
        return relocate_to_parameter(runtime_error_owned(interp, "E_ARG", std::move(message), loc), "add",
                                     named, key);
    }
    return ok_status();
}

std::optional<ArgMap> head_spec_args(const Value& value) {
    if (const ArgMap* map = value.if_map()) {
        auto flag = map->find("__head");
        if (flag != map->end() && flag->second.is_bool() && flag->second.as_bool())
            return *map;
        return std::nullopt;
    }
    if (value.is_object()) {
        auto object = value.as_object()->read();
        if (object->kind == "head")
            return object->args;
    }
    return std::nullopt;
}

} // namespace quivane::core
