#pragma once
// The loaders behind the data built-ins `table`, `array` and `dict`.
//
//   table: a CSV file (path ending in ".csv", any letter case) or a JSON object of columns, giving a
//          `Dict` from column names (file order) to equal-length, non-empty `List`s of cells (unitless
//          `Number`, `Null` for a missing cell, or `Text`).
//   array: a JSON array of numbers and nulls (a vector), or of equal-length rows of them (a matrix).
//   dict:  a JSON object, as nested `Dict`s and `List`s in file order.
//
// Every failure is an "E_DATA" diagnostic at the given file and position.

#include <string_view>

#include "core/assets/resource_store.hpp"
#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Builds the value of the data built-in `kind` ("table", "array" or "dict") from the whole file `bytes`.
// `path` is the resolved path; for "table" its extension chooses CSV or JSON. A leading UTF-8 byte-order
// mark is ignored.
Result<Value> load_data_source(std::string_view kind, std::string_view path, std::string_view bytes,
                               std::string_view file, Loc loc);

// `error` re-coded as "E_DATA" at `file` and `loc`, keeping its message.
Diagnostic data_error(std::string_view file, Loc loc, Diagnostic error);

// The whole road of a data built-in: `src` as written is resolved against `current_file`, read through
// `store` (a failed read becomes "E_DATA" with the reader's message) and loaded as `kind`. Diagnostics
// carry `current_file` and the call's `loc`.
Result<Value> load_data_file(const ResourceStore& store, std::string_view kind, std::string_view src,
                             std::string_view current_file, Loc loc);

inline Result<Value> load_table(const ResourceStore& store, std::string_view src,
                                std::string_view current_file, Loc loc) {
    return load_data_file(store, "table", src, current_file, loc);
}
inline Result<Value> load_array(const ResourceStore& store, std::string_view src,
                                std::string_view current_file, Loc loc) {
    return load_data_file(store, "array", src, current_file, loc);
}
inline Result<Value> load_dict(const ResourceStore& store, std::string_view src,
                               std::string_view current_file, Loc loc) {
    return load_data_file(store, "dict", src, current_file, loc);
}

} // namespace quivane::core
