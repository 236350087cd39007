#pragma once
// Loading stylesheets with their @import statements into the rule list of an evaluation.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets/resource_store.hpp"
#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"
#include "core/style/stylesheet_parser.hpp"

namespace quivane::core {

// Import chains deeper than this are refused (a chain of distinct files could otherwise exhaust the stack).
inline constexpr std::size_t kMaxStyleImportDepth = 128;
// Imports one call of load_stylesheet follows in all (a file imported on several paths counts each time).
inline constexpr std::size_t kMaxStyleImports = 1000;

// Parses `text` (the stylesheet `file`, starting at `base`), loads its imports depth first, then appends
// its own rules to `rules`: imported rules always come before the importing sheet's rules. Every rule gets
// `scope_file`. `import_chain` holds the sheets whose loading is in progress (a style block starts it with
// nothing; its document name is added here). On failure the rules of imports already loaded stay.
Status load_stylesheet(std::vector<StyleRule>& rules, const ResourceStore& resources, std::string_view text,
                       std::string_view file, Loc base, const std::optional<std::string>& scope_file,
                       std::vector<std::string> import_chain, StyleKindProperties kind_properties = nullptr);

// Loads the stylesheets named by a canvas's `stylesheet` option, in order: each path is resolved against
// `current_file`, read through `resources` (errors at `current_file` and `loc`), decoded leniently and
// loaded without scope. The first failure ends the call; sheets loaded before it stay.
Status load_canvas_stylesheets(std::vector<StyleRule>& rules, const ResourceStore& resources,
                               const std::vector<std::string>& paths, std::string_view current_file, Loc loc,
                               StyleKindProperties kind_properties = nullptr);

// The same for the option's value: a List names one file per item (their display texts), any other value
// one file.
Status load_canvas_stylesheets(std::vector<StyleRule>& rules, const ResourceStore& resources,
                               const Value& option, std::string_view current_file, Loc loc);

// UTF-8 decoding that replaces every maximal invalid subsequence by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

} // namespace quivane::core
