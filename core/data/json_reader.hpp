#pragma once
// A strict JSON reader for data files. Object keys keep the order of the file; a key written twice in one
// object is an error that names it (one of its values would otherwise be lost). Numbers keep the reader's
// kind: unsigned or signed 64-bit integers when written without fraction or exponent and in range, doubles
// otherwise. Containers may nest at most kMaxJsonDepth - 1 levels (the outermost counts as 1). Only
// white space (space, tab, line feed, carriage return) may follow the value.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// The nesting level at which reading fails.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The top-level value a caller takes.
enum class JsonTop { any, object, array };

// Reads one JSON text. A failure is a description that names the line and column, worded as the data
// messages are ("第 1 行第 5 列：需要一个值"). A top-level array when `expect` is `object`, or object when it
// is `array`, is checked in full (so a syntax error is reported as for any text) but not built: the result is
// then an empty container of its kind, for the caller to refuse.
Result<nlohmann::ordered_json, std::string> read_json_text(std::string_view text,
                                                           JsonTop expect = JsonTop::any);

// Reads a JSON text that is one non-empty array of numbers and nulls straight into `out`: unitless
// `Number`s and `Null`s, as the data cells of `array` are. False when the text is anything else (another
// shape, a syntax error, a number that breaks the exact-number rule); `out` is then unspecified and the
// text must be read with read_json_text, which reports what is wrong.
bool read_json_number_list(std::string_view text, List& out);

} // namespace quivane::core
