/*
 * Turns a callable into the JSON record that hover and signature help show. A built-in is looked
 * up in the catalog, and its parameters are put in binding order before each is rendered through
 * the Markdown helpers; a user function instead joins its declared parameters with what its
 * documentation comment says about them. Both paths fill the same parameter fields except "unit"
 * and "example", which only built-ins carry, and both leave "label" at [0, 0]. No state is kept
 * between calls.
 */
#include "language/analysis/api_signature.hpp"

#include <string>
#include <vector>

#include "language/analysis/api_docs.hpp"
#include "language/analysis/catalog_lookups.hpp"

namespace quivane::language {

namespace {

// A missing key becomes JSON null, while a present value keeps its own JSON type, so a numeric
// default stays a number.
nlohmann::json copy_or_null(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nlohmann::json() : *it;
}

// A value that is absent, null or not a string gives an empty string, so callers can concatenate
// the result without checking it.
std::string text_or_empty(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> text_list(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? std::vector<std::string>() : json_string_items(*it);
}

// What stands for a positional name that no built-in declares as a parameter (the material of `add`).
nlohmann::json material_parameter(std::string_view name) {
    return {{"name", name},
            {"type", "material"},
            {"description", "需要放置的素材。"},
            {"descriptionEn", "Material to place."}};
}

} // namespace

std::optional<nlohmann::json> build_api_signature(std::string_view name, bool english) {
    const nlohmann::json* entry = find_api_entry(name);
    if (!entry)
        return std::nullopt;
    // `at` throws when the key is missing, so a catalog entry must have "parameters", and each
    // parameter in it a string "name".
    const nlohmann::json& parameters = entry->at("parameters");
    std::vector<std::string> positional = text_list(*entry, "positional");
    std::vector<std::string> required = text_list(*entry, "required");
    std::vector<std::string> order = positional;
    // Appends the declared parameters that are not positional. With positional [a, b] and declared
    // [b, c], the order becomes a, b, c.
    for (const auto& parameter : parameters) {
        std::string parameter_name = parameter.at("name").get<std::string>();
        if (!contains_text(order, parameter_name))
            order.push_back(std::move(parameter_name));
    }
    const char* description_key = english ? "descriptionEn" : "description";
    nlohmann::json records = nlohmann::json::array();
    for (const std::string& parameter_name : order) {
        const nlohmann::json* own = find_parameter_by_name(parameters, parameter_name);
        // A positional name that this entry does not declare borrows its description from another
        // built-in's parameter. `own` stays null in that case, which decides "kind" below.
        const nlohmann::json* source = own ? own : find_any_api_parameter(parameter_name);
        // Declared outside the `if` because `source` may point to it until the record is built.
        nlohmann::json fallback;
        if (!source) {
            fallback = material_parameter(parameter_name);
            source = &fallback;
        }
        bool is_positional = contains_text(positional, parameter_name);
        // Continuing the example, a is "positional" (listed but not declared here), b is "either"
        // and c is "named".
        records.push_back({{"name", parameter_name},
                           {"type", format_parameter_type(*source)},
                           {"description", text_or_empty(*source, description_key)},
                           {"unit", copy_or_null(*source, "unit")},
                           {"example", copy_or_null(*source, "example")},
                           {"documentation", format_parameter_doc(*source, english, name)},
                           {"default", copy_or_null(*source, "default")},
                           {"required", contains_text(required, parameter_name)},
                           {"kind", !is_positional ? "named"
                                    : own          ? "either"
                                                   : "positional"},
                           {"label", {0, 0}}});
    }
    std::string summary = text_or_empty(*entry, description_key);
    // Stays null unless the entry has text in the requested language; the other language is not
    // tried.
    nlohmann::json returns;
    if (auto it = entry->find("returns"); it != entry->end() && it->is_object())
        if (auto text = it->find(english ? "en" : "zh"); text != it->end() && text->is_string())
            returns = *text;
    // Must be built before `summary` is moved into the record.
    std::string documentation = summary + "\n\n" + format_doc_link(name, english);
    return nlohmann::json{{"name", name},
                          {"summary", std::move(summary)},
                          {"returns", std::move(returns)},
                          {"documentation", std::move(documentation)},
                          {"parameters", std::move(records)}};
}

nlohmann::json user_function_signature(const SymbolEntry& definition, std::string_view name, bool english) {
    DocBlock doc = resolve_doc_comment(definition.doc(), english);
    nlohmann::json records = nlohmann::json::array();
    // The declaration decides which records exist and their order; a name that only the comment
    // mentions gets none.
    for (const DeclaredParameter& declared : definition.params) {
        auto documented = doc.params.find(declared.name);
        std::string type = "value";
        std::string description;
        if (documented != doc.params.end()) {
            // A documented parameter without a type keeps "value".
            if (documented->second.type)
                type = *documented->second.type;
            description = documented->second.description;
        }
        // Copies `description`, so it has to come before the move below.
        std::string documentation = "**" + declared.name + "**\n\n" + description;
        if (declared.default_text)
            documentation +=
                std::string("\n\n") + (english ? "Default" : "默认") + ": `" + *declared.default_text + "`";
        records.push_back(
            {{"name", declared.name},
             {"type", std::move(type)},
             {"description", std::move(description)},
             {"default", declared.default_text ? nlohmann::json(*declared.default_text) : nlohmann::json()},
             {"required", !declared.default_text.has_value()},
             {"kind", "either"},
             {"documentation", std::move(documentation)},
             {"label", {0, 0}}});
    }
    // Keeps the first paragraph: "Draws a line.\n\nMore." is cut at index 13. Without a blank line
    // `find` returns npos and `substr` keeps the whole text.
    std::string summary = doc.description.substr(0, doc.description.find("\n\n"));
    return {{"name", name},
            {"summary", std::move(summary)},
            {"documentation", format_doc_markdown(definition.doc(), english)},
            {"parameters", std::move(records)}};
}

} // namespace quivane::language
