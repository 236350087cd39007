#include "core/style/style_kind_rules.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "core/util/suggest.hpp"

namespace quivane::core {

namespace {

// The properties of text and of plot parts: on a kind of shape whose call does not take them they paint
// nothing. (The other properties reach a shape through its placement or its outline, so they stay allowed.)
constexpr std::array<std::string_view, 12> kTextAndPlotProperties = {
    "font_family",    "font_size",       "font_weight", "font_style", "color",           "line_height",
    "tick_font_size", "label_font_size", "tick_color",  "grid_color", "grid_line_width", "grid_line_dash"};

bool kind_lists(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

std::string_view style_selector_kind(std::string_view selector, const StyleTarget& target) {
    if (!target.known || target.part || target.type_size == 0 || target.own_begin > selector.size())
        return {};
    return selector.substr(target.own_begin, target.type_size);
}

bool style_kind_refuses(std::string_view kind, std::string_view property,
                        StyleKindProperties kind_properties) {
    if (kind_properties == nullptr || kind.empty() || !kind_lists(kTextAndPlotProperties, property))
        return false;
    const std::span<const std::string_view> properties = kind_properties(kind);
    return !properties.empty() && !kind_lists(properties, property);
}

std::optional<Diagnostic> style_kind_refusal(std::string_view kind, const StyleDeclaration& declaration,
                                             StyleKindProperties kind_properties,
                                             util::MessageLanguage language) {
    const std::string_view property = declaration.property;
    if (!style_kind_refuses(kind, property, kind_properties))
        return std::nullopt;
    const std::span<const std::string_view> properties = kind_properties(kind);
    const bool english = language == util::MessageLanguage::English;
    std::string message = english ? fmt::format("{} does not use property {}", kind, property)
                                  : fmt::format("{} 不使用属性 {}", kind, property);
    message += util::suggestion_text(util::nearest_name(property, properties), language);
    if (property == "color" && kind_lists(properties, "fill"))
        message += english
                       ? " (color is the colour of text; a shape's inside uses fill, its border border_color)"
                       : "（color 是文字的颜色；形状内部用 fill，边框用 border_color）";
    message += english ? fmt::format("; {} takes {}", kind,
                                     util::format_choices(properties, properties.size(), language))
                       : fmt::format("；{} 可用的属性：{}", kind,
                                     util::format_choices(properties, properties.size()));
    return new_diagnostic_owned(kStyleErrorCode, std::move(message), declaration.file, declaration.loc);
}

Status check_rule_kind_properties(std::span<const StyleRule> rules, StyleKindProperties kind_properties,
                                  util::MessageLanguage language) {
    if (kind_properties == nullptr)
        return ok_status();
    for (const StyleRule& rule : rules) {
        const std::string_view kind = style_selector_kind(rule.selector, rule.target);
        if (kind.empty())
            continue;
        for (const StyleDeclaration& declaration : rule.declarations)
            if (auto refusal = style_kind_refusal(kind, declaration, kind_properties, language))
                return std::move(*refusal);
    }
    return ok_status();
}

} // namespace quivane::core
