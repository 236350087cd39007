#pragma once
// The handlers behind the built-in dispatch (call_builtin and call_collection_method): the canvas, the
// general functions on values, the data readers, the methods of dictionaries and colormaps, and the methods
// of objects and plots.
//
// Every handler takes the arguments of one call and returns a Value or a Diagnostic at the interpreter's
// current file and the call's position. No handler changes an argument it was given: results are fresh.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/color/color.hpp"
#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Largest integer the language counts with exactly (2^53 - 1).
inline constexpr double kMaxExactInteger = 9007199254740991.0;
// Elements one `range` call may produce.
inline constexpr double kMaxRangeElements = 10000.0;

// ---------------------------------------------------------------------------------------------------------
// The canvas: `named` has passed the constructor path (catalog check, positional names, value checks).

Result<Value> create_canvas(Interpreter& interp, ArgMap named, Loc loc);

// ---------------------------------------------------------------------------------------------------------
// General functions. The first seven take positional arguments only (named ones are ignored by the caller).

Result<Value> builtin_range(Interpreter& interp, const List& positional, Loc loc);
Result<Value> builtin_len(Interpreter& interp, const List& positional, Loc loc);
Result<Value> builtin_append(Interpreter& interp, List& positional, Loc loc);
Result<Value> builtin_str(Interpreter& interp, const List& positional, Loc loc);
Result<Value> builtin_abs(Interpreter& interp, const List& positional, Loc loc);
// `min` when `want_max` is false, `max` otherwise: the first of the smallest (largest) arguments.
Result<Value> builtin_min_max(Interpreter& interp, const List& positional, bool want_max, Loc loc);

// The colormap name quoted, with the nearest preset name (either direction) when there is one: the words
// after "未知配色" in every message about a name that is no colormap.
std::string describe_unknown_colormap(std::string_view name);
// `zip` with its raw named arguments (only bookkeeping keys are allowed).
Result<Value> builtin_zip(Interpreter& interp, const List& positional, const ArgMap& named, Loc loc);
// `enumerate` and `dict` with their bound arguments.
Result<Value> builtin_enumerate(Interpreter& interp, const ArgMap& bound, Loc loc);
Result<Value> builtin_dict(Interpreter& interp, const ArgMap& bound, Loc loc);
// `table` and `array` (`name`) after the constructor path, which has required `src`.
Result<Value> builtin_data_file(Interpreter& interp, std::string_view name, const ArgMap& named, Loc loc);

// ---------------------------------------------------------------------------------------------------------
// The colour, colormap, paint and ray built-ins: `rgb`, `hsv`, `oklch`, `hatch`, `image_fill` (with their
// named map after the constructor path), `cmap`, `palette`, `cmap_names` (with their bound map) and `ray`
// (with its raw arguments). `positional` is empty except for `ray`.
Result<Value> call_colour_builtin(Interpreter& interp, std::string_view name, List positional, ArgMap named,
                                  Loc loc);

// ---------------------------------------------------------------------------------------------------------
// Dictionaries: the key list is also what a `for` loop over a dictionary iterates, and the key conversion is
// the one of dictionary indexing.

// The keys as Text values (raw flag cleared), in insertion order.
List dict_keys_list(const Dict& dict);
// Copies of the values, in insertion order.
List dict_values_list(const Dict& dict);
// Two-item lists [key, value], in insertion order.
List dict_items_list(const Dict& dict);
// The text of a Text key (after following Measured); anything else fails with "E_TYPE"
// "字典键必须为字符串 / dictionary keys must be strings".
Result<std::string> dict_key_text(const Value& key, std::string_view file, Loc loc);
// The `default` argument of `get`, or Null when absent.
Value dict_get_default(const ArgMap& bound);
// Colours as a list of Color values, each in its own shared handle.
List colors_to_list_value(std::vector<Color> colors);

// ---------------------------------------------------------------------------------------------------------
// Objects: `add`, `fuse`, `data` and `axis` on every object; layer methods, `legend`, `colorbar` and
// `add_axis` on plots, which record the call in the plot's layers and return a "plotLayer" handle.

Result<Value> call_object_method(Interpreter& interp, const ObjectRef& object, std::string_view method,
                                 List positional, ArgMap named, Loc loc);

// ---------------------------------------------------------------------------------------------------------
// Dispatch.

// Runs a call that is not a call of a user function: a dotted path (receiver, method) or a plain name that
// no scope binds to a function. `named` holds the written named arguments plus `__arg_locations` and
// `__call_origin`. Diagnostics carry the interpreter's current file and `loc`.
Result<Value> call_builtin(Interpreter& interp, std::span<const util::Word> path, List positional,
                           ArgMap named, const EnvRef& scope, Loc loc);

// Whether call_builtin refuses a call of the plain name `name` that has more positional arguments than
// positional_limit allows: a built-in of the catalog without a handler that reads them itself.
bool checks_positional_count(std::string_view name);

// Methods of dictionaries and colormaps; every other receiver goes to call_geometry_method.
Result<Value> call_collection_method(Interpreter& interp, const Value& receiver, std::string_view method,
                                     List positional, ArgMap named, Loc loc);

} // namespace quivane::core
