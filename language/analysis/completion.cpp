#include "language/analysis/completion.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <span>

#include "core/colormap/colormap_registry.hpp"
#include "core/engine/api_catalog.hpp"
#include "core/model/result.hpp"
#include "core/util/json_writer.hpp"
#include "core/util/regex.hpp"
#include "core/util/utf8.hpp"
#include "language/analysis/api_docs.hpp"
#include "language/analysis/api_signature.hpp"
#include "language/analysis/call_context.hpp"
#include "language/analysis/catalog_lookups.hpp"
#include "language/analysis/definition.hpp"
#include "language/analysis/document_index.hpp"
#include "language/analysis/highlight_tokens.hpp"
#include "language/analysis/receiver_text.hpp"

namespace quivane::language {

namespace {

// The colormap registry's version, shown as the documentation of every colormap name.
constexpr std::string_view kColormapSource = "Matplotlib 3.11.2";

const std::array<std::string, 7> kUnitWords = {"mm", "cm", "in", "inch", "pt", "px", "auto"};

// The cursor stands inside the still open quotes of a `class` argument.
const util::Regex& class_attribute_pattern() {
    static const util::Regex regex = [] {
        auto compiled = util::Regex::compile(R"(\bclass\s*=\s*["'][^"']*$)");
        QV_ASSERT(compiled.has_value(), "the class attribute pattern does not compile");
        return std::move(*compiled);
    }();
    return regex;
}

std::string text_of(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const std::string& required_text(const nlohmann::json& object, const char* key, const char* message) {
    QV_ASSERT(object.is_object(), message);
    auto it = object.find(key);
    QV_ASSERT(it != object.end() && it->is_string(), message);
    return it->get_ref<const std::string&>();
}

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool in_comment(std::span<const TokenSpan> tokens, std::size_t cursor) {
    return std::any_of(tokens.begin(), tokens.end(), [&](const TokenSpan& token) {
        return token.kind == HighlightKind::Comment && token.start <= cursor && cursor <= token.end;
    });
}

bool in_string(std::span<const TokenSpan> tokens, std::size_t cursor) {
    return std::any_of(tokens.begin(), tokens.end(), [&](const TokenSpan& token) {
        return token.kind == HighlightKind::String && token.start < cursor && cursor <= token.end;
    });
}

struct Request {
    const ServerContext& context;
    std::string_view uri;
    std::string_view text;
    std::size_t cursor = 0;
    std::size_t from = 0; // the word range
    std::size_t to = 0;
    bool english = true;
};

// ---- colormap names ----

bool wants_colormap_name(const Request& r, const CallContext& call) {
    if (call.receiver.empty() && (call.callee == "palette" || call.callee == "cmap") &&
        (call.argument_name == "name" || (call.argument_name.empty() && call.positional_index == 0))) {
        std::set<std::string> visited;
        if (!resolve_definition(r.context, r.uri, call.callee, r.cursor, visited))
            return true;
    }
    return call.argument_name == "cmap" && resolve_callee_signature(r.context, r.uri, r.cursor, call);
}

nlohmann::json colormap_items(const Request& r) {
    std::size_t at = r.from;
    while (at > 0 && is_ascii_space(r.text[at - 1]))
        --at;
    bool quoted = at > 0 && (r.text[at - 1] == '"' || r.text[at - 1] == '\'');
    nlohmann::json items = nlohmann::json::array();
    auto names = core::list_colormap_names(std::nullopt, true);
    if (!names)
        return items;
    for (const std::string& name : names.value()) {
        std::string apply;
        if (quoted) {
            apply = name;
        } else {
            util::append_json_string(apply, name);
        }
        items.push_back(
            make_completion_item(r.from, r.to, name, "value", std::string(kColormapSource), apply, "cmap"));
    }
    return items;
}

// ---- member access ----

std::vector<std::string> member_names_of(const std::string& type) {
    if (type == "polar_plot" || type == "radar_plot" || type == "plot")
        return plot_method_names();
    const nlohmann::json& entry = find_type_entry(type);
    if (!entry.is_object() || !entry.contains("members") || !entry["members"].is_object()) {
        std::vector<std::string> names;
        for (std::string_view name : default_instance_members())
            names.emplace_back(name);
        return names;
    }
    QV_ASSERT(entry.contains("methods") && entry["methods"].is_object(),
              "a catalog type with members has no methods object");
    std::vector<std::string> extra;
    if (type == "instance")
        extra = {"data", "axis"};
    return type_member_names(entry, extra);
}

nlohmann::json member_items(const Request& r, const std::string& receiver) {
    std::string type = infer_receiver_type(r.context, r.uri, r.cursor, receiver).value_or("");
    nlohmann::json items = nlohmann::json::array();
    for (const std::string& name : member_names_of(type)) {
        CallContext call;
        call.callee = name;
        call.receiver = receiver;
        auto signature = resolve_callee_signature(r.context, r.uri, r.cursor, call);
        std::optional<std::string> member_type = find_member_type(type, name);
        if (!signature) {
            items.push_back(
                make_completion_item(r.from, r.to, name, "property", "", name, member_type.value_or("")));
        } else {
            std::string detail = member_type ? *member_type : text_of(*signature, "returns");
            items.push_back(make_completion_item(r.from, r.to, name, "function",
                                                 text_of(*signature, "documentation"), name + "(", detail));
        }
    }
    return items;
}

// ---- arguments and names ----

using SymbolMap = std::map<std::string, SymbolEntry, std::less<>>;

// The visible symbols and the imports come from one index of the stored text (what `visible_symbols_at`
// would build again), the one go to definition keeps while the text is unchanged.
SymbolMap symbol_map_at(const Request& r) {
    SymbolMap symbols;
    std::shared_ptr<const DocumentIndex> index = stored_document_index(r.context, r.uri);
    for (const SymbolEntry* entry : visible_symbols_in(*index, r.cursor))
        symbols.insert_or_assign(entry->name, *entry);
    for (const ImportRecord& record : index->imports) {
        if (symbols.contains(record.local))
            continue;
        std::set<std::string> visited;
        if (auto definition = resolve_definition(r.context, r.uri, record.local, r.cursor, visited))
            symbols.emplace(record.local, std::move(*definition));
    }
    return symbols;
}

void append_symbol_items(nlohmann::json& items, const Request& r, const SymbolMap& symbols) {
    for (const auto& [name, entry] : symbols) {
        bool function = entry.kind == SymbolKind::Function;
        items.push_back(make_completion_item(r.from, r.to, name, function ? "function" : "variable",
                                             format_doc_markdown(entry.doc, r.english),
                                             function ? name + "(" : name, entry.value_type));
    }
}

const nlohmann::json* predefined_variable_with_value(std::string_view value) {
    for (const auto& variable : core::predefined_variables()) {
        if (!variable.is_object())
            continue;
        auto it = variable.find("value");
        if (it != variable.end() && it->is_string() && it->get_ref<const std::string&>() == value)
            return &variable;
    }
    return nullptr;
}

// The allowed values of `parameter` that predefined variables name: the values themselves inside a string
// (over the string's contents), the variables' names outside one; then the `self` selector for an anchor.
nlohmann::json value_items(const Request& r, const nlohmann::json& parameter, std::string_view parameter_name,
                           const SymbolMap& symbols, const std::optional<HighlightToken>& string_token) {
    nlohmann::json items = nlohmann::json::array();
    std::vector<std::string> values = json_string_items(parameter.at("values"));
    for (const std::string& value : values) {
        const nlohmann::json* variable = predefined_variable_with_value(value);
        if (variable == nullptr)
            continue;
        const std::string& name = required_text(*variable, "name", "a predefined variable has no text name");
        std::string doc = predefined_variable_doc(name, value);
        if (string_token) {
            const std::string& token = string_token->text;
            std::size_t from = string_token->start + 1;
            std::size_t to = token.size() >= 2 && token.back() == token.front() ? string_token->end - 1
                                                                                : string_token->end;
            items.push_back(make_completion_item(from, std::max(from, to), value, "variable", std::move(doc),
                                                 value, "string"));
        } else if (!symbols.contains(name)) {
            items.push_back(
                make_completion_item(r.from, r.to, name, "variable", std::move(doc), name, "string"));
        }
    }
    if (!string_token && parameter_name == "anchor" && contains_text(values, "top_left"))
        items.push_back(make_completion_item(r.from, r.to, "self", "variable",
                                             format_parameter_doc(parameter, r.english, "add"), "self.",
                                             "instance selector"));
    return items;
}

void append_parameter_name_items(nlohmann::json& items, const Request& r, const nlohmann::json& params,
                                 const CallContext& call) {
    std::vector<std::string> filled = positional_parameter_names(params, call.positional_index);
    for (const auto& record : params) {
        const std::string& name = required_text(record, "name", "a signature parameter has no text name");
        if (text_of(record, "kind") == "positional")
            continue;
        if (contains_text(call.named_arguments, name) || contains_text(filled, name))
            continue;
        items.push_back(make_completion_item(r.from, r.to, name, "property", text_of(record, "documentation"),
                                             name + "=", text_of(record, "type")));
    }
}

// The call step of argument completion: a result, or none to go on with the names outside calls.
std::optional<nlohmann::json> call_argument_items(const Request& r, const SymbolMap& symbols,
                                                  const nlohmann::json& symbol_items) {
    auto call = find_call_context(r.text, r.cursor);
    if (!call)
        return std::nullopt;
    auto signature = resolve_callee_signature(r.context, r.uri, r.cursor, *call);
    if (!signature)
        return std::nullopt;
    QV_ASSERT(signature->contains("parameters") && (*signature)["parameters"].is_array(),
              "a signature has no parameter list");
    const nlohmann::json& params = (*signature)["parameters"];

    std::string current = call->argument_name;
    if (current.empty())
        if (const nlohmann::json* nth = nth_positional_parameter(params, call->positional_index))
            current = text_of(*nth, "name");

    const std::string& api_name = required_text(*signature, "name", "a signature has no text name");
    const nlohmann::json* entry = find_api_entry(api_name);
    const nlohmann::json* entry_parameters =
        entry != nullptr && entry->is_object() && entry->contains("parameters") ? &(*entry)["parameters"]
                                                                                : nullptr;

    nlohmann::json items;
    bool made_values = false;
    if (entry_parameters != nullptr) {
        const nlohmann::json* parameter = find_parameter_by_name(*entry_parameters, current);
        if (parameter != nullptr && parameter->contains("values") && (*parameter)["values"].is_array()) {
            made_values = true;
            std::vector<HighlightToken> tokens = scan_highlight_tokens(r.text);
            std::optional<HighlightToken> string_token = string_token_at(tokens, r.cursor);
            items = value_items(r, *parameter, current, symbols, string_token);
            if (string_token)
                return items;
            for (const auto& item : symbol_items)
                items.push_back(item);
            if (!call->argument_name.empty())
                return items;
        }
    }
    if (call->argument_name.empty()) {
        if (!made_values)
            items = symbol_items;
        append_parameter_name_items(items, r, params, *call);
        return items;
    }
    if (entry_parameters != nullptr) {
        const nlohmann::json* parameter = find_parameter_by_name(*entry_parameters, call->argument_name);
        if (parameter != nullptr && parameter->contains("unit") && (*parameter)["unit"].is_string() &&
            (*parameter)["unit"].get_ref<const std::string&>() != "none") {
            items = symbol_items;
            unit_items(items, kUnitWords, *parameter, r.english, r.from, r.to);
            return items;
        }
    }
    return std::nullopt;
}

// A name and its documentation, as offered outside calls.
struct NamedDoc {
    std::string name;
    std::string doc;
};

// The predefined variables in catalog order with their documentation. The catalog is immutable, so the
// list is built once rather than on every request.
const std::vector<NamedDoc>& predefined_variable_docs() {
    static const std::vector<NamedDoc> docs = [] {
        std::vector<NamedDoc> out;
        for (const auto& variable : core::predefined_variables()) {
            const std::string& name =
                required_text(variable, "name", "a predefined variable has no text name");
            const std::string& value =
                required_text(variable, "value", "a predefined variable has no text value");
            out.push_back({name, predefined_variable_doc(name, value)});
        }
        return out;
    }();
    return docs;
}

// The built-in functions (names without ".") in catalog order with their signature's documentation in
// one language, built once per language: rebuilding the signatures of every built-in was most of the cost
// of a completion outside calls.
const std::vector<NamedDoc>& builtin_function_docs(bool english) {
    static const auto build = [](bool in_english) {
        std::vector<NamedDoc> out;
        for (const auto& entry : catalog_api_entries()) {
            const std::string& name =
                required_text(entry, "name", "a built-in catalog entry has no text name");
            if (name.find('.') != std::string::npos)
                continue;
            auto signature = build_api_signature(name, in_english);
            QV_ASSERT(signature.has_value(), "a built-in has no signature");
            out.push_back(
                {name, required_text(*signature, "documentation", "a signature has no documentation")});
        }
        return out;
    };
    static const std::vector<NamedDoc> english_docs = build(true);
    static const std::vector<NamedDoc> chinese_docs = build(false);
    return english ? english_docs : chinese_docs;
}

nlohmann::json argument_and_name_items(const Request& r, std::span<const TokenSpan> tokens) {
    SymbolMap symbols = symbol_map_at(r);
    nlohmann::json items = nlohmann::json::array();
    append_symbol_items(items, r, symbols);

    if (auto result = call_argument_items(r, symbols, items))
        return std::move(*result);
    if (in_string(tokens, r.cursor))
        return nlohmann::json::array();

    for (const NamedDoc& variable : predefined_variable_docs()) {
        if (symbols.contains(variable.name))
            continue;
        items.push_back(make_completion_item(r.from, r.to, variable.name, "variable", variable.doc,
                                             variable.name, "string"));
    }
    for (const NamedDoc& builtin : builtin_function_docs(r.english)) {
        if (symbols.contains(builtin.name))
            continue;
        items.push_back(make_completion_item(r.from, r.to, builtin.name, "function", builtin.doc,
                                             builtin.name + "(", ""));
    }
    return items;
}

} // namespace

nlohmann::json compute_completions(const ServerContext& context, std::string_view uri, std::size_t cursor) {
    auto stored = context.documents.find(uri);
    std::string_view text = stored == context.documents.end() ? std::string_view() : stored->second;
    cursor = stored == context.documents.end() ? 0 : std::min(cursor, text.size());

    std::size_t line_start = text.substr(0, cursor).rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    std::string_view line = text.substr(line_start, cursor - line_start);
    WordSpan word = word_at_offset(text, cursor);
    Request r{context, uri, text, cursor, word.start, word.end, english_answers(context.locale)};

    if (util::trim_leading_unicode_white_space(line).starts_with("##"))
        return doc_comment_completions(uri, text, cursor, line, r.from, r.to, r.english);

    std::shared_ptr<const std::vector<TokenSpan>> shared_tokens = shared_token_spans(text);
    std::span<const TokenSpan> tokens = *shared_tokens;
    if (in_comment(tokens, cursor))
        return nlohmann::json::array();

    if (auto call = find_call_context(text, cursor); call && wants_colormap_name(r, *call))
        return colormap_items(r);

    if (uri.ends_with(".qcss"))
        return stylesheet_completions(context, text, 0, cursor, r.from, r.to, r.english);
    if (auto base = style_block_start_at(text, cursor))
        return stylesheet_completions(context, text, *base, cursor, r.from, r.to, r.english);

    if (class_attribute_pattern().matches_somewhere(text.substr(0, cursor))) {
        nlohmann::json items = nlohmann::json::array();
        class_items(items, collect_stylesheet_classes(context), r.from, r.to);
        return items;
    }

    if (auto receiver = receiver_text_before_dot(text, r.from))
        return member_items(r, *receiver);

    return argument_and_name_items(r, tokens);
}

} // namespace quivane::language
