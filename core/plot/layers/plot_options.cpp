#include "core/plot/layers/plot_options.hpp"

#include <string>

#include "core/assets/resource_store.hpp"
#include "core/style/style_cascade.hpp"
#include "core/util/ascii.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

bool hatch_is_on(const ArgMap& options) {
    const Value* stored = find_attr(options, "hatch");
    if (stored == nullptr)
        return false;
    const Value& hatch = stored->is_measured() ? stored->as_measured().value() : *stored;
    if (hatch.is_null())
        return false;
    if (const bool* flag = hatch.if_bool())
        return *flag;
    if (const TextValue* text = hatch.if_text())
        return text->text != "none";
    return true;
}

Result<ArgMap> resolve_plot_part_style(Interpreter& interp, const ArgMap& plot_args, const ArgMap& parent,
                                       std::string_view part, std::optional<std::string_view> part_argument,
                                       const ArgMap& overrides) {
    ArgMap own;
    const Value* plot_class = find_attr(plot_args, "class");
    if (plot_class != nullptr)
        own.insert_or_assign("class", *plot_class);
    ArgMap inherited = parent;
    // Bookkeeping keys travel with the plot; what the parent already holds stays.
    for (const auto& [key, value] : plot_args)
        if (key.size() >= 2 && key.starts_with("__"))
            inherited.try_emplace(key, value);
    inherited.insert_or_assign("__style_type", Value::text("plot"));
    if (plot_class != nullptr)
        inherited.insert_or_assign("class", *plot_class);
    if (const Value* style_file = find_attr(plot_args, "__style_file"))
        own.insert_or_assign("__style_file", *style_file);
    ArgMap result = inherited;
    const StyleContext context{interp.style_rules, interp.resources, interp.current_file};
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
    const std::string name = util::ascii_lower(text.substr(0, text.find('#')));
    for (std::string_view extension : {".ttf", ".otf", ".ttc", ".otc"})
        if (name.ends_with(extension))
            return true;
    return false;
}

} // namespace

Value resolve_font_paths(const Value& family, std::string_view base_file) {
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
    std::string resolved = resolve_relative_path(base_file, whole.substr(0, hash));
    if (hash != std::string_view::npos)
        resolved += whole.substr(hash);
    return Value::text(std::move(resolved), text->raw);
}

Value axis_text_color(const ArgMap& axis_options, const ArgMap& style) {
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
