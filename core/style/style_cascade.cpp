#include "core/style/style_cascade.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "core/style/style_text.hpp"
#include "core/style/style_values.hpp"
#include "core/style/stylesheet_parser.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

constexpr std::array<std::string_view, 6> kInheritedTextProperties = {
    "color", "font_size", "font_style", "font_family", "font_weight", "line_height",
};

constexpr std::array<std::string_view, 7> kShorthandStyles = {
    "none", "solid", "dashed", "dotted", "double", "triple", "dash_dot",
};

struct StyleMatch {
    std::uint64_t specificity;
    std::uint64_t load_index;
    std::uint8_t global;
    const StyleRule* rule;
};

// The base selector of a rule that may apply to this element or part, or nothing when its part suffix
// rules it out.
std::optional<std::string_view> base_selector(std::string_view selector,
                                              std::optional<std::string_view> part_name,
                                              std::optional<std::string_view> part_argument) {
    std::size_t sep = selector.find("::");
    if (sep == std::string_view::npos) {
        if (part_name)
            return std::nullopt;
        return selector;
    }
    if (!part_name)
        return std::nullopt;
    std::string_view part = selector.substr(sep + 2);
    std::string_view rule_part = part;
    std::optional<std::string_view> rule_argument;
    if (std::size_t open = part.find('('); open != std::string_view::npos) {
        rule_part = part.substr(0, open);
        std::string_view argument = part.substr(open + 1);
        while (argument.ends_with(')'))
            argument.remove_suffix(1);
        rule_argument = argument;
    }
    if (rule_part != *part_name)
        return std::nullopt;
    if (rule_argument && (!part_argument || *rule_argument != *part_argument))
        return std::nullopt;
    return selector.substr(0, sep);
}

std::vector<std::string_view> selector_tokens(std::string_view base, std::string& storage) {
    storage.clear();
    for (char c : base) {
        if (c == '>') {
            storage += " > ";
        } else {
            storage += c;
        }
    }
    return split_style_space(storage);
}

// The element's own compound of a selector (its last token, as selector_tokens splits it) found without
// building the tokens, so that a rule for another kind, class or id is passed over at once; none when the
// selector holds bytes beyond ASCII (then only the full split knows its spaces) or no token.
std::optional<std::string_view> last_compound(std::string_view base) {
    auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t end = base.size();
    while (end > 0 && is_space(base[end - 1]))
        --end;
    if (end == 0)
        return std::nullopt;
    if (base[end - 1] == '>')
        return base.substr(end - 1, 1);
    std::size_t start = end;
    while (start > 0 && !is_space(base[start - 1]) && base[start - 1] != '>')
        --start;
    for (char c : base)
        if (static_cast<unsigned char>(c) >= 0x80)
            return std::nullopt;
    return base.substr(start, end - start);
}

// The class words of an element, read once per cascade when a rule asks for them.
class ClassWords {
public:
    explicit ClassWords(const Value* value) : value_(value) {}
    const std::vector<std::string_view>& get() {
        if (!read_) {
            read_ = true;
            if (value_ != nullptr) {
                text_ = value_to_text(*value_);
                words_ = split_style_space(text_);
            }
        }
        return words_;
    }

private:
    const Value* value_;
    bool read_ = false;
    std::string text_;
    std::vector<std::string_view> words_;
};

// Whether the rule is passed over by its scope and its compiled target alone (a false answer still needs
// the full match).
bool rule_ruled_out(const StyleRule& rule, std::string_view style_file, std::string_view element_type,
                    bool part, ClassWords& words) {
    if (rule.scope_file && *rule.scope_file != style_file)
        return true;
    const StyleTarget& target = rule.target;
    if (!target.known)
        return false;
    if (target.part != part)
        return true;
    const std::string_view own = std::string_view(rule.selector).substr(target.own_begin, target.own_size);
    const std::string_view type = own.substr(0, target.type_size);
    if (!type.empty() && type != "*" && type != element_type)
        return true;
    if (target.type_size == own.size())
        return false;
    std::string_view classes = own.substr(target.type_size + 1);
    while (true) {
        const std::size_t next = classes.find('.');
        const std::string_view wanted = classes.substr(0, next);
        const std::vector<std::string_view>& have = words.get();
        if (std::find(have.begin(), have.end(), wanted) == have.end())
            return true;
        if (next == std::string_view::npos)
            return false;
        classes.remove_prefix(next + 1);
    }
}

