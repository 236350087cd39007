#pragma once
// Values to JSON and display text, and JSON back to values.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// JSON form of a value (after following Measured): numbers drop their units and become integers when
// integral and within +/-(2^53 - 1); a raw text becomes {"raw": true, "value": ...}; colours and colormaps
// their names; an Object its arguments plus "kind", "file" and "loc"; Geometry, Function and Anchor null.
// Never fails: a value beyond the bounds of expanded_value_size converts to null as a whole.
nlohmann::json value_to_json(const Value& value);
// The same, failing with "E_LIMIT" (no file, no position) when the value is too deep or too large.
Result<nlohmann::json> try_value_to_json(const Value& value);

// One entry per map entry, bookkeeping keys included (an empty object when beyond the bounds).
nlohmann::json attrs_to_json(const ArgMap& args);
Result<nlohmann::json> try_attrs_to_json(const ArgMap& args);
// attrs_to_json of the entries whose key `keep` takes, without a copy of the map that holds only them.
nlohmann::json attrs_to_json(const ArgMap& args, bool (*keep)(std::string_view key, const Value& value));

// Structural equality through the JSON forms (units inside collections not compared, object keys
// compared without regard to order). Fails with "E_LIMIT" when either value is too deep or too large.
Result<bool> values_equal_as_json(const Value& a, const Value& b);

// Display text (after following Measured): numbers without unit in positional notation ("-0", "NaN",
// "inf"), "null", "true"/"false", texts as they are, colours in canonical form; empty for other kinds.
std::string value_to_text(const Value& value);

// JSON to a value: null, Bool, unitless Number, Text, List, and Map (sorted keys) for objects. Never fails;
// parts nested deeper than kMaxValueDepth become Null.
Value json_to_value(const nlohmann::json& json);
Value json_to_value(const nlohmann::ordered_json& json);
Result<Value> try_json_to_value(const nlohmann::json& json);

} // namespace quivane::core
