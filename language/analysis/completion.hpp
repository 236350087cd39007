#pragma once
// Completion: which single context the cursor stands in, and every candidate of that context, unfiltered
// and unranked (the editor filters by the text of each item's range). The contexts are tested in a fixed
// order and the first that applies gives the whole answer: a "##" documentation line, a comment (nothing),
// a colormap name, a stylesheet (a `.qcss` document or a `style { ... }` block), the open quotes of a
// `class` argument, a member after a dot, and finally call arguments and names. Works on the raw stored
// text; never evaluates it and never fails.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "language/analysis/completion_items.hpp"
#include "language/analysis/context.hpp"

namespace quivane::language {

// The items for `cursor` (a byte offset, clamped to the text) in the document stored under `uri`; a document
// that is not stored is completed as an empty text.
nlohmann::json compute_completions(const ServerContext& context, std::string_view uri, std::size_t cursor);

// The stylesheet context: the stylesheet text runs from `base` to `cursor`; from/to is the word range.
nlohmann::json stylesheet_completions(const ServerContext& context, std::string_view text, std::size_t base,
                                      std::size_t cursor, std::size_t from, std::size_t to, bool english);

// The documentation-comment context; `line` is the current line up to the cursor.
nlohmann::json doc_comment_completions(std::string_view uri, std::string_view text, std::size_t cursor,
                                       std::string_view line, std::size_t from, std::size_t to, bool english);

} // namespace quivane::language
