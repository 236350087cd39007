#pragma once
// Paints written in stylesheets: linear-gradient(...), radial-gradient(...), hatch(...), url(...) and
// image(...), each turned into a Map value keyed by `kind` that shape builders and render back ends read.

#include <string_view>

#include "core/assets/resource_store.hpp"
#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

struct ImageAssetCache;

// Whether the text starts with one of the five paint functions.
bool starts_with_paint_function(std::string_view text);

// The paint map of a value that starts with a paint function. `file` and `loc` are the declaration's:
// errors are "E_QCSS" diagnostics there, except those of reading and decoding an image, which keep their
// own codes. Image paths resolve against `file` and are read through `resources`; with `images`, an image
// is read and decoded once for the load and the paint holds the handle of its one shared copy, as every
// other use of the file does (without, each paint reads the file and holds its text).
Result<Value> parse_paint_value(const ResourceStore& resources, std::string_view text, std::string_view file,
                                Loc loc, ImageAssetCache* images = nullptr);

} // namespace quivane::core
