#pragma once
// The built-in catalog: one JSON description of every built-in function, constructor and method of the
// document language (parameters, positional order, required arguments, unit classes, enumerations and the
// bilingual documentation), the stylesheet property names, the geometry views, the predefined words and
// the methods of dictionaries and colormaps.
//
// The catalog is embedded as JSON text (core/engine/api_catalog.json, written by tools/gen_api_catalog.py)
// and parsed once, on first use; afterwards it never changes and may be read from anywhere. Objects keep
// their keys in byte order, arrays keep file order. Entries and their parameters are found by name through
// an index made on first use, since every built-in call looks them up.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quivane::core {

// The embedded catalog text.
std::string_view api_catalog_text();

// Parses catalog text. A text that is not one JSON object (only white space may follow it), or whose
// `api` or `predefinedVariables` member is not an array, is a broken internal invariant and aborts: the
// embedded text is part of the program.
nlohmann::json parse_api_catalog(std::string_view text);

// The process-wide parsed catalog; the first call parses the embedded text.
const nlohmann::json &api_catalog();

// The `api` array.
const nlohmann::json &api_entries();

// The first entry of `api` that is an object whose `name` is the text `name` (byte equality); null when
// there is none. Elements that are not objects or have no text `name` are passed over.
const nlohmann::json *find_api_entry(std::string_view name);

// The first element of the entry's `parameters` whose `name` is the text `name`; null when there is none.
// An entry whose `parameters` is not an array is a broken invariant.
const nlohmann::json *find_api_parameter(const nlohmann::json &entry, std::string_view name);

// The `value` of the first element of `predefinedVariables` whose `name` is `name`; none when no element
// matches or the matching element's `value` is not a text (the scan stops at the first match).
std::optional<std::string> lookup_predefined_variable(std::string_view name);

// The `predefinedVariables` array (112 objects {name, type, value}).
const nlohmann::json &predefined_variables();

// The `styleProperties` array (39 property names).
const nlohmann::json &style_properties();

// Whether `name` is one of the style property names.
bool is_style_property(std::string_view name);

} // namespace quivane::core
