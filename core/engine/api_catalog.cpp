#include "core/engine/api_catalog.hpp"

#include <optional>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/model/result.hpp"
#include "embedded/api_catalog_json.hpp"

namespace quivane::core {

namespace {

const nlohmann::json &member_array(const nlohmann::json &object, const char *key, const char *broken) {
    auto it = object.find(key);
    QV_ASSERT(it != object.end() && it->is_array(), broken);
    return *it;
}

bool has_text_name(const nlohmann::json &element, std::string_view name) {
    if (!element.is_object())
        return false;
    auto it = element.find("name");
    return it != element.end() && it->is_string() && it->get_ref<const std::string &>() == name;
}

} // namespace

std::string_view api_catalog_text() {
    return embedded::api_catalog_json_text();
}

nlohmann::json parse_api_catalog(std::string_view text) {
    // Strict parsing accepts only white space after the value.
    nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    QV_ASSERT(!doc.is_discarded() && doc.is_object(), "the built-in catalog is not a JSON object");
    member_array(doc, "api", "the built-in catalog has no api array");
    member_array(doc, "predefinedVariables", "the built-in catalog has no predefinedVariables array");
    return doc;
}

const nlohmann::json &api_catalog() {
    static const nlohmann::json catalog = parse_api_catalog(api_catalog_text());
    return catalog;
}

const nlohmann::json &api_entries() {
    return member_array(api_catalog(), "api", "the built-in catalog has no api array");
}

namespace {

// Entries by name and, per entry, parameters by name: every call of a built-in looks both up, several times.
// The first element with a name wins, as in a scan; the views point into the catalog, which never changes.
struct CatalogIndex {
    std::unordered_map<std::string_view, const nlohmann::json*> entries;
    std::unordered_map<const nlohmann::json*, std::unordered_map<std::string_view, const nlohmann::json*>>
        parameters;
};

std::optional<std::string_view> text_name(const nlohmann::json& element) {
    if (!element.is_object())
        return std::nullopt;
    auto it = element.find("name");
    if (it == element.end() || !it->is_string())
        return std::nullopt;
    return std::string_view(it->get_ref<const std::string&>());
}

const CatalogIndex& catalog_index() {
    static const CatalogIndex index = [] {
        CatalogIndex out;
        for (const auto& entry : api_entries()) {
            if (auto name = text_name(entry))
                out.entries.emplace(*name, &entry);
            if (!entry.is_object())
                continue;
            auto params = entry.find("parameters");
            if (params == entry.end() || !params->is_array())
                continue;
            auto& by_name = out.parameters[&entry];
            for (const auto& param : *params)
                if (auto name = text_name(param))
                    by_name.emplace(*name, &param);
        }
        return out;
    }();
    return index;
}

} // namespace

const nlohmann::json *find_api_entry(std::string_view name) {
    const auto& entries = catalog_index().entries;
    auto it = entries.find(name);
    return it == entries.end() ? nullptr : it->second;
}

const nlohmann::json *find_api_parameter(const nlohmann::json &entry, std::string_view name) {
    const auto& indexed = catalog_index().parameters;
    if (auto found = indexed.find(&entry); found != indexed.end()) {
        auto it = found->second.find(name);
        return it == found->second.end() ? nullptr : it->second;
    }
    // An entry from elsewhere (not the process-wide catalog): scanned.
    const auto &params =
        member_array(entry, "parameters", "a built-in catalog entry has no parameters array");
    for (const auto &param : params) {
        if (has_text_name(param, name))
            return &param;
    }
    return nullptr;
}

const nlohmann::json &predefined_variables() {
    return member_array(api_catalog(), "predefinedVariables",
                        "the built-in catalog has no predefinedVariables array");
}

std::optional<std::string> lookup_predefined_variable(std::string_view name) {
    for (const auto &var : predefined_variables()) {
        if (!has_text_name(var, name))
            continue;
        auto value = var.find("value");
        if (value == var.end() || !value->is_string())
            return std::nullopt;
        return value->get<std::string>();
    }
    return std::nullopt;
}

const nlohmann::json &style_properties() {
    return member_array(api_catalog(), "styleProperties",
                        "the built-in catalog has no styleProperties array");
}

bool is_style_property(std::string_view name) {
    for (const auto &prop : style_properties()) {
        if (prop.is_string() && prop.get_ref<const std::string &>() == name)
            return true;
    }
    return false;
}

} // namespace quivane::core
