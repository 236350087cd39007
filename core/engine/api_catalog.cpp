#include "core/engine/api_catalog.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/api_catalog_tables.hpp"
#include "core/model/result.hpp"
#include "embedded/api_catalog_json.hpp"

namespace quivane::core {

namespace {

const nlohmann::json& member_array(const nlohmann::json& object, const char* key, const char* broken) {
    auto it = object.find(key);
    QV_ASSERT(it != object.end() && it->is_array(), broken);
    return *it;
}

bool has_text_name(const nlohmann::json& element, std::string_view name) {
    if (!element.is_object())
        return false;
    auto it = element.find("name");
    return it != element.end() && it->is_string() && it->get_ref<const std::string&>() == name;
}

// The element of a table in byte order of `name` whose name is `name`; null when there is none.
template <typename T, typename Key>
const T* find_by_name(std::span<const T> table, std::string_view name, Key key) {
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [&](const T& element, std::string_view n) { return key(element) < n; });
    return it != table.end() && key(*it) == name ? &*it : nullptr;
}

} // namespace

const ApiParameter* ApiSignature::find_parameter(std::string_view name) const {
    for (const ApiParameter& param : parameters()) {
        if (param.name() == name)
            return &param;
    }
    return nullptr;
}

std::span<const ApiSignature> api_signatures() {
    return catalog_tables::signatures();
}

const ApiSignature* find_api_signature(std::string_view name) {
    // A loop calls the same few built-ins again and again, and each call looks its entry up several times:
    // the last few entries found are asked first.
    constexpr std::size_t kRecent = 4;
    thread_local std::array<const ApiSignature*, kRecent> recent{};
    thread_local std::size_t next = 0;
    for (const ApiSignature* entry : recent)
        if (entry != nullptr && entry->name() == name)
            return entry;
    const auto* hit = find_by_name(catalog_tables::signatures_by_name(), name,
                                   [](const catalog_tables::NamedIndex& n) { return n.name(); });
    if (hit == nullptr)
        return nullptr;
    const ApiSignature* entry = &catalog_tables::signatures()[hit->index];
    recent[next] = entry;
    next = (next + 1) % kRecent;
    return entry;
}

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

const nlohmann::json& api_catalog() {
    static const nlohmann::json catalog = parse_api_catalog(api_catalog_text());
    return catalog;
}

const nlohmann::json& api_entries() {
    return member_array(api_catalog(), "api", "the built-in catalog has no api array");
}

const nlohmann::json* find_api_entry(std::string_view name) {
    // The checks of a document look an entry up for every call in it: the entries by name, sorted once,
    // the first of a name kept (a scan compared the name with each entry in turn).
    using Named = std::pair<std::string_view, const nlohmann::json*>;
    static const std::vector<Named> by_name = [] {
        std::vector<Named> named;
        for (const auto& entry : api_entries())
            if (entry.is_object())
                if (auto it = entry.find("name"); it != entry.end() && it->is_string())
                    named.emplace_back(it->get_ref<const std::string&>(), &entry);
        std::stable_sort(named.begin(), named.end(),
                         [](const Named& a, const Named& b) { return a.first < b.first; });
        named.erase(std::unique(named.begin(), named.end(),
                                [](const Named& a, const Named& b) { return a.first == b.first; }),
                    named.end());
        return named;
    }();
    auto it = std::lower_bound(by_name.begin(), by_name.end(), name,
                               [](const Named& a, std::string_view n) { return a.first < n; });
    return it != by_name.end() && it->first == name ? it->second : nullptr;
}

const nlohmann::json* find_api_parameter(const nlohmann::json& entry, std::string_view name) {
    const auto& params =
        member_array(entry, "parameters", "a built-in catalog entry has no parameters array");
    for (const auto& param : params) {
        if (has_text_name(param, name))
            return &param;
    }
    return nullptr;
}

const nlohmann::json& predefined_variables() {
    return member_array(api_catalog(), "predefinedVariables",
                        "the built-in catalog has no predefinedVariables array");
}

std::optional<std::string> lookup_predefined_variable(std::string_view name) {
    const auto* word = find_by_name(catalog_tables::predefined_by_name(), name,
                                    [](const catalog_tables::PredefinedWord& w) { return w.name(); });
    if (word == nullptr || !word->is_text)
        return std::nullopt;
    return std::string(word->value());
}

bool is_predefined_text_word(std::string_view name) {
    // Every assignment in a block asks, so most names are turned away by their length and first byte
    // together before a hash is computed.
    struct Words {
        std::unordered_set<std::string_view> names;
        std::bitset<16 * 256> shapes; // bit (length, at most 15) * 256 + first byte
    };
    static constexpr auto shape = [](std::string_view word) {
        return std::min<std::size_t>(word.size(), 15) * 256 + static_cast<unsigned char>(word.front());
    };
    static const Words words = [] {
        Words out;
        for (const catalog_tables::PredefinedWord& word : catalog_tables::predefined_by_name()) {
            if (!word.is_text || word.name().empty())
                continue;
            out.names.insert(word.name());
            out.shapes.set(shape(word.name()));
        }
        return out;
    }();
    return !name.empty() && words.shapes.test(shape(name)) && words.names.contains(name);
}

const nlohmann::json& style_properties() {
    return member_array(api_catalog(), "styleProperties",
                        "the built-in catalog has no styleProperties array");
}

bool is_style_property(std::string_view name) {
    return find_by_name(catalog_tables::style_properties_by_name(), name,
                        [](std::string_view property) { return property; }) != nullptr;
}

} // namespace quivane::core