// The next ancestor candidate after `candidate`: its `__style_parent` map, or none.
const ArgMap* successor_of(const ArgMap& candidate) {
    const Value* parent = find_attr(candidate, "__style_parent");
    if (parent == nullptr || !parent->is_map())
        return nullptr;
    return &parent->as_map();
}

// Matches the tokens left of the element's own compound against the chain of styled ancestors (tokens
// held as strings, compiled with the rule, or as views into its selector).
template <typename Tokens> bool ancestors_match(const Tokens& tokens, const ArgMap& parent) {
    const ArgMap* candidate = &parent;
    std::size_t remaining = tokens.size() - 1; // tokens [0, remaining) are still to be matched
    while (remaining > 0) {
        std::string_view compound = tokens[remaining - 1];
        bool child = false;
        if (compound == ">") {
            if (remaining < 2)
                return false;
            compound = tokens[remaining - 2];
            child = true;
            remaining -= 2;
        } else {
            remaining -= 1;
        }
        while (true) {
            if (candidate == nullptr)
                return false;
            std::string type = get_text_attr(*candidate, "__style_type", "");
            bool ok = selector_compound_matches(compound, type, *candidate);
            candidate = successor_of(*candidate);
            if (ok)
                break;
            if (child)
                return false;
        }
    }
    return true;
}

} // namespace

std::string_view style_shorthand_suffix(std::string_view token) {
    if (std::find(kShorthandStyles.begin(), kShorthandStyles.end(), token) != kShorthandStyles.end()) {
        return "style";
    }
    if (token.starts_with('#') || named_color_to_hex(token) != token)
        return "color";
    return "width";
}

StyleTarget style_selector_target(std::string_view selector) {
    StyleTarget target;
    std::string_view base = selector;
    if (std::size_t sep = selector.find("::"); sep != std::string_view::npos) {
        target.part = true;
        base = selector.substr(0, sep);
    }
    const std::optional<std::string_view> own = last_compound(base);
    if (!own || selector.size() > UINT32_MAX)
        return target;
    std::string storage;
    const std::vector<std::string_view> tokens = selector_tokens(base, storage);
    // The own compound must be the last token and a piece of the selector's own text.
    if (tokens.empty() || tokens.back() != *own || own->data() < selector.data() ||
        own->data() + own->size() > selector.data() + selector.size())
        return StyleTarget{};
    target.ancestors = tokens.size() > 1;
    target.own_begin = static_cast<std::uint32_t>(own->data() - selector.data());
    target.own_size = static_cast<std::uint32_t>(own->size());
    target.type_size = static_cast<std::uint32_t>(std::min(own->find('.'), own->size()));
    target.known = true;
    return target;
}

bool is_inherited_text_property(std::string_view key) {
    return std::find(kInheritedTextProperties.begin(), kInheritedTextProperties.end(), key) !=
           kInheritedTextProperties.end();
}

ArgMap collect_inherited_text_properties(const ArgMap& parent) {
    ArgMap out;
    for (const auto& [key, value] : parent) {
        if (is_inherited_text_property(key))
            out.emplace(key, value);
    }
    return out;
}

bool selector_compound_matches(std::string_view compound, std::string_view element_type, const ArgMap& args) {
    std::size_t dot = compound.find('.');
    std::string_view type = compound.substr(0, dot);
    if (!type.empty() && type != "*" && type != element_type)
        return false;
    if (dot == std::string_view::npos)
        return true;
    std::string classes = get_text_attr(args, "class", "");
    std::vector<std::string_view> words = split_style_space(classes);
    std::string_view rest = compound.substr(dot + 1);
    while (true) {
        std::size_t next = rest.find('.');
        std::string_view wanted = rest.substr(0, next);
        if (std::find(words.begin(), words.end(), wanted) == words.end())
            return false;
        if (next == std::string_view::npos)
            return true;
        rest = rest.substr(next + 1);
    }
}

