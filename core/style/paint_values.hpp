#pragma once
// Paints written in stylesheets: linear-gradient(...), radial-gradient(...), hatch(...), url(...) and
// image(...), each turned into a Map value keyed by `kind` that shape builders and render back ends read.

#include <string_view>

#include "core/assets/resource_store.hpp"
#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Whether the text starts with one of the five paint functions.
bool starts_with_paint_function(std::string_view text);

// The paint map of a value that starts with a paint function. `file` and `loc` are the declaration's:
// errors are "E_QCSS" diagnostics there, except those of reading and decoding an image, which keep their
// own codes. Image paths resolve against `file` and are read through `resources`.
Result<Value> parse_paint_value(const ResourceStore& resources, std::string_view text, std::string_view file,
                                Loc loc);

} // namespace quivane::core
