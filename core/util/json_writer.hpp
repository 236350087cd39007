#pragma once
// The one writer of JSON text that users or peers read. Keys come out in the container's order (byte order
// for nlohmann::json, file order for ordered_json); integers stay integers, floats use format_json_float,
// non-finite floats become null.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quivane::util {

std::string write_json(const nlohmann::json& value);             // compact
void append_json(std::string& out, const nlohmann::json& value); // compact, at the end of `out`
std::string write_json_pretty(const nlohmann::json& value);      // two-space indent
std::string write_json(const nlohmann::ordered_json& value);
std::string write_json_pretty(const nlohmann::ordered_json& value);

// A JSON string literal with its quotes.
void append_json_string(std::string& out, std::string_view text);

} // namespace quivane::util
