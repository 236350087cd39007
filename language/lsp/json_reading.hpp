#pragma once
// Reading the JSON body of one protocol message.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quivane::language {

// Deepest nesting of arrays and objects a message may have; one more opening bracket fails the body.
inline constexpr std::size_t kMaxJsonDepth = 127;

// The one JSON value of `body`, or none when the body is anything else: malformed JSON, invalid UTF-8 in a
// string, a number too large for a double, nesting deeper than kMaxJsonDepth, anything but white space after
// the value, a byte-order mark, or no value at all. Integers and floating-point numbers keep their kind
// ("1.0" stays a float);
// "-0" reads as the float -0.0, since no integer holds its sign. A repeated key keeps its last value.
// String tokens of at least `long_string_bytes` (a document's text) are decoded apart from the rest, in long
// runs rather than byte by byte: the value is the same whatever the bound.
inline constexpr std::size_t kLongStringBytes = 4096;
std::optional<nlohmann::json> parse_protocol_json(std::string_view body,
                                                  std::size_t long_string_bytes = kLongStringBytes);

// The member `key` of `object`; a null value when `object` is not an object or has no such member.
const nlohmann::json& json_member(const nlohmann::json& object, const char* key);

} // namespace quivane::language
