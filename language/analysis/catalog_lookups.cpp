/*
 * Resolves names against the parsed built-in catalog and answers with references or pointers into
 * it, or with string lists copied out of it. Lookups are chained without null checks because
 * object_member gives one shared JSON null for whatever is absent, and that null has no members
 * either. Two levels of strictness sit side by side: lookups by type or in a given parameter list
 * pass over odd shapes, while entry_name and the walks built on it assert that names are text.
 * Nothing here writes to the catalog.
 */
#include "language/analysis/catalog_lookups.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "core/engine/api_catalog.hpp"
#include "core/model/result.hpp"

namespace quivane::language {

namespace {

// Lookups that return by reference need something lasting to point at when they find nothing; a
// local value would dangle as soon as the function returned.
const nlohmann::json& null_json() {
    static const nlohmann::json value;
    return value;
}

// The result refers into `object` or to the shared null, so it must not be used after the object
// passed in is gone.
const nlohmann::json& object_member(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return null_json();
    auto it = object.find(key);
    return it == object.end() ? null_json() : *it;
}

bool named(const nlohmann::json& element, std::string_view name) {
    if (!element.is_object())
        return false;
    auto it = element.find("name");
    return it != element.end() && it->is_string() && it->get_ref<const std::string&>() == name;
}

// A record counts as positional unless its kind is exactly the text "named". A missing kind, a
// kind that is not text and even a record that is not an object therefore all count as positional.
bool positional_record(const nlohmann::json& record) {
    const nlohmann::json& kind = object_member(record, "kind");
    return !(kind.is_string() && kind.get_ref<const std::string&>() == "named");
}

const std::string& entry_name(const nlohmann::json& element) {
    const nlohmann::json& name = object_member(element, "name");
    // The check has to come before get_ref, which throws a type error when the value is not a
    // string.
    QV_ASSERT(name.is_string(), "a built-in catalog entry or parameter has no text name");
    return name.get_ref<const std::string&>();
}

constexpr std::array<std::string_view, 16> kDefaultInstanceMembers = {
    "add",          "fuse",        "width",  "height",       "top_left",    "top_center",
    "top_right",    "middle_left", "center", "middle_right", "bottom_left", "bottom_center",
    "bottom_right", "plot_center", "data",   "axis"};

} // namespace

const nlohmann::json& catalog_api_entries() {
    return core::api_entries();
}

const nlohmann::json* find_api_entry(std::string_view name) {
    return core::find_api_entry(name);
}

bool is_plot_constructor(std::string_view name) {
    return name == "plot" || name == "polar_plot" || name == "radar_plot";
}

std::string placed_instance_type(const std::optional<std::string>& material_type) {
    // The catalog is asked before the plot test, so even a plot constructor's name gives
    // "instance" when the catalog has no entry for it. With entries present, "polar_plot" gives
    // "plot_instance", "line" gives "line_instance" and another built-in gives
    // "material_instance".
    if (!material_type || material_type->empty() || *material_type == "instance" ||
        find_api_entry(*material_type) == nullptr)
        return "instance";
    if (is_plot_constructor(*material_type))
        return std::string(kPlotInstanceType);
    return std::string(*material_type == "line" ? kLineInstanceType : kMaterialInstanceType);
}

const nlohmann::json& find_type_entry(std::string_view type_name) {
    if (type_name == "table")
        type_name = "dict";
    // The canvas and placed material are instances; which of the instance's members they answer is the
    // completion's business.
    if (type_name == "canvas" || type_name == kMaterialInstanceType || type_name == kLineInstanceType ||
        type_name == kPlotInstanceType)
        type_name = "instance";
    const nlohmann::json& catalog = core::api_catalog();
    // The order matters for a name present in both groups: the value type is returned and the
    // geometry type is not reached.
    for (const char* group : {"valueTypes", "geometryTypes"}) {
        const nlohmann::json& types = object_member(catalog, group);
        if (!types.is_object())
            continue;
        auto it = types.find(type_name);
        if (it != types.end())
            return *it;
    }
    return null_json();
}

std::optional<std::string> find_member_type(std::string_view type_name, std::string_view member) {
    const nlohmann::json& members = object_member(find_type_entry(type_name), "members");
    if (!members.is_object())
        return std::nullopt;
    auto it = members.find(member);
    // A member whose catalog value is not text is answered like a missing one, since there is no
    // type name to return.
    if (it == members.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// The pointer aims into `parameters` and lives no longer than that list. Elements that are not
// objects or have no text name are passed over here, where find_any_api_parameter would assert.
const nlohmann::json* find_parameter_by_name(const nlohmann::json& parameters, std::string_view name) {
    if (!parameters.is_array())
        return nullptr;
    for (const auto& p : parameters) {
        if (named(p, name))
            return &p;
    }
    return nullptr;
}

const nlohmann::json* find_any_api_parameter(std::string_view name) {
    for (const auto& entry : catalog_api_entries()) {
        const nlohmann::json& parameters = object_member(entry, "parameters");
        QV_ASSERT(parameters.is_array(), "a built-in catalog entry has no parameters array");
        for (const auto& p : parameters) {
            if (entry_name(p) == name)
                return &p;
        }
    }
    return nullptr;
}

std::string dash_to_underscore(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '-')
            c = '_';
    }
    return out;
}

std::vector<std::string> json_string_items(const nlohmann::json& value) {
    std::vector<std::string> out;
    if (!value.is_array())
        return out;
    for (const auto& item : value) {
        if (item.is_string())
            out.push_back(item.get<std::string>());
    }
    return out;
}

bool contains_text(std::span<const std::string> list, std::string_view text) {
    for (const std::string& item : list) {
        if (item == text)
            return true;
    }
    return false;
}

const nlohmann::json* nth_positional_parameter(const nlohmann::json& parameters, std::size_t index) {
    if (!parameters.is_array())
        return nullptr;
    for (const auto& record : parameters) {
        if (!positional_record(record))
            continue;
        if (index == 0)
            return &record;
        // The index counts down over positional records alone. For kinds positional, "named",
        // positional and index 1, the first record lowers it to 0, the second is skipped and the
        // third is returned.
        --index;
    }
    return nullptr;
}

std::vector<std::string> positional_parameter_names(const nlohmann::json& parameters, std::size_t count) {
    std::vector<std::string> out;
    QV_ASSERT(parameters.is_array(), "signature parameters are not an array");
    for (const auto& record : parameters) {
        // Testing the limit before reading the record makes a count of 0 give an empty list, and
        // records after the last wanted one need no text name.
        if (out.size() >= count)
            break;
        if (positional_record(record))
            out.push_back(entry_name(record));
    }
    return out;
}

std::vector<std::string> plot_method_names() {
    std::vector<std::string> out;
    for (const auto& entry : catalog_api_entries()) {
        const std::string& name = entry_name(entry);
        // The prefix is five bytes long, hence the 5 below: "plot.line" gives "line", while the
        // constructor "plot" itself does not match.
        if (name.starts_with("plot."))
            out.push_back(name.substr(5));
    }
    return out;
}

std::vector<std::string> type_member_names(const nlohmann::json& type_entry,
                                           std::span<const std::string> extra) {
    std::vector<std::string> out;
    for (const char* group : {"members", "methods"}) {
        const nlohmann::json& names = object_member(type_entry, group);
        if (!names.is_object())
            continue;
        // The byte order within a group comes from the JSON object, which keeps its keys sorted.
        // Names are not merged, so one found in both groups or again in `extra` is listed more
        // than once.
        for (const auto& [name, type] : names.items())
            out.push_back(name);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

std::span<const std::string_view> default_instance_members() {
    return kDefaultInstanceMembers;
}

} // namespace quivane::language
