#include "core/style/style_kind_rules.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/util/suggest.hpp"

namespace quivane::core {

namespace {

bool kind_lists(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// For a stroke option ("line_color", "border_width", ..., the shorthands "line" and "border"), its set's
// prefix and the rest of its name ("line", "color"; "line", "" for the shorthand); none for other properties.
std::optional<std::pair<std::string_view, std::string_view>> stroke_set(std::string_view property) {
    for (std::string_view set : {"line", "border"}) {
        if (property == set)
            return std::pair{set, std::string_view()};
        if (property.size() > set.size() + 1 && property.starts_with(set) && property[set.size()] == '_' &&
            property != "line_height")
            return std::pair{set, property.substr(set.size() + 1)};
    }
    return std::nullopt;
}

// Whether the kind's properties hold the stroke option (a shorthand: its set's colour).
bool kind_takes_stroke(std::span<const std::string_view> properties, std::string_view set,
                       std::string_view rest) {
    const std::string name = std::string(set) + "_" + std::string(rest.empty() ? "color" : rest);
    return kind_lists(properties, name);
}

} // namespace

std::optional<std::string> stroke_counterpart(std::string_view name) {
    const auto stroke = stroke_set(name);
    if (!stroke)
        return std::nullopt;
    std::string other = stroke->first == "line" ? "border" : "line";
    if (!stroke->second.empty())
        other.append("_").append(stroke->second);
    return other;
}

std::string_view style_selector_kind(std::string_view selector, const StyleTarget& target) {
    if (!target.known || target.part || target.type_size == 0 || target.own_begin > selector.size())
        return {};
    return selector.substr(target.own_begin, target.type_size);
}

bool style_kind_refuses(std::string_view kind, std::string_view property,
                        StyleKindProperties kind_properties) {
    // A fill reaches every shape (an open line's too); custom properties are not the kind's business.
    if (kind_properties == nullptr || kind.empty() || property == "fill")
        return false;
    const auto stroke = stroke_set(property);
    const bool shorthand = stroke && stroke->second.empty();
    if (!shorthand && !is_stylesheet_property(property))
        return false;
    const std::span<const std::string_view> properties = kind_properties(kind);
    if (properties.empty())
        return false;
    return shorthand ? !kind_takes_stroke(properties, stroke->first, stroke->second)
                     : !kind_lists(properties, property);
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
    // A stroke option of the other set suggests its own counterpart, however far apart the names are.
    std::optional<std::string_view> suggested = util::nearest_name(property, properties);
    if (const std::optional<std::string> counterpart = stroke_counterpart(property)) {
        const auto other = stroke_set(*counterpart);
        if (kind_takes_stroke(properties, other->first, other->second)) {
            // A shorthand's counterpart is the other shorthand, which the table does not list.
            const auto found = std::find(properties.begin(), properties.end(), *counterpart);
            suggested = found != properties.end() ? *found : other->first;
        }
    }
    message += util::suggestion_text(suggested, language);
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

bool style_kinds_refuse(std::span<const std::string_view> kinds, std::string_view property,
                        StyleKindProperties kind_properties) {
    return !kinds.empty() && std::all_of(kinds.begin(), kinds.end(), [&](std::string_view kind) {
        return style_kind_refuses(kind, property, kind_properties);
    });
}

std::size_t statement_rule_count(std::span<const StyleRule> rules, std::size_t first) {
    if (first >= rules.size())
        return 0;
    // The rules of one statement carry copies of its declarations, which no other statement's rules share:
    // the first declaration's place in its file tells them apart. A statement without declarations sets
    // nothing, so its rules may as well be taken one by one.
    const std::vector<StyleDeclaration>& declarations = rules[first].declarations;
    if (declarations.empty())
        return 1;
    const StyleDeclaration& head = declarations.front();
    std::size_t end = first + 1;
    while (end < rules.size()) {
        const std::vector<StyleDeclaration>& next = rules[end].declarations;
        if (next.size() != declarations.size() || next.front().loc != head.loc ||
            next.front().file != head.file)
            break;
        ++end;
    }
    return end - first;
}

std::optional<Diagnostic> statement_kind_refusal(std::span<const StyleRule> statement,
                                                 const StyleDeclaration& declaration,
                                                 StyleKindProperties kind_properties,
                                                 util::MessageLanguage language) {
    if (kind_properties == nullptr || statement.empty())
        return std::nullopt;
    for (const StyleRule& rule : statement) {
        const std::string_view kind = style_selector_kind(rule.selector, rule.target);
        if (!style_kind_refuses(kind, declaration.property, kind_properties))
            return std::nullopt;
    }
    const StyleRule& first = statement.front();
    return style_kind_refusal(style_selector_kind(first.selector, first.target), declaration, kind_properties,
                              language);
}

Status check_rule_kind_properties(std::span<const StyleRule> rules, StyleKindProperties kind_properties,
                                  util::MessageLanguage language) {
    if (kind_properties == nullptr)
        return ok_status();
    for (std::size_t at = 0; at < rules.size();) {
        const std::size_t count = statement_rule_count(rules, at);
        const std::span<const StyleRule> statement = rules.subspan(at, count);
        at += count;
        // Rules for no kind (classes only, any kind, plot parts) take every property.
        if (style_selector_kind(statement.front().selector, statement.front().target).empty())
            continue;
        for (const StyleDeclaration& declaration : statement.front().declarations)
            if (auto refusal = statement_kind_refusal(statement, declaration, kind_properties, language))
                return std::move(*refusal);
    }
    return ok_status();
}

} // namespace quivane::core