namespace {

// The rules that apply to the element, in load order.
std::vector<StyleMatch> matching_rules(const StyleContext& context, std::string_view style_file,
                                       std::string_view element_type, const ArgMap& args,
                                       const ArgMap& parent, std::optional<std::string_view> part_name,
                                       std::optional<std::string_view> part_argument) {
    std::vector<StyleMatch> matches;
    std::string storage;
    ClassWords words(find_attr(args, "class"));
    // Through the index, the rules that the element's kind and classes may select, in load order.
    std::vector<std::uint32_t> candidates;
    const bool indexed = context.index != nullptr && context.index->use_for(context.rules);
    if (indexed)
        context.index->candidates(element_type, words.get(), candidates);
    const std::size_t count = indexed ? candidates.size() : context.rules.size();
    for (std::size_t at = 0; at < count; ++at) {
        const std::size_t index = indexed ? candidates[at] : at;
        const StyleRule& rule = context.rules[index];
        if (rule_ruled_out(rule, style_file, element_type, part_name.has_value(), words))
            continue;
        auto base = base_selector(rule.selector, part_name, part_argument);
        if (!base)
            continue;
        if (rule.target.known) {
            // The own compound matched above; only the ancestors are left.
            if (rule.target.ancestors && !ancestors_match(selector_tokens(*base, storage), parent))
                continue;
            matches.push_back(StyleMatch{rule.specificity, index,
                                         static_cast<std::uint8_t>(rule.scope_file ? 0 : 1), &rule});
            continue;
        }
        const std::optional<std::string_view> own = last_compound(*base);
        if (own && !selector_compound_matches(*own, element_type, args))
            continue;
        std::vector<std::string_view> tokens = selector_tokens(*base, storage);
        if (tokens.empty())
            continue;
        if (!own && !selector_compound_matches(tokens.back(), element_type, args))
            continue;
        if (!ancestors_match(tokens, parent))
            continue;
        matches.push_back(
            StyleMatch{rule.specificity, index, static_cast<std::uint8_t>(rule.scope_file ? 0 : 1), &rule});
    }
    return matches;
}

} // namespace

bool style_rules_apply(const StyleContext& context, std::string_view element_type, const ArgMap& args,
                       const ArgMap& parent) {
    if (context.rules.empty())
        return false;
    const Value* file_value = find_attr(args, "__style_file");
    const std::string file_text = file_value != nullptr ? value_to_text(*file_value) : std::string();
    const std::string_view style_file =
        file_value != nullptr ? std::string_view(file_text) : context.current_file;
    return !matching_rules(context, style_file, element_type, args, parent, std::nullopt, std::nullopt)
                .empty();
}

