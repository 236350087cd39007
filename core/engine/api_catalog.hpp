#pragma once
// The built-in catalog: one JSON description of every built-in function, constructor and method of the
// document language (parameters, positional order, required arguments, unit classes, enumerations and the
// bilingual documentation), the stylesheet property names, the geometry views, the predefined words and
// the methods of dictionaries and colormaps.
//
// The catalog is kept as JSON (core/engine/api_catalog.json, written by tools/gen_api_catalog.py) and
// reaches the program twice:
// - as constant tables of what binding and checking a call need (ApiSignature, the predefined words, the
//   style property names), written by tools/gen_api_catalog_tables.py at build time, so that a run pays no
//   parsing for them;
// - as the embedded JSON text, parsed once on first use of api_catalog() and the functions that return
//   JSON, for whoever needs the whole description (documentation, reports, tests).
// Both never change afterwards and may be read from anywhere. Parsed objects keep their keys in byte order,
// arrays keep file order.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/util/pooled_text.hpp"

namespace quivane::core {

struct ApiParameter;

// The constant tables that tools/gen_api_catalog_tables.py writes at build time. Their entries hold places
// (offsets and counts), not pointers, so that the loader has nothing to patch in them at start-up; read them
// through the members of ApiParameter and ApiSignature.
namespace catalog_tables {
extern const char kText[];              // every name, type and unit
extern const std::string_view kWords[]; // enumerations, positional and required names, in runs
} // namespace catalog_tables

// A run of catalog_tables::kWords.
struct WordRun {
    std::uint16_t first = 0;
    std::uint16_t count = 0;

    std::span<const std::string_view> words() const { return {catalog_tables::kWords + first, count}; }
};

// One parameter of a built-in as a call sees it.
struct ApiParameter {
    util::PooledText name_text, type_text, unit_text;
    WordRun values_run;
    bool enumerated; // whether the catalog lists `values` (the list may be empty)

    std::string_view name() const { return name_text.in(catalog_tables::kText); }
    // "" when the catalog gives none.
    std::string_view type() const { return type_text.in(catalog_tables::kText); }
    // "" when the catalog gives none.
    std::string_view unit() const { return unit_text.in(catalog_tables::kText); }
    // The enumeration, in catalog order.
    std::span<const std::string_view> values() const { return values_run.words(); }
};

namespace catalog_tables {
extern const ApiParameter kParameters[]; // the parameters of every signature, in runs
} // namespace catalog_tables

// What binding and checking a call to a built-in need of its catalog entry, in catalog order.
struct ApiSignature {
    util::PooledText name_text;
    std::uint16_t first_parameter = 0, parameter_count = 0;
    WordRun positional_run; // empty when the entry has no `positional`
    WordRun required_run;   // empty when the entry has no `required`

    std::string_view name() const { return name_text.in(catalog_tables::kText); }
    std::span<const ApiParameter> parameters() const {
        return {catalog_tables::kParameters + first_parameter, parameter_count};
    }
    std::span<const std::string_view> positional() const { return positional_run.words(); }
    std::span<const std::string_view> required() const { return required_run.words(); }

    // The first parameter named `name`; null when there is none.
    const ApiParameter* find_parameter(std::string_view name) const;
};

// Every built-in's signature, in catalog order.
std::span<const ApiSignature> api_signatures();

// The signature of the first catalog entry named `name` (byte equality); null when there is none.
const ApiSignature* find_api_signature(std::string_view name);

// The embedded catalog text.
std::string_view api_catalog_text();

// Parses catalog text. A text that is not one JSON object (only white space may follow it), or whose
// `api` or `predefinedVariables` member is not an array, is a broken internal invariant and aborts: the
// embedded text is part of the program.
nlohmann::json parse_api_catalog(std::string_view text);

// The process-wide parsed catalog; the first call parses the embedded text.
const nlohmann::json& api_catalog();

// The `api` array.
const nlohmann::json& api_entries();

// The first entry of `api` that is an object whose `name` is the text `name` (byte equality); null when
// there is none. Elements that are not objects or have no text `name` are passed over.
const nlohmann::json* find_api_entry(std::string_view name);

// The first element of the entry's `parameters` whose `name` is the text `name`; null when there is none.
// An entry whose `parameters` is not an array is a broken invariant.
const nlohmann::json* find_api_parameter(const nlohmann::json& entry, std::string_view name);

// The `value` of the first element of `predefinedVariables` whose `name` is `name`; none when no element
// matches or the matching element's `value` is not a text (the first match decides). Reads the tables.
std::optional<std::string> lookup_predefined_variable(std::string_view name);
// Whether `name` is a predefined word whose value is a text (as lookup_predefined_variable finds it), by one
// hash lookup: asked on every assignment in a block, where the search of the sorted table cost a sixth of a
// tight loop's instructions.
bool is_predefined_text_word(std::string_view name);

// The `predefinedVariables` array (112 objects {name, type, value}).
const nlohmann::json& predefined_variables();

// The `styleProperties` array (39 property names).
const nlohmann::json& style_properties();

// Whether `name` is one of the style property names. Reads the tables.
bool is_style_property(std::string_view name);

} // namespace quivane::core
