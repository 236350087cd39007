#pragma once
// The cascade: the resolved style of one styled element (a material, a text span, a plot layer or a named
// plot part) from the loaded rules, the element's own arguments and its styled parent.

#include <optional>
#include <string_view>
#include <vector>

#include "core/assets/resource_store.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"
#include "core/style/style_rule_index.hpp"
#include "core/style/stylesheet_parser.hpp"

namespace quivane::core {

struct ImageAssetCache;

// A check of a declared value before it is stored under `property`: a diagnostic at the declaration's
// `file` and `loc` refuses it.
using StyleValueCheck = Status (*)(std::string_view property, const Value& value, std::string_view file,
                                   Loc loc);

// What the cascade reads of the running evaluation.
struct StyleContext {
    const std::vector<StyleRule>& rules; // in load order
    const ResourceStore& resources;      // for image paints
    std::string_view current_file;       // the style file of elements that carry no `__style_file`
    // Run on every value the cascade stores (shorthand pieces under their own names); none checks nothing.
    StyleValueCheck check_value = nullptr;
    // The index of `rules`, brought up to them when the cascade reads it; none reads every rule.
    StyleRuleIndex* index = nullptr;
    // The load's decoded images, which image paints share; none: each paint reads its file.
    ImageAssetCache* images = nullptr;
};

// The property a token of the shorthands "line" and "border" sets, after the shorthand's name and "_":
// "style" for a line style word, "color" for "#..." or a colour name, "width" for anything else.
std::string_view style_shorthand_suffix(std::string_view token);

// The six properties a child takes over from its styled parent.
bool is_inherited_text_property(std::string_view key);

// Returns the element's resolved style: the inherited text properties of `parent`, then the declarations of
// every matching rule (style-block rules first, then canvas stylesheet rules; within each, by specificity,
// then load order; later wins), then the element's own `args`, then the bookkeeping keys
// `__style_variables`, `__style_type`, `__style_file` and `__style_parent` (a copy of `parent`), which let
// children continue the cascade. `part_name` (with its optional `part_argument`, such as an axis name) is
// given only when a plot part is styled; then only rules with "::" apply.
Result<ArgMap> apply_style_rules(const StyleContext& context, std::string_view element_type,
                                 const ArgMap& args, const ArgMap& parent,
                                 std::optional<std::string_view> part_name = std::nullopt,
                                 std::optional<std::string_view> part_argument = std::nullopt);

// The same, for a `parent` held as a Map value (such as a container's kept placement style): the
// `__style_parent` entry shares that map instead of copying it.
Result<ArgMap> apply_style_rules(const StyleContext& context, std::string_view element_type,
                                 const ArgMap& args, const Value& parent);

// Whether some loaded rule applies to an element of `element_type` (not a plot part) with `args` under its
// styled `parent`, as apply_style_rules matches them. When none does, the cascade only lays the element's
// arguments over the inherited text properties and adds its bookkeeping. A rule for another file, kind or
// class is passed over without reading its selector.
bool style_rules_apply(const StyleContext& context, std::string_view element_type, const ArgMap& args,
                       const ArgMap& parent);

// The entries of `parent` that children inherit.
ArgMap collect_inherited_text_properties(const ArgMap& parent);

// Whether a compound selector (a type or "*", then ".class" pieces) matches an element of `element_type`
// whose `class` argument (words separated by whitespace) is read from `args`.
bool selector_compound_matches(std::string_view compound, std::string_view element_type, const ArgMap& args);

} // namespace quivane::core