namespace {

// Stores a bookkeeping entry, replacing a present one; the key is made only when it is new. `from` is at or
// before the key's place; returns the entry after the stored one, where a greater key's search may begin.
ArgMap::iterator put_bookkeeping(ArgMap& map, ArgMap::iterator from, std::string_view key, Value value) {
    while (from != map.end() && from->first < key)
        ++from;
    if (from != map.end() && from->first == key) {
        from->second = std::move(value);
        return std::next(from);
    }
    map.emplace_hint(from, std::string(key), std::move(value));
    return from;
}

// The cascade of both entries; `parent_value` is the Map stored as `__style_parent`, holding `parent`.
Result<ArgMap> cascade(const StyleContext& context, std::string_view element_type, const ArgMap& args,
                       const ArgMap& parent, Value parent_value, std::optional<std::string_view> part_name,
                       std::optional<std::string_view> part_argument) {
    const Value* file_value = find_attr(args, "__style_file");
    const bool plain_file = file_value != nullptr && file_value->is_text() && !file_value->as_text().raw;
    // The file is written out only when a rule's scope or a value of another kind asks for it.
    std::string style_file;
    if (!context.rules.empty() || (file_value != nullptr && !plain_file))
        style_file = file_value != nullptr ? value_to_text(*file_value) : std::string(context.current_file);
    // The element's own plain Text of the file is kept as it is (its payload shared), and so is the
    // parent's when it names the current file; anything else is written as text.
    Value style_file_value;
    if (plain_file) {
        style_file_value = *file_value;
    } else if (file_value == nullptr) {
        const Value* inherited = find_attr(parent, "__style_file");
        if (inherited != nullptr && inherited->is_text() && !inherited->as_text().raw &&
            inherited->as_text().text == context.current_file)
            style_file_value = *inherited;
        else
            style_file_value = Value::text(std::string(context.current_file));
    } else {
        style_file_value = Value::text(style_file);
    }

    ArgMap result = collect_inherited_text_properties(parent);

    // Without loaded rules nothing can match: the element's classes are not even read.
    std::vector<StyleMatch> matches =
        context.rules.empty()
            ? std::vector<StyleMatch>()
            : matching_rules(context, style_file, element_type, args, parent, part_name, part_argument);

    StyleVariables variables;
    // The parent's variables, shared as they are when no rule declares one and each is a plain text (what
    // this function writes), since a copy would hold the same. They are read as texts only when a rule
    // applies (its values may use them) or a copy has to be written.
    Value inherited_variables;
    if (const Value* inherited = find_attr(parent, "__style_variables");
        inherited != nullptr && inherited->is_map()) {
        const ArgMap& entries = inherited->as_map();
        const bool plain = std::all_of(entries.begin(), entries.end(), [](const auto& entry) {
            return entry.second.is_text() && !entry.second.as_text().raw;
        });
        if (plain)
            inherited_variables = *inherited;
        if (!plain || !matches.empty())
            for (const auto& [name, value] : entries)
                variables.insert_or_assign(name, value_to_text(value));
    }

    std::stable_sort(matches.begin(), matches.end(), [](const StyleMatch& a, const StyleMatch& b) {
        if (a.global != b.global)
            return a.global < b.global;
        if (a.specificity != b.specificity)
            return a.specificity < b.specificity;
        return a.load_index < b.load_index;
    });

    std::vector<const StyleDeclaration*> declarations;
    for (const StyleMatch& match : matches) {
        for (const StyleDeclaration& d : match.rule->declarations) {
            if (is_custom_variable(d.property)) {
                variables.insert_or_assign(d.property, d.value);
                inherited_variables = Value();
                continue;
            }
            std::erase_if(declarations, [&](const StyleDeclaration* e) { return e->property == d.property; });
            declarations.push_back(&d);
        }
    }

    for (const StyleDeclaration* d : declarations) {
        auto substituted = substitute_style_variables(d->value, variables);
        if (!substituted.ok())
            return new_diagnostic("E_QCSS", substituted.error(), d->file, d->loc);
        if (d->property == "line" || d->property == "border") {
            for (std::string_view token : split_style_space(*substituted)) {
                std::string property = fmt::format("{}_{}", d->property, style_shorthand_suffix(token));
                QV_TRY_ASSIGN(Value value, parse_style_value(context.resources, context.images, property,
                                                             token, d->file, d->loc));
                if (context.check_value != nullptr) {
                    Status checked = context.check_value(property, value, d->file, d->loc);
                    if (!checked.ok()) {
                        // A shorthand takes a token that is neither "#..." nor a colour name as a width:
                        // a functional colour lands there, so say how a colour is written in it.
                        Diagnostic failure = std::move(checked).error();
                        if (token.find('(') != std::string_view::npos)
                            failure.message += "；简写中的颜色写作 #rrggbb 或颜色名，或写在单独的 " +
                                               std::string(d->property) + "_color 中";
                        return failure;
                    }
                }
                insert_attr(result, std::move(property), std::move(value));
            }
            continue;
        }
        QV_TRY_ASSIGN(Value value, parse_style_value(context.resources, context.images, d->property,
                                                     *substituted, d->file, d->loc));
        if (context.check_value != nullptr)
            QV_TRY(context.check_value(d->property, value, d->file, d->loc));
        insert_attr(result, d->property, std::move(value));
    }

    if (result.empty())
        result = args;
    else
        for (const auto& [key, value] : args)
            insert_attr(result, key, value);

    if (inherited_variables.is_null()) {
        ArgMap variable_map;
        for (const auto& [name, text] : variables)
            variable_map.emplace_hint(variable_map.end(), name, Value::text(text));
        inherited_variables = Value::map(std::move(variable_map));
    }
    // In key order, each search going on from where the one before ended.
    auto at = result.lower_bound("__style_file");
    at = put_bookkeeping(result, at, "__style_file", std::move(style_file_value));
    at = put_bookkeeping(result, at, "__style_parent", std::move(parent_value));
    at = put_bookkeeping(result, at, "__style_type", Value::text(std::string(element_type)));
    put_bookkeeping(result, at, "__style_variables", std::move(inherited_variables));
    return result;
}

} // namespace

Result<ArgMap> apply_style_rules(const StyleContext& context, std::string_view element_type,
                                 const ArgMap& args, const ArgMap& parent,
                                 std::optional<std::string_view> part_name,
                                 std::optional<std::string_view> part_argument) {
    return cascade(context, element_type, args, parent, Value::map(parent), part_name, part_argument);
}

Result<ArgMap> apply_style_rules(const StyleContext& context, std::string_view element_type,
                                 const ArgMap& args, const Value& parent) {
    return cascade(context, element_type, args, parent.as_map(), parent, std::nullopt, std::nullopt);
}

} // namespace quivane::core
