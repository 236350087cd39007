#pragma once
// Font files named in `font_family` values: an entry with a path separator, or whose name (before an
// optional "#face selector") ends in .ttf, .otf, .ttc or .otc, is a file resolved against the referring
// document. Its faces are registered into the evaluation's FontContext once per evaluation.

#include <string>
#include <string_view>
#include <vector>

#include "core/assets/resource_store.hpp"
#include "core/fonts/font_context.hpp"
#include "core/model/diagnostic.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Whether a family entry names a font file.
bool font_name_is_path(std::string_view entry);

// Loads the file an entry names (ignoring the "#" selector) through the context's own store, once per
// resolved path; a file that cannot be read warns "字体 {entry} 不可用" and is remembered as failed.
// Names that are not paths are left alone.
void load_font_file(FontContext& ctx, std::string_view entry, std::string_view file, Loc loc,
                    std::vector<Diagnostic>& warnings);

// Registers the files a `font_family` value (a text or a list) names: each is read first through the
// interpreter's store `store` (which may serve files from memory), silently, then through the context's
// own store by `load_font_file`, which warns when that fails too. The context store follows the
// interpreter store's file-system permission.
void register_font_family_files(FontContext& ctx, const Value& family, const ResourceStore& store,
                                std::string_view file, Loc loc, std::vector<Diagnostic>& warnings);

// Registers every face of `bytes` under the resolved `path` and empties the resolution cache.
void register_font_bytes(FontContext& ctx, std::string path, std::string bytes);

} // namespace quivane::core
